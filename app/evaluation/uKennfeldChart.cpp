/*
 * Sets up and draws the two-line limit chart of a characteristic map, and keeps the planner's
 * style for its series in a small text file in the profile folder. KennfeldChartEinrichten has to
 * run before KennfeldOT and KennfeldUT, because those take series 0 and 1 by position. Loading
 * reads the file, parses it with KennlinienStilLesen and applies colour and visibility by index.
 * Saving collects each series' colour and visibility and writes them as KennlinienStilText.
 * TSerienListe mirrors a chart's series as checkable list items and saves the style after each
 * change, using FFuellen to ignore the events caused by its own refill.
 */
#include "app/evaluation/uKennfeldChart.h"

#include <QColorDialog>
#include <fstream>
#include <sstream>

#include "app/core/uDMPRV.h"
#include "app/evaluation/uChartEditor.h"
#include "app/evaluation/uPlanungRegeln.h"
#include "lib/VXLIB_INI.h"
#include "platform/rtl/Streams.h"
#include "platform/sys/FileSystem.h"
#include "platform/sys/Paths.h"
#include "platform/ui/Chart.h"
#include "platform/ui/QtText.h"

namespace prv {

namespace {

// A style file is a few lines; anything much larger is not one.
constexpr std::int64_t MaxStilDateiGroesse = 64 * 1024;

} // namespace

std::string KennlinienStilDatei()
{
    return platform::JoinPath(vxlib::GetProfilePath(), "Kennlinien.cfg");
}

void KennfeldChartEinrichten(platform::TCurveChart& chart)
{
    chart.SetZoomEnabled(false);
    chart.BottomAxis().SetTitle("ms");
    chart.LeftAxis().SetTitle("bar");
    // Only an empty chart gets the two lines, so a repeated call neither duplicates them nor
    // resets their style.
    if (chart.SeriesCount() == 0) {
        chart.AddSeries("OT", QColor(Qt::red));
        chart.AddSeries("UT", QColor(Qt::blue));
    }
}

platform::TCurveSeries& KennfeldOT(platform::TCurveChart& chart)
{
    // Index 0 exists only after KennfeldChartEinrichten has added the series; OT is the first one
    // added.
    return chart.Series(0);
}

platform::TCurveSeries& KennfeldUT(platform::TCurveChart& chart)
{
    return chart.Series(1);
}

void KennfeldZeichnen(platform::TCurveChart& chart, const std::vector<TKennfeldPunkt>& ot,
    const std::vector<TKennfeldPunkt>& ut)
{
    KennfeldPunkteSetzen(KennfeldOT(chart), ot);
    KennfeldPunkteSetzen(KennfeldUT(chart), ut);
    chart.Redraw();
}

void KennfeldGrenzenZeigen(platform::TCurveChart& chart, bool geladen)
{
    // When nothing was loaded, each line is emptied before it is hidden, so the points of an
    // earlier map do not come back when the line is shown again.
    for (platform::TCurveSeries* serie : {&KennfeldOT(chart), &KennfeldUT(chart)}) {
        if (!geladen)
            serie->Clear();
        serie->SetVisible(geladen);
    }
    chart.Redraw();
}

bool KennlinienStilLaden(platform::TCurveChart& chart)
{
    const std::string datei = KennlinienStilDatei();
    const std::int64_t groesse = platform::GetFileSize(datei);
    // A size of 0 or less, or one above 64 KiB, counts as no style file and leaves the chart as it
    // is.
    if (groesse <= 0 || groesse > MaxStilDateiGroesse)
        return false;
    std::ifstream in(datei, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    const std::vector<TSerienStil> serien = KennlinienStilLesen(text.str());
    if (serien.empty())
        return false;
    // Styles and series are matched by position and any surplus on either side is ignored: a file
    // with one section styles only OT.
    for (int i = 0; i < chart.SeriesCount() && i < static_cast<int>(serien.size()); ++i) {
        const TSerienStil& s = serien[static_cast<std::size_t>(i)];
        // Both keys are optional per section; an absent key leaves that property as the chart has
        // it.
        if (s.Farbe)
            chart.Series(i).SetColor(QColor::fromRgb(static_cast<QRgb>(*s.Farbe)));
        if (s.Sichtbar)
            chart.Series(i).SetVisible(*s.Sichtbar);
    }
    chart.replot();
    return true;
}

bool KennlinienStilSpeichern(platform::TCurveChart& chart)
{
    std::vector<TSerienStil> serien;
    for (int i = 0; i < chart.SeriesCount(); ++i)
        serien.push_back({chart.Series(i).Color().rgb() & 0xFFFFFFu, chart.Series(i).Visible()});
    const std::string datei = KennlinienStilDatei();
    // The profile folder is created first, so the write can succeed on a fresh profile.
    platform::ForceDirectories(vxlib::GetProfilePath());
    // A write failure arrives as a std::exception and is turned into false.
    try {
        platform::SaveFileBytes(datei, KennlinienStilText(serien));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

TSerienListe::TSerienListe(QWidget* parent)
    : QListWidget(parent)
{
    connect(this, &QListWidget::itemChanged, this, &TSerienListe::ItemChanged);
    // The item's row is the series index, because Aktualisieren adds one item per series in series
    // order.
    connect(this, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) { FarbeWaehlen(row(item)); });
}

void TSerienListe::SetChart(platform::TCurveChart* chart)
{
    FChart = chart;
    Aktualisieren();
}

void TSerienListe::Aktualisieren()
{
    // While FFuellen is set, ItemChanged returns at once; otherwise each setCheckState during the
    // refill would write visibility back and save the style.
    FFuellen = true;
    clear();
    if (FChart != nullptr) {
        for (int i = 0; i < FChart->SeriesCount(); ++i) {
            const platform::TCurveSeries& s = FChart->Series(i);
            auto* item = new QListWidgetItem(platform::ToQString(s.Title()), this);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(s.Visible() ? Qt::Checked : Qt::Unchecked);
            // The series colour is shown as the item's text colour.
            item->setForeground(s.Color());
        }
    }
    FFuellen = false;
}

void TSerienListe::ItemChanged(QListWidgetItem* item)
{
    if (FFuellen || FChart == nullptr)
        return;
    const int i = row(item);
    // A row outside the chart's series range is ignored.
    if (i < 0 || i >= FChart->SeriesCount())
        return;
    FChart->Series(i).SetVisible(item->checkState() == Qt::Checked);
    FChart->replot();
    // Every check-box change is saved at once, so the other chart sharing the file sees it on its
    // next load.
    KennlinienStilSpeichern(*FChart);
}

void TSerienListe::FarbeWaehlen(int index)
{
    if (FChart == nullptr || index < 0 || index >= FChart->SeriesCount())
        return;
    const QColor farbe = QColorDialog::getColor(FChart->Series(index).Color(), this);
    // A cancelled dialog returns an invalid colour, and nothing changes.
    if (!farbe.isValid())
        return;
    FChart->Series(index).SetColor(farbe);
    FChart->replot();
    KennlinienStilSpeichern(*FChart);
    // The refill gives the item its new text colour.
    Aktualisieren();
}

void ChartEditorOeffnen(platform::TCurveChart& chart, QWidget* parent)
{
    ChartBearbeiten(chart, parent);
    // The editor may have changed colours or visibility, so the style is written afterwards.
    KennlinienStilSpeichern(chart);
}

} // namespace prv
