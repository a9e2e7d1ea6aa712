#include "lib/VXLIB_Setup.h"

#include "lib/VXLIB_FormDesigner.h"
#include "lib/VXLIB_INI.h"
#include "lib/VXLIB_Inspector.h"
#include "lib/VXLIB_InspectorProps.h"
#include "lib/VXLIB_SetupMarks.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/NumFormat.h"
#include "platform/rtl/Prompt.h"
#include "platform/rtl/Text.h"
#include "platform/sys/Application.h"
#include "platform/sys/Paths.h"

#include "ui_VXLIB_Setup.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace vxlib {

bool UseFormDesignerSwitch = false;
TFoSetup* SetupWindow = nullptr;
QPointer<TVXUserFormDesigner> ActiveFormDesigner;

namespace {

constexpr const char* LoadedProperty = "FormSetupLoaded";
constexpr int MaxCoordinate = 10000;

// The 40 name fragments the inspector of the setup window shows.
const std::vector<std::string> InspectorNames = { "Align", "Caption", "Checked", "Visible", "Width", "Font", "Height",
    "Index", "Auto", "Center", "Drag", "Stretch", "Displayformat", "Displaywidth", "Color", "Left", "Line", "Top",
    "summary", "Style", "Highlight", "Row", "Scroll", "Show", "Sort", "Autorefresh", "Refreshinterval", "Interval",
    "DatabaseName", "Filter", "Active", "Datasource", "Defaultfields", "DataField", "ListFieldName", "ListSource",
    "Hint", "Tablename", "Position", "Preview" };

// Connections that a form's attachment made: its menu and its grids.
class TFormSetupHook : public QObject {
public:
    explicit TFormSetupHook(QWidget* form)
        : QObject(form)
    {
        setObjectName(QStringLiteral("FormSetupHook"));
    }
    std::vector<QMetaObject::Connection> MenuConnections;
    std::vector<QMetaObject::Connection> GridConnections;
};

TFormSetupHook* HookOf(QWidget* form)
{
    return form->findChild<TFormSetupHook*>(QStringLiteral("FormSetupHook"), Qt::FindDirectChildrenOnly);
}

bool IsComponentName(const QString& name)
{
    return !name.isEmpty() && !name.startsWith(QLatin1String("qt_"));
}

// One stored property of one component.
struct TStoredItem {
    QWidget* Component;
    std::string Key;
    TPropInfo Prop;
};

std::string SectionOf(const QWidget* form)
{
    return form->objectName().toStdString();
}

std::string ItemName(const QWidget* component)
{
    return platform::AnsiUpperCase(component->objectName().toStdString());
}

void AddProperties(QWidget* component, bool isForm, const std::vector<std::string>& names, std::vector<TStoredItem>& items)
{
    for (const std::string& name : names) {
        if (isForm && platform::SameText(name, "Visible"))
            continue;
        if (auto prop = FindPublishedProperty(component, name); prop && prop->Writable)
            items.push_back({ component, ItemName(component) + "_" + prop->Name, *prop });
    }
}

std::vector<TStoredItem> BuildStoredProperties(
    QWidget* form, bool onlyMarked, const std::vector<std::string>& names = ConfiguredPropertyNames())
{
    std::vector<TStoredItem> items;
    AddProperties(form, true, names, items);
    for (QWidget* component : FormComponents(form))
        if (!onlyMarked || IsMarkedChanged(component))
            AddProperties(component, false, names, items);
    return items;
}

void ClearChangedMarks(QWidget* form)
{
    for (QWidget* component : FormComponents(form))
        ClearChangedMark(component);
}

// The properties whose state from before "Abbrechen" puts back: those configured, and every
// one the inspector offers, whose name it adds to the configured ones once it changes it.
std::vector<std::string> SnapshotNames(QWidget* form)
{
    std::vector<std::string> names = ConfiguredPropertyNames();
    std::vector<QWidget*> objects = FormComponents(form);
    objects.insert(objects.begin(), form);
    for (const QWidget* object : objects)
        for (const TPropInfo& prop : PublishedProperties(object))
            if (prop.Writable && NameHasFragment(InspectorNames, prop.Name)
                && std::none_of(names.begin(), names.end(), [&](const std::string& name) {
                       return platform::SameText(name, prop.Name);
                   }))
                names.push_back(prop.Name);
    return names;
}

// --- Text forms of the stored values

std::string ValueToText(const QVariant& value, const TPropInfo& prop, bool& ok)
{
    ok = true;
    switch (prop.Kind) {
    case TPropKind::Integer: return std::to_string(value.toLongLong());
    case TPropKind::Float: {
        char buffer[32];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value.toDouble());
        return std::string(buffer, result.ptr);
    }
    case TPropKind::String: return value.toString().toStdString();
    case TPropKind::Enumeration: {
        const int v = prop.IsBoolean() ? (value.toBool() ? 1 : 0) : value.toInt();
        for (const auto& [name, element] : prop.Elements())
            if (element == v)
                return name;
        return std::to_string(v);
    }
    case TPropKind::Set: {
        const QByteArray keys = prop.Meta.enumerator().valueToKeys(value.toInt());
        return keys.isEmpty() ? "0" : keys.toStdString();
    }
    case TPropKind::Color: return ColorToString(ColorToNumber(value.value<QColor>()));
    case TPropKind::Font: return value.value<QFont>().toString().toStdString();
    default: break;
    }
    ok = false;
    return {};
}

