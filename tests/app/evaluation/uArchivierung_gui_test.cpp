#include "app/evaluation/uArchivierung.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <map>
#include <functional>
#include <random>

#include "app/core/uDMPRV.h"
#include "app/core/uDatenexport.h"
#include "app/core/uKurvendatei.h"
#include "app/evaluation/uFoArchivierung.h"
#include "app/evaluation/uFoNeuerAuftrag.h"
#include "app/evaluation/uFoPruefAuftrag.h"
#include "db/storage/QSFSFileCtrl.h"
#include "lib/VXLIB_FIL.h"
#include "lib/VXLIB_INI.h"
#include "lib/VXLIB_STR.h"
#include "platform/db/Fields.h"
#include "platform/rtl/DateTime.h"
#include "platform/sys/FileSystem.h"
#include "platform/sys/NoFollow.h"
#include "platform/sys/Paths.h"
#include "platform/ui/GridView.h"
#include "support/CutRecorder.h"
#include "support/ScriptedPrompts.h"
#include "support/TempDir.h"
#include "support/Watchdog.h"
#include "tests/app/evaluation/AuftragFixture.h"
#include "tests/lib/StartupFixture.h"
#include "tests/platform/ui/GuiDriver.h"

using namespace prv;
using platform::TPromptKind;
using platform::Variant;
using testsupport::Prompts;

namespace {

// Names and sizes of the files directly in a folder.
std::map<std::string, std::int64_t> Dateien(const std::string& ordner)
{
    std::map<std::string, std::int64_t> d;
    for (const platform::TSearchRec& r : platform::FindEntries(ordner, "*", platform::fkFiles))
        d[r.Name] = r.Size;
    return d;
}

// The rows of a table that belong to the order, each as its field texts without the order key,
// sorted: two orders with equal rows under different keys compare equal.
std::vector<std::string> Zeilen(quill::TQuillTable& table, const std::string& keyFeld, std::int32_t key)
{
    table.Close();
    quill::TQuillTable t;
    t.SetDatabaseName(table.DatabaseName());
    t.SetTableName(table.TableName());
    t.Open();
    std::vector<std::string> zeilen;
    for (t.First(); !t.Eof(); t.Next()) {
        if (t.FieldByName(keyFeld).AsInteger() != key)
            continue;
        std::string z;
        for (int i = 0; i < t.Fields().Count(); ++i)
            if (!platform::SameText(t.Fields()[i].FieldName(), keyFeld))
                z += t.Fields()[i].FieldName() + "=" + t.Fields()[i].AsString() + ";";
        zeilen.push_back(z);
    }
    t.Close();
    std::sort(zeilen.begin(), zeilen.end());
    return zeilen;
}

// Every entry below a folder with its kind, mode and content, links not followed.
std::map<std::string, std::string> Zustand(const std::string& ordner)
{
    std::map<std::string, std::string> z;
    namespace fs = std::filesystem;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(ordner)) {
        const fs::file_status st = e.symlink_status();
        std::string was = std::to_string(static_cast<int>(st.type())) + " " + std::to_string(static_cast<int>(st.permissions()));
        if (fs::is_symlink(st))
            was += " -> " + fs::read_symlink(e.path()).string();
        else if (fs::is_regular_file(st))
            was += " " + testsupport::ReadFileBytes(e.path().string());
        z[e.path().string()] = was;
    }
    return z;
}

// While it lives, runs `tun` with the path of each file that a rename brings into place in
// the folder (a name not beginning with "~"), as the engine's file seam sees the archive copy's
// renames: a test changes the folder at that moment, as another program could.
class TBeimEinsetzen : public quill::TQSFSIOObserver {
public:
    TBeimEinsetzen(std::string ordner, std::function<void(const std::string&)> tun)
        : FOrdner(std::move(ordner))
        , FTun(std::move(tun))
    {
        quill::SetQSFSIOObserver(this);
    }
    ~TBeimEinsetzen() override { quill::SetQSFSIOObserver(nullptr); }
    TBeimEinsetzen(const TBeimEinsetzen&) = delete;
    TBeimEinsetzen& operator=(const TBeimEinsetzen&) = delete;

    void Renamed(const std::string&, const std::string& to) override
    {
        if (platform::ExtractFileDir(to) == FOrdner && platform::ExtractFileName(to).front() != '~')
            FTun(to);
    }
    void Written(const std::string&, int64_t, const void*, int64_t) override { }
    void Resized(const std::string&, int64_t) override { }
    bool Synced(const std::string&) override { return true; }
    void Deleted(const std::string&) override { }
    void Created(const std::string&) override { }
    bool FolderSynced(const std::string&) override { return true; }

private:
    std::string FOrdner;
    std::function<void(const std::string&)> FTun;
};

class ArchivierungTest : public ::testing::Test {
protected:
    apptest::TDatenStation FStation;
    TDMPRV& FDM = FStation.Start();
    std::string FArchiv = FStation.Root() + "/Archiv";
    std::string FArchivVorher = vxlib::ArchivPath;

    ~ArchivierungTest() override { vxlib::ArchivPath = FArchivVorher; }

    std::string Ordner(const std::string& id) const { return FStation.Daten() + "/" + vxlib::MakeIdentifier(id); }

    // An order with characteristics, `schuesse` stored shots with two values each, and all four
    // snapshot files in its folder.
    std::int32_t Auftrag(const std::string& id, int schuesse, platform::TDateTime erste, platform::TDateTime letzte)
    {
        const std::int32_t key = FStation.Auftrag(id);
        quill::TQuillTable& pa = FDM.PA_;
        pa.Edit();
        pa.FieldByName("ErstePruefung").SetAsDateTime(erste);
        pa.FieldByName("LetztePruefung").SetAsDateTime(letzte);
        pa.FieldByName("AnzahlGeprueft").SetAsInteger(schuesse);
        pa.FieldByName("Object").SetAsString("Zünder " + id);
        pa.FieldByName("Zuendstrom").SetAsFloat(1200.5);
        pa.Post();
        AktPakey = key;
        FDM.PaMerk_.Open();
        for (int i = 1; i <= 2; ++i) {
            FDM.PaMerk_.Append();
            FDM.PaMerk_.FieldByName("PaKey").SetAsInteger(key);
            FDM.PaMerk_.FieldByName("Merkmalnr").SetAsInteger(i);
            FDM.PaMerk_.FieldByName("Merkmalbez").SetAsString("M" + std::to_string(i));
            FDM.PaMerk_.FieldByName("Formel").SetAsString("max(1)*" + std::to_string(i));
            FDM.PaMerk_.FieldByName("OT").SetAsFloat(2.5);
            FDM.PaMerk_.Post();
        }
        for (int s = 1; s <= schuesse; ++s) {
            bool neu = false;
            EXPECT_TRUE(FDM.StoreSchuss(Ordner(id), key, apptest::BeispielSchuss(s, {1, 3}), false, neu));
        }
        FDM.PA_Messwerte.Open();
        for (int s = 1; s <= schuesse; ++s)
            for (int m = 1; m <= 2; ++m) {
                FDM.PA_Messwerte.Append();
                FDM.PA_Messwerte.FieldByName("Pakey").SetAsInteger(key);
                FDM.PA_Messwerte.FieldByName("Schuss").SetAsInteger(s);
                FDM.PA_Messwerte.FieldByName("Merkmalnr").SetAsInteger(m);
                FDM.PA_Messwerte.FieldByName("Wert").SetAsFloat(s + m / 8.0);
                FDM.PA_Messwerte.FieldByName("Valid").SetAsInteger(1);
                FDM.PA_Messwerte.Post();
            }
        EXPECT_TRUE(pa.Locate("Pakey", Variant(key), {}));
        EXPECT_TRUE(FDM.SaveAuftragIni(Ordner(id)));
        return key;
    }

    // Every order key with that ID.
    std::vector<std::int32_t> Keys(const std::string& id)
    {
        std::vector<std::int32_t> keys;
        for (const TAuftragsEintrag& a : AlleAuftraege(FDM))
            if (a.ID == id)
                keys.push_back(a.Pakey);
        return keys;
    }

    int Status(std::int32_t key)
    {
        FDM.PA_.SetFiltered(false);
        if (!FDM.PA_.Active())
            FDM.PA_.Open();
        EXPECT_TRUE(FDM.PA_.Locate("Pakey", Variant(key), {}));
        return FDM.PA_.FieldByName("Status").AsInteger();
    }

    struct TAuftragsDaten {
        std::vector<std::string> Zuendungen, Messwerte, Merkmale;
        bool operator==(const TAuftragsDaten&) const = default;
    };
    TAuftragsDaten Daten(std::int32_t key)
    {
        return {Zeilen(FDM.PA_Zuendungen, "Pakey", key), Zeilen(FDM.PA_Messwerte, "Pakey", key),
            Zeilen(FDM.PaMerk_, "PaKey", key)};
    }
};

