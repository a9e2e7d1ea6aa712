/*
 * Turns a report template and its data into finished sheets. TPreparer sorts each template page's
 * bands into titles, page headers and footers, summaries, and master groups with their details and
 * detail footers. It then places them top-down onto sheets, starting a new sheet whenever a body
 * band would pass the footer area. It is also the TReportScope that the expression evaluator calls
 * back for field and variable references, builtins and aggregate row walks. Every dataset it
 * touches is recorded at first use and restored at the end of Run, or in the destructor after an
 * error.
 */
#include "platform/report/ReportEngine.h"

#include "platform/report/ReportChart.h"

#include "platform/rtl/Streams.h"
#include "platform/rtl/Text.h"
#include "platform/sys/Paths.h"

#include <QByteArray>

#include <limits>
#include <map>
#include <tuple>

namespace platform {

// ---------------------------------------------------------------------------------------------
// Variables and datasets

void TReportVariables::Set(const std::string& name, const Variant& value)
{
    // The search is linear and ignores case (AnsiSameText). The first match takes the new value
    // and keeps its stored spelling, so "a.X" and "A.x" never become two entries.
    for (auto& item : FItems)
        if (AnsiSameText(item.first, name)) {
            item.second = value;
            return;
        }
    // New names are appended, which keeps Items() in the order names were first set.
    FItems.emplace_back(name, value);
}

// Returns a pointer into FItems. It stays valid only until a later Set appends, because
// emplace_back may reallocate the vector.
const Variant* TReportVariables::Find(std::string_view name) const
{
    for (const auto& item : FItems)
        if (AnsiSameText(item.first, name))
            return &item.second;
    return nullptr;
}

std::string TReportVariables::Category(std::string_view name)
{
    // With no dot, find returns npos and substr(0, npos) keeps the whole name; "Firma.Name" gives
    // "Firma".
    return std::string(name.substr(0, name.find('.')));
}

TDataSet* TReportData::FindDataSet(std::string_view name) const
{
    // Entries with a null DataSet are skipped, so they never hide a later entry of the same name;
    // otherwise the first match wins.
    for (const TReportDataSetRef& ref : DataSets)
        if (ref.DataSet && AnsiSameText(ref.Name, name))
            return ref.DataSet;
    return nullptr;
}

namespace {

// ---------------------------------------------------------------------------------------------
// The run

class TPreparer : public TReportScope {
public:
    // Only references are kept, so the template and the data must outlive the preparer.
    TPreparer(const TReportTemplate& report, const TReportData& data)
        : FReport(report)
        , FData(data)
    {
    }

    // Matters when Run ends by an exception. After a normal Run, FUsed is already empty and this
    // does nothing.
    ~TPreparer() override { RestoreDataSets(); }

    TPreparedReport Run()
    {
        // Two passes: the first only counts sheets, so that [TotalPages] has its value on the
        // second. Its sheets are thrown away, and during it [TotalPages] reads 0.
        if (ReportUsesTotalPages(FReport)) {
            Layout();
            FTotalPages = static_cast<int>(FResult.Pages.size());
            FResult = {};
        }
        Layout();
        // Datasets are put back before the result leaves, while the preparer itself still lives.
        RestoreDataSets();
        return std::move(FResult);
    }

    // --- TReportScope

    Variant Reference(const std::string& qualifier, const std::string& name) override
    {
        // A qualifier that names a dataset wins over a variable category of the same name.
        // "Kunden.Name" is field Name of dataset Kunden if such a dataset exists, else variable
        // "Kunden.Name".
        if (TDataSet* dataSet = UseDataSet(qualifier)) {
            TField* field = dataSet->FindField(name);
            if (!field)
                throw EReportError("Die Datenmenge " + qualifier + " hat kein Feld \"" + name + "\"");
            // A null field becomes a Null variant, so arithmetic and comparisons treat it as
            // missing.
            return field->IsNull() ? Null() : field->Value();
        }
        if (const Variant* value = FData.Variables.Find(qualifier + "." + name))
            return *value;
        throw EReportError("Unbekannte Variable oder Datenmenge: " + qualifier + "." + name);
    }