bool TextToValue(const std::string& stored, const TPropInfo& prop, QVariant& value)
{
    const std::string text = platform::Trim(stored);
    switch (prop.Kind) {
    case TPropKind::Integer: {
        std::int64_t n = 0;
        if (!platform::TryStrToInt64(text, n) || !prop.HoldsInteger(n))
            return false;
        // Sizes and places that no screen has are nonsense, not settings.
        if (prop.Pseudo >= 1 && prop.Pseudo <= 2 && std::abs(n) > MaxCoordinate)
            return false;
        if (prop.Pseudo >= 3 && prop.Pseudo <= 4 && (n < 1 || n > MaxCoordinate))
            return false;
        value = QVariant::fromValue<qlonglong>(n);
        return true;
    }
    case TPropKind::Float: {
        double d = 0;
        const auto result = std::from_chars(text.data(), text.data() + text.size(), d);
        if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size() || !std::isfinite(d))
            return false;
        value = d;
        return true;
    }
    case TPropKind::String: value = QString::fromStdString(stored); return true;
    case TPropKind::Enumeration:
        if (prop.IsBoolean()) {
            const std::string upper = platform::UpperCase(text);
            for (const char* yes : { "TRUE", "YES", "Y", "1", "JA" })
                if (upper == yes) {
                    value = true;
                    return true;
                }
            for (const char* no : { "FALSE", "NO", "N", "0", "NEIN" })
                if (upper == no) {
                    value = false;
                    return true;
                }
            return false;
        }
        for (const auto& [name, element] : prop.Elements())
            if (platform::SameText(name, text)) {
                value = element;
                return true;
            }
        return false;
    case TPropKind::Set: {
        if (text == "0") {
            value = 0;
            return true;
        }
        bool ok = false;
        const int v = prop.Meta.enumerator().keysToValue(QByteArray::fromStdString(text), &ok);
        if (ok)
            value = v;
        return ok;
    }
    case TPropKind::Color: {
        TColor color = 0;
        if (!TryStringToColor(text, color) || color < 0 || color > 0xFFFFFF)
            return false; // beyond red, green and blue: not cut to its low bytes
        value = NumberToColor(color);
        return true;
    }
    case TPropKind::Font: {
        QFont font;
        if (text.empty() || !font.fromString(QString::fromStdString(text)) || font.family().isEmpty())
            return false;
        value = font;
        return true;
    }
    default: return false;
    }
}

// --- Grid columns

std::vector<QTableWidget*> StringGrids(QWidget* form)
{
    std::vector<QTableWidget*> grids;
    for (QWidget* component : FormComponents(form))
        if (auto* grid = qobject_cast<QTableWidget*>(component))
            grids.push_back(grid);
    return grids;
}

std::string ColumnSizes(const QTableWidget* grid)
{
    std::string text;
    for (int i = 0; i < grid->columnCount(); ++i)
        text += (i ? "," : "") + std::to_string(grid->columnWidth(i));
    return text;
}