TEST_F(ArchivierungTest, ArchiveDeleteLocallyAndRearchiveGivesTheSameOrderBack)
{
    const std::int32_t a = Auftrag("A-1", 3, platform::EncodeDate(2026, 3, 1) + 0.3, platform::EncodeDate(2026, 3, 31) + 0.9);
    Auftrag("B-2", 1, platform::EncodeDate(2026, 2, 28) + 0.9, platform::EncodeDate(2026, 3, 10));
    Auftrag("C-3", 1, platform::EncodeDate(2026, 3, 5), platform::EncodeDate(2026, 4, 1) + 0.1);
    const TAuftragsDaten vorher = Daten(a);
    ASSERT_EQ(vorher.Zuendungen.size(), 3U);
    ASSERT_EQ(vorher.Messwerte.size(), 6U);
    ASSERT_EQ(vorher.Merkmale.size(), 2U);
    const std::map<std::string, std::int64_t> dateien = Dateien(Ordner("A-1"));
    platform::ForceDirectories(FArchiv);

    TFoArchivierung form;
    uitest::Child<QLineEdit>(&form, "Archivordner")->setText(QString::fromStdString(FArchiv));
    EXPECT_TRUE(uitest::Child<QLabel>(&form, "StatusBar2")->text().endsWith(QStringLiteral(" Kbytes frei")));
    EXPECT_FALSE(uitest::Child<QPushButton>(&form, "rearchivbtn")->isEnabled());
    // The whole first and last days count, whatever the time.
    uitest::Child<QDateEdit>(&form, "vonDatum")->setDate(QDate(2026, 3, 1));
    uitest::Child<QDateEdit>(&form, "bisDatum")->setDate(QDate(2026, 3, 31));
    form.SelektierenClick();
    EXPECT_EQ(form.SelektierteAuftraege(), std::vector<std::int32_t> {a});
    EXPECT_EQ(uitest::Child<QLabel>(&form, "StatusBar1")->text(), QStringLiteral("selektiert : 1"));
    ASSERT_TRUE(uitest::Child<QPushButton>(&form, "archivbtn")->isEnabled());

    auto* lokal = uitest::Child<QCheckBox>(&form, "checkloeschenDaten");
    auto* liste = uitest::Child<QCheckBox>(&form, "checkLoeschenKopfdaten");
    EXPECT_FALSE(liste->isEnabled());
    lokal->setChecked(true);
    EXPECT_TRUE(liste->isEnabled());
    Prompts().ExpectMessage(TPromptKind::InfoMessage,
        "Archivierung beendet:<BR>1 von 1 Aufträgen nach " + FArchiv + " archiviert, lokale Daten gelöscht");
    form.archivbtnClick();
    EXPECT_EQ(Dateien(FArchiv + "/A1"), dateien);
    EXPECT_EQ(Status(a), 2) << "the order stays, marked deleted";
    EXPECT_FALSE(platform::DirectoryExists(Ordner("A-1")));
    EXPECT_EQ(Daten(a), TAuftragsDaten {});
    vxlib::FreeMainIniFile();
    EXPECT_EQ(vxlib::IniReadString("Path", "Archivpath", ""), FArchiv);

    form.SetArchivordner(FArchiv + "/A1");
    ASSERT_TRUE(uitest::Child<QPushButton>(&form, "rearchivbtn")->isEnabled());
    Prompts().ExpectQuestion(std::string(FrageUeberschreiben), true);
    Prompts().ExpectMessage(
        TPromptKind::InfoMessage, "Rearchivierung beendet:<BR>" + FArchiv + "/A1 ist wieder im Datenordner");
    form.rearchivbtnClick();
    const std::vector<std::int32_t> keys = Keys("A-1");
    ASSERT_EQ(keys.size(), 1U) << "one order per ID";
    EXPECT_NE(keys[0], a);
    EXPECT_EQ(Status(keys[0]), 1);
    EXPECT_EQ(FDM.PA_.FieldByName("AnzahlGeprueft").AsInteger(), 3);
    EXPECT_EQ(FDM.PA_.FieldByName("Object").AsString(), "Zünder A-1");
    EXPECT_EQ(Daten(keys[0]), vorher);
    EXPECT_EQ(Dateien(Ordner("A-1")), dateien);
}

// While an archive copies, its progress processes events: a second click on the form's
// buttons starts nothing, and "Fertig", Escape or the close box do not close the form under it;
// the buttons come back when it ends.
TEST_F(ArchivierungTest, WhileOneOperationRunsTheFormStartsNoOtherAndStaysOpen)
{
    const std::int32_t a = Auftrag("A-1", 2, platform::EncodeDate(2026, 3, 2), platform::EncodeDate(2026, 3, 3));
    platform::ForceDirectories(FArchiv);
    TFoArchivierung form;
    uitest::Child<QLineEdit>(&form, "Archivordner")->setText(QString::fromStdString(FArchiv));
    uitest::Child<QDateEdit>(&form, "vonDatum")->setDate(QDate(2026, 3, 1));
    uitest::Child<QDateEdit>(&form, "bisDatum")->setDate(QDate(2026, 3, 31));
    form.SelektierenClick();
    int beendet = 0;
    QObject::connect(&form, &QDialog::finished, [&] { ++beendet; });
    const char* const knoepfe[] = {"archivbtn", "rearchivbtn", "RegisterAll", "AuftraegeVerifizieren", "BtnFertig"};
    std::vector<std::string> anWaehrend;
    bool gesehen = false;
    QTimer::singleShot(0, &form, [&] {
        gesehen = true;
        for (const char* name : knoepfe)
            if (uitest::Child<QPushButton>(&form, name)->isEnabled())
                anWaehrend.push_back(name);
        form.archivbtnClick(); // the second click of a double click
        form.rearchivbtnClick();
        form.RegisterAllClick();
        form.AuftraegeVerifizierenClick();
        form.reject(); // Escape or the close box
    });
    Prompts().ExpectMessage(TPromptKind::InfoMessage, "Archivierung beendet:<BR>1 von 1 Aufträgen nach " + FArchiv + " archiviert");
    form.archivbtnClick();
    EXPECT_TRUE(gesehen);
    EXPECT_EQ(anWaehrend, std::vector<std::string> {});
    EXPECT_EQ(beendet, 0);
    EXPECT_EQ(Status(a), 1);
    EXPECT_EQ(Keys("A-1"), std::vector<std::int32_t> {a});
    for (const char* name : {"RegisterAll", "AuftraegeVerifizieren", "BtnFertig"})
        EXPECT_TRUE(uitest::Child<QPushButton>(&form, name)->isEnabled()) << name;
    form.reject();
    EXPECT_EQ(beendet, 1);
}

TEST_F(ArchivierungTest, EditsAfterTheLastStoreComeBackFromTheArchive)
{
    const std::int32_t a = Auftrag("E-1", 3, 46000, 46000);
    // The order form: Temp and Object typed in, each change posted at once.
    {
        ASSERT_TRUE(FDM.PA_.Locate("Pakey", Variant(a), {}));
        TFoPruefAuftrag form;
        form.show();
        QApplication::setActiveWindow(&form);
        for (const auto& [name, text] : {std::pair {"EditTemp", "-40 °C"}, std::pair {"EditObject", "Zünder neu"}}) {
            auto* edit = uitest::Child<QLineEdit>(&form, name);
            edit->setFocus();
            ASSERT_TRUE(uitest::SpinUntil([edit] { return edit->hasFocus(); }));
            edit->selectAll();
            for (const QChar c : QString::fromUtf8(text))
                uitest::PressKey(edit, 0, Qt::NoModifier, QString(c));
        }
        form.reject();
    }
    // The evaluation's memo and its check box of shot 2.
    ASSERT_TRUE(FDM.PA_.Locate("Pakey", Variant(a), {}));
    FDM.PA_.Edit();
    FDM.PA_.FieldByName("Memo").SetAsString("Druck zu hoch");
    FDM.PA_.Post();
    ASSERT_TRUE(FDM.SetSchussValid(a, 2, false));
    const TAuftragsDaten vorher = Daten(a);

    platform::ForceDirectories(FArchiv);
    TFoArchivierung form;
    uitest::Child<QLineEdit>(&form, "Archivordner")->setText(QString::fromStdString(FArchiv));
    uitest::Child<QCheckBox>(&form, "checkloeschenDaten")->setChecked(true);
    uitest::Child<platform::TDBGrid>(&form, "PaGrid")->Table()->selectAll();
    Prompts().ExpectMessage(TPromptKind::InfoMessage,
        "Archivierung beendet:<BR>1 von 1 Aufträgen nach " + FArchiv + " archiviert, lokale Daten gelöscht");
    form.archivbtnClick();
    form.SetArchivordner(FArchiv + "/E1");
    Prompts().ExpectQuestion(std::string(FrageUeberschreiben), true);
    Prompts().ExpectMessage(
        TPromptKind::InfoMessage, "Rearchivierung beendet:<BR>" + FArchiv + "/E1 ist wieder im Datenordner");
    form.rearchivbtnClick();

    const std::vector<std::int32_t> keys = Keys("E-1");
    ASSERT_EQ(keys.size(), 1U);
    EXPECT_EQ(Status(keys[0]), 1);
    EXPECT_EQ(FDM.PA_.FieldByName("Temp").AsString(), "-40 °C");
    EXPECT_EQ(FDM.PA_.FieldByName("Object").AsString(), "Zünder neu");
    EXPECT_EQ(FDM.PA_.FieldByName("Memo").AsString(), "Druck zu hoch");
    const TAuftragsDaten nachher = Daten(keys[0]);
    EXPECT_EQ(nachher, vorher);
    const auto valid = [](const std::vector<std::string>& zeilen, const char* schuss) {
        std::string v;
        for (const std::string& z : zeilen)
            if ((";" + z).find(schuss) != std::string::npos)
                v += z.substr(z.find("Valid=") + 6, 1);
        return v;
    };
    EXPECT_EQ(valid(nachher.Zuendungen, ";Schuss=2;"), "0");
    EXPECT_EQ(valid(nachher.Messwerte, ";Schuss=2;"), "00");
    EXPECT_EQ(valid(nachher.Messwerte, ";Schuss=1;"), "11");
}

