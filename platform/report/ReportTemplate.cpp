/*
 * Reads and writes two XML formats for reports: editable report templates and already laid-out
 * prepared reports. Reading is done by the TReader class. It walks a QXmlStreamReader element by
 * element, checks each attribute against a fixed allowed list, and parses numbers, colours,
 * booleans and choices with range checks. It stops at the first problem by throwing EReportError
 * with the reader's line and column. Writing is done by TWriter, which emits the same element and
 * attribute names; it leaves out many attributes whose value equals the reader's default, so a
 * written file reads back to equal values. The public functions wrap both classes, add size limits
 * before parsing, and prefix errors with the file name.
 */
#include "platform/report/ReportTemplate.h"

#include "platform/report/ReportEngine.h"

#include "platform/rtl/Streams.h"
#include "platform/rtl/Text.h"
#include "platform/sys/FileSystem.h"

#include <QBuffer>
#include <QByteArray>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <charconv>
#include <cmath>
#include <initializer_list>

namespace platform {

namespace {

// Written into the root element of both file kinds. Root rejects any other value; a root without a
// version attribute counts as this version.
constexpr int FormatVersion = 1;

// Pairs a band kind with the spelling used in files and messages.
struct TBandKindName {
    TReportBandKind Kind;
    const char* Name;
};
// Looked up by ReportBandKindName for writing. ReadBand keeps its own table with the same
// spellings, so a name changed here must also change there, or written templates no longer read
// back.
constexpr TBandKindName BandKindNames[] = {
    { TReportBandKind::Title, "Title" },
    { TReportBandKind::PageHeader, "PageHeader" },
    { TReportBandKind::MasterData, "MasterData" },
    { TReportBandKind::DetailData, "DetailData" },
    { TReportBandKind::PageFooter, "PageFooter" },
    { TReportBandKind::Summary, "Summary" },
    { TReportBandKind::DetailFooter, "DetailFooter" },
};

// Indexed by the numeric value of TReportSeriesKind in ReportSeriesKindName, and paired entry by
// entry with the enum in ReadSeries. The order must therefore follow the enum's numbering.
constexpr const char* SeriesKindNames[] = { "line", "bar", "hbar", "area", "point", "pie", "fastline", "hline",
    "harea" };

// The readers search these tables by text, while the writers index them with static_cast<int> of
// the enum. Entry order must match the enum values, e.g. Left = 0, Center = 1, Right = 2.
constexpr std::pair<const char*, TReportAlign> Aligns[] = {
    { "left", TReportAlign::Left }, { "center", TReportAlign::Center }, { "right", TReportAlign::Right } };
constexpr std::pair<const char*, TReportVAlign> VAligns[] = {
    { "top", TReportVAlign::Top }, { "center", TReportVAlign::Center }, { "bottom", TReportVAlign::Bottom } };
constexpr std::pair<const char*, TReportPictureFit> Fits[] = {
    { "keep", TReportPictureFit::Keep }, { "stretch", TReportPictureFit::Stretch } };

// QString::toStdString yields UTF-8, so non-ASCII names and texts keep their characters in
// std::string.
std::string ToStd(QStringView text)
{
    return text.toString().toStdString();
}

// ---------------------------------------------------------------------------------------------
// Reading

class TReader {
public:
    // QByteArray copies the bytes, so the caller's view need not outlive the reader.
    explicit TReader(std::string_view bytes)
        : FXml(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())))
    {
    }

    // Parses a whole template: the root, then only <Page> children, then nothing but trailing
    // comments or white space. Any violation throws from Fail, so a partial template is never
    // returned.
    TReportTemplate Read()
    {
        TReportTemplate report;
        Root(u"PrvReport", "keine Berichtsvorlage dieses Programms", "Vorlagenversion");
        while (NextChild()) {
            if (FXml.name() != u"Page")
                UnknownElement();
            // Checked before the push, so exactly ReportMaxPages pages are accepted and one more
            // is refused.
            if (static_cast<int>(report.Pages.size()) >= ReportMaxPages)
                Fail("mehr als " + std::to_string(ReportMaxPages) + " Seiten");
            report.Pages.push_back(ReadPage());
        }
        // Runs after NextChild returned false at the root's end tag, so only what follows the root
        // is left to check.
        End();
        if (report.Pages.empty())
            Fail("die Vorlage hat keine Seite");
        return report;
    }

    // Parses a prepared report: <Sheet> children, each holding drawn items. The points counter
    // runs across every Shape of every sheet, so the point limit applies to the file as a whole.
    TPreparedReport ReadPrepared()
    {
        TPreparedReport report;
        Root(u"PrvPreparedReport", "kein gespeicherter Bericht dieses Programms", "Berichtsversion");
        std::size_t points = 0;
        while (NextChild()) {
            if (FXml.name() != u"Sheet")
                UnknownElement();
            if (static_cast<int>(report.Pages.size()) >= ReportMaxSheets)
                Fail("mehr als " + std::to_string(ReportMaxSheets) + " Seiten");
            Attributes({ "width", "height" });
            TPreparedPage page;
            // Missing sizes default to 210 by 297. Values below 10 or above ReportMaxLength are
            // refused.
            page.Width = Number("width", 10, ReportMaxLength, 210);
            page.Height = Number("height", 10, ReportMaxLength, 297);
            // Each child element of the sheet is one item. ReadPreparedItem consumes it through
            // its end tag, so this loop ends at </Sheet>.
            while (NextChild())
                page.Items.push_back(ReadPreparedItem(points));
            report.Pages.push_back(std::move(page));
        }
        End();
        if (report.Pages.empty())
            Fail("der Bericht hat keine Seite");
        return report;
    }

private:
    // Up to the root element, which must have this name and the known version.
    void Root(std::u16string_view name, const std::string& other, const std::string& versionName)
    {
        // Only the declaration, comments, processing instructions and white space may come
        // first.
        while (!FXml.atEnd()) {
            // A DTD is refused outright instead of being skipped, so no declared entities or
            // document types reach the parser's later steps.
            const auto token = FXml.readNext();
            if (token == QXmlStreamReader::DTD)
                Fail("Dokumenttyp-Deklarationen sind nicht erlaubt");
            if (token == QXmlStreamReader::StartElement)
                break;
        }
        // The loop also stops at an XML error, which is reported here before any test of the
        // element name.
        if (FXml.hasError())
            Fail("keine XML-Datei (" + ToStd(FXml.errorString()) + ")");
        // Reached when the input ended with no start element at all, for example only a
        // declaration and comments.
        if (FXml.tokenType() != QXmlStreamReader::StartElement)
            Fail("die Datei ist leer");
        if (FXml.name() != name)
            Fail(other + " (Wurzelelement <" + ToStd(FXml.name()) + ">)");
        Attributes({ "version" });
        // The range 0 to 1000 only guards the parse. The exact check follows, e.g. version="2"
        // passes Number and is then refused as unknown.
        const double version = Number("version", 0, 1000, FormatVersion);
        if (version != FormatVersion)
            Fail(versionName + " " + ToStd(FXml.attributes().value("version")) + " ist unbekannt");
    }

