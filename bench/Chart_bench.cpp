// The curve chart against QCustomPlot's own plain graphs: four channels of 262,144 samples each
// are drawn offscreen, then drawn again after a zoom into a quarter of the time axis. Both
// sides use adaptive sampling and draw into an image of the same size; the rounds alternate so
// that both see the same machine. Prints the times and the ratios chart / plain.
#include "platform/ui/Chart.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int Channels = 4;
constexpr int Samples = 262144;
constexpr int Width = 1200;
constexpr int Height = 800;
constexpr int Rounds = 7;

struct TChannel {
    std::vector<double> Time;
    std::vector<double> Value;
};

// Pressure, voltage and current like curves with some noise, 10 ms long.
std::vector<TChannel> MakeChannels()
{
    std::vector<TChannel> channels(Channels);
    unsigned noise = 12345;
    for (int c = 0; c < Channels; ++c) {
        TChannel& channel = channels[static_cast<std::size_t>(c)];
        channel.Time.resize(Samples);
        channel.Value.resize(Samples);
        for (int i = 0; i < Samples; ++i) {
            noise = noise * 1103515245u + 12345u;
            const double t = 10.0 * i / (Samples - 1);
            channel.Time[static_cast<std::size_t>(i)] = t;
            channel.Value[static_cast<std::size_t>(i)]
                = (c + 1) * 50.0 * std::sin(t * (c + 1)) * std::exp(-t / 8) + ((noise >> 16) % 100) / 50.0;
        }
    }
    return channels;
}

struct TTimes {
    double Draw = 0;
    double Zoom = 0;
};

void Render(QCustomPlot& plot)
{
    QImage image(Width, Height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QCPPainter painter(&image);
    plot.toPainter(&painter, Width, Height);
}

TTimes Plain(const std::vector<TChannel>& channels)
{
    TTimes times;
    QElapsedTimer clock;
    clock.start();
    QCustomPlot plot;
    plot.resize(Width, Height);
    for (const TChannel& channel : channels) {
        QCPGraph* graph = plot.addGraph();
        graph->setPen(QPen(Qt::red, 0)); // the chart's series: the same pen, line and sampling
        graph->setLineStyle(QCPGraph::lsLine);
        graph->setAdaptiveSampling(true);
        graph->setData(QVector<double>(channel.Time.begin(), channel.Time.end()),
            QVector<double>(channel.Value.begin(), channel.Value.end()), true);
    }
    plot.rescaleAxes();
    Render(plot);
    times.Draw = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    clock.restart();
    plot.xAxis->setRange(2.5, 5.0);
    Render(plot);
    times.Zoom = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    return times;
}

TTimes Chart(const std::vector<TChannel>& channels)
{
    TTimes times;
    QElapsedTimer clock;
    clock.start();
    platform::TCurveChart chart;
    chart.resize(Width, Height);
    for (const TChannel& channel : channels)
        chart.AddSeries("Kanal", Qt::red).SetData(channel.Time, channel.Value);
    chart.FitAutomaticAxes();
    chart.Picture(Width, Height);
    times.Draw = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    clock.restart();
    chart.BottomAxis().SetMinMax(2.5, 5.0);
    chart.Picture(Width, Height);
    times.Zoom = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    return times;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const std::vector<TChannel> channels = MakeChannels();
    Plain(channels); // warm-up of both paths
    Chart(channels);
    std::vector<double> plainDraw, plainZoom, chartDraw, chartZoom;
    for (int round = 0; round < Rounds; ++round) {
        const TTimes plain = Plain(channels);
        const TTimes chart = Chart(channels);
        plainDraw.push_back(plain.Draw);
        plainZoom.push_back(plain.Zoom);
        chartDraw.push_back(chart.Draw);
        chartZoom.push_back(chart.Zoom);
    }
    const double pd = Median(plainDraw);
    const double pz = Median(plainZoom);
    const double cd = Median(chartDraw);
    const double cz = Median(chartZoom);
    std::printf("Chart: %d channels x %d samples, %dx%d pixels, median of %d rounds\n", Channels, Samples, Width,
        Height, Rounds);
    std::printf("  draw:             chart %8.2f ms   plain QCustomPlot %8.2f ms   ratio %.3f\n", cd, pd, cd / pd);
    std::printf("  redraw after zoom: chart %8.2f ms   plain QCustomPlot %8.2f ms   ratio %.3f\n", cz, pz, cz / pz);
    std::printf("  draw + zoom:      ratio %.3f (target at most 1.2)\n", (cd + cz) / (pd + pz));
    return 0;
}