// Applies a column-size text; one that does not read leaves every column as it is.
void ApplyColumnSizes(QTableWidget* grid, const std::string& text)
{
    std::vector<int> widths;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        int width = 0;
        if (!platform::TryStrToInt(platform::Trim(text.substr(start, end - start)), width) || width < 0
            || width > MaxCoordinate)
            return;
        widths.push_back(width);
        start = end + 1;
    }
    for (int i = 0; i < grid->columnCount() && i < static_cast<int>(widths.size()); ++i)
        grid->setColumnWidth(i, widths[static_cast<std::size_t>(i)]);
}

std::string ColumnKey(const QTableWidget* grid, int column)
{
    char digits[8];
    std::snprintf(digits, sizeof digits, "%02d", column);
    return grid->objectName().toStdString() + "_col" + digits + "_width";
}

// --- Storage

// Loads an INI file; false after reporting a file that exists but cannot be read.
bool OpenIni(platform::TMemIniFile& ini, const std::string& fileName)
{
    try {
        ini.Rename(fileName, true);
        return true;
    } catch (const platform::Exception& e) {
        platform::ShowMessageWindow(platform::TPromptKind::ErrorMessage,
            TranslateText("Formulareinstellungen lassen sich nicht lesen:") + " " + fileName + " (" + e.Message() + ")");
        return false;
    }
}

bool IsPlaceProperty(const TPropInfo& prop)
{
    return prop.Pseudo >= 1 && prop.Pseudo <= 4; // Left, Top, Width, Height
}

// Keeps the form and the controls that got a stored place within the mouse's reach, once the
// form is laid out: now when it is shown, else when it is shown first (before that, a control
// inside a panel that its layout has not sized yet would be measured against the wrong room).
class TKeepInReachOnShow : public QObject {
public:
    TKeepInReachOnShow(QWidget* form, std::vector<QPointer<QWidget>> placed)
        : QObject(form)
        , FPlaced(std::move(placed))
    {
        form->installEventFilter(this);
    }

    static void Keep(const std::vector<QPointer<QWidget>>& placed)
    {
        for (const QPointer<QWidget>& widget : placed)
            KeepInReach(widget);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && event->type() == QEvent::Show) {
            watched->removeEventFilter(this);
            Keep(FPlaced);
            deleteLater();
        }
        return false;
    }

private:
    std::vector<QPointer<QWidget>> FPlaced;
};

// Takes the values the file holds for the items, and those of held (by key) the file could not
// hold; with onlyChanged, only those that differ from what the component has now, so that a
// value nobody changed is not set again.
void RestoreProperties(QWidget* form, const platform::TMemIniFile& ini, const std::string& section,
    const std::vector<TStoredItem>& items, bool onlyChanged = false, const std::map<std::string, std::string>& held = {})
{
    std::vector<QPointer<QWidget>> placed;
    for (const TStoredItem& item : items) {
        const auto kept = held.find(item.Key);
        if (kept == held.end() && !ini.ValueExists(section, item.Key))
            continue;
        const std::string stored = kept != held.end() ? kept->second : ini.ReadString(section, item.Key, "");
        if (onlyChanged) {
            bool ok = false;
            if (ValueToText(ReadProperty(item.Component, item.Prop), item.Prop, ok) == stored && ok)
                continue;
        }
        QVariant value;
        if (TextToValue(stored, item.Prop, value)
            && WriteProperty(item.Component, item.Prop, value) && IsPlaceProperty(item.Prop)
            && (placed.empty() || placed.back() != item.Component))
            placed.emplace_back(item.Component);
    }
    if (placed.empty())
        return;
    if (form->isVisible())
        TKeepInReachOnShow::Keep(placed);
    else
        new TKeepInReachOnShow(form, std::move(placed));
}

// Writes the items' values; one the file cannot carry (a line break, a character without its
// code) goes to notHeld by its key when given, else it is not stored.
void StoreProperties(platform::TMemIniFile& ini, const std::string& section, const std::vector<TStoredItem>& items,
    std::map<std::string, std::string>* notHeld = nullptr)
{
    for (const TStoredItem& item : items) {
        // A control that stands in its layout has no place of its own to keep; one it had is
        // gone (it would take the control out of its layout when read).
        if (IsPlaceProperty(item.Prop) && LayoutOf(item.Component)) {
            ini.DeleteKey(section, item.Key);
            continue;
        }
        bool ok = false;
        const std::string text = ValueToText(ReadProperty(item.Component, item.Prop), item.Prop, ok);
        if (!ok)
            continue;
        try {
            ini.WriteString(section, item.Key, text);
        } catch (const platform::EConvertError&) {
            if (notHeld)
                (*notHeld)[item.Key] = text;
        }
    }
}

