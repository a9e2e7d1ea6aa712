/*
 * Tests the order export: naming specification files after their identifier, the table of export
 * formats with three specifications each, choosing the export folder, copying curve files, and
 * running a specification into an export document. Each test works in a temporary folder whose
 * Scripts subfolder becomes the scripts path, so saved specifications land there and RunExportSpec
 * finds them again. A specification that does not exist yet makes RunExportSpec ask whether to
 * start the wizard, and CreateExportSpecHook lets a test answer in the wizard's place.
 */
#include "app/core/uDatenexport.h"

#include <gtest/gtest.h>

#include "app/core/uDMPRVSettings.h"
#include "lib/VXLIB_INI.h"
#include "lib/VXLIB_STR.h"
#include "platform/sys/FileSystem.h"
#include "support/ScriptedPrompts.h"
#include "support/TempDir.h"
#include "tests/platform/db/MemDataSet.h"

using namespace prv;

namespace {

// Points the scripts path at a fresh temporary folder for each test and puts the old path back
// afterwards.
class DatenexportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vxlib::ScriptsPath = FDir / "Scripts";
        // Created up front because specifications are saved into this folder before any export
        // runs.
        platform::ForceDirectories(vxlib::ScriptsPath);
    }
    void TearDown() override
    {
        vxlib::ScriptsPath = FSavedScripts;
        // Cleared so that a hook set by one test does not answer the wizard prompt in the next.
        CreateExportSpecHook = nullptr;
    }

    // A table of one text column with the given values.
    static void Table(dbtest::TMemDataSet& ds, std::initializer_list<const char*> values)
    {
        // The single column is called TEXT, which is why every exported block below shows a TEXT
        // title line.
        ds.AddTableField("TEXT", platform::ftString, 20);
        ds.Open();
        for (const char* v : values) {
            ds.Append();
            ds.FieldByName("TEXT").SetAsString(v);
            ds.Post();
        }
    }

    testsupport::TempDir FDir;
    // Initialised when the fixture is built, before SetUp changes the path, so it holds the path
    // TearDown must restore.
    std::string FSavedScripts = vxlib::ScriptsPath;
};

} // namespace

TEST_F(DatenexportTest, SpecificationsAreNamedAfterTheirIdentifier)
{
    // The identifier drops spaces, upper-cases and writes ü as UE: "Export txt Zündungen" becomes
    // EXPORTTXTZUENDUNGEN.sme in the scripts folder.
    EXPECT_EQ(ExportSpecDatei("Export txt Zündungen"), FDir / "Scripts/EXPORTTXTZUENDUNGEN.sme");
    const auto& formate = AuftragsExportFormate();
    EXPECT_EQ(std::string(formate[4].Spezifikationen[1]), "Export xlm Zündungen");
    EXPECT_EQ(std::string(formate[3].Extension), ".xls");
    EXPECT_EQ(formate[0].Schalter, &Export_TXT);
    // A standard specification prefixes its key with PRV450, starts with the [AUFTRAG] header and
    // writes decimal commas.
    const platform::TExportSpec spec = StandardExportSpec("Export csv Auftrag", platform::TExportFormat::CSV);
    EXPECT_EQ(spec.Key, "PRV450 Export csv Auftrag");
    EXPECT_EQ(spec.Header, "[AUFTRAG]");
    EXPECT_EQ(spec.DecimalSeparator, ',');
}

