/*
 * Turns dataset rows into export files. ReadExportBlock reads the dataset once and stores each row
 * as typed TExportCell values, together with the block's titles and widths, so rendering never
 * touches the dataset again. ExportCellText turns a cell into text using the specification's
 * separators and value texts. RenderText, RenderHtml and RenderXml each build one block, and
 * TExportDocument::Save wraps the blocks in the head and tail of the first block's format before
 * saving. Excel blocks skip text rendering and go into a libxlsxwriter workbook. ExportDataSet can
 * instead splice a single block into an existing file.
 */
#include "platform/export/ExportWriters.h"

#include <cmath>
#include <set>

#include <xlsxwriter.h>

#include "platform/rtl/Codec.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumFormat.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Text.h"
#include "platform/sys/FileHandle.h"
#include "platform/sys/FileSystem.h"
#include "platform/sys/NoFollow.h"
#include "platform/sys/Paths.h"

namespace platform {

namespace {

// Exact closing bytes of the HTML and XML documents. ExportDataSet compares a file's end with them
// byte for byte to insert an appended block before them, so Save must end its files with exactly
// these strings.
constexpr std::string_view HtmlEnd = "</body>\r\n</html>\r\n";
constexpr std::string_view XmlEnd = "</export>\r\n";

// Maps a field's data type to a cell kind and value. A null field, or any type not listed here,
// stays a Null cell and is written empty. Every number, integers included, is carried as a double
// in Number.
TExportCell CellOf(const TField& field)
{
    TExportCell cell;
    if (field.IsNull())
        return cell;
    switch (field.DataType()) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftMemo:
    case ftFmtMemo:
        cell.Kind = TExportCell::String;
        cell.Text = field.AsString();
        break;
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint:
        cell.Kind = TExportCell::Integer;
        cell.Number = static_cast<double>(field.AsLargeInt());
        break;
    case ftFloat:
    case ftBCD:
        cell.Kind = TExportCell::Float;
        cell.Number = field.AsFloat();
        break;
    case ftCurrency:
        cell.Kind = TExportCell::Currency;
        cell.Number = field.AsFloat();
        break;
    case ftDate:
        cell.Kind = TExportCell::Date;
        cell.Number = field.AsDateTime();
        break;
    case ftTime:
        cell.Kind = TExportCell::Time;
        cell.Number = field.AsDateTime();
        break;
    case ftDateTime:
        cell.Kind = TExportCell::DateTime;
        cell.Number = field.AsDateTime();
        break;
    case ftBoolean:
        cell.Kind = TExportCell::Boolean;
        // Booleans are kept as 1 or 0; ExportCellText and the Excel writer only test Number
        // against 0.
        cell.Number = field.AsBoolean() ? 1 : 0;
        break;
    default:
        break;
    }
    return cell;
}

// Starts from FormatSettings() and overrides only the four separators of the specification, so
// every other setting keeps its process-wide value.
TFormatSettings SettingsOf(const TExportSpec& spec)
{
    TFormatSettings s = FormatSettings();
    s.DecimalSeparator = spec.DecimalSeparator;
    s.ThousandSeparator = spec.ThousandSeparator;
    s.DateSeparator = spec.DateSeparator;
    s.TimeSeparator = spec.TimeSeparator;
    return s;
}

bool IsNumberCell(const TExportCell& cell)
{
    return cell.Kind == TExportCell::Integer || cell.Kind == TExportCell::Float || cell.Kind == TExportCell::Currency;
}

// Cut or padded to `width` characters; numbers stand at the right.
std::string Fixed(const std::string& text, int width, bool right)
{
    const std::size_t w = static_cast<std::size_t>(width);
    // Counts characters rather than bytes. Text at least as wide as the column is cut and never
    // padded, and a width of 0 gives an empty string. Example: "42" in width 5 becomes "   42"
    // when right-aligned and "42   " otherwise.
    const std::size_t n = CharCount(text);
    if (n >= w)
        return CharCopy(text, 0, w);
    const std::string pad(w - n, ' ');
    return right ? pad + text : text + pad;
}

// Quotes a value only when it holds a line break, the quote text or the field separator. With an
// empty Quote nothing is ever quoted, even a value containing the separator. Only the first
// character of Quote is passed to AnsiQuotedStr.
std::string CsvField(const std::string& text, const TExportSpec& spec)
{
    if (spec.Quote.empty())
        return text;
    const bool needsQuotes = text.find_first_of("\r\n") != std::string::npos
        || text.find(spec.Quote) != std::string::npos
        || (!spec.FieldSeparator.empty() && text.find(spec.FieldSeparator) != std::string::npos);
    return needsQuotes ? AnsiQuotedStr(text, spec.Quote[0]) : text;
}

// Replaces the four markup characters with entities for both HTML and XML. Only for XML are
// control characters below 0x20 (other than tab, CR and LF) refused with EExportError. The
// exception is raised while the text is built in memory, before the file is touched.
std::string Escape(std::string_view text, bool xml)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
            if (xml && static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\r' && c != '\n')
                throw EExportError("XML-Export: Steuerzeichen im Text");
            out += c;
        }
    }
    return out;
}