TEST_F(ArchivierungTest, HostileArchiveEntriesAreRefusedWithoutWaitingOrReading)
{
    const std::int32_t a = Auftrag("H-1", 1, 46000, 46000);
    TArchivierung archiv(FDM);
    ASSERT_EQ(archiv.Archivieren({a}, FArchiv, true, true), 1);
    const std::string quelle = FArchiv + "/H1";
    const std::string einstellungen = FStation.Root() + "/KORVELIN.INI";
    ASSERT_TRUE(testsupport::WriteFileBytes(einstellungen, "[Passwort]\r\nAdmin=geheim\r\n"));
    struct TFall {
        const char* Datei;
        std::function<void(const std::string&)> Anlegen;
        const char* Meldung;
    };
    const std::vector<TFall> faelle {
        {"Auftrag.ini", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "Auftrag.ini ist keine reguläre Datei"},
        {"Zuendungen.ini", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
            "Zuendungen.ini ist keine reguläre Datei"},
        {"Auftrag.ini", [](const std::string& p) { ASSERT_EQ(::symlink("/dev/zero", p.c_str()), 0); },
            "Auftrag.ini ist ein Verweis aus dem Archivordner hinaus"},
        // A decoy of the same size would pass the copy's size check; the link is refused first.
        {"Messwerte.ini", [](const std::string& p) { ASSERT_EQ(::symlink("../../KORVELIN.INI", p.c_str()), 0); },
            "Messwerte.ini ist ein Verweis aus dem Archivordner hinaus"},
    };
    for (const TFall& f : faelle) {
        SCOPED_TRACE(f.Meldung);
        const std::string datei = quelle + "/" + f.Datei;
        const std::string gut = testsupport::ReadFileBytes(datei);
        ASSERT_TRUE(platform::DeleteFile(datei));
        f.Anlegen(datei);
        {
            const testsupport::TWatchdog watchdog(std::string("re-archiving with ") + f.Meldung);
            Prompts().ExpectMessage(TPromptKind::ErrorMessage, "Archivdaten " + quelle + "<BR>" + f.Meldung);
            EXPECT_FALSE(archiv.Rearchivieren(quelle));
            Prompts().ExpectNote("Nicht registriert:<BR>Archivdaten " + quelle + " " + f.Meldung);
            EXPECT_EQ(archiv.AlleRegistrieren(FArchiv), 0);
        }
        platform::DeleteFile(datei);
        testsupport::WriteFileBytes(datei, gut);
        EXPECT_TRUE(Keys("H-1").empty());
        EXPECT_FALSE(platform::EntryExists(Ordner("H-1"))) << "nothing copied";
    }
    EXPECT_EQ(testsupport::ReadFileBytes(einstellungen), "[Passwort]\r\nAdmin=geheim\r\n");
    // A link to another file of the same folder is read as that file.
    ASSERT_EQ(::rename((quelle + "/Merkmale.ini").c_str(), (quelle + "/Merkmale.alt").c_str()), 0);
    ASSERT_EQ(::symlink("Merkmale.alt", (quelle + "/Merkmale.ini").c_str()), 0);
    EXPECT_TRUE(archiv.Rearchivieren(quelle));
    ASSERT_EQ(Keys("H-1").size(), 1U);
    EXPECT_EQ(Daten(Keys("H-1")[0]).Merkmale.size(), 2U);
}

// A shot loaded while its order's folder was away in the archive is loaded anew once the order
// is re-archived: the free evaluation's shot of that order gets its curves back.
TEST_F(ArchivierungTest, ShotsLoadedWhileTheOrderWasAwayAreLoadedAnewAfterRearchiving)
{
    const std::int32_t key = Auftrag("R-1", 1, 46000, 46000);
    apptest::FreierSchuss(FDM, "R1_0001");
    TArchivierung archiv(FDM);
    ASSERT_EQ(archiv.Archivieren({key}, FArchiv, true, true), 1);
    ASSERT_TRUE(Keys("R-1").empty());
    ASSERT_TRUE(FDM.LoadFreiSchuss("R1_0001"));
    EXPECT_EQ(FDM.LoadFreiSchuss("R1_0001")->Kanal(1).Count(), 0U) << "its folder is in the archive";

    ASSERT_TRUE(archiv.Rearchivieren(FArchiv + "/R1"));
    ASSERT_TRUE(FDM.LoadFreiSchuss("R1_0001"));
    EXPECT_EQ(FDM.LoadFreiSchuss("R1_0001")->Kanal(1).Count(), 40U);
}

TEST_F(ArchivierungTest, WithLocalDeleteOnlyWhatCanBeRearchivedIsArchived)
{
    const std::string aussen = FStation.Root() + "/aussen.csv";
    ASSERT_TRUE(testsupport::WriteFileBytes(aussen, "0,0;1,0;\r\n"));
    struct TFall {
        const char* ID;
        std::function<void(const std::string&)> Anlegen; // in the place of Schuss_0001_K3.csv
        const char* Grund; // nullptr: archived
    };
    const std::vector<TFall> faelle {
        {"F-1", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "Schuss_0001_K3.csv ist keine reguläre Datei"},
        {"Z-1", [](const std::string& p) { ASSERT_EQ(::symlink("/dev/zero", p.c_str()), 0); },
            "Schuss_0001_K3.csv ist keine reguläre Datei"},
        {"L-1", [](const std::string& p) { ASSERT_EQ(::symlink("fehlt.csv", p.c_str()), 0); },
            "Schuss_0001_K3.csv ist keine reguläre Datei"},
        {"O-1", [](const std::string& p) { ASSERT_TRUE(platform::ForceDirectories(p)); }, "Schuss_0001_K3.csv ist ein Ordner"},
        // A link to a regular file is archived as the file it names.
        {"V-1", [&aussen](const std::string& p) { ASSERT_EQ(::symlink(aussen.c_str(), p.c_str()), 0); }, nullptr},
    };
    TArchivierung archiv(FDM);
    for (const TFall& f : faelle) {
        SCOPED_TRACE(f.ID);
        const std::int32_t key = Auftrag(f.ID, 1, 46000, 46000);
        const std::string ordner = Ordner(f.ID);
        ASSERT_TRUE(platform::DeleteFile(ordner + "/Schuss_0001_K3.csv"));
        f.Anlegen(ordner + "/Schuss_0001_K3.csv");
        const TAuftragsDaten daten = Daten(key);
        const std::string ziel = FArchiv + "/" + vxlib::MakeIdentifier(f.ID);
        const testsupport::TWatchdog watchdog(std::string("archiving ") + f.ID);
        if (f.Grund) {
            Prompts().ExpectNote("Nicht archiviert:<BR>Auftrag " + std::string(f.ID) + " wurde nicht archiviert: " + f.Grund);
            EXPECT_EQ(archiv.Archivieren({key}, FArchiv, true, true), 0);
            EXPECT_EQ(Status(key), 0);
            EXPECT_EQ(Daten(key), daten);
            EXPECT_TRUE(platform::EntryExists(ordner + "/Schuss_0001_K3.csv"));
            EXPECT_TRUE(platform::FileExists(ordner + "/Schuss_0001_K1.csv"));
            continue;
        }
        EXPECT_EQ(archiv.Archivieren({key}, FArchiv, true, true), 1);
        EXPECT_FALSE(platform::EntryExists(ordner));
        EXPECT_FALSE(platform::IsSymLink(ziel + "/Schuss_0001_K3.csv"));
        EXPECT_EQ(testsupport::ReadFileBytes(ziel + "/Schuss_0001_K3.csv"), "0,0;1,0;\r\n");
        EXPECT_TRUE(archiv.Rearchivieren(ziel));
        ASSERT_EQ(Keys(f.ID).size(), 1U);
        EXPECT_EQ(Daten(Keys(f.ID)[0]), daten);
    }
    EXPECT_EQ(testsupport::ReadFileBytes(aussen), "0,0;1,0;\r\n");
}

// A curve file larger than its reader takes (here a sparse one) is refused before a byte is
// copied, by the archive and by re-archiving, as the channel could never be loaded.
TEST_F(ArchivierungTest, CurveFilesBeyondTheReadersBoundAreRefusedUncopied)
{
    const auto gross = [](const std::string& pfad) {
        platform::DeleteFile(pfad);
        const int fd = ::open(pfad.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, MaxKurvendateiBytes + 1), 0);
        ::close(fd);
    };
    const std::string grund = "Schuss_0001_K3.csv ist größer als 256 MB";
    TArchivierung archiv(FDM);

    const std::int32_t g = Auftrag("G-1", 1, 46000, 46000);
    const TAuftragsDaten daten = Daten(g);
    gross(Ordner("G-1") + "/Schuss_0001_K3.csv");
    Prompts().ExpectNote("Nicht archiviert:<BR>Auftrag G-1 wurde nicht archiviert: " + grund);
    EXPECT_EQ(archiv.Archivieren({g}, FArchiv, true, true), 0);
    EXPECT_EQ(Status(g), 0);
    EXPECT_EQ(Daten(g), daten);
    EXPECT_FALSE(platform::EntryExists(FArchiv + "/G1"));

    const std::int32_t r = Auftrag("R-1", 1, 46000, 46000);
    ASSERT_EQ(archiv.Archivieren({r}, FArchiv, true, true), 1);
    const std::string quelle = FArchiv + "/R1";
    gross(quelle + "/Schuss_0001_K3.csv");
    Prompts().ExpectMessage(TPromptKind::ErrorMessage, "Auftrag R-1 wurde nicht rearchiviert:<BR>" + grund);
    EXPECT_FALSE(archiv.Rearchivieren(quelle));
    EXPECT_TRUE(Keys("R-1").empty());
    EXPECT_FALSE(platform::EntryExists(Ordner("R-1"))) << "nothing copied";
}

