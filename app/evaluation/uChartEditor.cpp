/*
 * Builds a modal dialog that mirrors a curve chart's title, the caption, range, automatic flag and
 * format of its left and bottom axes, and the visibility of each series. The constructor fills the
 * widgets from the chart, and only Uebernehmen writes them back, so a cancelled ChartBearbeiten
 * leaves the chart unchanged. Both axes go through one pair of helpers that take that axis's five
 * widgets bundled in TAchsenFelder.
 */
#include "app/evaluation/uChartEditor.h"
#include "ui_uChartEditor.h"

#include <QPushButton>

#include "platform/rtl/NumFormat.h"
#include "platform/ui/Chart.h"
#include "platform/ui/QtText.h"

namespace prv {

namespace {

// The five widgets of one axis, so that Zeigen and Setzen serve the left and the bottom axis
// alike.
struct TAchsenFelder {
    QLineEdit* Titel;
    QLineEdit* Min;
    QLineEdit* Max;
    QLineEdit* Format;
    QCheckBox* Auto;
};

void Zeigen(const TAchsenFelder& f, const platform::TChartAxis& achse)
{
    f.Titel->setText(platform::ToQString(achse.Title()));
    f.Min->setText(platform::ToQString(platform::FloatToStr(achse.Minimum())));
    f.Max->setText(platform::ToQString(platform::FloatToStr(achse.Maximum())));
    f.Format->setText(platform::ToQString(achse.Format()));
    f.Auto->setChecked(achse.Automatic());
}

void Setzen(const TAchsenFelder& f, platform::TChartAxis& achse)
{
    // Both bounds start from the axis's current values and SetMinMax runs only when both texts
    // parse, so a minimum of "0" with a maximum of "abc" leaves both bounds as they were.
    double minimum = achse.Minimum();
    double maximum = achse.Maximum();
    const bool bereich = platform::TryStrToFloat(f.Min->text().trimmed().toStdString(), minimum)
        && platform::TryStrToFloat(f.Max->text().trimmed().toStdString(), maximum);
    if (bereich)
        achse.SetMinMax(minimum, maximum);
    // The automatic flag, title and format are set whatever happened to the range; unlike the
    // bounds, title and format are taken untrimmed.
    achse.SetAutomatic(f.Auto->isChecked());
    achse.SetTitle(f.Titel->text().toStdString());
    achse.SetFormat(f.Format->text().toStdString());
}

} // namespace

TChartEditor::TChartEditor(platform::TCurveChart& chart, QWidget* parent)
    : QDialog(parent)
    , FUi(std::make_unique<Ui::TChartEditor>())
    , FChart(chart)
{
    FUi->setupUi(this);
    FUi->EdTitel->setText(platform::ToQString(chart.Title()));
    Zeigen({FUi->EdLinksTitel, FUi->EdLinksMin, FUi->EdLinksMax, FUi->EdLinksFormat, FUi->ChLinksAuto}, chart.LeftAxis());
    Zeigen({FUi->EdUntenTitel, FUi->EdUntenMin, FUi->EdUntenMax, FUi->EdUntenFormat, FUi->ChUntenAuto}, chart.BottomAxis());
    // List row i is series i; Uebernehmen relies on this order when it writes the check states
    // back.
    for (int i = 0; i < chart.SeriesCount(); ++i) {
        auto* item = new QListWidgetItem(platform::ToQString(chart.Series(i).Title()), FUi->Serien);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(chart.Series(i).Visible() ? Qt::Checked : Qt::Unchecked);
    }
    FUi->Buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    connect(FUi->Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(FUi->Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

TChartEditor::~TChartEditor() = default;

void TChartEditor::Uebernehmen()
{
    FChart.SetTitle(FUi->EdTitel->text().toStdString());
    Setzen({FUi->EdLinksTitel, FUi->EdLinksMin, FUi->EdLinksMax, FUi->EdLinksFormat, FUi->ChLinksAuto}, FChart.LeftAxis());
    Setzen({FUi->EdUntenTitel, FUi->EdUntenMin, FUi->EdUntenMax, FUi->EdUntenFormat, FUi->ChUntenAuto}, FChart.BottomAxis());
    // The list was filled from the chart's series; series added since keep their state.
    for (int i = 0; i < FUi->Serien->count() && i < FChart.SeriesCount(); ++i)
        FChart.Series(i).SetVisible(FUi->Serien->item(i)->checkState() == Qt::Checked);
    // Redrawn once, after all axis and series changes.
    FChart.Redraw();
}

bool ChartBearbeiten(platform::TCurveChart& chart, QWidget* parent)
{
    // The editor lives only for this call; its values reach the chart only on Accepted.
    TChartEditor editor(chart, parent);
    if (editor.exec() != QDialog::Accepted)
        return false;
    editor.Uebernehmen();
    return true;
}

} // namespace prv