// Renders one block for text, CSV and any other format RenderBlock sends here. The output is the
// optional header line, the optional title row, then one line per row, each ended by
// RecordSeparator. FixedWidth only applies to text: a CSV specification with FixedWidth still
// writes separated fields.
std::string RenderText(const TExportBlock& b)
{
    const TExportSpec& spec = b.Spec;
    const bool csv = spec.Format == TExportFormat::CSV;
    const bool fixed = spec.FixedWidth && !csv;
    std::string out;
    auto line = [&](const std::vector<std::string>& fields, const std::vector<bool>& right) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            // Fixed-width lines have no separators. The title row is left-aligned and number cells
            // are right-aligned. This relies on b.Widths holding one width per column, as
            // ReadExportBlock builds it.
            if (fixed)
                out += Fixed(fields[i], b.Widths[i], right[i]);
            else {
                if (i > 0)
                    out += spec.FieldSeparator;
                // Only CSV quotes values; plain text writes a value containing the separator as it
                // is.
                out += csv ? CsvField(fields[i], spec) : fields[i];
            }
        }
        out += spec.RecordSeparator;
    };
    if (!spec.Header.empty())
        out += spec.Header + spec.RecordSeparator;
    if (spec.TitleRow)
        line(b.Titles, std::vector<bool>(b.Titles.size(), false));
    for (const auto& row : b.Rows) {
        std::vector<std::string> fields;
        std::vector<bool> right;
        for (const TExportCell& cell : row) {
            fields.push_back(ExportCellText(cell, spec));
            right.push_back(IsNumberCell(cell));
        }
        line(fields, right);
    }
    return out;
}

// The document title comes from the first block's specification name. The declared charset matches
// the Windows-1252 bytes Save writes.
std::string HtmlStart(const TExportBlock& first)
{
    return "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"windows-1252\">\r\n<title>"
        + Escape(first.Spec.Name, false) + "</title>\r\n</head>\r\n<body>\r\n";
}

// Writes one block as an optional <h2> heading plus a bordered table with number cells
// right-aligned. Widths and separators play no part here.
std::string RenderHtml(const TExportBlock& b)
{
    std::string out;
    if (!b.Spec.Header.empty())
        out += "<h2>" + Escape(b.Spec.Header, false) + "</h2>\r\n";
    out += "<table border=\"1\">\r\n";
    if (b.Spec.TitleRow) {
        out += "<tr>";
        for (const std::string& t : b.Titles)
            out += "<th>" + Escape(t, false) + "</th>";
        out += "</tr>\r\n";
    }
    for (const auto& row : b.Rows) {
        out += "<tr>";
        for (const TExportCell& cell : row)
            out += (IsNumberCell(cell) ? "<td align=\"right\">" : "<td>") + Escape(ExportCellText(cell, b.Spec), false)
                + "</td>";
        out += "</tr>\r\n";
    }
    return out + "</table>\r\n";
}

std::string XmlStart()
{
    return "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n<export>\r\n";
}

// Writes one block as a <table> element named by the header, or by the specification's name when
// the header is empty. TitleRow is not consulted, because titles always appear as the field names.
// A Null cell becomes a self-closing field, while an empty string gives an open and a close tag,
// so the two stay distinguishable.
std::string RenderXml(const TExportBlock& b)
{
    const std::string name = b.Spec.Header.empty() ? b.Spec.Name : b.Spec.Header;
    std::string out = "<table name=\"" + Escape(name, true) + "\">\r\n";
    for (const auto& row : b.Rows) {
        out += "<row>";
        for (std::size_t i = 0; i < row.size(); ++i) {
            // Indexes the titles by the cell's position and therefore expects one title per cell
            // of the row.
            out += "<field name=\"" + Escape(b.Titles[i], true) + "\"";
            if (row[i].Kind == TExportCell::Null)
                out += "/>";
            else
                out += ">" + Escape(ExportCellText(row[i], b.Spec), true) + "</field>";
        }
        out += "</row>\r\n";
    }
    return out + "</table>\r\n";
}