    // After the root element: nothing but comments and white space.
    void End()
    {
        // Any further start element makes a second root. Comments, processing instructions and
        // white space are read and ignored.
        while (!FXml.atEnd()) {
            FXml.readNext();
            if (FXml.isStartElement())
                Fail("mehr als ein Wurzelelement");
        }
        // Once the root is closed, running out of input is the normal end, so only other XML
        // errors are raised.
        if (FXml.hasError() && FXml.error() != QXmlStreamReader::PrematureEndOfDocumentError)
            Fail(ToStd(FXml.errorString()));
    }

    // Reads one drawn item, chosen by element name, and leaves the reader after that item's end
    // tag. For Shape, points is the running total shared with ReadPrepared.
    TPreparedItem ReadPreparedItem(std::size_t& points)
    {
        TPreparedItem item;
        auto box = [&] {
            item.Left = Length("left");
            item.Top = Length("top");
            item.Width = Size("width");
            item.Height = Size("height");
        };
        if (FXml.name() == u"Text") {
            Attributes({ "left", "top", "width", "height", "font", "size", "bold", "italic", "underline", "color",
                "fill", "frame", "frameColor", "align", "valign", "wrap", "shrink" });
            item.Kind = TPreparedKind::Text;
            box();
            TextLook(item);
            std::string text;
            // The text argument makes NextChild gather the character data up to the end tag. A
            // true result means a child element turned up inside the text, which no item allows.
            if (NextChild(&text))
                UnknownElement();
            // Kept exactly as read, unlike template texts, which are trimmed.
            item.Text = text;
        } else if (FXml.name() == u"Line") {
            Attributes({ "x1", "y1", "x2", "y2", "width", "color" });
            item.Kind = TPreparedKind::Line;
            item.X1 = Length("x1");
            item.Y1 = Length("y1");
            item.X2 = Length("x2");
            item.Y2 = Length("y2");
            item.FrameWidth = Number("width", 0, 100, 0.2);
            item.Color = Color("color", ReportBlack);
            NoChildren();
        } else if (FXml.name() == u"Frame") {
            Attributes({ "left", "top", "width", "height", "frame", "frameColor", "fill" });
            item.Kind = TPreparedKind::Frame;
            box();
            item.FrameWidth = Number("frame", 0, 100, 0.2);
            item.FrameColor = Color("frameColor", ReportBlack);
            item.Fill = Color("fill", ReportNoColor);
            NoChildren();
        } else if (FXml.name() == u"Picture") {
            Attributes({ "left", "top", "width", "height", "fit" });
            item.Kind = TPreparedKind::Picture;
            box();
            item.Fit = Choice("fit", Fits, TReportPictureFit::Keep);
            std::string base64;
            if (NextChild(&base64))
                UnknownElement();
            // AbortOnBase64DecodingErrors makes a malformed string yield an empty optional instead
            // of partly decoded bytes.
            const auto decoded = QByteArray::fromBase64Encoding(
                QByteArray::fromStdString(base64), QByteArray::AbortOnBase64DecodingErrors);
            // An empty payload is accepted and leaves Image null, matching the writer, which
            // writes no characters for a null image. Non-empty data must load as PNG.
            if (!decoded || (!(*decoded).isEmpty() && !item.Image.loadFromData(*decoded, "PNG")))
                Fail("das Bild ist kein base64-kodiertes PNG");
        } else if (FXml.name() == u"Shape") {
            Attributes({ "points", "closed", "width", "color", "fill" });
            item.Kind = TPreparedKind::Shape;
            item.Closed = Bool("closed", false);
            item.FrameWidth = Number("width", 0, 100, 0.2);
            item.Color = Color("color", ReportBlack);
            item.Fill = Color("fill", ReportNoColor);
            // The list is "x,y" pairs separated by spaces. Extra spaces between pairs are skipped
            // by the loop below.
            const std::string text = Text("points");
            std::size_t at = 0;
            for (;;) {
                while (at < text.size() && text[at] == ' ')
                    ++at;
                if (at >= text.size())
                    break;
                // Counted before parsing each pair, so a file can hold ReportMaxChartPoints * 4
                // points in total over all shapes.
                if (++points > ReportMaxChartPoints * 4)
                    Fail("zu viele Punkte");
                TReportPoint point;
                // Trace for "3,4 5,6": X reads "3" and moves at to 2; Y reads "4" up to the space
                // and moves at to 4; the next round reads 5 and 6, then at reaches the end and the
                // loop stops.
                point.X = PointNumber(text, at, ',');
                point.Y = PointNumber(text, at, ' ');
                item.Points.push_back(point);
            }
            NoChildren();
        } else
            UnknownElement();
        return item;
    }

    // Font, colours, frame, alignment and wrapping of a text (of a template or a sheet).
    template<class T> void TextLook(T& text) const
    {
        // The default is the family already set in the target object, so an absent font keeps that
        // value. A font given as blanks is refused after trimming.
        text.Font.Family = Trim(Text("font", text.Font.Family));
        if (text.Font.Family.empty())
            Fail("leerer Schriftname");
        // The current size is the default; an explicit value must lie between 1 and 500.
        text.Font.Size = Number("size", 1, 500, text.Font.Size);
        text.Font.Bold = Bool("bold", false);
        text.Font.Italic = Bool("italic", false);
        text.Font.Underline = Bool("underline", false);
        text.Color = Color("color", ReportBlack);
        text.Fill = Color("fill", ReportNoColor);
        text.FrameWidth = Number("frame", 0, 100, 0);
        text.FrameColor = Color("frameColor", ReportBlack);
        text.Align = Choice("align", Aligns, TReportAlign::Left);
        text.VAlign = Choice("valign", VAligns, TReportVAlign::Top);
        text.WordWrap = Bool("wrap", true);
        text.Shrink = Bool("shrink", false);
    }

