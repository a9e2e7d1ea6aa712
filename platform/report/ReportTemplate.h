#pragma once
// Report templates: the model, and the XML file it is kept in.
//
// Templates keep the station's file names (PRV_PA.fr3, PRV_PP.fr3 ...) and hold this XML,
// UTF-8 unless the declaration says otherwise. Lengths are millimetres with "." as decimal
// point; colours are "#rrggbb", "#aarrggbb" or "none"; Booleans "true"/"false" (also 1/0).
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <PrvReport version="1">
//     <Page width="210" height="297" left="10" top="10" right="10" bottom="10">
//       <Band type="PageHeader" height="12">
//         <Text left="0" top="0" width="190" height="6" size="12" bold="true"
//               align="center">Prüfbericht [PROGRAMM.ProjectName]</Text>
//         <Line x1="0" y1="8" x2="190" y2="8" width="0.3" color="#000000"/>
//       </Band>
//       <Band type="Title" height="10"> ... </Band>
//       <Band type="MasterData" dataset="Auftraege" height="8" newPage="false"> ... </Band>
//       <Band type="DetailData" dataset="Werte" height="6"
//             filter="[Werte.&quot;Auftrag&quot;] = [Auftraege.&quot;Auftrag&quot;]">
//         <Text left="0" top="0" width="30" height="5">[Werte."Nr"]</Text>
//         <Text left="30" top="0" width="30" height="5" format="0.000" align="right">
//           [Werte."Wert"]
//           <Highlight condition="[Werte.&quot;Wert&quot;] &gt; 5" color="#c00000"
//                      fill="#ffe0e0" bold="true"/>
//         </Text>
//       </Band>
//       <Band type="Summary" height="8"> ... [SUM(Werte."Wert")] ... </Band>
//       <Band type="PageFooter" height="8"> ... Seite [Page] von [TotalPages] ... </Band>
//     </Page>
//   </PrvReport>
//
// Pages: a template holds one or more <Page>s, prepared one after the other, each starting on
// a new sheet: width, height (A4 portrait 210 x 297 when left out) and the margins left, top,
// right, bottom (10).
//
// Bands, printed from top to bottom inside the margins; height is required:
//   Title        once, at the start of the page's first sheet (below its page header)
//   PageHeader   at the top of every sheet
//   MasterData   once for each row of its dataset (attribute dataset, required); with
//                newPage="true" every row after the first starts a new sheet; with
//                keepTogether="true" a row's band with its detail rows and footers starts
//                on a new sheet when it does not fit below the last band but fits on a sheet
//   DetailData   for each row of the master band before it, once for each row of its own
//                dataset; a dataset linked to the master's (master-detail) shows the master
//                row's rows by itself, and a filter expression (attribute filter; names
//                with or without brackets) keeps only the rows for which it is true
//   DetailFooter after the rows a DetailData band printed for one master row (also when it
//                printed none); its aggregates run over exactly those rows, so that
//                [COUNT(Werte."Wert")] and [AVG(Werte."Wert")] give the statistics of the group
//   Summary      once, after the last data band
//   PageFooter   at the bottom of every sheet
// Several bands of one type print in the order written; several MasterData bands print one
// after the other. A band that does not fit below the last one goes to the next sheet.
//
// Objects inside a band, positioned by left, top, width, height relative to the band:
//   <Text>     its content is the text, with [expression] parts (see ReportExpr.h; "[[" is a
//              literal "["). Attributes: font (Arial), size (points, 10), bold, italic,
//              underline, color (of the text, black), fill (none), frame (line width of a
//              border, 0 = none), frameColor (black), align left|center|right, valign
//              top|center|bottom, wrap (true), shrink (false: a text too long for its box is
//              cut at the box; true: its font gets smaller until it fits, down to 4 points),
//              format (applied to numbers with FormatFloat and to dates with FormatDateTime).
//              White space at either end of the content is dropped; a text of several lines
//              keeps its line breaks.
//   <Line>     x1, y1, x2, y2 relative to the band, width (0.2), color.
//   <Frame>    a rectangle: frame (0.2), frameColor, fill.
//   <Picture>  chart="Name": a picture of the program's chart or window of that name, taken
//              when the report is prepared; or file="logo.png": a picture file in the
//              template's own folder; or the picture itself as base64 in an <Image> element
//              inside. fit="keep" (aspect ratio kept, centred; default) or "stretch".
//   <Chart>    a chart drawn from the rows of datasets: title (none), legend (true), and one
//              <Series> element or more inside: kind line|bar|hbar|area|point|pie|fastline|
//              hline|harea, dataset (required), y (the value field, required), x (the field of
//              the positions along the other axis; the row number when left out), label (a
//              field whose text names a bar's or a slice's row), title (the dataset's name),
//              color (one of a fixed palette by the series' place), filter (an expression
//              that keeps only the rows for which it is true). The rows are those the dataset
//              shows at that moment (for a detail dataset: the rows of the current master
//              row). Horizontal kinds (hbar, hline, harea) put the values along the bottom
//              axis; a chart with a pie draws only its pies.
// Every object may have a name attribute. <Text> and <Frame> may hold <Highlight> elements:
// the first whose condition is true replaces color, fill, frameColor and the font styles it
// names (bold, italic, underline).
//
// Reading refuses, with EReportError and a message naming the line and column: a file that
// is not XML, XML of another kind (a root other than <PrvReport>), a version it does not know,
// unknown elements and attributes, values out of range, expressions that do not parse, and
// files beyond the limits below. Nothing is read half.
#include "platform/report/ReportExpr.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// 0xAARRGGBB; alpha 0 is "none".
using TReportColor = std::uint32_t;
inline constexpr TReportColor ReportNoColor = 0;
inline constexpr TReportColor ReportBlack = 0xFF000000u;