// Excel never arrives here: Save returns before rendering, and ExportDataSet refuses an Excel
// append before it renders.
std::string RenderBlock(const TExportBlock& b, TExportFormat format)
{
    switch (format) {
    case TExportFormat::HTML:
        return RenderHtml(b);
    case TExportFormat::XML:
        return RenderXml(b);
    default:
        return RenderText(b);
    }
}

// --- Excel

std::string SheetName(const TExportBlock& b, std::set<std::string>& used)
{
    // The sheet name comes from the header, or from the name when the header is empty. Characters
    // Excel forbids in sheet names are dropped, the result is trimmed and cut to 25 characters so
    // a suffix such as " (12)" still fits within Excel's 31, and an empty result becomes
    // "Tabelle".
    std::string base;
    for (char c : (b.Spec.Header.empty() ? b.Spec.Name : b.Spec.Header))
        if (std::string_view("[]:*?/\\'").find(c) == std::string_view::npos)
            base += c;
    base = CharCopy(Trim(base), 0, 25);
    if (base.empty())
        base = "Tabelle";
    std::string name = base;
    // Names are compared upper-cased because Excel ignores case. A second block named "Werte"
    // becomes "Werte (2)", and a third becomes "Werte (3)".
    for (int n = 2; used.count(UpperCase(name)); ++n)
        name = base + " (" + IntToStr(n) + ")";
    used.insert(UpperCase(name));
    return name;
}

// Writes every block as its own worksheet: bold titles in the first row, then one sheet row per
// data row. Dates, times and currency go in as numbers with fixed cell formats that ignore the
// specification's patterns. Booleans become TrueText or FalseText, and Null cells stay blank.
void WriteWorkbook(const std::string& fileName, const std::vector<TExportBlock>& blocks)
{
    lxw_workbook* wb = workbook_new(fileName.c_str());
    if (!wb)
        throw EExportError("Excel-Export: " + fileName + " kann nicht angelegt werden");
    lxw_format* bold = workbook_add_format(wb);
    format_set_bold(bold);
    lxw_format* date = workbook_add_format(wb);
    format_set_num_format(date, "dd.mm.yyyy");
    lxw_format* time = workbook_add_format(wb);
    format_set_num_format(time, "hh:mm:ss");
    lxw_format* dateTime = workbook_add_format(wb);
    format_set_num_format(dateTime, "dd.mm.yyyy hh:mm:ss");
    lxw_format* money = workbook_add_format(wb);
    format_set_num_format(money, "#,##0.00");
    std::set<std::string> used;
    // Only the first error is kept. Writing goes on past a failing cell, and workbook_close still
    // runs afterwards.
    lxw_error failed = LXW_NO_ERROR;
    auto check = [&failed](lxw_error e) {
        if (failed == LXW_NO_ERROR)
            failed = e;
    };
    for (const TExportBlock& b : blocks) {
        const std::string sheet = SheetName(b, used);
        // An invalid sheet name stops the loop. The sheets written so far are still closed into
        // the file, but the recorded error makes the call throw afterwards.
        const lxw_error invalid = workbook_validate_sheet_name(wb, sheet.c_str());
        lxw_worksheet* ws = invalid == LXW_NO_ERROR ? workbook_add_worksheet(wb, sheet.c_str()) : nullptr;
        if (!ws) {
            // A null worksheet for a valid name is recorded as a memory failure.
            check(invalid != LXW_NO_ERROR ? invalid : LXW_ERROR_MEMORY_MALLOC_FAILED);
            break;
        }
        lxw_row_t r = 0;
        if (b.Spec.TitleRow) {
            for (std::size_t c = 0; c < b.Titles.size(); ++c)
                check(worksheet_write_string(ws, r, static_cast<lxw_col_t>(c), b.Titles[c].c_str(), bold));
            ++r;
        }
        for (const auto& row : b.Rows) {
            for (std::size_t c = 0; c < row.size(); ++c) {
                const TExportCell& cell = row[c];
                const lxw_col_t col = static_cast<lxw_col_t>(c);
                switch (cell.Kind) {
                case TExportCell::Null:
                    break;
                case TExportCell::String:
                    check(worksheet_write_string(ws, r, col, cell.Text.c_str(), nullptr));
                    break;
                case TExportCell::Boolean:
                    check(worksheet_write_string(ws, r, col, ExportCellText(cell, b.Spec).c_str(), nullptr));
                    break;
                case TExportCell::Date:
                    check(worksheet_write_number(ws, r, col, cell.Number, date));
                    break;
                case TExportCell::Time:
                    check(worksheet_write_number(ws, r, col, cell.Number, time));
                    break;
                case TExportCell::DateTime:
                    check(worksheet_write_number(ws, r, col, cell.Number, dateTime));
                    break;
                case TExportCell::Currency:
                    check(worksheet_write_number(ws, r, col, cell.Number, money));
                    break;
                default:
                    check(worksheet_write_number(ws, r, col, cell.Number, nullptr));
                }
            }
            ++r;
        }
    }
    // The close's own error counts only when nothing failed before it.
    check(workbook_close(wb));
    const lxw_error error = failed;
    if (error != LXW_NO_ERROR)
        throw EExportError("Excel-Export: " + fileName + ": " + lxw_strerror(error));
}

