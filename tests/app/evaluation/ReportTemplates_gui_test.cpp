// Every report template of the station renders to PDF over datasets with the fields of the
// station's tables and the charts of the evaluation screens.
#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/report/ReportEngine.h"
#include "platform/report/ReportOutput.h"
#include "platform/report/ReportTemplate.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/FormatSettings.h"
#include "tests/platform/db/MemDataSet.h"
#include "tests/platform/report/ReportFixture.h"
#include "tests/support/TempDir.h"

using namespace platform;

namespace {

// A field name and type from which Tabelle builds a column.
struct TFeld {
    const char* Name;
    TFieldType Typ;
};

// The plan fields the plan templates read from the dataset PP_.
const std::vector<TFeld> PlanFelder = {
    {"PruefplanID", ftString}, {"VersionID", ftString}, {"Planer", ftString}, {"Memo", ftString},
    {"ZG_konfig", ftString}, {"ZG_aktiv", ftSmallint}, {"Zuendstrom", ftFloat}, {"ZuendRampe", ftFloat},
    {"Impulsdauer", ftFloat}, {"FTestRampe", ftFloat}, {"Tr_konfig", ftString}, {"Aufzeichnungsdauer_12", ftFloat},
    {"Samplerate_12", ftFloat}, {"Aufzeichnungsdauer_34", ftFloat}, {"Samplerate_34", ftFloat},
    {"Triggerquelle", ftSmallint}, {"Triggerlevel", ftFloat}, {"Pretrigger", ftSmallint}, {"LV1_aktiv", ftSmallint},
    {"LV1_Konfig", ftString}, {"LV1_TC", ftSmallint}, {"LV1_LP", ftSmallint}, {"LV1_TS", ftFloat},
    {"LV1_SC", ftFloat}, {"LV1_MU", ftString}, {"LV2_aktiv", ftSmallint}, {"LV2_Konfig", ftString},
    {"LV2_TC", ftSmallint}, {"LV2_LP", ftSmallint}, {"LV2_TS", ftFloat}, {"LV2_SC", ftFloat}, {"LV2_MU", ftString},
    {"Kennfeld_title", ftString}, {"PPKey", ftInteger}};
const std::vector<TFeld> MerkmalFelder = {{"Ppkey", ftInteger}, {"Merkmalnr", ftSmallint}, {"Merkmalbez", ftString},
    {"Messgroesse", ftString}, {"OT", ftFloat}, {"UT", ftFloat}, {"Formel", ftString}};
const std::vector<TFeld> AuftragFelder = {
    {"PruefauftragsID", ftString}, {"Standardreport", ftString}, {"Object", ftString}, {"Losnr", ftString},
    {"Erstelldatum", ftDate}, {"AnzahlGeprueft", ftInteger}, {"PruefplanIDVersion", ftString},
    {"Pruefvorrichtung", ftString}, {"Pruef_TL", ftString}, {"GeraeteTyp", ftString}, {"Anzuendung", ftString},
    {"Temp", ftString}, {"Messwandler", ftString}, {"Filter", ftString}, {"Verantwortlich", ftString},
    {"Cal_Faktor", ftString}, {"Memo", ftString}, {"Status", ftSmallint}, {"Pakey", ftInteger},
    {"ErstePruefung", ftDate}, {"LetztePruefung", ftDate}};
const std::vector<TFeld> AuftragMerkmalFelder = {{"PaKey", ftInteger}, {"Merkmalnr", ftSmallint},
    {"Merkmalbez", ftString}, {"Messgroesse", ftString}, {"OT", ftFloat}, {"UT", ftFloat}, {"Formel", ftString},
    {"MWTemp", ftString}};
// The fields of the shots of an order, as the order evaluation gives them to its report.
const std::vector<TFeld> ZuendungFelder = {{"Pakey", ftInteger}, {"Schuss", ftInteger}, {"Kennung", ftString},
    {"Valid", ftSmallint}};
const std::vector<TFeld> MesswertFelder = {{"Pakey", ftInteger}, {"Schuss", ftInteger}, {"Merkmalnr", ftInteger},
    {"Merkmalbez", ftString}, {"Wert", ftFloat}, {"Einheit", ftString}, {"Valid", ftSmallint},
    {"NIO", ftSmallint}, {"Kennung", ftString}};
const std::vector<TFeld> FreiZuendungFelder = {{"SchussID", ftString}, {"Zuendstrom", ftFloat}};
const std::vector<TFeld> FreiMesswertFelder = {{"SchussID", ftString}, {"Merkmalbez", ftString}, {"Wert", ftFloat},
    {"Einheit", ftString}, {"NIO", ftSmallint}};
const std::vector<TFeld> FreiMerkmalFelder = {{"Merkmalbez", ftString}, {"Messgroesse", ftString}, {"Formel", ftString}};
// USCAR values carry their value as text, not as a number.
const std::vector<TFeld> USCARMesswertFelder = {{"Merkmalbez", ftString}, {"SchussID", ftString},
    {"Wert", ftString}, {"Einheit", ftString}};

// A dataset with two rows: texts "<field> <row>", numbers row + 0.5, flags alternating.
std::unique_ptr<dbtest::TMemDataSet> Tabelle(const std::string& name, const std::vector<TFeld>& felder)
{
    auto ds = std::make_unique<dbtest::TMemDataSet>();
    ds->SetName(name);
    for (const TFeld& f : felder)
        ds->AddTableField(f.Name, f.Typ, f.Typ == ftString ? 80 : 0);
    ds->Open();
    for (int zeile = 0; zeile < 2; ++zeile) {
        std::vector<Variant> werte;
        for (const TFeld& f : felder) {
            switch (f.Typ) {
            // Texts are the field name and the row number, e.g. "PruefplanID 1" and "PruefplanID
            // 2".
            case ftString: werte.emplace_back(std::string(f.Name) + " " + std::to_string(zeile + 1)); break;
            case ftFloat: werte.emplace_back(zeile + 0.5); break;
            // Dates are day numbers 45000 and 45001.
            case ftDate: werte.emplace_back(45000.0 + zeile); break;
            // Small integers alternate: 0 on the first row, 1 on the second.
            case ftSmallint: werte.emplace_back(zeile % 2); break;
            // Integer and any other type get 1 and 2.
            default: werte.emplace_back(zeile + 1); break;
            }
        }
        ds->AppendRecord(werte);
    }
    // The cursor is left on the first row, where a report begins to read.
    ds->First();
    return ds;
}

std::filesystem::path Vorlagen()
{
    return std::filesystem::path(testsupport::SourceTree()) / "data" / "reports";
}

} // namespace

