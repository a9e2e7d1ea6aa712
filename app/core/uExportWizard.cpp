/*
 * Lets the user define an export specification in a Qt dialog and save it. SetSpec copies a
 * specification into the widgets and keeps it whole in FSpec; Spec() starts again from FSpec and
 * overwrites only what the dialog shows. ShowExportWizard opens the dialog with the station's
 * starting values, in the format named by the document's extension, and on OK saves the
 * specification and adds the dataset's block. InstallExportWizard makes ShowExportWizard the
 * function behind CreateExportSpecHook.
 */
#include "app/core/uExportWizard.h"

#include <QPushButton>

#include "app/core/uDatenexport.h"
#include "platform/rtl/Prompt.h"
#include "ui_uExportWizard.h"

namespace prv {

namespace {

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string S(const QString& text)
{
    return text.toStdString();
}

// Only a one-byte text counts: "," gives ','. An empty text, a longer one such as ",." or a
// non-ASCII character (two bytes in UTF-8) keeps the fallback.
char FirstChar(const QString& text, char fallback)
{
    const std::string s = S(text);
    return s.size() == 1 ? s[0] : fallback;
}

} // namespace

TExportWizard::TExportWizard(QWidget* parent)
    : QDialog(parent)
    , FUi(std::make_unique<Ui::TExportWizard>())
{
    FUi->setupUi(this);
    connect(FUi->Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(FUi->Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

TExportWizard::~TExportWizard() = default;

void TExportWizard::SetSpec(const platform::TExportSpec& spec, platform::TDataSet& dataSet)
{
    // Spec() starts from this copy, so fields without a widget come back unchanged.
    FSpec = spec;
    FUi->EdName->setText(Q(spec.Name));
    // The combo's item order is taken as the order of TExportFormat, because Spec() casts the
    // index back.
    FUi->CbFormat->setCurrentIndex(static_cast<int>(spec.Format));
    FUi->EdKopfzeile->setText(Q(spec.Header));
    FUi->ChTitelzeile->setChecked(spec.TitleRow);
    FUi->ChAnhaengen->setChecked(spec.Append);
    FUi->ChFesteBreite->setChecked(spec.FixedWidth);
    // A tab separator is shown as the word TAB; Spec() turns "TAB" back into "\t" in any case.
    FUi->EdTrennzeichen->setText(spec.FieldSeparator == "\t" ? QStringLiteral("TAB") : Q(spec.FieldSeparator));
    FUi->EdDezimal->setText(QString(QChar(spec.DecimalSeparator)));
    FUi->EdTausender->setText(QString(QChar(spec.ThousandSeparator)));
    FUi->EdDatumsformat->setText(Q(spec.DateFormat));
    FUi->EdZeitformat->setText(Q(spec.TimeFormat));
    FUi->EdWahr->setText(Q(spec.TrueText));
    FUi->EdFalsch->setText(Q(spec.FalseText));
    FUi->EdWaehrung->setText(Q(spec.Currency));

    QTableWidget* grid = FUi->GridSpalten;
    grid->setRowCount(0);
    // Column 0 holds the field name and can be ticked but not edited. Title and width stay
    // editable.
    auto addRow = [grid](const std::string& field, const std::string& title, int width, bool ticked) {
        const int row = grid->rowCount();
        grid->insertRow(row);
        auto* item = new QTableWidgetItem(Q(field));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
        grid->setItem(row, 0, item);
        grid->setItem(row, 1, new QTableWidgetItem(Q(title)));
        grid->setItem(row, 2, new QTableWidgetItem(QString::number(width)));
    };
    for (const platform::TExportColumn& c : spec.Columns)
        addRow(c.Field, c.Title, c.Width, true);
    // Each dataset field the specification does not already list (matched with SameText) is added
    // after its columns. It is ticked only when the specification has no columns, so an empty one
    // exports every field.
    for (int i = 0; i < dataSet.Fields().Count(); ++i) {
        const platform::TField& f = dataSet.Fields()[i];
        bool listed = false;
        for (const platform::TExportColumn& c : spec.Columns)
            listed = listed || platform::SameText(c.Field, f.FieldName());
        if (!listed)
            addRow(f.FieldName(), f.DisplayLabel(), 0, spec.Columns.empty());
    }
}

platform::TExportSpec TExportWizard::Spec() const
{
    platform::TExportSpec spec = FSpec;
    // currentIndex() is -1 when nothing is selected, which then becomes format 0.
    spec.Format = static_cast<platform::TExportFormat>(std::max(0, FUi->CbFormat->currentIndex()));
    spec.Header = S(FUi->EdKopfzeile->text());
    spec.TitleRow = FUi->ChTitelzeile->isChecked();
    spec.Append = FUi->ChAnhaengen->isChecked();
    spec.FixedWidth = FUi->ChFesteBreite->isChecked();
    const QString separator = FUi->EdTrennzeichen->text();
    spec.FieldSeparator = separator.compare(QStringLiteral("TAB"), Qt::CaseInsensitive) == 0 ? "\t" : S(separator);
    spec.DecimalSeparator = FirstChar(FUi->EdDezimal->text(), spec.DecimalSeparator);
    spec.ThousandSeparator = FirstChar(FUi->EdTausender->text(), spec.ThousandSeparator);
    spec.DateFormat = S(FUi->EdDatumsformat->text());
    spec.TimeFormat = S(FUi->EdZeitformat->text());
    spec.TrueText = S(FUi->EdWahr->text());
    spec.FalseText = S(FUi->EdFalsch->text());
    spec.Currency = S(FUi->EdWaehrung->text());
    spec.Columns.clear();
    const QTableWidget* grid = FUi->GridSpalten;
    // Only ticked rows become columns, in the grid's order. Unticked rows are dropped.
    for (int row = 0; row < grid->rowCount(); ++row) {
        if (grid->item(row, 0)->checkState() != Qt::Checked)
            continue;
        platform::TExportColumn column;
        column.Field = S(grid->item(row, 0)->text());
        column.Title = S(grid->item(row, 1)->text());
        // A width that is not a number reads as 0; "-5" becomes 0 and anything larger than
        // MaxColumnWidth is cut to it.
        column.Width = std::clamp(grid->item(row, 2)->text().toInt(), 0, platform::MaxColumnWidth);
        spec.Columns.push_back(std::move(column));
    }
    return spec;
}

void TExportWizard::SetFestesZiel(bool fest)
{
    // The file and format are fixed by the caller. Append is hidden because the caller writes the
    // file.
    FUi->CbFormat->setEnabled(!fest);
    FUi->EdDatei->setReadOnly(fest);
    FUi->ChAnhaengen->setVisible(!fest);
}

void TExportWizard::SetFileName(const std::string& fileName)
{
    FUi->EdDatei->setText(Q(fileName));
}

std::string TExportWizard::FileName() const
{
    return S(FUi->EdDatei->text());
}

bool ShowExportWizard(const std::string& name, platform::TDataSet& dataSet, const std::string& specFile,
    platform::TExportDocument& document)
{
    // The export names the file and with it the format; the wizard asks for the columns and the
    // texts of the values.
    const platform::TExportFormat format = FormatDerDatei(document.FileName(), platform::TExportFormat::Text);
    TExportWizard wizard;
    wizard.setWindowTitle(Q(name));
    // The format comes from the document's extension, and Text is used for an unknown one.
    wizard.SetSpec(StandardExportSpec(name, format), dataSet);
    wizard.SetFileName(document.FileName());
    wizard.SetFestesZiel(true);
    if (wizard.exec() != QDialog::Accepted)
        return false;
    try {
        platform::TExportSpec spec = wizard.Spec();
        // The file's format wins over whatever the combo holds.
        spec.Format = format;
        spec.SaveToFile(specFile);
        document.AddDataSet(dataSet, spec);
        return true;
    } catch (const std::exception& e) {
        platform::ShowNote(e.what());
        return false;
    }
}

void InstallExportWizard()
{
    CreateExportSpecHook = &ShowExportWizard;
}

} // namespace prv