bool WriteIni(platform::TMemIniFile& ini)
{
    try {
        ini.UpdateFile();
        return true;
    } catch (const platform::Exception& e) {
        platform::ShowMessageWindow(platform::TPromptKind::ErrorMessage,
            TranslateText("Formulareinstellungen lassen sich nicht speichern:") + " " + ini.FileName() + " ("
                + e.Message() + ")");
        return false;
    }
}

void MarkGridChanged(QWidget* grid)
{
    if (grid && !grid->property("FormSetupClosing").toBool())
        MarkComponentChanged(grid);
}

QWidget* FormOfMenu(QObject* item)
{
    // The owner chain of the clicked item up to its form.
    for (QObject* o = item; o; o = o->parent())
        if (auto* widget = qobject_cast<QWidget*>(o); widget && !qobject_cast<QMenu*>(widget))
            return widget;
    return nullptr;
}

void RouteMenu(QWidget* form, QMenu* menu, TFormSetupHook* hook)
{
    for (QAction* action : menu->actions()) {
        if (action->objectName() == QLatin1String("Formularanpassen"))
            hook->MenuConnections.push_back(QObject::connect(action, &QAction::triggered, hook,
                [action] { if (QWidget* f = FormOfMenu(action)) CustomiseForm(f); }));
        else if (action->objectName() == QLatin1String("EinstellungenSpeichern"))
            hook->MenuConnections.push_back(QObject::connect(action, &QAction::triggered, hook,
                [action] { if (QWidget* f = FormOfMenu(action)) SaveFormSettings(f); }));
    }
    form->setContextMenuPolicy(Qt::CustomContextMenu);
    hook->MenuConnections.push_back(QObject::connect(form, &QWidget::customContextMenuRequested, hook,
        [form, menu](const QPoint& pos) { menu->popup(form->mapToGlobal(pos)); }));
}

} // namespace

void InitFormSetup()
{
    UseFormDesignerSwitch = IniReadBool("Programm", "UseFormDesigner", false);
}

void DoneFormSetup()
{
    delete ActiveFormDesigner;
    delete SetupWindow;
    SetupWindow = nullptr;
    UseFormDesignerSwitch = false;
}

std::string FormsIniFileName()
{
    return platform::JoinPath(GetProfilePath(), "Forms.ini");
}

std::string TempFormsIniFileName()
{
    return platform::JoinPath(TempPath, "Forms.ini");
}

std::vector<QWidget*> FormComponents(QWidget* form)
{
    std::vector<QWidget*> components;
    for (QWidget* widget : form->findChildren<QWidget*>()) {
        // Inner parts of composite widgets carry no name, or one Qt gave them.
        if (!IsComponentName(widget->objectName()) || qobject_cast<QMenu*>(widget) || widget->isWindow())
            continue;
        if (TakesPart(widget))
            components.push_back(widget);
    }
    return components;
}

// ---------------------------------------------------------------------------------------------
// The setup window

TFoSetup::TFoSetup(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
    , FUi(std::make_unique<Ui::TFoSetup>())
{
    FUi->setupUi(this);
    FUi->Stylebox->hide();
    FUi->ObjectInspector1->AutoCalcSep = true;
    connect(FUi->cb, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (PickerMode != 2 || index < 0 || index >= static_cast<int>(ObjectList.size()))
            return;
        FUi->ObjectInspector1->InspectObject(ObjectList[static_cast<std::size_t>(index)]);
    });
}

TFoSetup::~TFoSetup()
{
    if (SetupWindow == this)
        SetupWindow = nullptr;
}

QComboBox* TFoSetup::Picker() const
{
    return FUi->cb;
}

TVXObjectInspector* TFoSetup::Inspector() const
{
    return FUi->ObjectInspector1;
}

void TFoSetup::ShowObjectList()
{
    PickerMode = 0;
    FUi->cb->clear();
    for (const QPointer<QObject>& object : ObjectList)
        FUi->cb->addItem(object ? object->objectName() + "   (" + object->metaObject()->className() + ")" : QString());
    FUi->ObjectInspector1->VisibleProperties = InspectorNames;
    PickerMode = 2;
    FUi->cb->setCurrentIndex(0);
    FUi->ObjectInspector1->InspectObject(ObjectList.empty() ? nullptr : ObjectList.front().data());
}

