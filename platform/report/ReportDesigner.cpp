/*
 * Implements the template editor and its chart dialog on top of the report engine. Each edit
 * restarts a 400 ms single-shot timer. When it fires, the designer reads and prepares the template
 * against the shared TReportData, keeps the prepared report and renders the page chosen in the
 * page box at 96 dpi. The field tree lists each dataset's fields and the variables grouped by
 * category, and each leaf carries its ready-to-insert name as item data. The chart dialog turns
 * its combos into a <Chart> element, which the designer inserts on lines of its own; closing goes
 * through reject, which may save first.
 */
#include "platform/report/ReportDesigner.h"

#include "platform/report/ReportOutput.h"
#include "platform/rtl/Prompt.h"
#include "platform/rtl/Streams.h"

#include "ui_ReportChartDialog.h"
#include "ui_ReportDesigner.h"

#include <QGuiApplication>
#include <QScreen>

#include <QFontDatabase>
#include <QPixmap>

#include <cctype>
#include <map>

namespace platform {

namespace {

// Resolution of the preview picture.
constexpr double PreviewDpi = 96;

// Wraps the name in double quotes and doubles each quote inside, so a"b becomes "a""b".
QString Quoted(const std::string& name)
{
    std::string result = "\"";
    for (char c : name) {
        result += c;
        if (c == '"')
            result += '"';
    }
    return QString::fromStdString(result + "\"");
}

// The names of a dataset's fields; of a closed one, as its field definitions give them.
std::vector<std::string> FieldNames(TDataSet& dataSet)
{
    std::vector<std::string> names;
    // An open dataset's field list wins; field definitions are consulted only when it has no
    // fields.
    if (dataSet.Fields().Count() > 0) {
        for (int i = 0; i < dataSet.Fields().Count(); ++i)
            names.push_back(dataSet.Fields()[i].FieldName());
        return names;
    }
    // Definitions are initialised only when there are none yet; an exception leaves whatever
    // definitions exist, possibly none.
    try {
        if (dataSet.FieldDefs().Count() == 0)
            dataSet.InitFieldDefs();
    } catch (const Exception&) {
        // A dataset that cannot tell its fields offers none.
    }
    for (int i = 0; i < dataSet.FieldDefs().Count(); ++i)
        names.push_back(dataSet.FieldDefs()[i].Name());
    return names;
}

} // namespace

void FitScreen(QWidget& window)
{
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // A window already inside the reduced area is left alone. Otherwise each side is clamped
        // to it and then raised back to the layout minimum, so the minimum wins on small screens:
        // 1200x900 with room 1000x700 becomes 1000x700.
        const QSize room = screen->availableGeometry().size() - QSize(20, 40);
        if (window.width() > room.width() || window.height() > room.height())
            window.resize(window.size().boundedTo(room).expandedTo(window.minimumSizeHint()));
    }
}

// ---------------------------------------------------------------------------------------------
// TReportChartDialog

