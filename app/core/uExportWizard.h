#pragma once
// The export wizard: a dialog in which the user defines an export specification for a
// dataset (format, file, columns with titles, separators and value texts).
#include <QDialog>
#include <memory>
#include <string>

#include "platform/db/DataSet.h"
#include "platform/export/ExportSpec.h"
#include "platform/export/ExportWriters.h"

namespace Ui {
class TExportWizard;
}

namespace prv {

class TExportWizard : public QDialog {
    Q_OBJECT
public:
    explicit TExportWizard(QWidget* parent = nullptr);
    ~TExportWizard() override;

    // Shows the specification's values; the column list offers every field of the dataset,
    // those of the specification first and ticked (all of them when it names none).
    void SetSpec(const platform::TExportSpec& spec, platform::TDataSet& dataSet);
    // The specification as the dialog shows it now (the ticked columns, in list order).
    platform::TExportSpec Spec() const;
    void SetFileName(const std::string& fileName);
    // The file and its format are given by the caller: shown, not asked.
    void SetFestesZiel(bool fest);
    std::string FileName() const;

private:
    std::unique_ptr<Ui::TExportWizard> FUi;
    platform::TExportSpec FSpec; // the values the dialog does not show
};

// The wizard as the station runs it for a missing specification: starts from the station's
// starting values (StandardExportSpec); on OK saves the specification as `specFile` and adds
// the dataset's block to the document. False when cancelled or when saving fails (shown).
bool ShowExportWizard(const std::string& name, platform::TDataSet& dataSet, const std::string& specFile,
    platform::TExportDocument& document);
// Installs ShowExportWizard as the station's wizard (CreateExportSpecHook).
void InstallExportWizard();

} // namespace prv