void TFoSetup::BeginCustomising(QWidget* form)
{
    if (CustomisedForm != form) {
        if (CustomisedForm)
            CustomisedForm->removeEventFilter(this);
        disconnect(FFormDestroyed);
        CustomisedForm = form;
        form->installEventFilter(this);
        FFormDestroyed = connect(form, &QObject::destroyed, this, &TFoSetup::FormDestroyed);
    }
    // A window without a parent is blocked while a modal form is open. The setup window
    // stays a window of its own (it serves every form in turn and outlives each), but stands
    // over the form's window, so that a modal form leaves it open to the operator.
    winId();
    if (QWindow* window = windowHandle())
        window->setTransientParent(form->window()->windowHandle());
}

bool TFoSetup::eventFilter(QObject* watched, QEvent* event)
{
    // The form closed (not merely minimised) while it is customised: "Abbrechen", once the
    // close is over. A form that is destroyed meanwhile ends it without that.
    if (watched == CustomisedForm && event->type() == QEvent::Hide && !event->spontaneous()) {
        QTimer::singleShot(0, this, [this, form = QPointer<QWidget>(CustomisedForm)] {
            if (form && form == CustomisedForm && !form->isVisible())
                reject();
        });
    }
    return QDialog::eventFilter(watched, event);
}

void TFoSetup::FormDestroyed()
{
    // The form goes now, its controls with it: nothing to store or put back, and nothing of it
    // may stay in the picker or the inspector.
    EndCustomising(TEnd::Forget);
    QDialog::done(QDialog::Rejected);
}

void TFoSetup::done(int result)
{
    EndCustomising(result == QDialog::Accepted ? TEnd::Save : TEnd::Restore);
    QDialog::done(result);
}

void TFoSetup::EndCustomising(TEnd how)
{
    QWidget* form = CustomisedForm;
    if (form) {
        form->removeEventFilter(this);
        disconnect(FFormDestroyed);
    }
    if (how != TEnd::Forget) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        QApplication::processEvents();
        form = CustomisedForm; // it may have gone meanwhile
        if (form && how == TEnd::Save)
            SaveFormSettings(form);
        else if (form)
            RestoreFormSnapshot(form);
    }
    ObjectList.clear();
    MarkedBefore.clear();
    HeldBefore.clear();
    PickerMode = 0;
    FUi->cb->clear();
    FUi->ObjectInspector1->InspectObject(nullptr);
    CustomisedForm = nullptr;
    if (QWindow* window = windowHandle())
        window->setTransientParent(nullptr);
    if (how != TEnd::Forget) {
        QApplication::restoreOverrideCursor();
        QApplication::processEvents();
    }
    delete ActiveFormDesigner;
}

// ---------------------------------------------------------------------------------------------
// Attaching, loading, saving

void AttachFormSetup(QWidget* form)
{
    if (!form || !UseFormDesignerSwitch || platform::ProgramEnding())
        return;
    if (!SetupWindow)
        SetupWindow = new TFoSetup();
    LoadFormSettings(form);
    if (!HasRight({ "Admin" }))
        return;
    TFormSetupHook* hook = HookOf(form);
    if (!hook)
        hook = new TFormSetupHook(form);
    if (hook->MenuConnections.empty()) {
        auto* menu = form->findChild<QMenu*>(QStringLiteral("FormSetupMenu"));
        if (!menu) {
            menu = new QMenu(form);
            menu->setObjectName(QStringLiteral("FormSetupMenu"));
            menu->addAction(QStringLiteral("Formular anpassen"))->setObjectName(QStringLiteral("Formularanpassen"));
            menu->addAction(QStringLiteral("Formulareinstellungen speichern"))
                ->setObjectName(QStringLiteral("EinstellungenSpeichern"));
        }
        RouteMenu(form, menu, hook);
    }
    if (hook->GridConnections.empty()) {
        for (QAbstractItemView* view : form->findChildren<QAbstractItemView*>()) {
            // The grid component is the view, or the named widget that wraps it.
            QWidget* grid = view;
            while (grid && grid != form && !IsComponentName(grid->objectName()))
                grid = grid->parentWidget();
            if (!grid || grid == form || qobject_cast<QTableWidget*>(view))
                continue;
            auto mark = [grid] { MarkGridChanged(grid); };
            for (QHeaderView* header : view->findChildren<QHeaderView*>()) {
                if (header->orientation() != Qt::Horizontal)
                    continue;
                hook->GridConnections.push_back(QObject::connect(header, &QHeaderView::sectionResized, hook, mark));
                hook->GridConnections.push_back(QObject::connect(header, &QHeaderView::sectionMoved, hook, mark));
            }
            hook->GridConnections.push_back(
                QObject::connect(view->verticalScrollBar(), &QScrollBar::valueChanged, hook, mark));
        }
    }
}