TEST_F(ArchivierungTest, LeftoversStayBehindAndLongNamesAreCopied)
{
    const std::int32_t key = Auftrag("R-1", 1, 46000, 46000);
    const std::string ordner = Ordner("R-1");
    const std::map<std::string, std::int64_t> dateien = Dateien(ordner);
    // Leftovers of a store and of an archive copy that a crash broke off.
    for (const char* rest : {"Schuss_0002_K1.x7k2m9q1.tmp", "Schuss.neu.a8b7c6d5.tmp", "Schuss_0001_K1.csv.alt",
             ".Auftrag.ini.tmp4711-0", "~Auftrag.ini.kopie"})
        ASSERT_TRUE(testsupport::WriteFileBytes(ordner + "/" + rest, "rest"));
    // A file whose name takes nearly all a name can hold.
    const std::string lang(250, 'n');
    ASSERT_TRUE(testsupport::WriteFileBytes(ordner + "/" + lang, "lang"));
    TArchivierung archiv(FDM);
    EXPECT_EQ(archiv.Archivieren({key}, FArchiv, true, false), 1);
    std::map<std::string, std::int64_t> erwartet = dateien;
    erwartet[lang] = 4;
    EXPECT_EQ(Dateien(FArchiv + "/R1"), erwartet);
}

TEST_F(ArchivierungTest, OrderIDsWithControlCharactersAreNotTakenBack)
{
    const std::int32_t key = Auftrag("OR\tD", 1, 46000, 46000);
    TArchivierung archiv(FDM);
    // With the local data deleted the order would be lost: refused.
    Prompts().ExpectNote("Nicht archiviert:<BR>Auftrag OR\tD wurde nicht archiviert: Die Archivkopie " + FArchiv
        + "/ORD ließe sich nicht rearchivieren: Auftrag OR?D enthält Steuerzeichen");
    EXPECT_EQ(archiv.Archivieren({key}, FArchiv, true, true), 0);
    EXPECT_EQ(Status(key), 0);
    EXPECT_TRUE(platform::FileExists(Ordner("OR\tD") + "/Auftrag.ini"));
    // Kept locally it may be archived, but not re-archived.
    EXPECT_EQ(archiv.Archivieren({key}, FArchiv, false, false), 1);
    std::string auftrag = testsupport::ReadFileBytes(FArchiv + "/ORD/Auftrag.ini");
    auftrag.replace(auftrag.find("OR\tD"), 4, "OR\x01" "D");
    ASSERT_TRUE(testsupport::WriteFileBytes(FArchiv + "/ORD/Auftrag.ini", auftrag));
    Prompts().ExpectMessage(TPromptKind::ErrorMessage, "Auftrag OR?D<BR>enthält Steuerzeichen");
    EXPECT_FALSE(archiv.Rearchivieren(FArchiv + "/ORD"));
    EXPECT_EQ(Keys("OR\x01" "D").size(), 0U);
}

TEST_F(ArchivierungTest, AnArchiveFolderThatIsALinkIsFollowedUnlessItLeadsToTheDataFolder)
{
    const std::int32_t key = Auftrag("A-1", 1, 46000, 46000);
    const std::map<std::string, std::int64_t> dateien = Dateien(Ordner("A-1"));
    TArchivierung archiv(FDM);
    // A link to the data folder would make the archive copy the order's own folder, which the
    // local delete then removes.
    const std::string zumDatenordner = FStation.Root() + "/ArchivVerweis";
    ASSERT_EQ(::symlink(FStation.Daten().c_str(), zumDatenordner.c_str()), 0);
    Prompts().ExpectNote("Nicht archiviert:<BR>Der Archivordner darf nicht der Datenordner sein.");
    EXPECT_EQ(archiv.Archivieren({key}, zumDatenordner, true, true), 0);
    EXPECT_EQ(Status(key), 0);
    EXPECT_EQ(Dateien(Ordner("A-1")), dateien);
    // A link to another folder is where the operator put the archive.
    ASSERT_TRUE(platform::ForceDirectories(FArchiv));
    const std::string zumArchiv = FStation.Root() + "/Laufwerk";
    ASSERT_EQ(::symlink(FArchiv.c_str(), zumArchiv.c_str()), 0);
    EXPECT_EQ(archiv.Archivieren({key}, zumArchiv, true, true), 1);
    EXPECT_EQ(Dateien(FArchiv + "/A1"), dateien);
}

TEST_F(ArchivierungTest, TheArchiveFolderIsCheckedAtItsFieldAndANothingArchivedSaysWhy)
{
    const std::int32_t a = Auftrag("N-1", 1, 46000, 46000);
    TFoArchivierung form;
    auto* feld = uitest::Child<QLineEdit>(&form, "Archivordner");
    form.show();
    QApplication::setActiveWindow(&form);
    const std::string gepunktet = FStation.Root() + "/archiv2/../archiv3";
    feld->setText(QString::fromStdString(gepunktet));
    Prompts().ExpectMessage(TPromptKind::ErrorMessage,
        "Der Archivordner darf keine Teile \".\" oder \"..\" enthalten:<BR>" + gepunktet);
    form.NeuClick();
    EXPECT_FALSE(platform::EntryExists(FStation.Root() + "/archiv2"));
    EXPECT_FALSE(platform::EntryExists(FStation.Root() + "/archiv3"));
    EXPECT_TRUE(uitest::SpinUntil([feld] { return feld->hasFocus(); }, 2000));
    uitest::Child<platform::TDBGrid>(&form, "PaGrid")->Table()->selectAll();
    Prompts().ExpectMessage(TPromptKind::ErrorMessage,
        "Der Archivordner darf keine Teile \".\" oder \"..\" enthalten:<BR>" + gepunktet);
    form.archivbtnClick(); // no "Archivierung beendet": nothing was tried
    feld->setText(QString::fromStdString(FStation.Daten()));
    Prompts().ExpectMessage(TPromptKind::ErrorMessage, "Der Archivordner darf nicht der Datenordner sein.");
    form.archivbtnClick();

    // "neu" makes the folder; an order that cannot be archived is named with its reason.
    feld->setText(QString::fromStdString(FArchiv + "/neu"));
    form.NeuClick();
    EXPECT_TRUE(platform::DirectoryExists(FArchiv + "/neu"));
    platform::DeleteFolderNoFollow(Ordner("N-1"));
    uitest::Child<platform::TDBGrid>(&form, "PaGrid")->Table()->selectAll();
    // Said in a note that waits, before the summary, which hides itself.
    Prompts().ExpectNote("Nicht archiviert:<BR>" + vxlib::ShortenLeft(Ordner("N-1"), 20) + " existiert nicht");
    Prompts().ExpectMessage(
        TPromptKind::InfoMessage, "Archivierung beendet:<BR>0 von 1 Aufträgen nach " + FArchiv + "/neu archiviert");
    form.archivbtnClick();
    EXPECT_EQ(Status(a), 0);
}

TEST_F(ArchivierungTest, AnArchiveCopysFolderSurvivesAnyCutOnceTheOriginalMayGo)
{
    const std::int32_t a = Auftrag("P-1", 2, 46000, 46000);
    platform::ForceDirectories(FArchiv);
    // Everything the archive folder and the database receive, and the moment the order is
    // marked "deleted": from there on the local data may go.
    testsupport::TContainerCutRecorder recorder(FArchiv);
    FDM.PA_.AfterPost = [&recorder](platform::TDataSet&) { recorder.Mark(1, true); };
    {
        testsupport::TCutRecorderScope scope(recorder);
        EXPECT_EQ(TArchivierung(FDM).Archivieren({a}, FArchiv, true, false), 1);
    }
    FDM.PA_.AfterPost = nullptr;
    size_t markiert = 0;
    for (size_t i = 0; i < recorder.Count() && markiert == 0; ++i)
        if (recorder.Event(i).Kind == testsupport::TContainerCutRecorder::kMark)
            markiert = i + 1;
    ASSERT_GT(markiert, 0U);
    std::mt19937 rng(4711);
    int states = 0;
    for (const testsupport::TCutModel model : {testsupport::TCutModel::Kind, testsupport::TCutModel::Strict})
        for (size_t cut = markiert; cut <= recorder.Count(); ++cut)
            for (int draw = 0; draw < 8; ++draw, ++states)
                EXPECT_TRUE(recorder.FilesAt(cut, rng, model).count("P1"))
                    << testsupport::CutModelName(model) << " cut " << cut << ": the copy's folder is lost";
    std::printf("[power loss] archive with local delete: %d crash states under each model (kind, strict) over %zu "
                "recorded events, cut from event %zu on\n",
        states / 2, recorder.Count(), markiert);
}