    Variant Builtin(const std::string& name) override
    {
        if (name == "Page")
            return Variant(FPageNo);
        if (name == "TotalPages")
            return Variant(FTotalPages);
        if (name == "Line")
            return Variant(FLine);
        // Date is Now without its fraction and Time is only the fraction; Now = 45000.75 gives
        // Date 45000 and Time 0.75.
        if (name == "Date")
            return Variant::FromDateTime(static_cast<double>(static_cast<long long>(FData.Now)));
        if (name == "Time")
            return Variant::FromDateTime(FData.Now - static_cast<double>(static_cast<long long>(FData.Now)));
        // The parser only makes the builtins Page, TotalPages, Line, Date, Time and Now, so this
        // branch serves Now.
        return Variant::FromDateTime(FData.Now);
    }

    int ForEachRow(const TReportExprNode& argument, const std::function<void()>& each) override
    {
        // Every qualifier in the aggregate's argument is collected; those that name no dataset
        // (variables) are ignored. All the rest must name one dataset, so SUM(A.x + B.y) over two
        // datasets fails. The return value is the number of rows visited.
        std::vector<std::string> qualifiers;
        ReportExprQualifiers(argument, qualifiers);
        TDataSet* dataSet = nullptr;
        std::string dataSetName;
        for (const std::string& qualifier : qualifiers) {
            TDataSet* candidate = FData.FindDataSet(qualifier);
            if (!candidate)
                continue;
            if (dataSet && candidate != dataSet)
                throw EReportError(
                    "Ein Aggregat läuft über eine Datenmenge, nicht über " + dataSetName + " und " + qualifier);
            dataSet = candidate;
            dataSetName = qualifier;
        }
        if (!dataSet)
            throw EReportError("Das Aggregat nennt keine Datenmenge");
        // Opens and records the dataset before its bookmark is taken, so a closed dataset also has
        // a valid position.
        UseDataSet(dataSetName);
        // The current row is put back afterwards, also on error, so the band being printed keeps
        // showing the row it stood on.
        const TBookmark position = dataSet->GetBookmark();
        int count = 0;
        try {
            EachRow(*dataSet, [&] {
                ++count;
                each();
            });
        } catch (...) {
            Reposition(*dataSet, position);
            throw;
        }
        Reposition(*dataSet, position);
        return count;
    }

private:
    // Every row the dataset shows now, current in turn; in a detail footer, the rows its detail
    // band printed.
    void EachRow(TDataSet& dataSet, const std::function<void()>& each)
    {
        // Inside a detail footer, only the bookmarks its detail band printed are visited. That way
        // a footer's SUM skips the rows the band's filter dropped.
        auto restricted = FGroupRows.find(&dataSet);
        if (restricted != FGroupRows.end()) {
            for (const TBookmark& row : *restricted->second) {
                dataSet.GotoBookmark(row);
                each();
            }
            return;
        }
        for (dataSet.First(); !dataSet.Eof(); dataSet.Next())
            each();
    }

    // WasActive decides whether the restore closes the dataset or moves it back to Position;
    // Position is only taken for datasets that were open.
    struct TUsed {
        TDataSet* DataSet;
        bool WasActive;
        TBookmark Position;
    };