    // One coordinate of a points list, up to the separator (or the end).
    double PointNumber(const std::string& text, std::size_t& at, char separator) const
    {
        // A coordinate runs up to its separator or the end of the text. Y is read up to a space,
        // so the last pair ends at the end of the string.
        std::size_t end = text.find(separator, at);
        if (end == std::string::npos)
            end = text.size();
        double value = 0;
        const auto result = std::from_chars(text.data() + at, text.data() + end, value);
        // The whole span must parse: an empty span (as in ",4"), trailing characters, inf or nan,
        // or a magnitude above ReportMaxLength all fail.
        if (end == at || result.ec != std::errc() || result.ptr != text.data() + end || !std::isfinite(value)
            || std::fabs(value) > ReportMaxLength)
            Fail("'" + text.substr(at, end - at) + "' ist keine Koordinate (Attribut points)");
        // Steps past the separator. At the end of the text, at stays at size(), so the caller's
        // skip loop then breaks.
        at = end < text.size() ? end + 1 : end;
        return value;
    }

    // Every read error goes through here, so each message carries the reader's current line and
    // column.
    [[noreturn]] void Fail(const std::string& what) const
    {
        throw EReportError("Zeile " + std::to_string(FXml.lineNumber()) + ", Spalte "
                           + std::to_string(FXml.columnNumber()) + ": " + what);
    }

    [[noreturn]] void UnknownElement() const
    {
        Fail("unbekanntes Element <" + ToStd(FXml.name()) + ">");
    }

    // Moves to the next child element of the current element; false at its end tag. Text
    // between elements must be white space; an XML error raises.
    bool NextChild(std::string* text = nullptr)
    {
        // Loops because characters, comments and processing instructions are consumed silently
        // until an element boundary or an error turns up.
        for (;;) {
            const auto token = FXml.readNext();
            switch (token) {
            case QXmlStreamReader::StartElement:
                return true;
            case QXmlStreamReader::EndElement:
                return false;
            case QXmlStreamReader::Characters:
                // The reader may split one text into several Characters tokens, and text between
                // child elements also counts, so pieces are appended instead of assigned.
                if (text)
                    *text += ToStd(FXml.text());
                else if (!FXml.isWhitespace())
                    Fail("Text ist hier nicht erlaubt");
                break;
            // Fail never returns, so neither this case nor the DTD case falls through into the
            // next label.
            case QXmlStreamReader::Invalid:
                Fail(FXml.error() == QXmlStreamReader::PrematureEndOfDocumentError
                        ? std::string("die Datei endet mitten in der Vorlage")
                        : ToStd(FXml.errorString()));
            case QXmlStreamReader::DTD:
                Fail("Dokumenttyp-Deklarationen sind nicht erlaubt");
            default:
                break; // comments, processing instructions
            }
        }
    }

    // Refuses attributes other than the allowed ones.
    void Attributes(std::initializer_list<const char*> allowed) const
    {
        // Linear check of each present attribute against the list. An empty list, as for <Image>,
        // refuses every attribute.
        for (const QXmlStreamAttribute& attribute : FXml.attributes()) {
            bool known = false;
            for (const char* name : allowed)
                known = known || attribute.name() == QLatin1String(name);
            if (!known)
                Fail("unbekanntes Attribut " + ToStd(attribute.name()) + " an <" + ToStd(FXml.name()) + ">");
        }
    }

    // Presence only: an attribute given as an empty string still counts as present.
    bool Has(const char* name) const { return FXml.attributes().hasAttribute(QLatin1String(name)); }
    std::string Text(const char* name, const std::string& defaultValue = {}) const
    {
        // Returns the raw value, untrimmed. Callers that need it trim it themselves.
        return Has(name) ? ToStd(FXml.attributes().value(QLatin1String(name))) : defaultValue;
    }