struct TReportFont {
    std::string Family = "Arial";
    double Size = 10; // points
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
};

enum class TReportAlign { Left, Center, Right };
enum class TReportVAlign { Top, Center, Bottom };
enum class TReportObjectKind { Text, Line, Frame, Picture, Chart };
enum class TReportSeriesKind { Line, Bar, HorizBar, Area, Point, Pie, FastLine, HorizLine, HorizArea };
enum class TReportPictureFit { Keep, Stretch };

struct TReportHighlight {
    std::string ConditionText;
    TReportExpr Condition;
    bool HasColor = false, HasFill = false, HasFrameColor = false;
    TReportColor Color = ReportBlack, Fill = ReportNoColor, FrameColor = ReportBlack;
    bool HasBold = false, HasItalic = false, HasUnderline = false;
    bool Bold = false, Italic = false, Underline = false;
};

struct TReportSeries {
    TReportSeriesKind Kind = TReportSeriesKind::Line;
    std::string DataSet;
    std::string XField, YField, LabelField;
    std::string Title;
    bool HasColor = false;
    TReportColor Color = ReportBlack;
    std::string FilterText;
    TReportExpr Filter;
};

// The kinds of chart series as the file spells them, in the order of TReportSeriesKind.
const char* ReportSeriesKindName(TReportSeriesKind kind);
// True for the kinds whose values run along the bottom axis.
bool ReportSeriesHorizontal(TReportSeriesKind kind);

struct TReportObject {
    TReportObjectKind Kind = TReportObjectKind::Text;
    std::string Name;
    double Left = 0, Top = 0, Width = 0, Height = 0; // Text, Frame, Picture
    double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0; // Line
    // Text
    std::string Text;
    std::vector<TReportTextPart> Parts;
    TReportFont Font;
    TReportAlign Align = TReportAlign::Left;
    TReportVAlign VAlign = TReportVAlign::Top;
    bool WordWrap = true;
    bool Shrink = false;
    std::string Format;
    // Colours and lines: Color is the text's or the line's colour; FrameWidth the border's or
    // the line's width.
    TReportColor Color = ReportBlack;
    TReportColor Fill = ReportNoColor;
    TReportColor FrameColor = ReportBlack;
    double FrameWidth = 0;
    // Picture
    std::string Chart;
    std::string File;
    std::string ImageData; // the picture file's bytes
    TReportPictureFit Fit = TReportPictureFit::Keep;
    std::vector<TReportHighlight> Highlights;
    // Chart (its title is Text)
    bool Legend = true;
    std::vector<TReportSeries> Series;
};

enum class TReportBandKind { Title, PageHeader, MasterData, DetailData, PageFooter, Summary, DetailFooter };

struct TReportBand {
    TReportBandKind Kind = TReportBandKind::MasterData;
    double Height = 0;
    std::string DataSet;
    std::string FilterText;
    TReportExpr Filter;
    bool NewPage = false;
    bool KeepTogether = false;
    std::vector<TReportObject> Objects;
};

struct TReportPage {
    double Width = 210, Height = 297;
    double MarginLeft = 10, MarginTop = 10, MarginRight = 10, MarginBottom = 10;
    std::vector<TReportBand> Bands;
};

struct TReportTemplate {
    std::vector<TReportPage> Pages;
};

// Limits of what a template may hold.
inline constexpr std::size_t ReportMaxFileSize = 16 * 1024 * 1024;
inline constexpr int ReportMaxPages = 100;
inline constexpr int ReportMaxBands = 500; // per page
inline constexpr int ReportMaxObjects = 5000; // per band
inline constexpr int ReportMaxSeries = 50; // per chart
inline constexpr double ReportMaxLength = 5000; // mm, any length or position

// The name of a band type as the file spells it.
const char* ReportBandKindName(TReportBandKind kind);

// Reads a template from the bytes of its file; raises EReportError.
TReportTemplate ReadReportTemplate(std::string_view bytes);
// The file's bytes (UTF-8).
std::string WriteReportTemplate(const TReportTemplate& report);
// Reads a template file; raises EReportError (also when the file cannot be read), the message
// beginning with the file's name.
TReportTemplate LoadReportTemplate(const std::string& fileName);
// Writes a template file (crash-safe: the old file stays whole until the new one is complete).
void SaveReportTemplate(const TReportTemplate& report, const std::string& fileName);
// A new template: one empty A4 page.
TReportTemplate NewReportTemplate();
// Prepared reports (the finished sheets, ReportEngine.h) kept in a file of their own:
// <PrvPreparedReport version="1"> with one <Sheet width height> per sheet holding its <Text>,
// <Line>, <Frame>, <Picture> (PNG, base64) and <Shape points="x,y x,y ..."> items in the
// units and attribute spellings of templates. Saving replaces the file whole; loading reads
// the file whole or raises EReportError naming the file, line and column.
struct TPreparedReport;
inline constexpr std::size_t ReportMaxPreparedFileSize = 512 * 1024 * 1024;
void SavePreparedReport(const TPreparedReport& report, const std::string& fileName);
TPreparedReport LoadPreparedReport(const std::string& fileName);
// The same from and to the file's bytes.
std::string WritePreparedReport(const TPreparedReport& report);
TPreparedReport ReadPreparedReport(std::string_view bytes);

// True when some text, filter or condition of the template uses the builtin [TotalPages].
bool ReportUsesTotalPages(const TReportTemplate& report);

} // namespace platform