    // The dataset of that name, opened for the run when it was closed; nullptr when no
    // dataset has the name.
    TDataSet* UseDataSet(const std::string& name)
    {
        TDataSet* dataSet = FData.FindDataSet(name);
        if (!dataSet)
            return nullptr;
        // Each dataset is recorded once, at its first use; later uses return it directly.
        for (const TUsed& used : FUsed)
            if (used.DataSet == dataSet)
                return dataSet;
        // WasActive is read before Open, so the restore knows whether the run opened the dataset.
        TUsed used { dataSet, dataSet->Active(), {} };
        try {
            if (used.WasActive)
                used.Position = dataSet->GetBookmark();
            else
                dataSet->Open();
        } catch (const Exception& e) {
            throw EReportError("Die Datenmenge " + name + " lässt sich nicht öffnen: " + e.Message());
        }
        // A dataset is only recorded after opening succeeded, so a failed Open is never followed
        // by a Close.
        FUsed.push_back(std::move(used));
        return dataSet;
    }

    // A closed dataset is left alone. An empty or no longer valid bookmark falls back to the first
    // row.
    static void Reposition(TDataSet& dataSet, const TBookmark& position)
    {
        if (!dataSet.Active())
            return;
        if (!position.empty() && dataSet.BookmarkValid(position))
            dataSet.GotoBookmark(position);
        else
            dataSet.First();
    }

    // Puts every dataset back as it was; errors are not reported (the run has its result or
    // its own error already).
    void RestoreDataSets() noexcept
    {
        // Datasets are restored in reverse order of first use, so a detail opened after its master
        // is put back before the master.
        for (auto it = FUsed.rbegin(); it != FUsed.rend(); ++it) {
            try {
                if (!it->WasActive)
                    it->DataSet->Close();
                else
                    Reposition(*it->DataSet, it->Position);
            } catch (...) {
            }
        }
        // Clearing makes the destructor's call after a normal Run do nothing.
        FUsed.clear();
    }

    // --- Layout

    struct TDetail {
        // A detail band with the footers that follow it on the template page.
        const TReportBand* Band;
        std::vector<const TReportBand*> Footers;
    };
    // A master band with the detail bands that follow it up to the next master.
    struct TGroup {
        const TReportBand* Master;
        std::vector<TDetail> Details;
    };

    // FPageNo counts on across all template pages of one pass; each template page starts on a
    // sheet of its own.
    void Layout()
    {
        FPageNo = 0;
        for (const TReportPage& page : FReport.Pages) {
            FPage = &page;
            FHeaders.clear();
            FFooters.clear();
            std::vector<const TReportBand*> titles, summaries;
            std::vector<TGroup> groups;
            for (const TReportBand& band : page.Bands) {
                switch (band.Kind) {
                case TReportBandKind::Title: titles.push_back(&band); break;
                case TReportBandKind::PageHeader: FHeaders.push_back(&band); break;
                case TReportBandKind::PageFooter: FFooters.push_back(&band); break;
                case TReportBandKind::Summary: summaries.push_back(&band); break;
                case TReportBandKind::MasterData: groups.push_back({ &band, {} }); break;
                case TReportBandKind::DetailData:
                    // A detail band before any master, or a detail footer before any detail, is
                    // dropped silently.
                    if (!groups.empty())
                        groups.back().Details.push_back({ &band, {} });
                    break;
                case TReportBandKind::DetailFooter:
                    if (!groups.empty() && !groups.back().Details.empty())
                        groups.back().Details.back().Footers.push_back(&band);
                    break;
                }
            }
            // This height is reserved at the bottom of every sheet of this template page.
            FFooterHeight = 0;
            for (const TReportBand* footer : FFooters)
                FFooterHeight += footer->Height;
            // Titles print with [Line] = 0. Summaries reset it to 0 again, so they do not show the
            // last row number.
            FLine = 0;
            StartSheet();
            for (const TReportBand* band : titles)
                Emit(*band);
            for (const TGroup& group : groups)
                EmitGroup(group);
            FLine = 0;
            for (const TReportBand* band : summaries)
                Emit(*band);
            // Places the page footers on the last sheet of this template page.
            FinishSheet();
        }
    }