    // An absent attribute returns the default without any range check. A present one must parse
    // completely and lie in the closed range [low, high].
    double Number(const char* name, double low, double high, double defaultValue) const
    {
        if (!Has(name))
            return defaultValue;
        const std::string text = Trim(Text(name));
        double value = 0;
        // std::from_chars reads a decimal number independent of the locale and accepts no leading
        // '+'. Surrounding blanks were already removed by Trim.
        const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size()
            || !std::isfinite(value))
            Fail("'" + text + "' ist keine Zahl (Attribut " + name + ")");
        // Bounds are inclusive, e.g. a text size of "1" passes and "0.5" fails with the bounds
        // printed as "1" and "500".
        if (value < low || value > high)
            Fail(std::string("Attribut ") + name + " = " + text + " liegt nicht zwischen " + Shortest(low) + " und "
                 + Shortest(high));
        return value;
    }

    // Positions may be negative, down to -ReportMaxLength.
    double Length(const char* name, double defaultValue = 0) const
    {
        return Number(name, -ReportMaxLength, ReportMaxLength, defaultValue);
    }

    // Widths and heights must not be negative.
    double Size(const char* name, double defaultValue = 0) const
    {
        return Number(name, 0, ReportMaxLength, defaultValue);
    }

    // Accepts "true" or "1" and "false" or "0", with the words compared by SameText. Anything else
    // fails.
    bool Bool(const char* name, bool defaultValue) const
    {
        if (!Has(name))
            return defaultValue;
        const std::string text = Trim(Text(name));
        if (SameText(text, "true") || text == "1")
            return true;
        if (SameText(text, "false") || text == "0")
            return false;
        Fail("'" + text + "' ist kein Wahrheitswert (Attribut " + name + ")");
    }

    // Accepts "none" or a hex colour with '#'. Six hex digits get an opaque top byte; eight are
    // taken as given.
    TReportColor Color(const char* name, TReportColor defaultValue) const
    {
        if (!Has(name))
            return defaultValue;
        const std::string text = Trim(Text(name));
        if (SameText(text, "none"))
            return ReportNoColor;
        std::uint32_t value = 0;
        // Example: "#ff0000" gives 0xFF000000 | 0x00FF0000 = 0xFFFF0000, and "#80ff0000" stays
        // 0x80FF0000. Any other length or a non-hex digit ends in Fail.
        if ((text.size() == 7 || text.size() == 9) && text[0] == '#') {
            const auto result = std::from_chars(text.data() + 1, text.data() + text.size(), value, 16);
            if (result.ec == std::errc() && result.ptr == text.data() + text.size())
                return text.size() == 7 ? (0xFF000000u | value) : value;
        }
        Fail("'" + text + "' ist keine Farbe (Attribut " + name + ", #rrggbb erwartet)");
    }

    // The first table entry whose text matches by SameText wins. An absent attribute gives the
    // default, and an unlisted value fails.
    template<class E, std::size_t N>
    E Choice(const char* name, const std::pair<const char*, E> (&choices)[N], E defaultValue) const
    {
        if (!Has(name))
            return defaultValue;
        const std::string text = Trim(Text(name));
        for (const auto& choice : choices)
            if (SameText(text, choice.first))
                return choice.second;
        Fail("'" + text + "' ist als Attribut " + name + " nicht erlaubt");
    }

    // Turns a parse error of the expression into a reader error, so the message gains the line and
    // column of the element holding it.
    TReportExpr Expression(const std::string& text) const
    {
        try {
            return ParseReportExpression(text);
        } catch (const EReportError& e) {
            Fail(e.Message());
        }
    }

    // Reads one <Page>. Sizes default to A4 in millimetre-like units and margins to 10. Bands are
    // read in file order, because ReadBand checks each band against those before it.
    TReportPage ReadPage()
    {
        Attributes({ "width", "height", "left", "top", "right", "bottom" });
        TReportPage page;
        page.Width = Number("width", 10, ReportMaxLength, 210);
        page.Height = Number("height", 10, ReportMaxLength, 297);
        page.MarginLeft = Size("left", 10);
        page.MarginTop = Size("top", 10);
        page.MarginRight = Size("right", 10);
        page.MarginBottom = Size("bottom", 10);
        // Example: width 20 with left and right margins of 10 leaves no printable width and fails.
        // The equality case is refused too.
        if (page.MarginLeft + page.MarginRight >= page.Width || page.MarginTop + page.MarginBottom >= page.Height)
            Fail("die Ränder lassen auf der Seite keinen Platz");
        while (NextChild()) {
            if (FXml.name() != u"Band")
                UnknownElement();
            if (static_cast<int>(page.Bands.size()) >= ReportMaxBands)
                Fail("mehr als " + std::to_string(ReportMaxBands) + " Bänder auf einer Seite");
            // The page passed in holds only the bands read so far, which the DetailData and
            // DetailFooter checks rely on.
            page.Bands.push_back(ReadBand(page));
        }
        return page;
    }

    // Reads one <Band> and its objects. The order of checks makes the more specific message win,
    // e.g. a missing type is reported before anything else.
    TReportBand ReadBand(const TReportPage& page)
    {
        Attributes({ "type", "height", "dataset", "filter", "newPage", "keepTogether" });
        static const std::pair<const char*, TReportBandKind> kinds[] = {
            { "Title", TReportBandKind::Title },
            { "PageHeader", TReportBandKind::PageHeader },
            { "MasterData", TReportBandKind::MasterData },
            { "DetailData", TReportBandKind::DetailData },
            { "PageFooter", TReportBandKind::PageFooter },
            { "Summary", TReportBandKind::Summary },
            { "DetailFooter", TReportBandKind::DetailFooter },
        };
        // Both are required here, so the default kind given to Choice below never takes effect.
        if (!Has("type"))
            Fail("<Band> ohne Attribut type");
        if (!Has("height"))
            Fail("<Band> ohne Attribut height");
        TReportBand band;
        band.Kind = Choice("type", kinds, TReportBandKind::MasterData);
        // The upper bound is the printable height, e.g. 297 - 10 - 10 = 277 on a default page.
        band.Height = Number("height", 0, page.Height - page.MarginTop - page.MarginBottom, 0);
        // Only data bands are bound to a dataset. For every other kind the attribute must be
        // absent.
        const bool data = band.Kind == TReportBandKind::MasterData || band.Kind == TReportBandKind::DetailData;
        band.DataSet = Trim(Text("dataset"));
        if (data && band.DataSet.empty())
            Fail(std::string("Band ") + ReportBandKindName(band.Kind) + " ohne Datenmenge (Attribut dataset)");
        if (!data && Has("dataset"))
            Fail(std::string("Band ") + ReportBandKindName(band.Kind) + " hat keine Datenmenge");
        // The text is kept next to the parsed expression so the writer can write back exactly what
        // was read.
        if (Has("filter")) {
            if (band.Kind != TReportBandKind::DetailData)
                Fail("nur Bänder DetailData haben einen Filter");
            band.FilterText = Text("filter");
            band.Filter = Expression(band.FilterText);
        }
        // The presence test comes first, so even newPage="false" is refused on a band kind that
        // does not take it.
        if (Has("newPage") && band.Kind != TReportBandKind::MasterData)
            Fail("newPage gibt es nur bei Bändern MasterData");
        band.NewPage = Bool("newPage", false);
        if (Has("keepTogether") && band.Kind != TReportBandKind::MasterData)
            Fail("keepTogether gibt es nur bei Bändern MasterData");
        band.KeepTogether = Bool("keepTogether", false);
        // Any earlier MasterData band on the same page satisfies this, not only the one directly
        // before.
        if (band.Kind == TReportBandKind::DetailData && !HasMaster(page))
            Fail("Band DetailData ohne Band MasterData davor");
        // The band directly before must be DetailData or another DetailFooter, so several footers
        // may follow one detail band.
        if (band.Kind == TReportBandKind::DetailFooter
            && (page.Bands.empty()
                || (page.Bands.back().Kind != TReportBandKind::DetailData
                    && page.Bands.back().Kind != TReportBandKind::DetailFooter)))
            Fail("Band DetailFooter ohne Band DetailData unmittelbar davor");
        while (NextChild()) {
            if (static_cast<int>(band.Objects.size()) >= ReportMaxObjects)
                Fail("mehr als " + std::to_string(ReportMaxObjects) + " Objekte in einem Band");
            band.Objects.push_back(ReadObject());
        }
        return band;
    }

    // Scans every band read so far; the first MasterData found ends the scan.
    static bool HasMaster(const TReportPage& page)
    {
        for (const TReportBand& band : page.Bands)
            if (band.Kind == TReportBandKind::MasterData)
                return true;
        return false;
    }

    // Left and top may be negative; width and height may not. All four default to 0.
    void Box(TReportObject& object)
    {
        object.Left = Length("left");
        object.Top = Length("top");
        object.Width = Size("width");
        object.Height = Size("height");
    }

    // Reads one object of a band, chosen by element name, and leaves the reader after its end tag.
    TReportObject ReadObject()
    {
        TReportObject object;
        // The name is common to every kind and optional; it stays empty when absent.
        object.Name = Text("name");
        if (FXml.name() == u"Text") {
            Attributes({ "name", "left", "top", "width", "height", "font", "size", "bold", "italic", "underline",
                "color", "fill", "frame", "frameColor", "align", "valign", "wrap", "shrink", "format" });
            object.Kind = TReportObjectKind::Text;
            Box(object);
            TextLook(object);
            object.Format = Text("format");
            std::string text;
            // Text between and around <Highlight> children is gathered into one string, so a text
            // may be split by highlight elements.
            while (NextChild(&text)) {
                if (FXml.name() != u"Highlight")
                    UnknownElement();
                object.Highlights.push_back(ReadHighlight());
            }
            // Surrounding white space, including the indentation a formatted file adds, is dropped
            // before the text is parsed into parts.
            object.Text = Trim(text);
            try {
                object.Parts = ParseReportText(object.Text);
            } catch (const EReportError& e) {
                Fail(e.Message());
            }
        } else if (FXml.name() == u"Line") {
            Attributes({ "name", "x1", "y1", "x2", "y2", "width", "color" });
            object.Kind = TReportObjectKind::Line;
            object.X1 = Length("x1");
            object.Y1 = Length("y1");
            object.X2 = Length("x2");
            object.Y2 = Length("y2");
            object.FrameWidth = Number("width", 0, 100, 0.2);
            object.Color = Color("color", ReportBlack);
            NoChildren();
        } else if (FXml.name() == u"Frame") {
            Attributes({ "name", "left", "top", "width", "height", "frame", "frameColor", "fill" });
            object.Kind = TReportObjectKind::Frame;
            Box(object);
            object.FrameWidth = Number("frame", 0, 100, 0.2);
            object.FrameColor = Color("frameColor", ReportBlack);
            object.Fill = Color("fill", ReportNoColor);
            while (NextChild()) {
                if (FXml.name() != u"Highlight")
                    UnknownElement();
                object.Highlights.push_back(ReadHighlight());
            }
        } else if (FXml.name() == u"Picture") {
            Attributes({ "name", "left", "top", "width", "height", "chart", "file", "fit" });
            object.Kind = TReportObjectKind::Picture;
            Box(object);
            object.Chart = Trim(Text("chart"));
            object.File = Trim(Text("file"));
            object.Fit = Choice("fit", Fits, TReportPictureFit::Keep);
            // Records that an <Image> was seen. The condition above refuses a second one.
            bool image = false;
            while (NextChild()) {
                if (FXml.name() != u"Image" || image)
                    UnknownElement();
                Attributes({});
                image = true;
                std::string base64;
                if (NextChild(&base64))
                    UnknownElement();
                const auto decoded = QByteArray::fromBase64Encoding(
                    QByteArray::fromStdString(base64), QByteArray::AbortOnBase64DecodingErrors);
                if (!decoded)
                    Fail("das Bild ist nicht base64-kodiert");
                // Stored as raw decoded bytes. Unlike prepared pictures, the format is not checked
                // here.
                object.ImageData = (*decoded).toStdString();
            }
            // Exactly one of chart, file or an embedded image must be given. Example: chart="c"
            // together with file="a.png" counts 2 and fails, and none at all counts 0 and fails.
            const int sources = (object.Chart.empty() ? 0 : 1) + (object.File.empty() ? 0 : 1) + (image ? 1 : 0);
            if (sources != 1)
                Fail("ein Bild braucht genau eine Quelle: chart, file oder <Image>");
        } else if (FXml.name() == u"Chart") {
            Attributes({ "name", "left", "top", "width", "height", "title", "legend" });
            object.Kind = TReportObjectKind::Chart;
            Box(object);
            object.Text = Text("title");
            // The legend is shown by default; the writer writes the attribute only when it is
            // turned off.
            object.Legend = Bool("legend", true);
            while (NextChild()) {
                if (FXml.name() != u"Series")
                    UnknownElement();
                if (static_cast<int>(object.Series.size()) >= ReportMaxSeries)
                    Fail("mehr als " + std::to_string(ReportMaxSeries) + " Reihen in einem Diagramm");
                object.Series.push_back(ReadSeries());
            }
            if (object.Series.empty())
                Fail("ein Diagramm braucht mindestens ein <Series>");
        } else
            UnknownElement();
        return object;
    }

    // Reads one <Series>. dataset and y are required, while x, label, title, color and filter are
    // optional.
    TReportSeries ReadSeries()
    {
        Attributes({ "kind", "dataset", "x", "y", "label", "title", "color", "filter" });
        // Built from SeriesKindNames so reading and ReportSeriesKindName share one spelling per
        // kind.
        static const std::pair<const char*, TReportSeriesKind> kinds[] = {
            { SeriesKindNames[0], TReportSeriesKind::Line }, { SeriesKindNames[1], TReportSeriesKind::Bar },
            { SeriesKindNames[2], TReportSeriesKind::HorizBar }, { SeriesKindNames[3], TReportSeriesKind::Area },
            { SeriesKindNames[4], TReportSeriesKind::Point }, { SeriesKindNames[5], TReportSeriesKind::Pie },
            { SeriesKindNames[6], TReportSeriesKind::FastLine }, { SeriesKindNames[7], TReportSeriesKind::HorizLine },
            { SeriesKindNames[8], TReportSeriesKind::HorizArea } };
        TReportSeries series;
        series.Kind = Choice("kind", kinds, TReportSeriesKind::Line);
        series.DataSet = Trim(Text("dataset"));
        series.YField = Trim(Text("y"));
        if (series.DataSet.empty())
            Fail("<Series> ohne Datenmenge (Attribut dataset)");
        if (series.YField.empty())
            Fail("<Series> ohne Wertefeld (Attribut y)");
        series.XField = Trim(Text("x"));
        series.LabelField = Trim(Text("label"));
        series.Title = Text("title");
        // Records whether a colour was given, so the writer can leave it out again. The stored
        // colour is black otherwise.
        series.HasColor = Has("color");
        series.Color = Color("color", ReportBlack);
        if (Has("filter")) {
            series.FilterText = Text("filter");
            series.Filter = Expression(series.FilterText);
        }
        NoChildren();
        return series;
    }

    // Consumes the element through its end tag and refuses any child element. Text other than
    // white space is refused by NextChild.
    void NoChildren()
    {
        if (NextChild())
            UnknownElement();
    }

    // Every Has flag records whether its attribute was present, so WriteHighlights writes back
    // only those attributes. The values themselves fall back to defaults when absent.
    TReportHighlight ReadHighlight()
    {
        Attributes({ "condition", "color", "fill", "frameColor", "bold", "italic", "underline" });
        TReportHighlight highlight;
        if (!Has("condition"))
            Fail("<Highlight> ohne Attribut condition");
        highlight.ConditionText = Text("condition");
        highlight.Condition = Expression(highlight.ConditionText);
        highlight.HasColor = Has("color");
        highlight.Color = Color("color", ReportBlack);
        highlight.HasFill = Has("fill");
        highlight.Fill = Color("fill", ReportNoColor);
        highlight.HasFrameColor = Has("frameColor");
        highlight.FrameColor = Color("frameColor", ReportBlack);
        highlight.HasBold = Has("bold");
        highlight.Bold = Bool("bold", false);
        highlight.HasItalic = Has("italic");
        highlight.Italic = Bool("italic", false);
        highlight.HasUnderline = Has("underline");
        highlight.Underline = Bool("underline", false);
        NoChildren();
        return highlight;
    }

    // std::to_chars without a precision gives the shortest text that reads back to the same
    // double, e.g. 500 gives "500" and 0.2 gives "0.2".
    static std::string Shortest(double value)
    {
        char buffer[32];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        return std::string(buffer, result.ptr);
    }

    // Holds the parse position, so every helper reads the attributes of the element the reader is
    // currently on.
    QXmlStreamReader FXml;
};