void DetachFormSetup(QWidget* form)
{
    if (!form)
        return;
    if (TFormSetupHook* hook = HookOf(form)) {
        for (const QMetaObject::Connection& c : hook->GridConnections)
            QObject::disconnect(c);
        hook->GridConnections.clear();
    }
}

void LoadFormSettings(QWidget* form)
{
    if (!form || form->property(LoadedProperty).toBool())
        return;
    platform::TMemIniFile ini;
    if (OpenIni(ini, FormsIniFileName())) {
        const std::string section = SectionOf(form);
        ClearChangedMarks(form);
        RestoreProperties(form, ini, section, BuildStoredProperties(form, false));
        for (QTableWidget* grid : StringGrids(form)) {
            const std::string key = grid->objectName().toStdString();
            ApplyColumnSizes(grid, ini.ReadString(section, key, ColumnSizes(grid)));
        }
    }
    form->setProperty(LoadedProperty, true);
}

void SaveFormSettings(QWidget* form)
{
    if (!form)
        return;
    platform::TMemIniFile ini;
    if (!OpenIni(ini, FormsIniFileName()))
        return; // a file that does not read is never replaced
    const std::string section = SectionOf(form);
    const std::vector<TStoredItem> items = BuildStoredProperties(form, true);
    std::map<std::string, std::string> notHeld;
    StoreProperties(ini, section, items, &notHeld);
    for (QTableWidget* grid : StringGrids(form))
        ini.WriteString(section, grid->objectName().toStdString(), ColumnSizes(grid));
    form->setProperty(LoadedProperty, true);
    // The marks go only with a write that succeeded: after a failed one, the next save still
    // stores what they mark.
    if (!WriteIni(ini))
        return;
    ClearChangedMarks(form);
    // The rest is stored; a value the file cannot carry is said to be lost, not dropped unseen.
    std::vector<std::string> names;
    for (const TStoredItem& item : items)
        if (notHeld.count(item.Key) != 0)
            names.push_back(item.Component->objectName().toStdString() + "." + item.Prop.Name);
    if (names.empty())
        return;
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i)
        list += (i == 0 ? "" : i + 1 == names.size() ? " und " : ", ") + names[i];
    platform::ShowMessageWindow(platform::TPromptKind::ErrorMessage,
        names.size() == 1 ? TranslateText("Die Eigenschaft " + list
                                + " wird nicht gespeichert: ihr Wert enthält einen Zeilenumbruch oder ein Zeichen ohne ANSI-Code.")
                          : TranslateText("Die Eigenschaften " + list
                                + " werden nicht gespeichert: ihre Werte enthalten einen Zeilenumbruch oder ein Zeichen ohne ANSI-Code."));
}

