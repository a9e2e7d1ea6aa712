#pragma once
// Writers of the export layer: the rows of a dataset, in the columns and with the value texts
// of a specification, as a text, CSV, HTML, XML or Excel file.
//
// Text-like files are Windows-1252 (a character without a Windows-1252 form is refused with
// EEncodingError before anything is written); the Excel writer writes an Excel 2007 workbook
// whatever the name's extension. Every file is written under a temporary name, flushed and
// renamed into place, so a crash leaves the old or the new file; a symbolic link of the file's
// name is replaced, never written through.
//
// One file may receive several blocks (an order, its shots, its values): a TExportDocument
// collects the blocks of one file and writes them together (each block of an Excel file is a
// worksheet of its own; in HTML a table, in XML a <table> element, in text and CSV the lines one
// after the other). A block whose specification does not append replaces the blocks before it.
#include <string>
#include <vector>

#include "platform/db/DataSet.h"
#include "platform/export/ExportSpec.h"

namespace platform {

class EExportError : public Exception {
public:
    using Exception::Exception;
};

// One value of a row, typed for the writers.
struct TExportCell {
    enum TKind { Null, String, Integer, Float, Currency, Date, Time, DateTime, Boolean };
    TKind Kind = Null;
    std::string Text; // String
    double Number = 0; // Integer, Float, Currency, the date-time kinds; Boolean 0 or 1
};

// A block: one dataset's rows in the columns of one specification.
struct TExportBlock {
    TExportSpec Spec;
    std::vector<std::string> Titles;
    std::vector<int> Widths; // fixed-width text: characters of each column
    std::vector<std::vector<TExportCell>> Rows;
};

// Reads the dataset from its first row to its end (the cursor then stands at the end) into a
// block. A column naming a field the dataset lacks raises EExportError; BLOB fields other than
// memos are written empty.
TExportBlock ReadExportBlock(TDataSet& dataSet, const TExportSpec& spec);

// The text of a value as the specification writes it in text, CSV, HTML and XML.
std::string ExportCellText(const TExportCell& cell, const TExportSpec& spec);

class TExportDocument {
public:
    explicit TExportDocument(std::string fileName);

    // Adds the dataset's rows as the next block; a specification without Append drops the
    // blocks added before. The document's format is that of its first block.
    void AddDataSet(TDataSet& dataSet, const TExportSpec& spec);
    void AddBlock(TExportBlock block);
    // Writes the file, replacing it. Raises EExportError (or EEncodingError) and leaves the old
    // file then.
    void Save() const;

    const std::string& FileName() const noexcept { return FFileName; }
    const std::vector<TExportBlock>& Blocks() const noexcept { return FBlocks; }

private:
    std::string FFileName;
    std::vector<TExportBlock> FBlocks;
};

// Exports one dataset into a file on its own. With Append, a text or CSV file gets the block at
// its end and an HTML or XML file written by this layer gets it before its closing lines; an
// existing Excel workbook cannot be read back and is refused (use a TExportDocument for
// several blocks).
void ExportDataSet(TDataSet& dataSet, const TExportSpec& spec, const std::string& fileName);

} // namespace platform
