#pragma once
// Datasets and helpers shared by the report tests: orders with their measured values (a
// detail dataset following the orders), and a PDF's text through poppler's pdftotext.
#include "platform/db/DataSource.h"
#include "platform/report/ReportEngine.h"
#include "tests/platform/db/MemDataSet.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

#include <string>
#include <vector>

namespace reporttest {

// Orders 1..3 (NR, NAME, MENGE) and their values (AUFTRAG, NR, WERT): order n has n values
// n*10 + 1 .. n*10 + n. With `linked` the values follow the current order.
struct TOrders {
    dbtest::TMemDataSet Orders;
    dbtest::TMemDataSet Values;
    platform::TDataSource OrderSource { &Orders };

    explicit TOrders(bool linked = true)
    {
        using namespace platform;
        Orders.SetName("Auftraege");
        Orders.AddTableField("NR", ftInteger);
        Orders.AddTableField("NAME", ftString, 30);
        Orders.AddTableField("MENGE", ftFloat);
        Orders.Open();
        Values.SetName("Werte");
        Values.AddTableField("AUFTRAG", ftInteger);
        Values.AddTableField("NR", ftInteger);
        Values.AddTableField("WERT", ftFloat);
        Values.Open();
        for (int order = 1; order <= 3; ++order) {
            Orders.AppendRecord({ Variant(order), Variant("Auftrag " + std::to_string(order)), Variant(order * 1.5) });
            for (int i = 1; i <= order; ++i)
                Values.AppendRecord({ Variant(order), Variant(i), Variant(order * 10.0 + i) });
        }
        if (linked) {
            Values.SetDetailFields("AUFTRAG");
            Values.SetMasterFields("NR");
            Values.SetMasterSource(&OrderSource);
        }
        Orders.First();
        Values.First();
    }

    platform::TReportData Data() const
    {
        platform::TReportData data;
        data.DataSets = { { "Auftraege", const_cast<dbtest::TMemDataSet*>(&Orders) },
            { "Werte", const_cast<dbtest::TMemDataSet*>(&Values) } };
        data.Now = 45000.5; // 15.03.2023 12:00
        return data;
    }
};

// Every text of a sheet, in drawing order, joined by "|".
inline std::string SheetText(const platform::TPreparedPage& page)
{
    std::string text;
    for (const platform::TPreparedItem& item : page.Items)
        if (item.Kind == platform::TPreparedKind::Text)
            text += (text.empty() ? "" : "|") + item.Text;
    return text;
}

// The text of a PDF file as poppler reads it (layout kept); fails the test when pdftotext
// is missing (./prv installs it).
inline std::string PdfText(const std::string& pdf, const QStringList& options = {})
{
    QProcess process;
    process.start("pdftotext", QStringList(options) << "-layout" << QString::fromStdString(pdf) << "-");
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << "pdftotext failed on " << pdf << ": " << process.errorString().toStdString()
                      << process.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).toStdString();
}

} // namespace reporttest