TEST_F(DatenexportTest, AnOrderExportsEveryFormatIntoItsFolderWithItsCurves)
{
    // Specifications for all three blocks of every format: the later blocks append.
    for (const TAuftragsExportFormat& f : AuftragsExportFormate()) {
        for (int i = 0; i < 3; ++i) {
            platform::TExportSpec spec = StandardExportSpec(f.Spezifikationen[i], f.Format);
            // Only the first block starts the document; the other two are appended to it.
            spec.Append = i > 0;
            spec.Header = i == 0 ? "[AUFTRAG]" : i == 1 ? "[ZUENDUNGEN]" : "[MESSWERTE]";
            spec.SaveToFile(ExportSpecDatei(f.Spezifikationen[i]));
        }
    }
    dbtest::TMemDataSet auftrag;
    dbtest::TMemDataSet zuendungen;
    dbtest::TMemDataSet messwerte;
    Table(auftrag, {"Los 4711/A"});
    Table(zuendungen, {"1", "2"});
    Table(messwerte, {"2,5"});
    const std::string datenOrdner = FDir / "Daten/LOS4711A";
    platform::ForceDirectories(datenOrdner);
    for (const char* name : {"Schuss_0001_K1.csv", "Schuss_0002_K1.csv", "Auftrag.ini"})
        testsupport::WriteFileBytes(datenOrdner + "/" + name, name);

    // "Los 4711/A" loses its space and slash and becomes LOS4711A.
    const std::string ident = vxlib::MakeIdentifier("Los 4711/A");
    std::string neuerPfad;
    // Export is not named after the order, so the order's subfolder is appended and the chosen
    // folder comes back in neuerPfad.
    const std::string ordner = AuftragsExportOrdner(FDir / "Export", ident, neuerPfad);
    EXPECT_EQ(ordner, FDir / "Export/LOS4711A");
    EXPECT_EQ(neuerPfad, FDir / "Export");
    platform::ForceDirectories(ordner);
    for (const TAuftragsExportFormat& f : AuftragsExportFormate()) {
        platform::TExportDocument doc(ordner + "/" + ident + f.Extension);
        // The three blocks go into one document per format, in this order, and Save writes each
        // format's file once.
        ASSERT_TRUE(RunExportSpec(f.Spezifikationen[0], auftrag, doc));
        ASSERT_TRUE(RunExportSpec(f.Spezifikationen[1], zuendungen, doc));
        ASSERT_TRUE(RunExportSpec(f.Spezifikationen[2], messwerte, doc));
        doc.Save();
    }
    EXPECT_TRUE(KopiereKurvendateien(datenOrdner, ordner).empty());

    std::vector<std::string> names;
    for (const platform::TSearchRec& r : platform::FindEntries(ordner))
        names.push_back(r.Name);
    // Auftrag.ini is absent from the expected names, so only the Schuss curve files are copied.
    EXPECT_EQ(names, (std::vector<std::string> {"LOS4711A.csv", "LOS4711A.htm", "LOS4711A.txt", "LOS4711A.xls",
                         "LOS4711A.xml", "Schuss_0001_K1.csv", "Schuss_0002_K1.csv"}));
    // Text export uses CRLF line ends: each block's header, the column title, then one line per
    // row, with 2,5 kept as stored.
    EXPECT_EQ(testsupport::ReadFileBytes(ordner + "/LOS4711A.txt"),
        "[AUFTRAG]\r\nTEXT\r\nLos 4711/A\r\n[ZUENDUNGEN]\r\nTEXT\r\n1\r\n2\r\n[MESSWERTE]\r\nTEXT\r\n2,5\r\n");

    // A folder named after the order is taken as it is; any other gets the order's folder, also
    // where its path holds the identifier only as part of a name. Copying an order folder onto
    // itself copies nothing.
    EXPECT_EQ(AuftragsExportOrdner(FDir / "export/los4711a/", ident, neuerPfad), FDir / "export/los4711a");
    EXPECT_TRUE(neuerPfad.empty());
    for (const char* anderer : {"DATA1", "A1X", "A1/Export", "xa1"}) {
        SCOPED_TRACE(anderer);
        // None of these ends in a folder named A1: DATA1 and A1X only contain it, xa1 differs,
        // A1/Export has it further up, so each gets A1 appended.
        EXPECT_EQ(AuftragsExportOrdner(FDir / anderer, "A1", neuerPfad), FDir / anderer + "/A1");
        EXPECT_EQ(neuerPfad, FDir / anderer);
    }
    EXPECT_EQ(AuftragsExportOrdner(FDir / "DATA1/a1", "A1", neuerPfad), FDir / "DATA1/a1");
    EXPECT_TRUE(neuerPfad.empty());
    // A folder chosen as "<folder>/." is that folder.
    EXPECT_EQ(AuftragsExportOrdner(FDir / "DATA1/a1/.", "A1", neuerPfad), FDir / "DATA1/a1");
    EXPECT_TRUE(neuerPfad.empty());
    // "DATA1/./" reduces to DATA1, which is not the order's folder, so A1 is appended.
    EXPECT_EQ(AuftragsExportOrdner(FDir / "DATA1/./", "A1", neuerPfad), FDir / "DATA1/A1");
    EXPECT_EQ(neuerPfad, FDir / "DATA1");
    // GewaehlterOrdner turns backslashes into slashes and drops trailing "/." and slashes but
    // keeps the root. It leaves ".." unresolved, and an empty choice stays empty.
    for (const auto& [gewaehlt, ordner] : {std::pair {"/export/./ORD/.", "/export/ORD"}, {"/.", "/"},
             {"\\\\server\\share\\.\\", "//server/share"}, {"/a/../b/", "/a/../b"}, {"", ""}})
        EXPECT_EQ(GewaehlterOrdner(gewaehlt), ordner) << gewaehlt;
    // The target differs only by a trailing slash, so it is the data folder itself: nothing is
    // copied and the curve file keeps its content.
    EXPECT_TRUE(KopiereKurvendateien(datenOrdner, datenOrdner + "/").empty());
    EXPECT_EQ(testsupport::ReadFileBytes(datenOrdner + "/Schuss_0001_K1.csv"), "Schuss_0001_K1.csv");
}

