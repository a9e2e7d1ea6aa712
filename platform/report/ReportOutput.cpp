/*
 * Turns prepared pages, whose items are placed in millimetres, into output: a painting on any
 * QPainter, an image, a PDF file, a print job or a preview. Image, PDF and print output all draw
 * through PaintReportPage, and each sheet gets its Qt page layout from ReportSheetLayout with zero
 * margins, so item coordinates count from the paper's edge. ParseReportPages reads a
 * page-selection text into ranges of 1-based page numbers, which ReportPageSelected tests and
 * PrintReport uses to pick the pages it prints.
 */
#include "platform/report/ReportOutput.h"

#include "platform/report/ReportPreview.h"

#include "platform/rtl/Streams.h"
#include "platform/rtl/Text.h"
#include "platform/sys/FileSystem.h"

#include <QBuffer>
#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>

#include <QPolygonF>

#include <algorithm>
#include <charconv>
#include <limits>

namespace platform {

namespace {

// Exact comparison; PrintReport changes the printer's layout only between pages for which this is
// false.
bool SameSize(const TPreparedPage& a, const TPreparedPage& b)
{
    return a.Width == b.Width && a.Height == b.Height;
}

// The colour is taken as a QRgb, with alpha in the top byte.
QColor ToQColor(TReportColor color)
{
    return QColor::fromRgba(color);
}

QFont ToQFont(const TReportFont& font)
{
    QFont result(QString::fromStdString(font.Family));
    result.setPointSizeF(font.Size);
    result.setBold(font.Bold);
    result.setItalic(font.Italic);
    result.setUnderline(font.Underline);
    return result;
}

// Combines horizontal and vertical alignment and word wrap into one set of Qt text flags.
int TextFlags(const TPreparedItem& item)
{
    int flags = 0;
    switch (item.Align) {
    case TReportAlign::Left: flags |= Qt::AlignLeft; break;
    case TReportAlign::Center: flags |= Qt::AlignHCenter; break;
    case TReportAlign::Right: flags |= Qt::AlignRight; break;
    }
    switch (item.VAlign) {
    case TReportVAlign::Top: flags |= Qt::AlignTop; break;
    case TReportVAlign::Center: flags |= Qt::AlignVCenter; break;
    case TReportVAlign::Bottom: flags |= Qt::AlignBottom; break;
    }
    if (item.WordWrap)
        flags |= Qt::TextWordWrap;
    return flags;
}

} // namespace

QPageLayout ReportSheetLayout(const TPreparedPage& page)
{
    // QPageSize wants the upright size, short side first, and the orientation carries the rest: a
    // 297 x 210 mm page gives a 210 x 297 size in landscape. Equal sides give portrait.
    const QSizeF upright(std::min(page.Width, page.Height), std::max(page.Width, page.Height));
    return QPageLayout(QPageSize(upright, QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
        page.Width > page.Height ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
        QPageLayout::Millimeter);
}

void PaintReportPage(QPainter& painter, const TPreparedPage& page)
{
    QPaintDevice* device = painter.device();
    // Scale factors are device units per millimetre from the logical resolution. Without a device,
    // millimetres are drawn as plain painter units.
    const double sx = device ? device->logicalDpiX() / 25.4 : 1;
    const double sy = device ? device->logicalDpiY() / 25.4 : 1;
    auto rect = [&](const TPreparedItem& item) {
        return QRectF(item.Left * sx, item.Top * sy, item.Width * sx, item.Height * sy);
    };
    auto pen = [&](TReportColor color, double widthMm) {
        QPen p(ToQColor(color));
        p.setWidthF(widthMm * sx); // 0 draws the finest line the device has
        return p;
    };

    // save and restore leave the caller's pen, brush, font and hints as they were.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    for (const TPreparedItem& item : page.Items) {
        switch (item.Kind) {
        case TPreparedKind::Text:
        case TPreparedKind::Frame: {
            const QRectF box = rect(item);
            // Fill first, then frame, then text, so the text lies on top of both.
            if (item.Fill != ReportNoColor)
                painter.fillRect(box, ToQColor(item.Fill));
            const double frame = item.FrameWidth;
            if (frame > 0) {
                painter.setPen(pen(item.FrameColor, frame));
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(box);
            }
            if (item.Kind == TPreparedKind::Text && !item.Text.empty()) {
                const QString text = QString::fromStdString(item.Text);
                QFont font = ToQFont(item.Font);
                if (item.Shrink) {
                    // Smaller until the text fits its box (measured on this device).
                    for (double size = item.Font.Size; size > 4;) {
                        painter.setFont(font);
                        // TextDontClip makes boundingRect report the full size the text needs
                        // rather than the box. Half a device unit of slack absorbs rounding. Each
                        // pass lowers the size by 0.5 pt, from 10 to 9.5 to 9 and so on. Once 4 pt
                        // is reached the loop ends without measuring again, so the text is drawn
                        // at 4 pt even if it still overflows.
                        const QRectF needed = painter.boundingRect(box, TextFlags(item) | Qt::TextDontClip, text);
                        if (needed.width() <= box.width() + 0.5 && needed.height() <= box.height() + 0.5)
                            break;
                        size = std::max(4.0, size - 0.5);
                        font.setPointSizeF(size);
                    }
                }
                painter.setFont(font);
                painter.setPen(ToQColor(item.Color));
                painter.drawText(box, TextFlags(item), text);
            }
            break;
        }
        case TPreparedKind::Shape: {
            // A shape needs at least two points; otherwise nothing is drawn.
            if (item.Points.size() < 2)
                break;
            QPolygonF polygon;
            for (const TReportPoint& point : item.Points)
                polygon << QPointF(point.X * sx, point.Y * sy);
            // Without a colour there is no outline. A closed shape can still show its fill.
            if (item.Color == ReportNoColor)
                painter.setPen(Qt::NoPen);
            else {
                QPen p = pen(item.Color, item.FrameWidth);
                p.setJoinStyle(Qt::RoundJoin);
                p.setCapStyle(Qt::RoundCap);
                painter.setPen(p);
            }
            if (item.Closed) {
                painter.setBrush(item.Fill == ReportNoColor ? QBrush(Qt::NoBrush) : QBrush(ToQColor(item.Fill)));
                painter.drawPolygon(polygon);
            } else {
                painter.setBrush(Qt::NoBrush);
                painter.drawPolyline(polygon);
            }
            break;
        }
        case TPreparedKind::Line:
            painter.setPen(pen(item.Color, item.FrameWidth));
            painter.drawLine(QPointF(item.X1 * sx, item.Y1 * sy), QPointF(item.X2 * sx, item.Y2 * sy));
            break;
        case TPreparedKind::Picture: {
            if (item.Image.isNull())
                break;
            QRectF target = rect(item);
            // Keep fits the image's aspect ratio inside the box and centres it: a 200 x 100 image
            // in a 50 x 50 mm box becomes 50 x 25 mm, 12.5 mm from the top. Every other fit
            // stretches the image to the box.
            if (item.Fit == TReportPictureFit::Keep && item.Image.width() > 0 && item.Image.height() > 0) {
                QSizeF size = QSizeF(item.Image.size()).scaled(target.size(), Qt::KeepAspectRatio);
                target = QRectF(target.center() - QPointF(size.width() / 2, size.height() / 2), size);
            }
            painter.drawImage(target, item.Image);
            break;
        }
        }
    }
    painter.restore();
}

QImage RenderReportPage(const TPreparedPage& page, double dotsPerInch)
{
    // Pixels from millimetres: 210 mm at 96 dpi is 210 / 25.4 * 96 = 793.7, rounded to 794. Each
    // side is at least one pixel.
    const int width = qMax(1, qRound(page.Width / 25.4 * dotsPerInch));
    const int height = qMax(1, qRound(page.Height / 25.4 * dotsPerInch));
    QImage image(width, height, QImage::Format_RGB32);
    // The image carries the requested resolution so that PaintReportPage's logical DPI matches it.
    // 96 dpi gives 96 / 0.0254 = 3779.5, stored as 3780 dots per metre.
    const int dotsPerMeter = qRound(dotsPerInch / 0.0254);
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    // Format_RGB32 starts uninitialised, so the sheet is painted white before the items.
    image.fill(Qt::white);
    QPainter painter(&image);
    PaintReportPage(painter, page);
    return image;
}

void SaveReportPdf(const TPreparedReport& report, const std::string& fileName)
{
    if (report.Pages.empty())
        throw EReportError(fileName + ": der Bericht hat keine Seite");
    // The PDF is built in memory. The inner block ends the painter and destroys the writer and
    // buffer before the bytes are used, so the document is complete.
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        // At 600 dpi, PaintReportPage scales by 600 / 25.4 units per millimetre.
        writer.setResolution(600);
        writer.setCreator(QStringLiteral("PRV 450"));
        writer.setPageLayout(ReportSheetLayout(report.Pages.front()));
        QPainter painter;
        if (!painter.begin(&writer))
            throw EReportError(fileName + ": die PDF-Datei lässt sich nicht anlegen");
        for (std::size_t i = 0; i < report.Pages.size(); ++i) {
            if (i > 0) {
                // The layout must be set before newPage so that the new page takes this page's
                // size and orientation.
                writer.setPageLayout(ReportSheetLayout(report.Pages[i]));
                writer.newPage();
            }
            PaintReportPage(painter, report.Pages[i]);
        }
        painter.end();
    }
    // A std::exception thrown while saving is replaced by one message that names the file.
    try {
        if (bytes.isEmpty())
            throw EReportError(fileName);
        SaveFileBytes(fileName, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    } catch (const std::exception&) {
        throw EReportError(fileName + ": die PDF-Datei lässt sich nicht schreiben");
    }
}

// Accepts comma-separated items "n", "n-m" or "n-" (to the last page), with spaces allowed around
// numbers. "1-3, 5, 8-" yields (1,3), (5,5), (8,INT_MAX). Empty text yields no ranges, which
// selects every page. A trailing or doubled comma, "-3", "1-2-3" or a range that runs backwards
// returns false, and ranges may then hold the items read before the fault.
bool ParseReportPages(std::string_view text, TReportPageRanges& ranges)
{
    ranges.clear();
    const std::string all = Trim(text);
    if (all.empty())
        return true;
    auto number = [](std::string_view s, int& value) {
        const std::string t = Trim(s);
        const auto result = std::from_chars(t.data(), t.data() + t.size(), value);
        // The whole trimmed text must be the number; from_chars stops at the first non-digit, and
        // a negative or zero value is rejected.
        return !t.empty() && result.ec == std::errc() && result.ptr == t.data() + t.size() && value >= 1;
    };
    std::size_t start = 0;
    while (start <= all.size()) {
        std::size_t end = all.find(',', start);
        if (end == std::string::npos)
            end = all.size();
        const std::string_view item = std::string_view(all).substr(start, end - start);
        const std::size_t dash = item.find('-');
        int first = 0, last = 0;
        if (dash == std::string_view::npos) {
            if (!number(item, first))
                return false;
            last = first;
        } else {
            if (!number(item.substr(0, dash), first))
                return false;
            if (Trim(item.substr(dash + 1)).empty())
                last = std::numeric_limits<int>::max();
            else if (!number(item.substr(dash + 1), last) || last < first)
                return false;
        }
        ranges.emplace_back(first, last);
        start = end + 1;
    }
    return true;
}

bool ReportPageSelected(const TReportPageRanges& ranges, int pageNo)
{
    // No ranges selects every page; overlapping ranges do no harm.
    if (ranges.empty())
        return true;
    for (const auto& range : ranges)
        if (pageNo >= range.first && pageNo <= range.second)
            return true;
    return false;
}

void PrintReport(const TPreparedReport& report, QPrinter& printer, const TReportPageRanges& ranges)
{
    // Pages are numbered 1-based by their position in the report.
    std::vector<const TPreparedPage*> selected;
    for (std::size_t i = 0; i < report.Pages.size(); ++i)
        if (ReportPageSelected(ranges, static_cast<int>(i) + 1))
            selected.push_back(&report.Pages[i]);
    if (selected.empty())
        throw EReportError("Keine der gewählten Seiten ist im Bericht");
    // Full-page mode puts the painter's origin at the paper's corner, matching the zero-margin
    // layout.
    printer.setFullPage(true);
    printer.setPageLayout(ReportSheetLayout(*selected.front()));
    QPainter painter;
    if (!painter.begin(&printer))
        throw EReportError("Der Drucker " + printer.printerName().toStdString() + " lässt sich nicht öffnen");
    for (std::size_t i = 0; i < selected.size(); ++i) {
        if (i > 0) {
            if (!SameSize(*selected[i], *selected[i - 1]))
                printer.setPageLayout(ReportSheetLayout(*selected[i]));
            // A false result from newPage means the job was cancelled, so printing stops with an
            // error.
            if (!printer.newPage())
                throw EReportError("Der Drucker hat den Auftrag abgebrochen");
        }
        PaintReportPage(painter, *selected[i]);
    }
    if (!painter.end())
        throw EReportError("Der Drucker hat den Auftrag abgebrochen");
}

void ShowReportPreview(const TPreparedReport& report, QPrinter& printer, QWidget* parent, TReportRepaper repaper)
{
    // exec blocks until the preview returns, and the preview is destroyed when this function
    // returns; the repaper is handed over to it.
    TReportPreview preview(report, printer, parent, std::move(repaper));
    preview.exec();
}

} // namespace platform