// Writes the workbook beside the target, flushes it and renames it into place.
void SaveWorkbook(const std::string& target, const std::vector<TExportBlock>& blocks)
{
    // The temporary file is created in the target's own folder, so the final rename stays within
    // one directory tree of the same volume.
    const std::string folder = ExtractFileDir(ExpandFileName(target));
    std::string temp;
    try {
        temp = CreateTempFile(folder, "~export", ".tmp");
        WriteWorkbook(temp, blocks);
        TFileHandle file;
        // The workbook is reopened only to flush it to disk before the rename. Without this, a
        // crash just after the rename could leave an incomplete workbook under the target's name.
        if (!file.Open(temp, TFileAccess::ReadWrite, TFileShare::ReadWrite, TFileCreation::OpenExisting)
            || !file.Flush())
            throw EExportError("Excel-Export: " + temp + ": " + file.LastErrorText());
        file.Close();
        if (!RenameFile(temp, target, true))
            throw EExportError("Excel-Export: " + target + " kann nicht geschrieben werden");
        // Flushes the folder so that the rename itself is also on disk.
        FlushDirectory(folder);
    } catch (const EOSError& e) {
        throw EExportError(std::string("Excel-Export: ") + e.what());
    } catch (...) {
        if (!temp.empty())
            DeleteFile(temp);
        throw;
    }
}

} // namespace

// The specification is copied into the block, so the block keeps its own formats after the
// caller's specification changes. With no columns, every field is taken under its display label.
// With columns, a missing field throws before any row is read.
TExportBlock ReadExportBlock(TDataSet& dataSet, const TExportSpec& spec)
{
    TExportBlock block;
    block.Spec = spec;
    std::vector<TField*> fields;
    if (spec.Columns.empty()) {
        for (int i = 0; i < dataSet.Fields().Count(); ++i) {
            TField* f = &dataSet.Fields()[i];
            fields.push_back(f);
            block.Titles.push_back(f->DisplayLabel());
            block.Widths.push_back(std::max<int>(f->DisplayWidth(), static_cast<int>(CharCount(f->DisplayLabel()))));
        }
    } else {
        for (const TExportColumn& c : spec.Columns) {
            TField* f = dataSet.FindField(c.Field);
            if (!f)
                throw EExportError("Export: Feld '" + c.Field + "' fehlt");
            fields.push_back(f);
            block.Titles.push_back(c.Title.empty() ? c.Field : c.Title);
            // An explicit Width wins. Otherwise the wider of display width and title is used:
            // display width 8 with the title "Prüfauftrag" (11 characters) gives 11.
            block.Widths.push_back(c.Width > 0 ? c.Width
                                               : std::max<int>(f->DisplayWidth(),
                                                   static_cast<int>(CharCount(block.Titles.back()))));
        }
    }
    // Starts at the first row whatever the cursor's position was, and keeps every row in memory
    // until the block is rendered.
    dataSet.First();
    while (!dataSet.Eof()) {
        std::vector<TExportCell> row;
        row.reserve(fields.size());
        for (TField* f : fields)
            row.push_back(CellOf(*f));
        block.Rows.push_back(std::move(row));
        dataSet.Next();
    }
    return block;
}