    void EmitGroup(const TGroup& group)
    {
        TDataSet* master = UseBandDataSet(*group.Master);
        int row = 0;
        // The master is walked from its first row. For each master row, every detail dataset is
        // walked again from its own first row.
        for (master->First(); !master->Eof(); master->Next()) {
            ++row;
            // A new sheet starts before each master row but the first, and only when the sheet
            // already has body bands, so no sheet stays empty.
            if (group.Master->NewPage && row > 1 && FSheetHasBody) {
                FinishSheet();
                StartSheet();
            }
            if (group.Master->KeepTogether && FSheetHasBody) {
                const double height = GroupHeight(group);
                // The group moves to a fresh sheet only if it fits an empty one; a taller group
                // stays and breaks band by band. Example: body 30..270, FY 200 and group 100 gives
                // 300 > 270 and 100 <= 240, so a new sheet starts. The 1e-9 tolerance absorbs
                // rounding in the summed millimetres.
                if (FY + height > BodyLimit() + 1e-9 && height <= BodyLimit() - BodyTop() + 1e-9) {
                    FinishSheet();
                    StartSheet();
                }
            }
            FLine = row;
            Emit(*group.Master);
            for (const TDetail& detail : group.Details) {
                TDataSet* dataSet = UseBandDataSet(*detail.Band);
                int detailRow = 0;
                std::vector<TBookmark> printed;
                for (dataSet->First(); !dataSet->Eof(); dataSet->Next()) {
                    // Rows the filter rejects neither print nor count towards [Line].
                    if (detail.Band->Filter && !Condition(*detail.Band->Filter))
                        continue;
                    FLine = ++detailRow;
                    Emit(*detail.Band);
                    // Bookmarks are only collected when footers will need them.
                    if (!detail.Footers.empty())
                        printed.push_back(dataSet->GetBookmark());
                }
                if (detail.Footers.empty())
                    continue;
                // Points at the local vector. This is valid because the entry is erased on both
                // paths before the loop body ends.
                FGroupRows[dataSet] = &printed;
                try {
                    for (const TReportBand* footer : detail.Footers)
                        Emit(*footer);
                } catch (...) {
                    FGroupRows.erase(dataSet);
                    throw;
                }
                FGroupRows.erase(dataSet);
            }
        }
    }

    TDataSet* UseBandDataSet(const TReportBand& band)
    {
        TDataSet* dataSet = UseDataSet(band.DataSet);
        if (!dataSet)
            throw EReportError(std::string("Band ") + ReportBandKindName(band.Kind) + ": unbekannte Datenmenge "
                               + band.DataSet);
        return dataSet;
    }

    // Null or empty counts as false; any other value that is not a truth value is an error.
    bool Condition(const TReportExprNode& condition)
    {
        const Variant value = EvaluateReportExpression(condition, *this);
        if (VarIsNull(value) || VarIsEmpty(value))
            return false;
        try {
            return value.AsBoolean();
        } catch (const Exception&) {
            throw EReportError("Die Bedingung ergibt keinen Wahrheitswert: '" + VarToStr(value) + "'");
        }
    }

    // Lower edge of the body; for example, height 297, bottom margin 10 and footers of 15 give
    // 272.
    double BodyLimit() const { return FPage->Height - FPage->MarginBottom - FFooterHeight; }

    // Where the bands of a sheet start, below its page headers.
    double BodyTop() const
    {
        double top = FPage->MarginTop;
        for (const TReportBand* header : FHeaders)
            top += header->Height;
        return top;
    }

    // The height the current master row's band takes with its detail rows and footers.
    double GroupHeight(const TGroup& group)
    {
        // Counts the filtered detail rows for the current master row, plus each footer even when
        // no row passes. The detail datasets are left at their end, which is harmless because
        // EmitGroup walks them from First again.
        double height = group.Master->Height;
        for (const TDetail& detail : group.Details) {
            TDataSet* dataSet = UseBandDataSet(*detail.Band);
            for (dataSet->First(); !dataSet->Eof(); dataSet->Next())
                if (!detail.Band->Filter || Condition(*detail.Band->Filter))
                    height += detail.Band->Height;
            for (const TReportBand* footer : detail.Footers)
                height += footer->Height;
        }
        return height;
    }