// ---------------------------------------------------------------------------------------------
// Writing

class TWriter {
public:
    // The writer appends to the caller's array, which must outlive this object.
    explicit TWriter(QByteArray& out)
        : FXml(&out)
    {
        // Indents nested elements by two spaces. Reading tolerates this because white space
        // between elements is skipped and template texts are trimmed.
        FXml.setAutoFormatting(true);
        FXml.setAutoFormattingIndent(2);
    }

    // Writes a complete template document: declaration, versioned root and every page in order.
    void Write(const TReportTemplate& report)
    {
        FXml.writeStartDocument();
        FXml.writeStartElement("PrvReport");
        FXml.writeAttribute("version", QString::number(FormatVersion));
        for (const TReportPage& page : report.Pages)
            WritePage(page);
        FXml.writeEndElement();
        FXml.writeEndDocument();
    }

    // Mirrors ReadPrepared: one <Sheet> per page, holding its items in draw order.
    void WritePrepared(const TPreparedReport& report)
    {
        FXml.writeStartDocument();
        FXml.writeStartElement("PrvPreparedReport");
        FXml.writeAttribute("version", QString::number(FormatVersion));
        for (const TPreparedPage& page : report.Pages) {
            FXml.writeStartElement("Sheet");
            Num("width", page.Width);
            Num("height", page.Height);
            for (const TPreparedItem& item : page.Items)
                WritePreparedItem(item);
            FXml.writeEndElement();
        }
        FXml.writeEndElement();
        FXml.writeEndDocument();
    }

private:
    // Each case opens its element and writes attributes. The common end tag is written once after
    // the switch.
    void WritePreparedItem(const TPreparedItem& item)
    {
        auto box = [&] {
            Num("left", item.Left);
            Num("top", item.Top);
            Num("width", item.Width);
            Num("height", item.Height);
        };
        switch (item.Kind) {
        case TPreparedKind::Text:
            FXml.writeStartElement("Text");
            box();
            // Unlike template texts, prepared texts always carry font, size and both alignments,
            // so they do not depend on any reader default.
            Attr("font", item.Font.Family);
            Num("size", item.Font.Size);
            BoolIf("bold", item.Font.Bold, false);
            BoolIf("italic", item.Font.Italic, false);
            BoolIf("underline", item.Font.Underline, false);
            ColorIf("color", item.Color, ReportBlack);
            ColorIf("fill", item.Fill, ReportNoColor);
            NumIf("frame", item.FrameWidth, 0);
            ColorIf("frameColor", item.FrameColor, ReportBlack);
            // Indexing relies on the enum values matching the order of the Aligns and VAligns
            // tables.
            Attr("align", Aligns[static_cast<int>(item.Align)].first);
            Attr("valign", VAligns[static_cast<int>(item.VAlign)].first);
            BoolIf("wrap", item.WordWrap, true);
            BoolIf("shrink", item.Shrink, false);
            FXml.writeCharacters(QString::fromStdString(item.Text));
            break;
        case TPreparedKind::Line:
            FXml.writeStartElement("Line");
            Num("x1", item.X1);
            Num("y1", item.Y1);
            Num("x2", item.X2);
            Num("y2", item.Y2);
            Num("width", item.FrameWidth);
            ColorIf("color", item.Color, ReportBlack);
            break;
        case TPreparedKind::Frame:
            FXml.writeStartElement("Frame");
            box();
            Num("frame", item.FrameWidth);
            ColorIf("frameColor", item.FrameColor, ReportBlack);
            ColorIf("fill", item.Fill, ReportNoColor);
            break;
        case TPreparedKind::Picture: {
            FXml.writeStartElement("Picture");
            box();
            Attr("fit", Fits[static_cast<int>(item.Fit)].first);
            // A null image gives an empty array and so an empty element, which ReadPreparedItem
            // accepts back as a null image.
            QByteArray png;
            if (!item.Image.isNull()) {
                QBuffer buffer(&png);
                buffer.open(QIODevice::WriteOnly);
                item.Image.save(&buffer, "PNG");
            }
            FXml.writeCharacters(QString::fromLatin1(png.toBase64()));
            break;
        }
        case TPreparedKind::Shape: {
            FXml.writeStartElement("Shape");
            // Builds the same "x,y x,y" text that ReadPreparedItem parses, with each number in the
            // shortest round-trip form of std::to_chars.
            std::string points;
            char buffer[64];
            for (const TReportPoint& point : item.Points) {
                auto r = std::to_chars(buffer, buffer + sizeof buffer, point.X);
                *r.ptr++ = ',';
                r = std::to_chars(r.ptr, buffer + sizeof buffer - 1, point.Y);
                if (!points.empty())
                    points += ' ';
                points.append(buffer, r.ptr);
            }
            Attr("points", points);
            BoolIf("closed", item.Closed, false);
            Num("width", item.FrameWidth);
            // Written even when black, so a shape's colour never depends on the reader's default.
            Color("color", item.Color);
            ColorIf("fill", item.Fill, ReportNoColor);
            break;
        }
        }
        // Closes the element opened by whichever case ran.
        FXml.writeEndElement();
    }