TEST(ReportTemplates, EveryTemplateRendersToPdf)
{
    // Each template is mapped to the dataset names it binds and their fields; the names must match
    // the ones the template refers to.
    const std::map<std::string, std::vector<std::pair<std::string, const std::vector<TFeld>*>>> vorlagen = {
        {"PRV_PP.fr3", {{"PP_", &PlanFelder}, {"ppmerk_", &MerkmalFelder}}},
        {"PRV_PPListe.fr3", {{"PP_", &PlanFelder}}},
        {"PRV_PA.fr3", {{"PA_", &AuftragFelder}, {"PaMerk_", &AuftragMerkmalFelder}}},
        {"PRV_PAListe.fr3", {{"PA_", &AuftragFelder}}},
        {"PRV_AuswertungAuftrag.fr3",
         {{"QPa", &AuftragFelder}, {"QPazuendungen", &ZuendungFelder}, {"QPamesswerte", &MesswertFelder},
          {"QPaMerk", &AuftragMerkmalFelder}}},
        {"PRV_AuswertungFrei.fr3",
         {{"frei_zuendungen", &FreiZuendungFelder}, {"frei_messwerte", &FreiMesswertFelder},
          {"frei_merkmale", &FreiMerkmalFelder}}},
        {"PRV_AuswertungUSCAR.fr3", {{"USCAR_Messwerte", &USCARMesswertFelder}}},
    };
    ASSERT_EQ(vorlagen.size(), 7u);
    const auto ordner = std::filesystem::path(::testing::TempDir()) / "prv_templates";
    std::filesystem::create_directories(ordner);
    for (const auto& [datei, tabellen] : vorlagen) {
        SCOPED_TRACE(datei);
        // The vector owns the datasets while data holds raw pointers to them. A pointer from get
        // stays valid when the vector grows, because only the unique_ptr moves.
        std::vector<std::unique_ptr<dbtest::TMemDataSet>> datasets;
        TReportData data;
        for (const auto& [name, felder] : tabellen) {
            datasets.push_back(Tabelle(name, *felder));
            data.DataSets.push_back({name, datasets.back().get()});
        }
        data.Variables.Set("REPORTING.Abteilungsname_lang", Variant(std::string("Testlabor Entwicklung")));
        data.Variables.Set("REPORTING.Abteilungsname_kurz", Variant(std::string("QM-LAB")));
        // A fixed report time, half a day after date 45000, gives each run the same printed date.
        data.Now = 45000.5;
        std::set<std::string> bilder;
        // Every picture the template asks for is recorded by name and drawn as a plain white 320
        // by 160 image.
        data.Picture = [&bilder](const std::string& name, double, double) {
            bilder.insert(name);
            QImage bild(320, 160, QImage::Format_RGB32);
            bild.fill(Qt::white);
            return bild;
        };
        // A throwing template is recorded as a failure and the loop goes on with the next one.
        try {
            const TPreparedReport report = PrepareReport(LoadReportTemplate((Vorlagen() / datei).string()), data);
            ASSERT_FALSE(report.Pages.empty());
            const std::string pdf = (ordner / (datei + ".pdf")).string();
            SaveReportPdf(report, pdf);
            // A PDF file starts with the bytes "%PDF".
            EXPECT_EQ(LoadFileBytes(pdf).substr(0, 4), "%PDF");
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
        // Only these three templates are checked for the charts they ask for; bilder is fresh for
        // each template.
        if (datei == "PRV_AuswertungUSCAR.fr3") {
            EXPECT_EQ(bilder, (std::set<std::string> {"ChDruck_Messungen", "ChDruck_MWStreuung"}));
        }
        if (datei == "PRV_AuswertungAuftrag.fr3") {
            EXPECT_EQ(bilder, (std::set<std::string> {"ChDruck"}));
        }
        if (datei == "PRV_PP.fr3") {
            EXPECT_EQ(bilder, (std::set<std::string> {"PP_Kennfeld"}));
        }
    }
    std::filesystem::remove_all(ordner);
}

// The order evaluation's report shows a value with the decimals of its unit and a value that
// does not exist as NC, as the screen does, and its statistics over the values there are.
TEST(ReportTemplates, OrderEvaluationPrintsTheValuesAsTheScreenShowsThem)
{
    const TFormatSettings vorher = FormatSettings();
    FormatSettings().DecimalSeparator = ',';
    auto merkmale = Tabelle("QPaMerk", AuftragMerkmalFelder);
    merkmale->Edit();
    merkmale->FieldByName("Merkmalnr").SetAsInteger(1);
    merkmale->FieldByName("Messgroesse").SetAsString("bar");
    merkmale->Post();
    // Only the first characteristic row is kept, as number 1 with unit bar.
    merkmale->Last();
    merkmale->Delete();
    auto werte = Tabelle("QPamesswerte", MesswertFelder);
    // Two values of characteristic 1: 41,8 bar and one that does not exist.
    werte->First();
    // Both value rows are made characteristic 1; the first gets 41.8 and the second a cleared
    // value.
    for (const bool da : {true, false}) {
        werte->Edit();
        werte->FieldByName("Merkmalnr").SetAsInteger(1);
        if (da)
            werte->FieldByName("Wert").SetAsFloat(41.8);
        else
            werte->FieldByName("Wert").Clear();
        werte->Post();
        werte->Next();
    }
    auto auftrag = Tabelle("QPa", AuftragFelder);
    auto schuesse = Tabelle("QPazuendungen", ZuendungFelder);
    TReportData data;
    for (dbtest::TMemDataSet* ds : {auftrag.get(), schuesse.get(), werte.get(), merkmale.get()})
        data.DataSets.push_back({ds->Name(), ds});
    // Unit bar is given "1"; the expected "41,8" and the absence of "41,800" tie the printed
    // decimals to this variable.
    data.Variables.Set("Maßeinheit.bar", Variant(std::string("1")));
    for (const char* name : {"REPORTING.Abteilungsname_lang", "REPORTING.Abteilungsname_kurz"})
        data.Variables.Set(name, Variant(std::string("Labor")));
    data.Picture = [](const std::string&, double, double) { return QImage(32, 16, QImage::Format_RGB32); };
    const TPreparedReport report
        = PrepareReport(LoadReportTemplate((Vorlagen() / "PRV_AuswertungAuftrag.fr3").string()), data);
    // Two values of one characteristic fit on one page.
    ASSERT_EQ(report.Pages.size(), 1u);
    const std::string text = reporttest::SheetText(report.Pages[0]);
    // A value that does not exist has no unit either.
    for (const char* teil : {"|41,8|", "|NC||", "n = 1", "Min 41,8", "Max 41,8", "µ 41,80"})
        EXPECT_NE(text.find(teil), std::string::npos) << teil << " not in " << text;
    EXPECT_EQ(text.find("41,800"), std::string::npos) << text;
    FormatSettings() = vorher;
}