    void StartSheet()
    {
        // The check runs before the push, so a pass never holds more than ReportMaxSheets sheets.
        if (static_cast<int>(FResult.Pages.size()) >= ReportMaxSheets)
            throw EReportError("Der Bericht hätte mehr als " + std::to_string(ReportMaxSheets) + " Seiten");
        ++FPageNo;
        TPreparedPage sheet;
        sheet.Width = FPage->Width;
        sheet.Height = FPage->Height;
        FResult.Pages.push_back(std::move(sheet));
        FY = FPage->MarginTop;
        for (const TReportBand* header : FHeaders)
            Place(*header);
        FSheetHasBody = false;
    }

    void FinishSheet()
    {
        // Footers start at the body limit, not at where the body ended, so they always sit at the
        // bottom.
        FY = BodyLimit();
        for (const TReportBand* footer : FFooters)
            Place(*footer);
    }

    // A body band: on this sheet when it fits, else on the next one (a band too tall for any
    // sheet goes on an empty one and is cut at the footer).
    void Emit(const TReportBand& band)
    {
        // Breaks only on a sheet that has body. A band taller than the whole body is placed on the
        // fresh sheet anyway. Example: FY 260, band 20, limit 272 gives 280 > 272, so the band
        // goes to a new sheet.
        if (FY + band.Height > BodyLimit() + 1e-9 && FSheetHasBody) {
            FinishSheet();
            StartSheet();
        }
        Place(band);
        FSheetHasBody = true;
    }

    void Place(const TReportBand& band)
    {
        // Objects are positioned from the left margin and the band's top. FY then grows by the
        // band height, whatever its objects cover.
        for (const TReportObject& object : band.Objects)
            PlaceObject(object, FPage->MarginLeft, FY);
        FY += band.Height;
    }

    void PlaceObject(const TReportObject& object, double x, double y)
    {
        TPreparedItem item;
        item.Left = x + object.Left;
        item.Top = y + object.Top;
        item.Width = object.Width;
        item.Height = object.Height;
        item.Color = object.Color;
        item.Fill = object.Fill;
        item.FrameColor = object.FrameColor;
        item.FrameWidth = object.FrameWidth;
        item.Font = object.Font;
        switch (object.Kind) {
        case TReportObjectKind::Text:
            item.Kind = TPreparedKind::Text;
            item.Text = TextOf(object);
            item.Align = object.Align;
            item.VAlign = object.VAlign;
            item.WordWrap = object.WordWrap;
            item.Shrink = object.Shrink;
            ApplyHighlight(object, item);
            break;
        case TReportObjectKind::Line:
            item.Kind = TPreparedKind::Line;
            item.X1 = x + object.X1;
            item.Y1 = y + object.Y1;
            item.X2 = x + object.X2;
            item.Y2 = y + object.Y2;
            break;
        case TReportObjectKind::Frame:
            item.Kind = TPreparedKind::Frame;
            ApplyHighlight(object, item);
            break;
        case TReportObjectKind::Picture:
            item.Kind = TPreparedKind::Picture;
            item.Image = PictureOf(object);
            item.Fit = object.Fit;
            break;
        case TReportObjectKind::Chart:
            // A chart becomes several items, added directly to the current sheet. The early return
            // keeps an empty chart item from being added.
            LayoutReportChart(object.Text, object.Legend, ChartSeries(object), item.Left, item.Top, item.Width,
                item.Height, FResult.Pages.back().Items);
            return;
        }
        FResult.Pages.back().Items.push_back(std::move(item));
    }