TEST_F(ArchivierungTest, BothBoxesRemoveTheOrderAndAFailedCopyChangesNothing)
{
    const std::int32_t a = Auftrag("A-1", 1, 46000, 46000);
    const std::int32_t b = Auftrag("B-2", 2, 46000, 46000);
    const TAuftragsDaten datenB = Daten(b);
    const std::map<std::string, std::int64_t> dateienB = Dateien(Ordner("B-2"));
    // B's earlier copy, with a stale folder of the name of one of its files: it stops B's copy
    // before anything is replaced.
    TArchivierung archiv(FDM);
    ASSERT_EQ(archiv.Archivieren({b}, FArchiv, false, false), 1);
    platform::DeleteFile(FArchiv + "/B2/Zuendungen.ini");
    platform::ForceDirectories(FArchiv + "/B2/Zuendungen.ini");
    const std::string auftragB = testsupport::ReadFileBytes(FArchiv + "/B2/Auftrag.ini");
    const std::size_t kopieB = Dateien(FArchiv + "/B2").size();

    Prompts().ExpectContaining(TPromptKind::Note, "Auftrag B-2 wurde nicht archiviert");
    EXPECT_EQ(archiv.Archivieren({a, b}, FArchiv, true, true), 1);
    EXPECT_TRUE(Keys("A-1").empty()) << "with both boxes the row is gone";
    EXPECT_FALSE(platform::DirectoryExists(Ordner("A-1")));
    EXPECT_EQ(Status(b), 1);
    EXPECT_EQ(Daten(b), datenB);
    EXPECT_EQ(Dateien(Ordner("B-2")), dateienB);
    EXPECT_EQ(testsupport::ReadFileBytes(FArchiv + "/B2/Auftrag.ini"), auftragB);
    EXPECT_EQ(Dateien(FArchiv + "/B2").size(), kopieB) << "no copies left behind";

    // A target that cannot be a folder, and the data folder as archive, are refused too.
    testsupport::WriteFileBytes(FStation.Root() + "/Datei", "x");
    Prompts().ExpectContaining(TPromptKind::Note, "Auftrag B-2 wurde nicht archiviert");
    EXPECT_EQ(archiv.Archivieren({b}, FStation.Root() + "/Datei", false, false), 0);
    Prompts().ExpectContaining(TPromptKind::Note, "Datenordner");
    EXPECT_EQ(archiv.Archivieren({b}, FStation.Daten() + "/", false, false), 0);
    EXPECT_EQ(Status(b), 1);
    EXPECT_EQ(Dateien(Ordner("B-2")), dateienB);
}

TEST_F(ArchivierungTest, RegisteringKeepsTheStoredCountAndSkipsWhatItMustNot)
{
    Auftrag("R-1", 2, 46000, 46000);
    Auftrag("Los 4711/A", 1, 46000, 46000);
    TArchivierung archiv(FDM);
    ASSERT_EQ(archiv.Archivieren({Keys("R-1")[0], Keys("Los 4711/A")[0]}, FArchiv, true, true), 2);
    // R-1's snapshot says 7 shots were tested: registering takes that over, counting nothing.
    std::string ini = testsupport::ReadFileBytes(FArchiv + "/R1/Auftrag.ini");
    const std::size_t p = ini.find("AnzahlGeprueft=2");
    ASSERT_NE(p, std::string::npos);
    ini.replace(p, 16, "AnzahlGeprueft=7");
    testsupport::WriteFileBytes(FArchiv + "/R1/Auftrag.ini", ini);
    // An order whose folder name another order has now, and one without its order row.
    FStation.Auftrag("LOS4711A");
    platform::ForceDirectories(FArchiv + "/LEER");
    testsupport::WriteFileBytes(FArchiv + "/LEER/Auftrag.ini", "[RECORD_0001]\r\nPruefauftragsID=X\r\n");
    platform::ForceDirectories(FArchiv + "/OHNE");

    // The folders left out are named once all are through, in a note that waits.
    const std::string ausgelassen = "Nicht registriert:<BR>Auftrag LOS4711A hat schon den Ordner LOS4711A<BR>Archivdaten "
        + FArchiv + "/OHNE sind unvollständig";
    Prompts().ExpectMessage(TPromptKind::InfoMessage, "Rearchiviere<BR>" + vxlib::ShortenLeft(Ordner("R-1"), 20));
    Prompts().ExpectNote(ausgelassen);
    EXPECT_EQ(archiv.AlleRegistrieren(FArchiv), 1);
    const std::vector<std::int32_t> r = Keys("R-1");
    ASSERT_EQ(r.size(), 1U);
    EXPECT_EQ(Status(r[0]), 1);
    EXPECT_EQ(FDM.PA_.FieldByName("AnzahlGeprueft").AsInteger(), 7);
    EXPECT_EQ(Daten(r[0]).Zuendungen.size(), 2U);
    EXPECT_TRUE(Keys("Los 4711/A").empty());
    EXPECT_TRUE(Keys("X").empty());

    // Registered again through the form, R-1 is known now: the note comes before the summary,
    // which hides itself.
    TFoArchivierung form;
    uitest::Child<QLineEdit>(&form, "Archivordner")->setText(QString::fromStdString(FArchiv));
    Prompts().ExpectQuestion("Alle Daten in <BR>" + FArchiv + "<BR>reachivieren ?", true);
    Prompts().ExpectNote(ausgelassen + "<BR>Auftrag R-1 existiert bereits");
    Prompts().ExpectMessage(TPromptKind::InfoMessage, "Registrierung beendet:<BR>0 Aufträge registriert");
    form.RegisterAllClick();
    EXPECT_EQ(Keys("R-1").size(), 1U);
}

TEST_F(ArchivierungTest, DamagedSnapshotsStopTheImportBeforeAnyRow)
{
    const std::int32_t a = Auftrag("S-1", 2, 46000, 46000);
    TArchivierung archiv(FDM);
    ASSERT_EQ(archiv.Archivieren({a}, FArchiv, true, true), 1);
    const std::string quelle = FArchiv + "/S1";
    struct TFall {
        const char* Datei;
        std::function<std::string(std::string)> Aendern;
        const char* Meldung;
    };
    const std::vector<TFall> faelle {
        {"Zuendungen.ini", [](std::string s) { return s.substr(0, s.size() - 9); }, "mitten in einer Zeile"},
        {"Zuendungen.ini",
            [](std::string s) {
                const std::size_t r1 = s.find("[RECORD_0001]");
                return s.substr(0, s.find("\r\n", s.find("Schuss=", r1)) + 2) + "\r\n";
            },
            "unvollständiger Datensatz"},
        {"Merkmale.ini", [](std::string s) { return s + "Farbe=rot\r\n"; }, "unbekanntes Feld Farbe"},
        {"Zuendungen.ini",
            [](std::string s) { return s.replace(s.find("Schuss=1"), 8, "Schuss=abc"); }, "'abc' ist kein gültiger Wert"},
        {"Messwerte.ini", [](std::string s) { return s.replace(s.find("[RECORD_0001]"), 13, "[RECORD_0005]"); },
            "[RECORD_0001] erwartet"},
        {"Auftrag.ini", [](std::string s) { return s.replace(s.find("RECORD_0000"), 11, "RECORD_0001"); },
            MeldungArchivUnvollstaendig.data()},
        // A text its field cannot hold (from a station whose field is wider) is not cut.
        {"Auftrag.ini", [](std::string s) { return s.replace(s.find("Losnr="), 6, "Losnr=" + std::string(81, 'L')); },
            "ist zu lang für Losnr (höchstens 80 Zeichen)"},
    };
    for (const TFall& f : faelle) {
        SCOPED_TRACE(f.Meldung);
        const std::string datei = quelle + "/" + f.Datei;
        const std::string gut = testsupport::ReadFileBytes(datei);
        ASSERT_FALSE(gut.empty());
        testsupport::WriteFileBytes(datei, f.Aendern(gut));
        Prompts().ExpectContaining(TPromptKind::ErrorMessage, f.Meldung);
        EXPECT_FALSE(archiv.Rearchivieren(quelle));
        testsupport::WriteFileBytes(datei, gut);
        EXPECT_EQ(Keys("S-1"), std::vector<std::int32_t> {}) << "no order";
        EXPECT_FALSE(platform::DirectoryExists(Ordner("S-1"))) << "nothing copied";
        EXPECT_EQ(Zeilen(FDM.PA_Zuendungen, "Pakey", a + 1), std::vector<std::string> {});
        EXPECT_TRUE(AlleAuftraege(FDM).empty());
    }
    // Undamaged, the same folder comes back whole; a value in single quotes is checked as the
    // import takes it, without them (80 characters fit Losnr).
    std::string auftrag = testsupport::ReadFileBytes(quelle + "/Auftrag.ini");
    const std::size_t losnr = auftrag.find("Losnr=") + 6;
    auftrag.replace(losnr, auftrag.find("\r\n", losnr) - losnr, "'" + std::string(80, 'L') + "'");
    testsupport::WriteFileBytes(quelle + "/Auftrag.ini", auftrag);
    EXPECT_TRUE(archiv.Rearchivieren(quelle));
    ASSERT_EQ(Keys("S-1").size(), 1U);
    EXPECT_EQ(Daten(Keys("S-1")[0]).Messwerte.size(), 4U);
    ASSERT_EQ(Status(Keys("S-1")[0]), 1);
    EXPECT_EQ(FDM.PA_.FieldByName("Losnr").AsString(), std::string(80, 'L'));
}