void CustomiseForm(QWidget* form)
{
    if (!form)
        return;
    if (SetupWindow && SetupWindow->CustomisedForm == form) {
        // Customised already: the session goes on with the snapshot and the marks it has (a
        // new snapshot would hold the changes "Abbrechen" is to take back, and taking it would
        // clear the marks that OK stores by).
        SetupWindow->show();
        SetupWindow->raise();
        SetupWindow->activateWindow();
        return;
    }
    // The setup window serves one form at a time: another form's session ends first, as with
    // OK, so that what was changed there is neither lost nor left half done.
    if (SetupWindow && SetupWindow->CustomisedForm)
        SetupWindow->accept();
    // Sizes and places the settings file does not take as stored properties are not stored:
    // said now, before anything is moved.
    const QPointer<QWidget> guard(form);
    ReportPropertiesNotConfigured(AddConfiguredProperties({ "Width", "Height", "Left", "Top" }));
    if (!guard)
        return; // closed while the note was open

    // The state from before, on disk, for "Abbrechen".
    platform::TMemIniFile snapshot;
    if (!OpenIni(snapshot, TempFormsIniFileName()))
        return;
    const std::string section = SectionOf(form);
    snapshot.EraseSection(section);
    std::map<std::string, std::string> heldBefore;
    StoreProperties(snapshot, section, BuildStoredProperties(form, false, SnapshotNames(form)), &heldBefore);
    for (QTableWidget* grid : StringGrids(form))
        for (int i = 0; i < grid->columnCount(); ++i)
            snapshot.WriteInteger(section, ColumnKey(grid, i), grid->columnWidth(i));
    if (!WriteIni(snapshot))
        return;

    if (!SetupWindow)
        SetupWindow = new TFoSetup();
    // Marks from before the session (a grid's columns changed) stay for the next save, also
    // after "Abbrechen".
    SetupWindow->HeldBefore = std::move(heldBefore);
    SetupWindow->MarkedBefore.clear();
    for (QWidget* component : FormComponents(form))
        if (IsMarkedChanged(component))
            SetupWindow->MarkedBefore.emplace_back(component);
    if (ActiveFormDesigner && ActiveFormDesigner->parent() != form)
        delete ActiveFormDesigner;
    if (!ActiveFormDesigner)
        ActiveFormDesigner = new TVXUserFormDesigner(form);
    ActiveFormDesigner->SetActive(true);

    const QRect screen = (form->screen() ? form->screen() : QGuiApplication::primaryScreen())->geometry();
    const QRect frame = form->frameGeometry();
    // Places and sizes of the outer frames, as move() takes them. The window is placed before
    // its native window is made (BeginCustomising): one made first would take this frame place
    // as its client area's on its first showing, a frame's height too low.
    const int width = SetupWindow->frameGeometry().width();
    int left = frame.left() + frame.width() + 2;
    if (left + width > screen.width())
        left = screen.width() - width - 2;
    int top = frame.top();
    if (top > screen.height())
        top = screen.height() - 10;
    SetupWindow->move(left, top);
    SetupWindow->BeginCustomising(form);

    SetupWindow->ObjectList.clear();
    SetupWindow->ObjectList.push_back(form);
    for (QWidget* component : FormComponents(form))
        SetupWindow->ObjectList.push_back(component);
    SetupWindow->ShowObjectList();
    SetupWindow->findChild<QTabWidget*>(QStringLiteral("PageControl1"))->setTabVisible(1, false);
    SetupWindow->show();
}

void RestoreFormSnapshot(QWidget* form)
{
    platform::TMemIniFile snapshot;
    if (!form || !OpenIni(snapshot, TempFormsIniFileName()))
        return;
    const std::string section = SectionOf(form);
    const std::vector<TStoredItem> items = BuildStoredProperties(form, false, SnapshotNames(form));
    // A control taken out of its layout while customising (the snapshot holds no place of its
    // own for it) goes back into its slot.
    for (QWidget* component : FormComponents(form)) {
        const bool hadPlace = std::any_of(items.begin(), items.end(), [&](const TStoredItem& item) {
            return item.Component == component && IsPlaceProperty(item.Prop) && snapshot.ValueExists(section, item.Key);
        });
        if (IsPlacedFreely(component) && !hadPlace)
            ReturnToLayout(component);
    }
    const bool session = SetupWindow && SetupWindow->CustomisedForm == form;
    RestoreProperties(form, snapshot, section, items, true,
        session ? SetupWindow->HeldBefore : std::map<std::string, std::string>{});
    for (QTableWidget* grid : StringGrids(form))
        for (int i = 0; i < grid->columnCount(); ++i) {
            const int width = snapshot.ReadInteger(section, ColumnKey(grid, i), grid->columnWidth(i));
            if (width != grid->columnWidth(i) && width >= 0 && width <= MaxCoordinate)
                grid->setColumnWidth(i, width);
        }
    // What the session marked is taken back with it; the marks from before stay.
    ClearChangedMarks(form);
    if (session)
        for (const QPointer<QWidget>& component : SetupWindow->MarkedBefore)
            if (component)
                MarkComponentChanged(component);
}

} // namespace vxlib
