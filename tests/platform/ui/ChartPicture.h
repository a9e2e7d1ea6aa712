#pragma once
// What a test can read off a chart's picture: the plotting area's frame, the left axis and the
// bottom axis meeting in its lower left corner. A box (a legend's border) is no such frame: a
// line leaves the top of its left side.
#include <QImage>

#include <algorithm>

namespace uitest {

struct TPlotRahmen {
    int Breite = 0; // length of the bottom axis
    int Hoehe = 0; // length of the left axis
    int Rechts = 0; // right end of the bottom axis
};

inline TPlotRahmen PlotRahmen(const QImage& bild)
{
    const int w = bild.width();
    const int h = bild.height();
    const auto dunkel = [&bild](int x, int y) { return bild.pixelColor(x, y).lightness() < 60; };
    // The longest dark run to the right from a pixel, within a few rows around it.
    const auto nachRechts = [&](int x, int y, int von, int bis) {
        int laengste = 0;
        for (int zeile = std::max(0, y + von); zeile <= std::min(h - 1, y + bis); ++zeile) {
            int n = 0;
            while (x + n < w && dunkel(x + n, zeile))
                ++n;
            laengste = std::max(laengste, n);
        }
        return laengste;
    };
    TPlotRahmen rahmen;
    for (int x = 0; x < w / 2; ++x)
        for (int y = 0; y < h;) {
            if (!dunkel(x, y)) {
                ++y;
                continue;
            }
            const int oben = y;
            while (y < h && dunkel(x, y))
                ++y;
            const int hoehe = y - oben;
            if (hoehe <= rahmen.Hoehe)
                continue;
            const int unten = nachRechts(x, y - 1, -4, 4);
            if (unten >= w / 4 && nachRechts(x, oben, 0, 4) < 30)
                rahmen = {unten, hoehe, x + unten - 1};
        }
    return rahmen;
}

} // namespace uitest