TEST_F(ArchivierungTest, OrdersWithoutDataGoUnlessShotRowsRemain)
{
    const std::int32_t alt = Auftrag("ALT", 1, 46000, 46000);
    const std::int32_t leer = FStation.Auftrag("LEER");
    const std::int32_t zeilen = Auftrag("ZEILEN", 1, 46000, 46000);
    // ALT holds only the old snapshot names, ZEILEN lost its folder but not its shot rows.
    for (const char* name : {"Auftrag", "Zuendungen", "Messwerte", "Merkmale"})
        platform::RenameFile(Ordner("ALT") + "/" + name + ".ini", Ordner("ALT") + "/" + name + ".csv");
    vxlib::DeleteDirectory(Ordner("ZEILEN"));

    TFoArchivierung form;
    Prompts().ExpectWarning("Alle Aufträge ohne Zünddaten<BR>löschen ?", true);
    Prompts().ExpectMessage(TPromptKind::InfoMessage, "Lösche <BR>" + vxlib::ShortenLeft(Ordner("LEER"), 20));
    Prompts().ExpectMessage(TPromptKind::InfoMessage, "1 Auftrag ohne Daten gelöscht");
    form.AuftraegeVerifizierenClick();
    EXPECT_EQ(Keys("ALT"), std::vector<std::int32_t> {alt});
    EXPECT_TRUE(platform::FileExists(Ordner("ALT") + "/Auftrag.ini"));
    EXPECT_TRUE(platform::FileExists(Ordner("ALT") + "/Zuendungen.ini"));
    EXPECT_TRUE(Keys("LEER").empty());
    EXPECT_EQ(Keys("ZEILEN"), std::vector<std::int32_t> {zeilen});
    (void)leer;

    Prompts().ExpectWarning("Alle Aufträge ohne Zünddaten<BR>löschen ?", false);
    form.AuftraegeVerifizierenClick();
    EXPECT_EQ(Keys("ZEILEN"), std::vector<std::int32_t> {zeilen});

    // An order whose row cannot be deleted keeps its characteristics.
    const std::int32_t fest = FStation.Auftrag("FEST");
    FDM.PaMerk_.Open();
    FDM.PaMerk_.Append();
    FDM.PaMerk_.FieldByName("PaKey").SetAsInteger(fest);
    FDM.PaMerk_.FieldByName("Merkmalnr").SetAsInteger(1);
    FDM.PaMerk_.Post();
    FDM.PA_.BeforeDelete = [](platform::TDataSet&) { throw platform::Exception("gesperrt"); };
    Prompts().ExpectWarning("Alle Aufträge ohne Zünddaten<BR>löschen ?", true);
    Prompts().ExpectMessage(TPromptKind::InfoMessage, "Lösche <BR>" + vxlib::ShortenLeft(Ordner("FEST"), 20));
    Prompts().ExpectNote("Nicht gelöscht:<BR>Auftrag FEST: gesperrt");
    Prompts().ExpectMessage(TPromptKind::InfoMessage, "0 Aufträge ohne Daten gelöscht");
    form.AuftraegeVerifizierenClick();
    FDM.PA_.BeforeDelete = nullptr;
    EXPECT_EQ(Keys("FEST"), std::vector<std::int32_t> {fest});
    EXPECT_EQ(Daten(fest).Merkmale.size(), 1U);
}

// Deleting an order with its row takes the row first: when the row cannot be deleted (here the
// table holds a password the statement does not know), the order keeps its shots, values,
// characteristics and folder. With both boxes the archived order stays in the list then,
// marked deleted, and says so.
TEST_F(ArchivierungTest, AnOrderWhoseRowCannotBeDeletedKeepsItsData)
{
    const std::int32_t a = Auftrag("A-1", 2, 46000, 46000);
    const std::int32_t b = Auftrag("B-2", 1, 46000, 46000);
    const TAuftragsDaten daten = Daten(a);
    FDM.PA_.Close();
    {
        quill::TQuillTable t;
        t.SetDatabaseName(FDM.PA_.DatabaseName());
        t.SetTableName(FDM.PA_.TableName());
        t.RestructureTable(true, "geheim", 512, 0);
    }
    EXPECT_ANY_THROW(FDM.DeleteAuftragData(a, Ordner("A-1"), true));
    EXPECT_EQ(Daten(a), daten);
    EXPECT_TRUE(platform::FileExists(Ordner("A-1") + "/Schuss_0002_K1.csv"));

    FDM.PA_.SetPassword("geheim");
    Prompts().ExpectContaining(TPromptKind::Note, "Auftrag B-2 bleibt in der Liste: ");
    EXPECT_EQ(TArchivierung(FDM).Archivieren({b}, FArchiv, true, true), 1);
    EXPECT_EQ(Status(b), 2);
    EXPECT_FALSE(platform::EntryExists(Ordner("B-2")));
    EXPECT_EQ(Daten(b), TAuftragsDaten {});
    EXPECT_TRUE(platform::FileExists(FArchiv + "/B2/Auftrag.ini"));
}

// A local delete that raises after the archive copy was made leaves the order archived with
// its local data kept (status 1), shown in the lists, and says so; before, it was marked
// deleted (hidden) while its data stayed.
TEST_F(ArchivierungTest, ALocalDeleteThatFailsLeavesTheOrderArchivedAndShown)
{
    const std::int32_t a = Auftrag("A-1", 2, 46000, 46000);
    const TAuftragsDaten daten = Daten(a);
    const std::map<std::string, std::int64_t> dateien = Dateien(Ordner("A-1"));
    FDM.PaMerk_.BeforeClose = [](platform::TDataSet&) { throw platform::Exception("gesperrt"); };
    Prompts().ExpectContaining(
        TPromptKind::Note, "Auftrag A-1 ist archiviert, seine lokalen Daten wurden aber nicht gelöscht: gesperrt");
    EXPECT_EQ(TArchivierung(FDM).Archivieren({a}, FArchiv, true, false), 0);
    FDM.PaMerk_.BeforeClose = nullptr;
    EXPECT_EQ(Status(a), 1);
    EXPECT_EQ(Daten(a), daten);
    EXPECT_EQ(Dateien(Ordner("A-1")), dateien);
    EXPECT_EQ(Dateien(FArchiv + "/A1"), dateien);
}

// The archive copy of another order of the same ID is kept beside the new one, never replaced
// or mixed with it; an earlier copy of the same order is brought up to date in its place. The
// same holds for the order's folder in the data folder when an archive comes back over it.
TEST_F(ArchivierungTest, AnotherOrdersCopyIsKeptBesideAndNeverMixed)
{
    TArchivierung archiv(FDM);
    const std::int32_t alt = Auftrag("ORD", 3, 46000, 46000);
    const std::map<std::string, std::int64_t> dateienAlt = Dateien(Ordner("ORD"));
    // Archived, kept, and archived again: the same order, its copy replaced without a word.
    ASSERT_EQ(archiv.Archivieren({alt}, FArchiv, false, false), 1);
    ASSERT_EQ(archiv.Archivieren({alt}, FArchiv, true, true), 1);
    EXPECT_EQ(Dateien(FArchiv + "/ORD"), dateienAlt);
    EXPECT_FALSE(platform::EntryExists(FArchiv + "/ORD-alt1"));

    // A new order ORD with one shot: the old one's only copy is kept beside.
    const std::int32_t neu = Auftrag("ORD", 1, 46001, 46001);
    const std::map<std::string, std::int64_t> dateienNeu = Dateien(Ordner("ORD"));
    Prompts().ExpectNote("Im Archivordner lagen unter ORD<BR>die Daten des Auftrags ORD<BR>mit 3 Schüssen.<BR>"
                         "Sie liegen jetzt unter ORD-alt1.");
    ASSERT_EQ(archiv.Archivieren({neu}, FArchiv, true, true), 1);
    EXPECT_EQ(Dateien(FArchiv + "/ORD"), dateienNeu);
    EXPECT_EQ(Dateien(FArchiv + "/ORD-alt1"), dateienAlt);

    // Both come back whole. The new one over the old one, answered "Ja": the old order's folder
    // is kept beside in the data folder too.
    ASSERT_TRUE(archiv.Rearchivieren(FArchiv + "/ORD-alt1"));
    ASSERT_EQ(Keys("ORD").size(), 1U);
    EXPECT_EQ(Daten(Keys("ORD")[0]).Zuendungen.size(), 3U);
    Prompts().ExpectQuestion(std::string(FrageUeberschreiben), true);
    Prompts().ExpectNote("Im Datenordner lagen unter ORD<BR>die Daten des Auftrags ORD<BR>mit 3 Schüssen.<BR>"
                         "Sie liegen jetzt unter ORD-alt1.");
    ASSERT_TRUE(archiv.Rearchivieren(FArchiv + "/ORD"));
    ASSERT_EQ(Keys("ORD").size(), 1U);
    EXPECT_EQ(Daten(Keys("ORD")[0]).Zuendungen.size(), 1U);
    EXPECT_EQ(Dateien(Ordner("ORD")), dateienNeu);
    EXPECT_EQ(Dateien(Ordner("ORD") + "-alt1"), dateienAlt);

    // Files of no order where the copy goes are kept beside as well.
    const std::int32_t x = Auftrag("X-1", 1, 46000, 46000);
    platform::ForceDirectories(FArchiv + "/X1");
    testsupport::WriteFileBytes(FArchiv + "/X1/Schuss_0007_K1.csv", "0,0;1,0;\r\n");
    Prompts().ExpectNote("Im Archivordner lagen unter X1<BR>Dateien, die zu keinem Auftrag gehören.<BR>"
                         "Sie liegen jetzt unter X1-alt1.");
    ASSERT_EQ(archiv.Archivieren({x}, FArchiv, false, false), 1);
    EXPECT_FALSE(platform::EntryExists(FArchiv + "/X1/Schuss_0007_K1.csv"));
    EXPECT_TRUE(platform::FileExists(FArchiv + "/X1-alt1/Schuss_0007_K1.csv"));
}

