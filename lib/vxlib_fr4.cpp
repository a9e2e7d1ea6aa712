/*
 * The library's report layer. It keeps registries of the datasets, data modules and pictures that
 * reports may use, and one TFr4 module (Fr4) that loads a template, binds the registered data,
 * exports the program's variables, and then prepares, previews, prints or opens the designer. Each
 * run of an existing template goes through StartRun: find the .fr3 file ignoring case, create Fr4
 * when missing, PrepareRun, LoadTemplate, ExportVariables. Prepare and the output follow.
 * Exceptions thrown inside an operation are caught by Guarded, shown as an error message and
 * answered with false.
 */
#include "lib/vxlib_fr4.h"

#include "lib/VXInit.h"
#include "lib/VXLIB_INI.h"
#include "platform/report/ReportDesigner.h"
#include "platform/report/ReportOutput.h"
#include "platform/rtl/Codec.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/Prompt.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Text.h"
#include "platform/sys/FileSystem.h"
#include "platform/sys/Paths.h"
#include "platform/ui/Chart.h"

#include <QApplication>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinterInfo>
#include <QWidget>

#include <algorithm>
#include <map>
#include <vector>

namespace vxlib {

// The first TFr4 constructed becomes Fr4. CreateFr4 makes one, owned by the application, when
// there is none.
TFr4* Fr4 = nullptr;

namespace {

struct TRegisteredDataSet {
    platform::TDataSet* DataSet;
    TReportOwnerKind Kind;
};

// Function-local statics exist before their first use, whatever order the program's static objects
// are initialised in.
std::vector<TRegisteredDataSet>& RegisteredDataSets()
{
    static std::vector<TRegisteredDataSet> list;
    return list;
}

std::vector<const TReportDataModule*>& DataModules()
{
    static std::vector<const TReportDataModule*> list;
    return list;
}

// A QPointer turns null when its widget is destroyed. Picture then falls back to searching all
// widgets by object name.
std::map<std::string, QPointer<QWidget>>& RegisteredPictures()
{
    static std::map<std::string, QPointer<QWidget>> map;
    return map;
}

std::map<std::string, std::function<QImage(double widthMm, double heightMm)>>& DrawnPictures()
{
    static std::map<std::string, std::function<QImage(double widthMm, double heightMm)>> map;
    return map;
}

void ShowError(const std::string& text)
{
    platform::MessageDlg(text, platform::mtError, platform::mbOK);
}

// True, after saying so, when a folder (or anything else that is no file) stands at the
// template's name: the template is not missing, and none can be made there.
bool NoTemplateFileThere(const std::string& path)
{
    // The path is looked up with any letter case. Only a directory found there counts as an
    // obstacle.
    const auto found = platform::FindPathIgnoreCase(path);
    if (!found || !platform::DirectoryExists(*found))
        return false;
    ShowError(TranslateText("Die Berichtsvorlage ist keine Datei:") + "<BR>" + *found);
    return true;
}

// Runs an operation; any error answers false.
template<class F> bool Guarded(F&& operation)
{
    try {
        // Only platform::Exception and std::exception are caught. Both show "Fehler beim Bericht:"
        // followed by the message, then answer false.
        return operation();
    } catch (const platform::Exception& e) {
        ShowError(TranslateText("Fehler beim Bericht:") + "<BR>" + e.Message());
    } catch (const std::exception& e) {
        ShowError(TranslateText("Fehler beim Bericht:") + "<BR>" + e.what());
    }
    return false;
}

QWidget* DialogParent()
{
    return QApplication::activeWindow();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Datasets and pictures offered to the reports

TReportDataSetLink::TReportDataSetLink(platform::TDataSet& dataSet, TReportOwnerKind kind)
    : FDataSet(&dataSet)
{
    // The destructor removes every entry holding this dataset, not just one.
    RegisteredDataSets().push_back({ &dataSet, kind });
}

TReportDataSetLink::~TReportDataSetLink()
{
    auto& list = RegisteredDataSets();
    list.erase(std::remove_if(list.begin(), list.end(),
                   [this](const TRegisteredDataSet& entry) { return entry.DataSet == FDataSet; }),
        list.end());
}

TReportDataModule::TReportDataModule()
{
    DataModules().push_back(this);
}

TReportDataModule::~TReportDataModule()
{
    auto& list = DataModules();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

QImage PrintedChart(platform::TCurveChart& chart, double widthMm, double heightMm)
{
    constexpr double ScreenDpi = 96;
    constexpr double PrintDpi = 300;
    constexpr double MinAxisPoints = 8;
    auto points = [](const QFont& font) {
        // A font sized in pixels is converted at 96 dpi, so 12 px counts as 9 pt.
        return font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 72.0 / ScreenDpi;
    };
    double smallest = MinAxisPoints;
    for (const QCPAxisRect* rect : chart.axisRects())
        for (const QCPAxis* axis : rect->axes()) {
            if (!axis->visible())
                continue;
            if (axis->tickLabels())
                smallest = std::min(smallest, points(axis->tickLabelFont()));
            if (!axis->label().isEmpty())
                smallest = std::min(smallest, points(axis->labelFont()));
        }
    // The chart is laid out on a canvas shrunk by the ratio of its smallest axis font to 8 pt, so
    // that font prints as at least 8 pt. Example: a 6 pt font gives room 0.75, and a 100 mm box
    // becomes 100/25.4*96*0.75 ≈ 283 px. The factor 300/96/0.75 ≈ 4.17 brings that to 1181 px,
    // which is 100 mm at 300 dpi. Since smallest starts at 8, fonts of 8 pt and above leave room
    // at 1. Fonts below 1 pt count as 1 pt.
    const double room = std::max(smallest, 1.0) / MinAxisPoints;
    const int width = std::max(1, qRound(widthMm / 25.4 * ScreenDpi * room));
    const int height = std::max(1, qRound(heightMm / 25.4 * ScreenDpi * room));
    return chart.Picture(width, height, PrintDpi / ScreenDpi / room);
}

void RegisterReportPicture(const std::string& name, QWidget* widget)
{
    // Names are keyed in lower case, so registering and finding ignore case. A null widget, or an
    // empty function below, removes the name instead.
    const std::string key = platform::AnsiLowerCase(name);
    if (widget)
        RegisteredPictures()[key] = widget;
    else
        RegisteredPictures().erase(key);
}

void RegisterReportDrawing(const std::string& name, std::function<QImage(double widthMm, double heightMm)> draw)
{
    const std::string key = platform::AnsiLowerCase(name);
    if (draw)
        DrawnPictures()[key] = std::move(draw);
    else
        DrawnPictures().erase(key);
}

// ---------------------------------------------------------------------------------------------
// TFr4

TFr4::TFr4(QObject* owner)
    : QObject(owner)
{
    setObjectName(QStringLiteral("Fr4"));
    // Every TFr4 starts with an empty template.
    FReport = platform::NewReportTemplate();
    if (!Fr4)
        Fr4 = this;
}

TFr4::~TFr4()
{
    if (Fr4 == this)
        Fr4 = nullptr;
}

void TFr4::PrepareRun()
{
    // The report layer's settings file is taken from ConfigPath anew at each run.
    FSettingsFileName = platform::JoinPath(ConfigPath, "frxrep.ini");
    BindDatasets();
    // Reports ask for their pictures through this callback, which leads to Picture.
    FData.Picture = [this](const std::string& name, double widthMm, double heightMm) {
        return Picture(name, widthMm, heightMm);
    };
    FData.Now = platform::Now();
}

void TFr4::BindDatasets()
{
    // Datasets are offered in a fixed order: those registered for forms, then each data module's
    // components, then those registered for data modules. A name already taken is skipped, so the
    // earlier group wins. Unnamed datasets are never offered.
    FData.DataSets.clear();
    auto offer = [this](platform::TDataSet* dataSet) {
        const std::string& name = dataSet->Name();
        if (!name.empty() && !FData.FindDataSet(name))
            FData.DataSets.push_back({ name, dataSet });
    };
    for (const TRegisteredDataSet& entry : RegisteredDataSets())
        if (entry.Kind == TReportOwnerKind::Form)
            offer(entry.DataSet);
    for (const TReportDataModule* module : DataModules())
        for (platform::TDataSet* dataSet : module->Components())
            offer(dataSet);
    for (const TRegisteredDataSet& entry : RegisteredDataSets())
        if (entry.Kind == TReportOwnerKind::DataModule)
            offer(entry.DataSet);
}

void TFr4::ExportVariables()
{
    // The store's entries, last to first; of names equal but for case the value of the one
    // met last (the first in the store) counts.
    std::vector<std::pair<std::string, platform::Variant>> items;
    const platform::TStringList& store = VariableStore();
    for (int i = store.Count() - 1; i >= 0; --i) {
        std::string name = store[i];
        if (name.find('.') == std::string::npos)
            name = ProgramName + "." + name;
        const platform::Variant& value = store.ObjectAs<TVarObject>(i)->Value;
        auto same = std::find_if(items.begin(), items.end(),
            [&](const auto& item) { return platform::AnsiSameText(item.first, name); });
        // Only the value is replaced; the spelling kept is that of the entry met first, which is
        // the later one in the store.
        if (same != items.end())
            same->second = value;
        else
            items.emplace_back(std::move(name), value);
    }
    std::stable_sort(items.begin(), items.end(),
        [](const auto& a, const auto& b) { return platform::AnsiCompareText(a.first, b.first) < 0; });
    for (const auto& [name, value] : items)
        FData.Variables.Set(name, value);
}

// When report is false, an unreadable template answers false without a message. On failure the
// previous template and file name stay in place.
bool TFr4::LoadTemplate(const std::string& fileName, bool report)
{
    try {
        FReport = platform::LoadReportTemplate(fileName);
    } catch (const platform::EReportError& e) {
        if (report)
            ShowError(TranslateText("Die Berichtsvorlage lässt sich nicht lesen:") + "<BR>" + e.Message());
        return false;
    }
    FReportFileName = fileName;
    FData.TemplateFolder = platform::ExtractFileDir(fileName);
    return true;
}

bool TFr4::Prepare(platform::TPreparedReport& prepared)
{
    try {
        prepared = platform::PrepareReport(FReport, FData);
        return true;
    } catch (const platform::EReportError& e) {
        ShowError(TranslateText("Der Bericht lässt sich nicht erstellen:") + "<BR>" + FReportFileName + ": " + e.Message());
        return false;
    }
}

bool TFr4::ChoosePrinter(int printer)
{
    // -1 and 99 keep the current printer. A value from 1 to n picks the nth available printer name
    // (1-based), and anything else answers false. Example: with three printers, 2 selects names[1]
    // and 4 fails.
    if (printer == -1 || printer == 99)
        return true;
    const QStringList names = QPrinterInfo::availablePrinterNames();
    if (printer < 1 || printer > names.size())
        return false;
    FPrinter.setPrinterName(names[printer - 1]);
    return true;
}

void TFr4::Design(const std::string& fileName, const std::string& text)
{
    platform::TReportDesigner designer(fileName, text, FData, DialogParent());
    // The editor's size is kept in the report layer's own settings file.
    platform::TMemIniFile settings;
    try {
        settings.Rename(FSettingsFileName, true);
        const int width = settings.ReadInteger("Designer", "Width", 0);
        const int height = settings.ReadInteger("Designer", "Height", 0);
        // A stored size outside 400×300 to 10000×10000 is ignored, and the designer keeps its own
        // size.
        if (width >= 400 && height >= 300 && width <= 10000 && height <= 10000)
            designer.resize(width, height);
    } catch (const platform::Exception&) {
        // Unreadable settings: the editor keeps its own size.
    }
    platform::FitScreen(designer);
    designer.exec();
    try {
        settings.WriteInteger("Designer", "Width", designer.width());
        settings.WriteInteger("Designer", "Height", designer.height());
        settings.UpdateFile();
    } catch (const platform::Exception&) {
    }
    // After the designer closes, the module holds an empty template again, so the next run must
    // load its file afresh.
    Clear();
}

void TFr4::Clear()
{
    FReport = platform::NewReportTemplate();
    FReportFileName.clear();
}

// Looks for the picture in this order: drawing functions, then registered widgets, then any widget
// whose object name matches ignoring case. An exact-case match ends the search; otherwise the last
// case-insensitive match is used. If nothing is found, the result is a null QImage.
QImage TFr4::Picture(const std::string& name, double widthMm, double heightMm) const
{
    const std::string key = platform::AnsiLowerCase(name);
    if (auto drawn = DrawnPictures().find(key); drawn != DrawnPictures().end())
        return drawn->second(widthMm, heightMm);
    QWidget* widget = nullptr;
    auto registered = RegisteredPictures().find(key);
    if (registered != RegisteredPictures().end())
        widget = registered->second.data();
    if (!widget) {
        const QString wanted = QString::fromStdString(name);
        for (QWidget* candidate : QApplication::allWidgets()) {
            if (candidate->objectName().compare(wanted, Qt::CaseInsensitive) != 0)
                continue;
            widget = candidate;
            if (candidate->objectName() == wanted)
                break;
        }
    }
    if (!widget)
        return QImage();
    if (auto* chart = qobject_cast<platform::TCurveChart*>(widget)) {
        // A chart is drawn afresh, fitted to its curves (unless zoomed), for the box it fills.
        chart->FitAutomaticAxes();
        return PrintedChart(*chart, widthMm, heightMm);
    }
    // A widget never laid out has an empty size. It is given its size hint, grown to at least
    // 400×300 in each direction, so the grab has pixels.
    if (widget->size().isEmpty())
        widget->resize(widget->sizeHint().expandedTo(QSize(400, 300)));
    return widget->grab().toImage();
}

TFr4& CreateFr4()
{
    // The pointer is not kept here; the constructor stores it in Fr4, and the application object
    // owns it.
    if (!Fr4)
        new TFr4(QCoreApplication::instance());
    return *Fr4;
}

// ---------------------------------------------------------------------------------------------
// Operations

std::string ReportTemplatePath(const std::string& fileName)
{
    try {
        // ChangeFileExt replaces or adds the extension, so a name such as Liste or Liste.txt ends
        // as Liste.fr3 after expansion. Any platform error yields an empty path.
        return platform::ChangeFileExt(ExpandSettingsPath(fileName), ".fr3");
    } catch (const platform::Exception&) {
        return {};
    }
}

std::string ReportTemplateName(const std::string& fileName)
{
    try {
        const std::string path = ReportTemplatePath(fileName);
        if (path.empty())
            return {};
        // The match ignores letter case and must be an existing file. A folder or an error gives
        // an empty name.
        const auto found = platform::FindPathIgnoreCase(path);
        if (found && platform::FileExists(*found))
            return *found;
    } catch (const platform::Exception&) {
    }
    return {};
}

namespace {

// The steps every run of an existing template begins with.
bool StartRun(const std::string& fileName, TFr4*& module)
{
    // False, without any message, when no template file exists.
    const std::string name = ReportTemplateName(fileName);
    if (name.empty())
        return false;
    module = &CreateFr4();
    module->PrepareRun();
    if (!module->LoadTemplate(name))
        return false;
    module->ExportVariables();
    return true;
}

} // namespace

bool ReportPreview(const std::string& fileName)
{
    return Guarded([&] {
        TFr4* module = nullptr;
        platform::TPreparedReport prepared;
        if (!StartRun(fileName, module) || !module->Prepare(prepared))
            return false;
        // The preview's page set-up prepares a copy of the template on the paper chosen there.
        platform::TReportRepaper repaper;
        // The page set-up starts from the first page's paper. A template without pages leaves the
        // repaper's default paper.
        if (!module->Report().Pages.empty())
            repaper.Paper = platform::ReportPaperOf(module->Report().Pages.front());
        repaper.Prepare = [module](const platform::TReportPaper& paper) {
            // A copy of the template is repapered, so the module's own template is left unchanged.
            platform::TReportTemplate report = module->Report();
            platform::ApplyReportPaper(report, paper);
            return platform::PrepareReport(report, module->Data());
        };
        platform::ShowReportPreview(prepared, module->Printer(), DialogParent(), std::move(repaper));
        return true;
    });
}

bool ReportPrint(const std::string& fileName, const std::string& pages, int printer, bool showDialog)
{
    // Printer 0 means preview, and the page selection and dialog flag are then ignored.
    if (printer == 0)
        return ReportPreview(fileName);
    return Guarded([&] {
        TFr4* module = nullptr;
        platform::TPreparedReport prepared;
        if (!StartRun(fileName, module) || !module->Prepare(prepared))
            return false;
        // The printer is checked before the page selection. A print dialog shown afterwards may
        // still change the printer, but the pages parsed here are the ones printed.
        if (!module->ChoosePrinter(printer)) {
            ShowError(TranslateText("Diesen Drucker gibt es nicht:") + " " + std::to_string(printer));
            return false;
        }
        platform::TReportPageRanges ranges;
        if (!platform::ParseReportPages(pages, ranges)) {
            ShowError(TranslateText("Ungültige Seitenauswahl:") + " " + pages);
            return false;
        }
        if (showDialog) {
            QPrintDialog dialog(&module->Printer(), DialogParent());
            if (dialog.exec() != QDialog::Accepted)
                return false;
        }
        platform::PrintReport(prepared, module->Printer(), ranges);
        return true;
    });
}

bool ReportDesign(const std::string& fileName, bool createIfMissing)
{
    return Guarded([&] {
        const std::string name = ReportTemplateName(fileName);
        if (name.empty()) {
            if (!createIfMissing)
                return false;
            const std::string missing = ReportTemplatePath(fileName);
            // An empty path, or a folder standing at the name, ends the request before the
            // operator is asked anything.
            if (missing.empty() || NoTemplateFileThere(missing))
                return false;
            if (!platform::AskQuestion(TranslateText("Report") + " " + missing + " "
                                       + TranslateText("existiert nicht.<BR>Anlegen ?")))
                return false;
            return ReportDesignNew(missing);
        }
        TFr4& module = CreateFr4();
        module.PrepareRun();
        // The editor opens also a template that does not read, to mend it; only text is edited.
        if (platform::GetFileSize(name) > static_cast<std::int64_t>(platform::ReportMaxFileSize)) {
            ShowError(TranslateText("Die Berichtsvorlage ist zu groß:") + "<BR>" + name);
            return false;
        }
        const std::string text = platform::LoadFileBytes(name, static_cast<std::int64_t>(platform::ReportMaxFileSize));
        // The designer edits text only, so a file that is not valid UTF-8 is refused.
        if (!platform::IsValidUtf8(text)) {
            ShowError(TranslateText("Die Berichtsvorlage ist keine Textdatei:") + "<BR>" + name);
            return false;
        }
        // Clear comes first, so a template that does not parse leaves the empty one. The designer
        // still receives the file's text to mend it.
        module.Clear();
        module.LoadTemplate(name, false);
        module.ExportVariables();
        module.Design(name, text);
        return true;
    });
}

bool ReportDesignNew(const std::string& fileName)
{
    return Guarded([&] {
        if (NoTemplateFileThere(fileName))
            return false;
        TFr4& module = CreateFr4();
        // The designer starts from the module's current template written out as text. PrepareRun
        // and ExportVariables follow so that the designer is offered the data and variables.
        const std::string text = platform::WriteReportTemplate(module.Report());
        module.PrepareRun();
        module.ExportVariables();
        module.Design(fileName, text);
        return true;
    });
}

} // namespace vxlib
