#pragma once
// The program's only way to print: report templates run over every dataset the program offers
// and every variable of the settings store, shown in the preview, printed, or edited in the
// template editor. The application chooses the template and positions its datasets; the
// templates show whatever tables and settings they name, without code in the application.
//
// Templates keep the system's file names (PRV_PA.fr3 ...) and hold the XML of the report layer
// (platform/report/ReportTemplate.h describes it). A file name may hold folder placeholders
// ($Reportspath\PRV_PA); its extension is always ".fr3", and the file is found without regard
// to case.
//
// Datasets reach the reports under their component names (TDataSet::Name). Before every run
// the report module asks every data module (TReportDataModule: the module's list of its
// dataset components, kept while the module lives) for its named datasets; a form offers a
// dataset of its own through a TReportDataSetLink for as long as the dataset lives. Datasets
// of forms are offered first, then those of the data modules in the order the modules were
// created; of several with one name (ignoring case) the first is taken. A closed dataset is
// opened for a run and closed afterwards; the others return to their row.
//
// Variables: every variable of the settings store is a report variable of the same name, in
// the category before its first "." (PATH.Datapath lies in PATH); a name without "." gets the
// program's name in front (PRV450.Name). Values keep their type (text, integer, Boolean,
// double): a variable's text is shown as it is and never becomes part of an expression,
// whatever quotes or brackets it holds. The report's variables are kept from run to run.
//
// Pictures of charts: a template's <Picture chart="Name"> shows the picture drawn for that name
// (RegisterReportDrawing), else the widget registered under it (RegisterReportPicture), else the
// application's widget whose object name is Name (ignoring case), as it looks when the report is
// prepared. A curve chart is drawn afresh for the box it fills on the sheet, whatever its size
// on the screen: laid out at that size, so that its texts keep their point sizes on paper (axis
// texts of less than 8 points are drawn larger, to 8 points), at 300 dots per inch.
//
// Every operation answers false on any error; a template that does not read or run is
// reported to the operator in a message box naming the file and the reason. A missing
// template gives false without a message.
#include "platform/db/DataSet.h"
#include "platform/report/ReportEngine.h"

#include <QImage>
#include <QObject>
#include <QPrinter>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace platform {
class TCurveChart;
}

namespace vxlib {

enum class TReportOwnerKind { Form, DataModule };

// Offers a dataset to the reports for the lifetime of this object.
class TReportDataSetLink {
public:
    explicit TReportDataSetLink(platform::TDataSet& dataSet, TReportOwnerKind kind = TReportOwnerKind::DataModule);
    ~TReportDataSetLink();
    TReportDataSetLink(const TReportDataSetLink&) = delete;
    TReportDataSetLink& operator=(const TReportDataSetLink&) = delete;

private:
    platform::TDataSet* FDataSet;
};

// A data module's dataset components. Every named one is offered to each report run for as
// long as the module lives; a component added without a name, or renamed, is offered under the
// name it has at the run.
class TReportDataModule {
public:
    TReportDataModule();
    ~TReportDataModule();
    TReportDataModule(const TReportDataModule&) = delete;
    TReportDataModule& operator=(const TReportDataModule&) = delete;

    void AddComponent(platform::TDataSet& dataSet) { FComponents.push_back(&dataSet); }
    const std::vector<platform::TDataSet*>& Components() const { return FComponents; }

private:
    std::vector<platform::TDataSet*> FComponents;
};

// Registers a widget (a chart) as the picture of that name; nullptr removes the name. The
// registration ends by itself when the widget goes away.
void RegisterReportPicture(const std::string& name, QWidget* widget);
// Registers a picture that is drawn when a report needs it, for the box it fills on the sheet
// (millimetres), for what no screen shows (the map of the current plan); an empty function
// removes the name.
void RegisterReportDrawing(const std::string& name, std::function<QImage(double widthMm, double heightMm)> draw);
// A curve chart as it prints in a box of that size: laid out on as many screen pixels (96 per
// inch) as the box holds, so that its fonts keep their point sizes on paper; when an axis text
// is smaller than 8 points the layout gets that much less room, so that the picture, filling the
// box, shows it at 8 points. Drawn at print resolution.
QImage PrintedChart(platform::TCurveChart& chart, double widthMm, double heightMm);

// The report module: one instance, owned by the application.
class TFr4 : public QObject {
    Q_OBJECT
public:
    explicit TFr4(QObject* owner = nullptr);
    ~TFr4() override;

    // The file where the report layer keeps its own settings (the editor's window size);
    // <ConfigPath>/frxrep.ini from the first run on.
    const std::string& SettingsFileName() const { return FSettingsFileName; }
    // The template of the last run (empty after a design run), and its file.
    const platform::TReportTemplate& Report() const { return FReport; }
    const std::string& ReportFileName() const { return FReportFileName; }
    // Datasets and variables as the last run bound them.
    const platform::TReportData& Data() const { return FData; }
    // The current printer: the system's default at first, then the last one chosen.
    QPrinter& Printer() { return FPrinter; }

    // Steps of every run.
    void PrepareRun();
    void BindDatasets();
    void ExportVariables();
    // Loads the template; false after telling the operator why not (with `report`), or
    // silently.
    bool LoadTemplate(const std::string& fileName, bool report = true);
    // Prepares the loaded template; false after telling the operator why not.
    bool Prepare(platform::TPreparedReport& prepared);
    // Makes the n-th printer of the system (from 1) current; -1 and 99 keep the current one.
    // False when there is no such printer.
    bool ChoosePrinter(int printer);
    // The template editor over the template's text, modal; then the report is cleared.
    void Design(const std::string& fileName, const std::string& text);
    void Clear();

private:
    QImage Picture(const std::string& name, double widthMm, double heightMm) const;

    std::string FSettingsFileName = "frxrep";
    platform::TReportTemplate FReport;
    std::string FReportFileName;
    platform::TReportData FData;
    QPrinter FPrinter;
};

// The module's instance; nullptr until created.
extern TFr4* Fr4;
// The instance, created (owned by the application object) when there is none.
TFr4& CreateFr4();

// The template's file name: placeholders expanded, extension ".fr3", an existing file found
// without regard to case; empty when there is no such file.
std::string ReportTemplateName(const std::string& fileName);
// The file name under which that template is read, whether it exists or not (the name a new
// template must be saved under); empty when the placeholders cannot be expanded.
std::string ReportTemplatePath(const std::string& fileName);

// Pages: page ranges such as "1-8" or "1-" (all). Printer: 0 = show the preview instead;
// -1 or 99 = the current printer; n >= 1 = the n-th printer of the system. ShowDialog: the
// print dialog comes first (cancelling it answers false).
bool ReportPrint(const std::string& fileName, const std::string& pages, int printer, bool showDialog);
bool ReportPreview(const std::string& fileName);
// A missing template is offered for creation when createIfMissing ("Report <name> existiert
// nicht.<BR>Anlegen ?").
bool ReportDesign(const std::string& fileName, bool createIfMissing);
// Opens the editor on the template the module holds (empty after a design run, the last
// previewed or printed one otherwise), to be saved under fileName as given.
bool ReportDesignNew(const std::string& fileName);

} // namespace vxlib