    void Attr(const char* name, const std::string& value) { FXml.writeAttribute(name, QString::fromStdString(value)); }
    // The shortest round-trip text means from_chars in the reader gets back the identical double.
    // 32 characters hold any such form of a double.
    void Num(const char* name, double value)
    {
        char buffer[32];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        FXml.writeAttribute(name, QString::fromLatin1(buffer, result.ptr - buffer));
    }
    // Leaves the attribute out when it equals the value the reader assumes for an absent one.
    void NumIf(const char* name, double value, double defaultValue)
    {
        if (value != defaultValue)
            Num(name, value);
    }
    void BoolIf(const char* name, bool value, bool defaultValue)
    {
        if (value != defaultValue)
            FXml.writeAttribute(name, value ? "true" : "false");
    }
    // Opaque colours are written with six digits and others with eight, which is exactly the pair
    // of forms Color in TReader accepts.
    void Color(const char* name, TReportColor color)
    {
        char buffer[16];
        if (color == ReportNoColor) {
            FXml.writeAttribute(name, "none");
            return;
        }
        // Example: 0xFFFF0000 has top byte 0xFF and is written "#ff0000"; 0x80FF0000 keeps all
        // eight digits as "#80ff0000".
        if ((color >> 24) == 0xFF)
            std::snprintf(buffer, sizeof buffer, "#%06x", color & 0xFFFFFFu);
        else
            std::snprintf(buffer, sizeof buffer, "#%08x", color);
        FXml.writeAttribute(name, buffer);
    }
    void ColorIf(const char* name, TReportColor color, TReportColor defaultValue)
    {
        if (color != defaultValue)
            Color(name, color);
    }