// Integers print without separators. Currency always uses two decimals with grouping: 1234.5 with
// '.' and ',' gives "1.234,50 DM", and the number alone when Currency is empty.
std::string ExportCellText(const TExportCell& cell, const TExportSpec& spec)
{
    const TFormatSettings s = SettingsOf(spec);
    switch (cell.Kind) {
    case TExportCell::Null:
        return {};
    case TExportCell::String:
        return cell.Text;
    case TExportCell::Integer:
        return IntToStr(static_cast<std::int64_t>(cell.Number));
    case TExportCell::Float:
        return FloatToStr(cell.Number, s);
    case TExportCell::Currency: {
        const std::string number = FormatFloat("#,##0.00", cell.Number, s);
        return spec.Currency.empty() ? number : number + " " + spec.Currency;
    }
    case TExportCell::Date:
        return FormatDateTime(spec.DateFormat, cell.Number, s);
    case TExportCell::Time:
        return FormatDateTime(spec.TimeFormat, cell.Number, s);
    case TExportCell::DateTime: {
        std::string text = FormatDateTime(spec.DateFormat, cell.Number, s);
        double days = 0;
        // modf returns the fractional part. A DateTime of 2.0 prints only the date, while 2.5
        // prints the date, a space and the time.
        if (std::modf(cell.Number, &days) != 0)
            text += " " + FormatDateTime(spec.TimeFormat, cell.Number, s);
        return text;
    }
    case TExportCell::Boolean:
        return cell.Number != 0 ? spec.TrueText : spec.FalseText;
    }
    // Reached only by a kind value outside the enumeration, which then gives empty text.
    return {};
}

TExportDocument::TExportDocument(std::string fileName)
    : FFileName(std::move(fileName))
{
}

void TExportDocument::AddDataSet(TDataSet& dataSet, const TExportSpec& spec)
{
    AddBlock(ReadExportBlock(dataSet, spec));
}

void TExportDocument::AddBlock(TExportBlock block)
{
    // A block without Append drops every earlier block, so the document holds the last
    // non-appending block and those added after it. The first block left decides the format for
    // all of them in Save.
    if (!block.Spec.Append)
        FBlocks.clear();
    FBlocks.push_back(std::move(block));
}

void TExportDocument::Save() const
{
    // An empty document throws instead of writing an empty file.
    if (FBlocks.empty())
        throw EExportError("Export: " + FFileName + " ohne Daten");
    const TExportFormat format = FBlocks.front().Spec.Format;
    if (format == TExportFormat::Excel) {
        SaveWorkbook(FFileName, FBlocks);
        return;
    }
    std::string text;
    if (format == TExportFormat::HTML)
        text = HtmlStart(FBlocks.front());
    else if (format == TExportFormat::XML)
        text = XmlStart();
    for (const TExportBlock& b : FBlocks)
        text += RenderBlock(b, format);
    if (format == TExportFormat::HTML)
        text += HtmlEnd;
    else if (format == TExportFormat::XML)
        text += XmlEnd;
    // A link of the file's name is replaced by the file, never written through.
    SaveFileBytes(FFileName, Utf8ToCp1252(text));
}

void ExportDataSet(TDataSet& dataSet, const TExportSpec& spec, const std::string& fileName)
{
    TExportDocument document(fileName);
    document.AddDataSet(dataSet, spec);
    // Without Append, or when the file does not exist yet, this is a plain Save of the single
    // block.
    if (!spec.Append || !FileExists(fileName)) {
        document.Save();
        return;
    }
    if (spec.Format == TExportFormat::Excel)
        throw EExportError("Excel-Export: an " + fileName + " kann nichts angehängt werden");
    // Otherwise the file is read whole and the new block is rendered alone, without a document
    // head. For HTML and XML the block is inserted before HtmlEnd or XmlEnd when the file ends in
    // exactly those bytes; in every other case it is added at the end. The file is then saved
    // again as a whole.
    std::string bytes = LoadFileBytes(fileName);
    const std::string block = Utf8ToCp1252(RenderBlock(document.Blocks().front(), spec.Format));
    const std::string_view end = spec.Format == TExportFormat::HTML ? HtmlEnd
        : spec.Format == TExportFormat::XML                         ? XmlEnd
                                                                    : std::string_view();
    if (!end.empty() && bytes.size() >= end.size() && std::string_view(bytes).substr(bytes.size() - end.size()) == end)
        bytes.insert(bytes.size() - end.size(), block);
    else
        bytes += block;
    SaveFileBytes(fileName, bytes);
}

} // namespace platform