TReportChartDialog::TReportChartDialog(const TReportData& data, QWidget* parent)
    : QDialog(parent)
    , FUi(std::make_unique<Ui::TReportChartDialog>())
    , FData(data)
{
    FUi->setupUi(this);
    // Each pair holds the kind as the file spells it, kept as item data for Xml and Choose, and
    // the caption shown.
    static const char* const kinds[][2] = { { "line", "Linie" }, { "bar", "Balken" }, { "hbar", "Balken waagerecht" },
        { "area", "Fläche" }, { "point", "Punkte" }, { "pie", "Torte" }, { "fastline", "Schnelle Linie" },
        { "hline", "Linie waagerecht" }, { "harea", "Fläche waagerecht" } };
    for (const auto& kind : kinds)
        FUi->KindCombo->addItem(QString::fromUtf8(kind[1]), QString::fromLatin1(kind[0]));
    // FillFields later finds the dataset again by this shown name.
    for (const TReportDataSetRef& ref : FData.DataSets)
        if (ref.DataSet)
            FUi->DataSetCombo->addItem(QString::fromStdString(ref.Name));
    // Changing the dataset refills the field combos; the call below fills them for the first
    // dataset.
    connect(FUi->DataSetCombo, &QComboBox::currentIndexChanged, this, [this] { FillFields(); });
    connect(FUi->ButtonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(FUi->ButtonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    FillFields();
}

TReportChartDialog::~TReportChartDialog() = default;

void TReportChartDialog::FillFields()
{
    std::vector<std::string> names;
    // An unknown or empty dataset name leaves no names, so only the placeholder entries remain.
    if (TDataSet* dataSet = FData.FindDataSet(FUi->DataSetCombo->currentText().toStdString()))
        names = FieldNames(*dataSet);
    FUi->YCombo->clear();
    FUi->XCombo->clear();
    FUi->LabelCombo->clear();
    // The placeholders carry empty data, which Xml reads as leaving out the x or label attribute.
    // The y combo has no placeholder; with no fields it stays empty and Xml writes an empty y.
    FUi->XCombo->addItem(QStringLiteral("(Zeilennummer)"), QString());
    FUi->LabelCombo->addItem(QStringLiteral("(keine)"), QString());
    for (const std::string& field : names) {
        const QString text = QString::fromStdString(field);
        FUi->YCombo->addItem(text, text);
        FUi->XCombo->addItem(text, text);
        FUi->LabelCombo->addItem(text, text);
    }
}

bool TReportChartDialog::Choose(const std::string& dataSet, const std::string& kind, const std::string& y,
    const std::string& x, const std::string& label)
{
    // The dataset is matched by its shown text and the rest by item data, so a kind is given as
    // "hbar" and an empty string picks the x or label placeholder.
    auto pick = [](QComboBox* combo, const std::string& value, bool byData) {
        const int index = byData ? combo->findData(QString::fromStdString(value))
                                 : combo->findText(QString::fromStdString(value));
        if (index >= 0)
            combo->setCurrentIndex(index);
        return index >= 0;
    };
    // The chain stops at the first miss, so later combos keep their previous choice.
    return pick(FUi->DataSetCombo, dataSet, false) && pick(FUi->KindCombo, kind, true) && pick(FUi->YCombo, y, true)
        && pick(FUi->XCombo, x, true) && pick(FUi->LabelCombo, label, true);
}

std::string TReportChartDialog::Xml() const
{
    auto attr = [](const char* name, const QString& value) {
        // Escaping keeps quotes and ampersands in a title valid inside the attribute.
        return QStringLiteral(" %1=\"%2\"").arg(QLatin1String(name), value.toHtmlEscaped());
    };
    // Box values get one decimal, e.g. 50 is written as 50.0.
    auto number = [](double value) { return QString::number(value, 'f', 1); };
    QString xml = QStringLiteral("<Chart") + attr("left", number(FUi->LeftSpin->value()))
        + attr("top", number(FUi->TopSpin->value())) + attr("width", number(FUi->WidthSpin->value()))
        + attr("height", number(FUi->HeightSpin->value()));
    if (!FUi->TitleEdit->text().isEmpty())
        xml += attr("title", FUi->TitleEdit->text());
    xml += QStringLiteral(">\n  <Series") + attr("kind", FUi->KindCombo->currentData().toString())
        + attr("dataset", FUi->DataSetCombo->currentText()) + attr("y", FUi->YCombo->currentData().toString());
    if (!FUi->XCombo->currentData().toString().isEmpty())
        xml += attr("x", FUi->XCombo->currentData().toString());
    if (!FUi->LabelCombo->currentData().toString().isEmpty())
        xml += attr("label", FUi->LabelCombo->currentData().toString());
    xml += QStringLiteral("/>\n</Chart>");
    return xml.toStdString();
}

// ---------------------------------------------------------------------------------------------
// TReportDesigner

TReportDesigner::TReportDesigner(
    std::string fileName, const std::string& text, const TReportData& data, QWidget* parent)
    : QDialog(parent)
    , FUi(std::make_unique<Ui::TReportDesigner>())
    , FFileName(std::move(fileName))
    , FData(data)
{
    FUi->setupUi(this);
    if (!FFileName.empty())
        setWindowTitle(windowTitle() + QStringLiteral(" - ") + QString::fromStdString(FFileName));
    FUi->TemplateText->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    FUi->TemplateText->setPlainText(QString::fromStdString(text));
    // Loading the text is not an edit, so the modified flag is cleared after it.
    FUi->TemplateText->document()->setModified(false);
    // Without a file name Save has nowhere to write.
    FUi->SaveBtn->setEnabled(!FFileName.empty());
    FUi->Splitter->setStretchFactor(0, 1);
    FUi->Splitter->setStretchFactor(1, 1);
    FillFieldTree();

    FPreviewTimer.setSingleShot(true);
    FPreviewTimer.setInterval(400);
    connect(&FPreviewTimer, &QTimer::timeout, this, &TReportDesigner::RefreshPreview);
    // Every change restarts the timer, so preparation runs only once typing pauses for 400 ms.
    connect(FUi->TemplateText, &QPlainTextEdit::textChanged, this, [this] { FPreviewTimer.start(); });
    connect(FUi->PageSpin, &QSpinBox::valueChanged, this, [this] { ShowPage(); });
    connect(FUi->FieldTree, &QTreeWidget::itemDoubleClicked, this,
        [this](QTreeWidgetItem* item) { InsertName(item); });
    connect(FUi->SaveBtn, &QPushButton::clicked, this, [this] { Save(); });
    connect(FUi->CloseBtn, &QPushButton::clicked, this, &TReportDesigner::reject);
    connect(FUi->ChartBtn, &QPushButton::clicked, this, [this] { ChartBtnClick(); });
    FitScreen(*this);
    // The first preview is built at once rather than after the timer.
    RefreshPreview();
}

TReportDesigner::~TReportDesigner() = default;

std::string TReportDesigner::Text() const
{
    return FUi->TemplateText->toPlainText().toStdString();
}

void TReportDesigner::SetText(const std::string& text)
{
    FUi->TemplateText->setPlainText(QString::fromStdString(text));
    // Unlike the constructor, text set here counts as a change, so closing asks whether to save
    // it; the text change also starts the preview timer.
    FUi->TemplateText->document()->setModified(true);
}

bool TReportDesigner::IsModified() const
{
    return FUi->TemplateText->document()->isModified();
}

std::string TReportDesigner::ErrorText() const
{
    // A null picture means no page is shown. The label then holds the failure message, or nothing
    // when preparation succeeded but gave no pages.
    return FPicture.isNull() ? FUi->ErrorLabel->text().toStdString() : std::string();
}

void TReportDesigner::RefreshPreview()
{
    // Stopping the timer keeps a pending edit from triggering a second, identical preparation.
    FPreviewTimer.stop();
    // Cleared first so that a failed preparation leaves no pages from the previous text.
    FPrepared = {};
    try {
        FPrepared = PrepareReport(ReadReportTemplate(Text()), FData);
        FUi->ErrorLabel->clear();
    } catch (const Exception& e) {
        FUi->ErrorLabel->setText(QString::fromStdString(e.Message()));
    }
    // Blocking signals keeps setMaximum, which may clamp the value, from calling ShowPage; it is
    // called once below.
    const QSignalBlocker block(FUi->PageSpin);
    // The maximum stays at least 1 even with no pages, while the label then reads "von 0".
    FUi->PageSpin->setMaximum(qMax(1, PageCount()));
    FUi->PageCountLabel->setText(QStringLiteral("von %1").arg(PageCount()));
    ShowPage();
}

void TReportDesigner::ShowPage()
{
    const int index = FUi->PageSpin->value() - 1;
    // With no pages, index 0 is out of range; the null picture is what ErrorText checks.
    if (index < 0 || index >= PageCount()) {
        FPicture = QImage();
        FUi->PreviewImage->clear();
        FUi->PreviewImage->resize(0, 0);
        return;
    }
    FPicture = RenderReportPage(FPrepared.Pages[static_cast<std::size_t>(index)], PreviewDpi);
    FUi->PreviewImage->setPixmap(QPixmap::fromImage(FPicture));
    FUi->PreviewImage->resize(FPicture.size());
}

void TReportDesigner::FillFieldTree()
{
    QTreeWidget* tree = FUi->FieldTree;
    tree->clear();
    for (const TReportDataSetRef& ref : FData.DataSets) {
        if (!ref.DataSet)
            continue;
        auto* dataSetItem = new QTreeWidgetItem(tree, { QString::fromStdString(ref.Name) });
        for (const std::string& name : FieldNames(*ref.DataSet)) {
            auto* item = new QTreeWidgetItem(dataSetItem, { QString::fromStdString(name) });
            // A double-click inserts this: the dataset, a dot and the quoted field, e.g.
            // Orders."Total".
            item->setData(0, Qt::UserRole, QString::fromStdString(ref.Name) + "." + Quoted(name));
        }
    }
    // Each category node is created on first use; the map reference makes lookup and creation one
    // step.
    std::map<std::string, QTreeWidgetItem*> categories;
    for (const auto& [name, value] : FData.Variables.Items()) {
        const std::string category = TReportVariables::Category(name);
        QTreeWidgetItem*& categoryItem = categories[category];
        if (!categoryItem)
            categoryItem = new QTreeWidgetItem(tree, { QString::fromStdString(category) });
        // The part after the category and its separator; a name no longer than its category gives
        // an empty rest.
        const std::string rest = name.size() > category.size() ? name.substr(category.size() + 1) : std::string();
        auto* item = new QTreeWidgetItem(categoryItem, { QString::fromStdString(rest) });
        bool plain = !rest.empty();
        // A rest is plain when it is non-empty and has only letters, digits, underscores or bytes
        // from 0x80 up; any other rest is quoted, e.g. Page No becomes "Page No".
        for (unsigned char c : rest)
            plain = plain && (std::isalnum(c) || c == '_' || c >= 0x80);
        item->setData(0, Qt::UserRole,
            QString::fromStdString(category) + "." + (plain ? QString::fromStdString(rest) : Quoted(rest)));
    }
}

void TReportDesigner::InsertAtCursor(const std::string& text)
{
    QTextCursor cursor = FUi->TemplateText->textCursor();
    // In mid-line a break comes first, so the inserted text starts a line of its own, and the
    // trailing break ends it.
    if (cursor.positionInBlock() > 0)
        cursor.insertText(QStringLiteral("\n"));
    cursor.insertText(QString::fromStdString(text) + QStringLiteral("\n"));
    FUi->TemplateText->setTextCursor(cursor);
    FUi->TemplateText->setFocus();
}

void TReportDesigner::ChartBtnClick()
{
    TReportChartDialog dialog(FData, this);
    // Text is inserted only when the dialog is accepted.
    if (dialog.exec() == QDialog::Accepted)
        InsertAtCursor(dialog.Xml());
}

void TReportDesigner::InsertName(QTreeWidgetItem* item)
{
    // Dataset and category nodes carry no item data, so double-clicking them inserts nothing.
    const QString name = item ? item->data(0, Qt::UserRole).toString() : QString();
    if (name.isEmpty())
        return;
    FUi->TemplateText->insertPlainText("[" + name + "]");
    FUi->TemplateText->setFocus();
}

bool TReportDesigner::Save()
{
    if (FFileName.empty())
        return false;
    const std::string text = Text();
    try {
        // The text is read only to check it; a template that does not read is never written.
        ReadReportTemplate(text);
    } catch (const Exception& e) {
        MessageDlg("Die Vorlage wird nicht gespeichert:<BR>" + e.Message(), mtError, mbOK);
        return false;
    }
    try {
        SaveFileBytes(FFileName, text);
    } catch (const Exception& e) {
        MessageDlg("Die Vorlage lässt sich nicht speichern:<BR>" + e.Message(), mtError, mbOK);
        return false;
    }
    // The modified flag is cleared only after a successful write.
    FUi->TemplateText->document()->setModified(false);
    return true;
}

void TReportDesigner::reject()
{
    // Without a file name the changes could not be saved, so the editor closes without asking.
    if (IsModified() && !FFileName.empty()) {
        switch (MessageDlg("Die Vorlage wurde geändert.<BR>Änderungen speichern?", mtConfirmation, mbYesNoCancel)) {
        case mrYes:
            // After a failed save, whose reason Save has shown, the editor stays open.
            if (!Save())
                return;
            break;
        case mrNo:
            break;
        default:
            return; // cancelled: the editor stays open
        }
    }
    QDialog::reject();
}

} // namespace platform