    // Writes a page and its bands in order. Bands need this order on reading, because DetailData
    // and DetailFooter are checked against the bands before them.
    void WritePage(const TReportPage& page)
    {
        FXml.writeStartElement("Page");
        Num("width", page.Width);
        Num("height", page.Height);
        Num("left", page.MarginLeft);
        Num("top", page.MarginTop);
        Num("right", page.MarginRight);
        Num("bottom", page.MarginBottom);
        for (const TReportBand& band : page.Bands) {
            FXml.writeStartElement("Band");
            Attr("type", ReportBandKindName(band.Kind));
            Num("height", band.Height);
            // Only data bands have a dataset, and the reader refuses one on any other kind, so the
            // attribute is written only when non-empty.
            if (!band.DataSet.empty())
                Attr("dataset", band.DataSet);
            // The original text, not a rendering of the parsed expression, is written, so a round
            // trip keeps the user's spelling.
            if (band.Filter)
                Attr("filter", band.FilterText);
            BoolIf("newPage", band.NewPage, false);
            BoolIf("keepTogether", band.KeepTogether, false);
            for (const TReportObject& object : band.Objects)
                WriteObject(object);
            FXml.writeEndElement();
        }
        FXml.writeEndElement();
    }

    void Box(const TReportObject& object)
    {
        Num("left", object.Left);
        Num("top", object.Top);
        Num("width", object.Width);
        Num("height", object.Height);
    }

    void WriteObject(const TReportObject& object)
    {
        switch (object.Kind) {
        case TReportObjectKind::Text: {
            FXml.writeStartElement("Text");
            if (!object.Name.empty())
                Attr("name", object.Name);
            Box(object);
            // Omitting "Arial" and size 10 is lossless only if a freshly constructed object
            // already holds those values, because the reader falls back to the object's current
            // font.
            if (object.Font.Family != "Arial")
                Attr("font", object.Font.Family);
            NumIf("size", object.Font.Size, 10);
            BoolIf("bold", object.Font.Bold, false);
            BoolIf("italic", object.Font.Italic, false);
            BoolIf("underline", object.Font.Underline, false);
            ColorIf("color", object.Color, ReportBlack);
            ColorIf("fill", object.Fill, ReportNoColor);
            NumIf("frame", object.FrameWidth, 0);
            ColorIf("frameColor", object.FrameColor, ReportBlack);
            if (object.Align != TReportAlign::Left)
                Attr("align", Aligns[static_cast<int>(object.Align)].first);
            if (object.VAlign != TReportVAlign::Top)
                Attr("valign", VAligns[static_cast<int>(object.VAlign)].first);
            BoolIf("wrap", object.WordWrap, true);
            BoolIf("shrink", object.Shrink, false);
            if (!object.Format.empty())
                Attr("format", object.Format);
            // The text goes before the highlights; the reader gathers text around child elements
            // and trims it, so the layout added by auto-formatting does not change it.
            FXml.writeCharacters(QString::fromStdString(object.Text));
            WriteHighlights(object);
            FXml.writeEndElement();
            break;
        }
        case TReportObjectKind::Line:
            FXml.writeStartElement("Line");
            if (!object.Name.empty())
                Attr("name", object.Name);
            Num("x1", object.X1);
            Num("y1", object.Y1);
            Num("x2", object.X2);
            Num("y2", object.Y2);
            Num("width", object.FrameWidth);
            ColorIf("color", object.Color, ReportBlack);
            FXml.writeEndElement();
            break;
        case TReportObjectKind::Frame:
            FXml.writeStartElement("Frame");
            if (!object.Name.empty())
                Attr("name", object.Name);
            Box(object);
            Num("frame", object.FrameWidth);
            ColorIf("frameColor", object.FrameColor, ReportBlack);
            ColorIf("fill", object.Fill, ReportNoColor);
            WriteHighlights(object);
            FXml.writeEndElement();
            break;
        case TReportObjectKind::Picture:
            FXml.writeStartElement("Picture");
            if (!object.Name.empty())
                Attr("name", object.Name);
            Box(object);
            if (!object.Chart.empty())
                Attr("chart", object.Chart);
            if (!object.File.empty())
                Attr("file", object.File);
            // Only two fit values exist, so anything but Keep is written as stretch.
            if (object.Fit != TReportPictureFit::Keep)
                Attr("fit", "stretch");
            // An embedded image is written exactly when neither chart nor file is set. This keeps
            // the reader's rule of one source per picture, even for empty image data.
            if (object.Chart.empty() && object.File.empty())
                FXml.writeTextElement("Image", QString::fromLatin1(QByteArray::fromStdString(object.ImageData).toBase64()));
            FXml.writeEndElement();
            break;
        case TReportObjectKind::Chart:
            FXml.writeStartElement("Chart");
            if (!object.Name.empty())
                Attr("name", object.Name);
            Box(object);
            if (!object.Text.empty())
                Attr("title", object.Text);
            BoolIf("legend", object.Legend, true);
            // dataset and y are always written because the reader requires them; optional fields
            // are written only when set.
            for (const TReportSeries& series : object.Series) {
                FXml.writeStartElement("Series");
                Attr("kind", ReportSeriesKindName(series.Kind));
                Attr("dataset", series.DataSet);
                if (!series.XField.empty())
                    Attr("x", series.XField);
                Attr("y", series.YField);
                if (!series.LabelField.empty())
                    Attr("label", series.LabelField);
                if (!series.Title.empty())
                    Attr("title", series.Title);
                if (series.HasColor)
                    Color("color", series.Color);
                if (series.Filter)
                    Attr("filter", series.FilterText);
                FXml.writeEndElement();
            }
            FXml.writeEndElement();
            break;
        }
    }

    // Writes only the attributes whose Has flag is set, mirroring ReadHighlight. Booleans are
    // written even when false, since presence alone carries meaning.
    void WriteHighlights(const TReportObject& object)
    {
        for (const TReportHighlight& h : object.Highlights) {
            FXml.writeStartElement("Highlight");
            Attr("condition", h.ConditionText);
            if (h.HasColor)
                Color("color", h.Color);
            if (h.HasFill)
                Color("fill", h.Fill);
            if (h.HasFrameColor)
                Color("frameColor", h.FrameColor);
            if (h.HasBold)
                FXml.writeAttribute("bold", h.Bold ? "true" : "false");
            if (h.HasItalic)
                FXml.writeAttribute("italic", h.Italic ? "true" : "false");
            if (h.HasUnderline)
                FXml.writeAttribute("underline", h.Underline ? "true" : "false");
            FXml.writeEndElement();
        }
    }