    // The points of a chart's series from the rows their datasets show now.
    std::vector<TReportChartSeries> ChartSeries(const TReportObject& object)
    {
        // Series without their own colour take ReportChartColor of their index. Without an XField,
        // X is the 1-based number of the row among those that passed the filter. Null or
        // non-numeric values become NaN.
        std::vector<TReportChartSeries> result;
        for (const TReportSeries& series : object.Series) {
            TDataSet* dataSet = UseDataSet(series.DataSet);
            if (!dataSet)
                throw EReportError("Diagramm: unbekannte Datenmenge " + series.DataSet);
            auto field = [&](const std::string& name) -> TField* {
                // An empty field name yields nullptr, which X and label treat as absent.
                if (name.empty())
                    return nullptr;
                TField* f = dataSet->FindField(name);
                if (!f)
                    throw EReportError("Die Datenmenge " + series.DataSet + " hat kein Feld \"" + name + "\"");
                return f;
            };
            TField* x = field(series.XField);
            TField* y = field(series.YField);
            TField* label = field(series.LabelField);
            TReportChartSeries chart;
            chart.Kind = series.Kind;
            chart.Title = series.Title.empty() ? series.DataSet : series.Title;
            chart.Color = series.HasColor ? series.Color : ReportChartColor(static_cast<int>(result.size()));
            const TBookmark position = dataSet->GetBookmark();
            auto number = [](TField* f) {
                if (f->IsNull())
                    return std::numeric_limits<double>::quiet_NaN();
                try {
                    return f->AsFloat();
                } catch (const Exception&) {
                    return std::numeric_limits<double>::quiet_NaN();
                }
            };
            try {
                int row = 0;
                // EachRow limits the walk to the printed rows when the chart sits in a detail
                // footer of that dataset.
                EachRow(*dataSet, [&] {
                    if (series.Filter && !Condition(*series.Filter))
                        return;
                    ++row;
                    // The limit is checked before adding, so a series holds at most
                    // ReportMaxChartPoints points.
                    if (chart.Points.size() >= ReportMaxChartPoints)
                        throw EReportError("Diagramm: mehr als " + std::to_string(ReportMaxChartPoints)
                                           + " Punkte in der Reihe " + chart.Title);
                    TReportChartPoint point;
                    point.X = x ? number(x) : row;
                    point.Y = number(y);
                    if (label)
                        point.Label = label->DisplayText();
                    chart.Points.push_back(std::move(point));
                });
            } catch (...) {
                Reposition(*dataSet, position);
                throw;
            }
            Reposition(*dataSet, position);
            result.push_back(std::move(chart));
        }
        return result;
    }

    std::string TextOf(const TReportObject& object)
    {
        std::string text;
        for (const TReportTextPart& part : object.Parts) {
            if (!part.Expr) {
                text += part.Literal;
                continue;
            }
            const TReportExprNode& node = *part.Expr;
            // A field shown as it is keeps the field's own display text (display formats).
            if (node.Kind == TReportExprKind::Ref && object.Format.empty() && !node.Name.empty()) {
                if (TDataSet* dataSet = UseDataSet(node.Qualifier)) {
                    TField* field = dataSet->FindField(node.Name);
                    if (!field)
                        throw EReportError(
                            "Die Datenmenge " + node.Qualifier + " hat kein Feld \"" + node.Name + "\"");
                    text += field->DisplayText();
                    continue;
                }
            }
            // Every other part is evaluated and formatted with the object's format.
            text += ReportValueText(EvaluateReportExpression(node, *this), object.Format);
        }
        return text;
    }

    void ApplyHighlight(const TReportObject& object, TPreparedItem& item)
    {
        // Only the first highlight whose condition holds applies, and only the properties it
        // flags; later highlights are not tested.
        for (const TReportHighlight& h : object.Highlights) {
            if (!Condition(*h.Condition))
                continue;
            if (h.HasColor)
                item.Color = h.Color;
            if (h.HasFill)
                item.Fill = h.Fill;
            if (h.HasFrameColor)
                item.FrameColor = h.FrameColor;
            if (h.HasBold)
                item.Font.Bold = h.Bold;
            if (h.HasItalic)
                item.Font.Italic = h.Italic;
            if (h.HasUnderline)
                item.Font.Underline = h.Underline;
            return;
        }
    }