// An order whose ID has blanks at its edges (an older database's: the order form no longer
// takes one) comes back from its archive as itself with every shot, whether archiving left
// its row in the list or deleted it; before, its local data went and the copy named another ID.
TEST_F(ArchivierungTest, AnIDWithBlanksAtItsEdgesComesBackWhole)
{
    TArchivierung archiv(FDM);
    for (const auto& [id, ausListe] : {std::pair {std::string(" ORD"), false}, {std::string("LOS 7 "), true}}) {
        SCOPED_TRACE("'" + id + "'");
        const std::int32_t key = Auftrag(id, 3, 46000, 46000);
        const TAuftragsDaten vorher = Daten(key);
        const std::map<std::string, std::int64_t> dateien = Dateien(Ordner(id));
        ASSERT_EQ(archiv.Archivieren({key}, FArchiv, true, ausListe), 1);
        ASSERT_FALSE(platform::EntryExists(Ordner(id)));
        if (!ausListe)
            Prompts().ExpectQuestion(std::string(FrageUeberschreiben), true);
        ASSERT_TRUE(archiv.Rearchivieren(FArchiv + "/" + vxlib::MakeIdentifier(id)));
        const std::vector<std::int32_t> keys = Keys(id);
        ASSERT_EQ(keys.size(), 1U);
        EXPECT_NE(keys[0], key);
        EXPECT_EQ(FDM.PA_.FieldByName("AnzahlGeprueft").AsInteger(), 3);
        EXPECT_EQ(Daten(keys[0]), vorher);
        EXPECT_EQ(Dateien(Ordner(id)), dateien);
    }

    // A copy that names another order than the one archived (changed while it was made) does
    // not let the local data go.
    const std::int32_t key = Auftrag("ORD-2", 2, 46000, 46000);
    const TAuftragsDaten vorher = Daten(key);
    {
        TBeimEinsetzen aendern(FArchiv + "/ORD2", [](const std::string& datei) {
            if (platform::ExtractFileName(datei) != SnapshotAuftrag)
                return;
            std::string ini = testsupport::ReadFileBytes(datei);
            ini.replace(ini.find("PruefauftragsID=ORD-2"), 21, "PruefauftragsID=ORD-3");
            testsupport::WriteFileBytes(datei, ini);
        });
        Prompts().ExpectContaining(TPromptKind::Note, "nennt den Auftrag 'ORD-3' statt 'ORD-2'");
        EXPECT_EQ(archiv.Archivieren({key}, FArchiv, true, true), 0);
    }
    EXPECT_EQ(Status(key), 0);
    EXPECT_EQ(Daten(key), vorher);
}

// A copy that fails while its files are renamed into place leaves the target as it was: an
// earlier copy of the order with its own bytes, another order's copy back in its place. Where
// that copy cannot be put back, the failure says where it lies.
TEST_F(ArchivierungTest, ACopyThatFailsWhileItsFilesGoInLeavesTheTargetAsItWas)
{
    TArchivierung archiv(FDM);
    const std::string ziel = FArchiv + "/ORD";
    // On the first file in place, the copy's other temporary files vanish (the next rename
    // fails), and a sub-folder may appear that keeps the target folder from being removed.
    bool ordnerDazu = false;
    const auto stoeren = [&](const std::string&) {
        for (const platform::TSearchRec& e : platform::FindEntries(ziel, "~*.kopie", platform::fkFiles))
            platform::DeleteFile(ziel + "/" + e.Name);
        if (ordnerDazu)
            platform::ForceDirectories(ziel + "/Fremd");
    };

    const std::int32_t alt = Auftrag("ORD", 3, 46000, 46000);
    ASSERT_EQ(archiv.Archivieren({alt}, FArchiv, false, false), 1);
    const std::map<std::string, std::string> kopie = Zustand(ziel);
    // The same order, changed since: its earlier copy keeps its own bytes.
    ASSERT_EQ(Status(alt), 1);
    FDM.PA_.Edit();
    FDM.PA_.FieldByName("Object").SetAsString("geändert");
    FDM.PA_.Post();
    {
        TBeimEinsetzen einsetzen(ziel, stoeren);
        Prompts().ExpectContaining(TPromptKind::Note, "Auftrag ORD wurde nicht archiviert");
        EXPECT_EQ(archiv.Archivieren({alt}, FArchiv, true, false), 0);
    }
    EXPECT_EQ(Zustand(ziel), kopie);
    EXPECT_EQ(Status(alt), 1);
    EXPECT_TRUE(platform::FileExists(Ordner("ORD") + "/Schuss_0003_K1.csv"));

    // Another order ORD: the old one's copy, set aside for it, is back in its place.
    FDM.DeleteAuftragData(alt, Ordner("ORD"), true);
    const std::int32_t neu = Auftrag("ORD", 1, 46001, 46001);
    {
        TBeimEinsetzen einsetzen(ziel, stoeren);
        Prompts().ExpectContaining(TPromptKind::Note, "Auftrag ORD wurde nicht archiviert");
        EXPECT_EQ(archiv.Archivieren({neu}, FArchiv, true, false), 0);
    }
    EXPECT_EQ(Zustand(ziel), kopie);
    EXPECT_FALSE(platform::EntryExists(ziel + "-alt1"));

    // The target cannot be removed: the note says where the old copy lies.
    ordnerDazu = true;
    {
        TBeimEinsetzen einsetzen(ziel, stoeren);
        Prompts().ExpectContaining(TPromptKind::Note, "Was vorher unter ORD lag, liegt jetzt unter ORD-alt1.");
        EXPECT_EQ(archiv.Archivieren({neu}, FArchiv, true, false), 0);
    }
    std::map<std::string, std::string> beiseite;
    for (const auto& [pfad, was] : Zustand(ziel + "-alt1"))
        beiseite[ziel + pfad.substr(ziel.size() + 5)] = was;
    EXPECT_EQ(beiseite, kopie);
    EXPECT_EQ(Status(neu), 0);
}

// An archive whose files are spelled in another case than the local ones (copied from another
// machine) replaces them when it comes back over its order: the station then reads and imports
// the archive's data. Two spellings of one file in an archive are refused.
TEST_F(ArchivierungTest, RearchivingReplacesFilesSpelledInAnotherCase)
{
    const std::int32_t key = Auftrag("L-1", 2, 46000, 46000);
    apptest::FreierSchuss(FDM, "L1_0001");
    ASSERT_EQ(FDM.LoadFreiSchuss("L1_0001")->Kanal(1).Count(), 40U);
    TArchivierung archiv(FDM);
    ASSERT_EQ(archiv.Archivieren({key}, FArchiv, false, false), 1);
    const std::string quelle = FArchiv + "/L1";
    std::string auftrag = testsupport::ReadFileBytes(quelle + "/Auftrag.ini");
    const std::size_t object = auftrag.find("Object=") + 7;
    auftrag.replace(object, auftrag.find("\r\n", object) - object, "Archiviert");
    testsupport::WriteFileBytes(quelle + "/Auftrag.ini", auftrag);
    testsupport::WriteFileBytes(quelle + "/Schuss_0001_K1.csv", "0,0;7,0;\r\n");
    for (const auto& [name, eintrag] : Dateien(quelle))
        ASSERT_EQ(::rename((quelle + "/" + name).c_str(), (quelle + "/" + platform::LowerCase(name)).c_str()), 0);

    Prompts().ExpectQuestion(std::string(FrageUeberschreiben), true);
    Prompts().ExpectMessage(TPromptKind::InfoMessage, "Rearchivierung beendet:<BR>" + quelle + " ist wieder im Datenordner");
    TFoArchivierung form;
    form.SetArchivordner(quelle);
    form.rearchivbtnClick();
    const std::vector<std::int32_t> keys = Keys("L-1");
    ASSERT_EQ(keys.size(), 1U);
    EXPECT_EQ(Status(keys[0]), 1);
    EXPECT_EQ(FDM.PA_.FieldByName("Object").AsString(), "Archiviert");
    // One spelling of each file, holding the archive's bytes.
    std::map<std::string, std::int64_t> gross;
    for (const auto& [name, groesse] : Dateien(Ordner("L-1")))
        EXPECT_TRUE(gross.emplace(platform::UpperCase(name), groesse).second) << name;
    EXPECT_EQ(gross.size(), Dateien(quelle).size());
    EXPECT_EQ(testsupport::ReadFileBytes(platform::ResolvePathIgnoreCase(Ordner("L-1") + "/Schuss_0001_K1.csv")),
        "0,0;7,0;\r\n");
    ASSERT_TRUE(FDM.LoadFreiSchuss("L1_0001"));
    ASSERT_EQ(FDM.LoadFreiSchuss("L1_0001")->Kanal(1).Count(), 1U);
    EXPECT_EQ(FDM.LoadFreiSchuss("L1_0001")->Kanal(1).Wert[0], 7.0F);

    // Both spellings in the archive: which is the order's cannot be told.
    testsupport::WriteFileBytes(quelle + "/AUFTRAG.INI", auftrag);
    Prompts().ExpectMessage(TPromptKind::ErrorMessage,
        "Archivdaten " + quelle + "<BR>AUFTRAG.INI und auftrag.ini unterscheiden sich nur in der Schreibweise");
    EXPECT_FALSE(archiv.Rearchivieren(quelle));
    EXPECT_EQ(Keys("L-1"), keys);
}

// A data or archive folder on a network share that is not there (not mounted): storing a
// shot, writing the order's snapshots, archiving and "neu" make nothing at the root of this
// machine, and each says that the folder cannot be made. The shot stays to be stored again.
TEST_F(ArchivierungTest, FoldersOnAShareThatIsNotThereAreNeverMadeAtTheRoot)
{
    const std::int32_t key = Auftrag("N-1", 1, 46000, 46000);
    const TAuftragsDaten daten = Daten(key);
    const std::string fremd = "prv-fehlt-" + std::to_string(::getpid());
    const std::string netz = "//" + fremd + "/share";
    bool neu = false;
    Prompts().ExpectNote("Fehler beim Abspeichern der Werte<BR>Ordner " + netz + "/Daten/N1 kann nicht angelegt werden");
    EXPECT_FALSE(FDM.StoreSchuss(netz + "/Daten/N1", key, apptest::BeispielSchuss(2, {1}), false, neu));
    EXPECT_FALSE(FDM.SaveAuftragIni(netz + "/Daten/N1"));
    EXPECT_EQ(Daten(key), daten) << "no shot row";

    Prompts().ExpectNote(
        "Nicht archiviert:<BR>Auftrag N-1 wurde nicht archiviert: Ordner " + netz + "/Archiv/N1 kann nicht angelegt werden");
    EXPECT_EQ(TArchivierung(FDM).Archivieren({key}, netz + "/Archiv", true, true), 0);
    EXPECT_EQ(Status(key), 0);
    EXPECT_TRUE(platform::FileExists(Ordner("N-1") + "/Schuss_0001_K1.csv"));

    TFoArchivierung form;
    uitest::Child<QLineEdit>(&form, "Archivordner")->setText(QString::fromStdString(netz + "/Archiv"));
    Prompts().ExpectMessage(
        TPromptKind::ErrorMessage, "Der Archivordner " + netz + "/Archiv<BR>kann nicht angelegt werden.");
    form.NeuClick();
    const bool gemacht = platform::DirectoryExists("/" + fremd);
    if (gemacht)
        std::filesystem::remove_all("/" + fremd); // only what a faulty run made
    EXPECT_FALSE(gemacht) << "a folder at the root";
}