    QXmlStreamWriter FXml;
};

// True if any expression part of a text refers to TotalPages. Literal parts have no Expr and are
// skipped.
bool TextUsesTotalPages(const std::vector<TReportTextPart>& parts)
{
    for (const TReportTextPart& part : parts)
        if (part.Expr && ReportExprUses(*part.Expr, "TotalPages"))
            return true;
    return false;
}

} // namespace

// Indexes SeriesKindNames by the enum value, so the kind must be one of the nine listed there.
const char* ReportSeriesKindName(TReportSeriesKind kind)
{
    return SeriesKindNames[static_cast<int>(kind)];
}

// The three horizontal kinds; every other kind counts as vertical.
bool ReportSeriesHorizontal(TReportSeriesKind kind)
{
    return kind == TReportSeriesKind::HorizBar || kind == TReportSeriesKind::HorizLine
        || kind == TReportSeriesKind::HorizArea;
}

// Linear search of BandKindNames; a kind missing from the table yields "?".
const char* ReportBandKindName(TReportBandKind kind)
{
    for (const TBandKindName& entry : BandKindNames)
        if (entry.Kind == kind)
            return entry.Name;
    return "?";
}

// The size limit is checked before any parsing. An input of only blanks gets the same "empty file"
// message the reader gives, with a fixed position.
TReportTemplate ReadReportTemplate(std::string_view bytes)
{
    if (bytes.size() > ReportMaxFileSize)
        throw EReportError("die Vorlage ist größer als " + std::to_string(ReportMaxFileSize / (1024 * 1024)) + " MB");
    if (Trim(bytes).empty())
        throw EReportError("Zeile 1, Spalte 1: die Datei ist leer");
    return TReader(bytes).Read();
}

std::string WriteReportTemplate(const TReportTemplate& report)
{
    QByteArray out;
    TWriter(out).Write(report);
    return out.toStdString();
}

// Size problems and I/O errors come out as EReportError prefixed with the file name. Parse errors
// get the same prefix in front of their line and column.
TReportTemplate LoadReportTemplate(const std::string& fileName)
{
    std::string bytes;
    try {
        // A file far beyond any template is refused before it is read.
        if (GetFileSize(fileName) > static_cast<std::int64_t>(ReportMaxFileSize))
            throw EReportError("die Vorlage ist größer als " + std::to_string(ReportMaxFileSize / (1024 * 1024)) + " MB");
        // The limit passed here also bounds the read if the file grows after the size check.
        bytes = LoadFileBytes(fileName, static_cast<std::int64_t>(ReportMaxFileSize));
    } catch (const Exception& e) {
        throw EReportError(fileName + ": " + e.Message());
    }
    try {
        // Parsing runs outside the first try, so a parse error is prefixed with the file name only
        // once.
        return ReadReportTemplate(bytes);
    } catch (const EReportError& e) {
        throw EReportError(fileName + ": " + e.Message());
    }
}

// Serialises the whole template in memory first, then writes it with SaveFileBytes, whose errors
// gain the file name.
void SaveReportTemplate(const TReportTemplate& report, const std::string& fileName)
{
    try {
        SaveFileBytes(fileName, WriteReportTemplate(report));
    } catch (const Exception& e) {
        throw EReportError(fileName + ": " + e.Message());
    }
}

// Starts with one default page, since the reader refuses a template without pages.
TReportTemplate NewReportTemplate()
{
    TReportTemplate report;
    report.Pages.emplace_back();
    return report;
}

// Walks every expression a template can hold: band filters, text parts, highlight conditions and
// series filters. It returns at the first one that names TotalPages.
bool ReportUsesTotalPages(const TReportTemplate& report)
{
    for (const TReportPage& page : report.Pages)
        for (const TReportBand& band : page.Bands) {
            if (band.Filter && ReportExprUses(*band.Filter, "TotalPages"))
                return true;
            for (const TReportObject& object : band.Objects) {
                if (TextUsesTotalPages(object.Parts))
                    return true;
                for (const TReportHighlight& h : object.Highlights)
                    if (ReportExprUses(*h.Condition, "TotalPages"))
                        return true;
                for (const TReportSeries& series : object.Series)
                    if (series.Filter && ReportExprUses(*series.Filter, "TotalPages"))
                        return true;
            }
        }
    return false;
}

} // namespace platform

namespace platform {

// Same writer as for templates, but with the prepared-report root and <Sheet> elements.
std::string WritePreparedReport(const TPreparedReport& report)
{
    QByteArray out;
    TWriter(out).WritePrepared(report);
    return out.toStdString();
}

// Uses its own size limit, ReportMaxPreparedFileSize, and otherwise the same early checks as
// ReadReportTemplate.
TPreparedReport ReadPreparedReport(std::string_view bytes)
{
    if (bytes.size() > ReportMaxPreparedFileSize)
        throw EReportError("die Datei ist größer als " + std::to_string(ReportMaxPreparedFileSize / (1024 * 1024)) + " MB");
    if (Trim(bytes).empty())
        throw EReportError("Zeile 1, Spalte 1: die Datei ist leer");
    return TReader(bytes).ReadPrepared();
}

// The report is serialised fully before anything is written to the file.
void SavePreparedReport(const TPreparedReport& report, const std::string& fileName)
{
    try {
        SaveFileBytes(fileName, WritePreparedReport(report));
    } catch (const Exception& e) {
        throw EReportError(fileName + ": " + e.Message());
    }
}

// Same two-stage error wrapping as LoadReportTemplate, with the prepared-report size limit.
TPreparedReport LoadPreparedReport(const std::string& fileName)
{
    std::string bytes;
    try {
        if (GetFileSize(fileName) > static_cast<std::int64_t>(ReportMaxPreparedFileSize))
            throw EReportError("die Datei ist größer als " + std::to_string(ReportMaxPreparedFileSize / (1024 * 1024))
                               + " MB");
        bytes = LoadFileBytes(fileName, static_cast<std::int64_t>(ReportMaxPreparedFileSize));
    } catch (const Exception& e) {
        throw EReportError(fileName + ": " + e.Message());
    }
    try {
        return ReadPreparedReport(bytes);
    } catch (const EReportError& e) {
        throw EReportError(fileName + ": " + e.Message());
    }
}

} // namespace platform