    QImage PictureOf(const TReportObject& object)
    {
        if (!object.Chart.empty()) {
            // Keyed by lower-case name and box size. FCharts lives across both passes, so the
            // callback runs once per chart and size.
            const auto key = std::make_tuple(AnsiLowerCase(object.Chart), object.Width, object.Height);
            auto it = FCharts.find(key);
            if (it == FCharts.end()) {
                // Without a Picture callback, every chart name counts as unknown.
                QImage image = FData.Picture ? FData.Picture(object.Chart, object.Width, object.Height) : QImage();
                if (image.isNull())
                    throw EReportError("Kein Diagramm und kein Fenster namens " + object.Chart);
                it = FCharts.emplace(key, std::move(image)).first;
            }
            return it->second;
        }
        // Embedded image data is used unless a file name is given, which replaces it.
        std::string bytes = object.ImageData;
        std::string what = "das eingebettete Bild";
        if (!object.File.empty()) {
            what = "die Bilddatei " + object.File;
            // The name must pass IsSafeFileName and is then looked up in the template folder
            // without regard to case.
            if (!IsSafeFileName(object.File))
                throw EReportError("Die Bilddatei " + object.File + " muss im Ordner der Vorlage liegen");
            const auto path = FindPathIgnoreCase(FData.TemplateFolder, object.File);
            if (!path || FData.TemplateFolder.empty())
                throw EReportError("Die Bilddatei " + object.File + " gibt es nicht");
            try {
                bytes = LoadFileBytes(*path);
            } catch (const Exception& e) {
                throw EReportError("Die Bilddatei " + object.File + ": " + e.Message());
            }
        }
        QImage image;
        // fromRawData wraps bytes without copying, which is enough because bytes outlives
        // loadFromData.
        if (!image.loadFromData(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()))))
            throw EReportError("Bild " + what + " lässt sich nicht lesen");
        image.detach();
        return image;
    }

    // The first three fields are set once; the ones from FPage down describe the sheet being laid
    // out.
    const TReportTemplate& FReport;
    const TReportData& FData;
    // Sheets of the current pass; the last one receives every placed item.
    TPreparedReport FResult;
    // Datasets in order of first use, with what is needed to put them back.
    std::vector<TUsed> FUsed;
    // While a detail footer prints: the rows of its dataset that its detail band printed.
    std::map<TDataSet*, const std::vector<TBookmark>*> FGroupRows;
    // Pictures by chart name (lower case) and the size of their box.
    std::map<std::tuple<std::string, double, double>, QImage> FCharts;
    const TReportPage* FPage = nullptr;
    std::vector<const TReportBand*> FHeaders, FFooters;
    double FFooterHeight = 0;
    // Vertical position in millimetres on the current sheet, where the next band goes.
    double FY = 0;
    // Whether any body band, not only headers, is on the current sheet; sheet breaks need it.
    bool FSheetHasBody = false;
    int FPageNo = 0;
    int FTotalPages = 0;
    // Row number shown by [Line]: the master row or the filtered detail row being printed.
    int FLine = 0;
};

} // namespace

TPreparedReport PrepareReport(const TReportTemplate& report, const TReportData& data)
{
    try {
        // The temporary's destructor restores datasets whether Run returns or throws. EReportError
        // passes unchanged, other Exceptions become EReportError with their message, and anything
        // else propagates as it is.
        return TPreparer(report, data).Run();
    } catch (const EReportError&) {
        throw;
    } catch (const Exception& e) {
        throw EReportError(e.Message());
    }
}

} // namespace platform