TEST_F(ArchivierungTest, HostilePathsChangeNothingOutsideTheirFolders)
{
    const std::string draussen = FStation.Root() + "/Draussen";
    platform::ForceDirectories(draussen + "/Unter");
    testsupport::WriteFileBytes(draussen + "/geheim.txt", "geheim");
    ::chmod((draussen + "/geheim.txt").c_str(), 0444);
    testsupport::WriteFileBytes(draussen + "/Auftrag.ini", "[RECORD_0000]\r\nPruefauftragsID=FREMD\r\n");
    const std::map<std::string, std::string> vorher = Zustand(draussen);
    platform::ForceDirectories(FArchiv);
    TArchivierung archiv(FDM);
    using platform::TPromptKind;

    // A link as order folder: archiving refuses it, deleting removes the link only.
    const std::int32_t l = FStation.Auftrag("L-1");
    ASSERT_EQ(::symlink(draussen.c_str(), Ordner("L-1").c_str()), 0);
    Prompts().ExpectContaining(TPromptKind::Note, "ist ein symbolischer Verweis");
    EXPECT_EQ(archiv.Archivieren({l}, FArchiv, true, true), 0);
    FDM.DeleteAuftragData(l, Ordner("L-1"), true);
    EXPECT_FALSE(platform::EntryExists(Ordner("L-1")));
    EXPECT_EQ(Zustand(draussen), vorher);

    // A link as curve file: archived as the file it names, deleted as a link.
    const std::int32_t k = Auftrag("K-1", 1, 46000, 46000);
    platform::DeleteFile(Ordner("K-1") + "/Schuss_0001_K1.csv");
    ASSERT_EQ(::symlink((draussen + "/geheim.txt").c_str(), (Ordner("K-1") + "/Schuss_0001_K1.csv").c_str()), 0);
    EXPECT_EQ(archiv.Archivieren({k}, FArchiv, true, false), 1);
    EXPECT_FALSE(platform::IsSymLink(FArchiv + "/K1/Schuss_0001_K1.csv"));
    EXPECT_EQ(testsupport::ReadFileBytes(FArchiv + "/K1/Schuss_0001_K1.csv"), "geheim");
    EXPECT_FALSE(platform::EntryExists(Ordner("K-1")));
    EXPECT_EQ(Zustand(draussen), vorher);

    // ".." and absolute parts of order IDs stay inside the data and the archive folder.
    for (const char* id : {"../Draussen", "/tmp/../Draussen/x"}) {
        const std::int32_t key = Auftrag(id, 1, 46000, 46000);
        EXPECT_TRUE(platform::DirectoryExists(Ordner(id)));
        EXPECT_EQ(platform::ExtractFileDir(Ordner(id)), FStation.Daten());
        EXPECT_EQ(archiv.Archivieren({key}, FArchiv, true, true), 1) << id;
        EXPECT_TRUE(platform::DirectoryExists(FArchiv + "/" + vxlib::MakeIdentifier(id)));
    }
    EXPECT_EQ(Zustand(draussen), vorher);

    // Archive folders with ".." parts, relative ones and control characters are refused.
    const std::int32_t b = Auftrag("B-2", 1, 46000, 46000);
    for (const std::string& a : {FArchiv + "/../Draussen", std::string("Archiv"), FArchiv + "/\x01x"}) {
        SCOPED_TRACE(a);
        Prompts().ExpectContaining(TPromptKind::Note, "Der Archivordner");
        EXPECT_EQ(archiv.Archivieren({b}, a, true, true), 0);
        Prompts().ExpectContaining(TPromptKind::ErrorMessage, "Der Archivordner");
        EXPECT_FALSE(archiv.Rearchivieren(a));
        Prompts().ExpectContaining(TPromptKind::Note, "Der Archivordner");
        EXPECT_EQ(archiv.AlleRegistrieren(a), 0);
    }
    EXPECT_EQ(Status(b), 0);

    // Registering does not read an archive sub-folder that is a link.
    const std::string archiv2 = FStation.Root() + "/Archiv2";
    platform::ForceDirectories(archiv2);
    ASSERT_EQ(::symlink(draussen.c_str(), (archiv2 + "/LINK").c_str()), 0);
    Prompts().ExpectNote("Nicht registriert:<BR>Archivdaten " + archiv2 + "/LINK ist ein symbolischer Verweis");
    EXPECT_EQ(archiv.AlleRegistrieren(archiv2), 0);
    EXPECT_TRUE(Keys("FREMD").empty());

    // Re-archiving never writes through a link that stands where the order folder would be.
    const std::int32_t x = Auftrag("X-1", 1, 46000, 46000);
    ASSERT_EQ(archiv.Archivieren({x}, FArchiv, true, true), 1);
    ASSERT_EQ(::symlink(draussen.c_str(), Ordner("X-1").c_str()), 0);
    Prompts().ExpectContaining(TPromptKind::ErrorMessage, "ist ein symbolischer Verweis");
    EXPECT_FALSE(archiv.Rearchivieren(FArchiv + "/X1"));
    EXPECT_TRUE(Keys("X-1").empty());
    EXPECT_EQ(Zustand(draussen), vorher);

    // Export: a chosen folder with ".." parts and a link as the order's export folder are
    // refused; links of the export's file names are replaced, not written through.
    const std::string scripts = vxlib::ScriptsPath;
    vxlib::ScriptsPath = FStation.Root() + "/Scripts";
    platform::ForceDirectories(vxlib::ScriptsPath);
    for (const TAuftragsExportFormat& f : AuftragsExportFormate())
        for (const char* name : f.Spezifikationen)
            StandardExportSpec(name, f.Format).SaveToFile(ExportSpecDatei(name));
    std::string gewaehlt;
    OrdnerWahlHook = [&](const std::string&, const std::string&) { return gewaehlt; };
    const std::string export_ = FStation.Root() + "/Export";
    platform::ForceDirectories(export_);
    gewaehlt = export_ + "/../Draussen";
    Prompts().ExpectContaining(TPromptKind::ErrorMessage, "Der Exportordner darf keine Teile");
    FDM.ExportAuftrag(b);
    gewaehlt = export_;
    ASSERT_EQ(::symlink(draussen.c_str(), (export_ + "/B2").c_str()), 0);
    Prompts().ExpectMessage(TPromptKind::ErrorMessage, export_ + "/B2<BR>ist ein symbolischer Verweis");
    FDM.ExportAuftrag(b);
    platform::DeleteFile(export_ + "/B2");
    platform::ForceDirectories(export_ + "/B2");
    for (const char* name : {"B2_Auftrag.txt", "B2_Zuendungen.xls", "Schuss_0001_K1.csv"})
        ASSERT_EQ(::symlink((draussen + "/geheim.txt").c_str(), (export_ + "/B2/" + name).c_str()), 0);
    // Links where the export goes are no export's files: the folder is kept beside.
    Prompts().ExpectMessage(TPromptKind::InfoMessage, "Datenexport läuft");
    Prompts().ExpectNote("Im Exportordner lagen unter B2<BR>Dateien, die nicht zu einem Export gehören.<BR>"
                         "Sie liegen jetzt unter B2-alt1.");
    Prompts().ExpectMessage(TPromptKind::InfoMessage, "Datenexport beendet");
    FDM.ExportAuftrag(b);
    OrdnerWahlHook = nullptr;
    vxlib::ScriptsPath = scripts;
    for (const char* name : {"B2_Auftrag.txt", "B2_Zuendungen.xls", "Schuss_0001_K1.csv"}) {
        EXPECT_FALSE(platform::IsSymLink(export_ + "/B2/" + name)) << name;
        EXPECT_NE(testsupport::ReadFileBytes(export_ + "/B2/" + name), "geheim") << name;
    }
    EXPECT_EQ(Zustand(draussen), vorher);
}

} // namespace

// An archive folder that the settings file cannot keep: the order is archived all the same, and
// the operator learns that the folder holds only for this run.
TEST_F(ArchivierungTest, AnArchiveFolderTheSettingsCannotKeepIsReported)
{
    const std::int32_t a = Auftrag("K-1", 1, 46000, 46000);
    libtest::SettingsWritesFail(FStation.Root() + "/Gesperrt");
    TArchivierung archiv(FDM);
    Prompts().ExpectNote("Die Einstellungsdatei konnte nicht geschrieben werden.<BR>Der Archivordner " + FArchiv
        + " gilt nur bis zum Programmende.");
    EXPECT_EQ(archiv.Archivieren({a}, FArchiv, false, false), 1);
    Prompts().VerifyAndClear();
    EXPECT_TRUE(platform::FileExists(FArchiv + "/K1/Auftrag.ini"));
    EXPECT_EQ(vxlib::ArchivPath, FArchiv);
}