TEST_F(DatenexportTest, AMissingSpecificationIsOfferedToTheWizard)
{
    dbtest::TMemDataSet ds;
    Table(ds, {"x"});
    platform::TExportDocument doc(FDir / "a.txt");

    testsupport::Prompts().ExpectQuestion("Spezifikation für \"Export txt Auftrag\"<BR>existiert noch nicht. Wizard starten ?", false);
    // Declining the wizard makes the run fail and leaves the document without a block.
    EXPECT_FALSE(RunExportSpec("Export txt Auftrag", ds, doc));
    EXPECT_TRUE(doc.Blocks().empty());

    std::string offered;
    // Answers in the wizard's place: saves a standard text specification into the offered file and
    // adds the block itself.
    CreateExportSpecHook = [&](const std::string& name, platform::TDataSet& dataSet, const std::string& specFile,
                               platform::TExportDocument& document) {
        offered = specFile;
        const platform::TExportSpec spec = StandardExportSpec(name, platform::TExportFormat::Text);
        spec.SaveToFile(specFile);
        document.AddDataSet(dataSet, spec);
        return true;
    };
    testsupport::Prompts().ExpectQuestion("Spezifikation für \"Export txt Auftrag\"<BR>existiert noch nicht. Wizard starten ?", true);
    EXPECT_TRUE(RunExportSpec("Export txt Auftrag", ds, doc));
    // The offered file is the one ExportSpecDatei gives for this name.
    EXPECT_EQ(offered, FDir / "Scripts/EXPORTTXTAUFTRAG.sme");
    EXPECT_EQ(doc.Blocks().size(), 1u);
    // From now on it runs without asking.
    EXPECT_TRUE(RunExportSpec("export TXT auftrag", ds, doc));

    // A damaged specification runs nothing.
    testsupport::WriteFileBytes(FDir / "Scripts/EXPORTTXTMESSWERTE.sme", "[EXPORT]\r\nFormat=PDF\r\n");
    // A Format value the specification reader does not accept makes the run fail.
    EXPECT_FALSE(RunExportSpec("Export txt Messwerte", ds, doc));
}
