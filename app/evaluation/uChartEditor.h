#pragma once
// The chart editor of the evaluation screens ("Grafik anpassen"): the chart's title, the
// caption, range, automatic flag and value format of its left and bottom axes, and which of its
// curves show. The dialog edits a copy; OK applies it to the chart.
#include <QDialog>

#include <memory>

namespace platform {
class TCurveChart;
}

namespace Ui {
class TChartEditor;
}

namespace prv {

class TChartEditor : public QDialog {
    Q_OBJECT
public:
    TChartEditor(platform::TCurveChart& chart, QWidget* parent = nullptr);
    ~TChartEditor() override;

    Ui::TChartEditor& Form() const { return *FUi; }
    // Applies the dialog's values to the chart and redraws it. A range text that is no number
    // keeps the axis's range.
    void Uebernehmen();

private:
    std::unique_ptr<Ui::TChartEditor> FUi;
    platform::TCurveChart& FChart;
};

// Opens the editor on the chart (modal); true when it was confirmed and applied.
bool ChartBearbeiten(platform::TCurveChart& chart, QWidget* parent);

} // namespace prv
