#pragma once
// The device form in a fresh station folder, its ports on the simulated bench (run in this
// process) and its recorder on the simulated instrument library, with a clock of the test's:
//
//   - The clock runs in real time (replies of the bench take real milliseconds) until the test
//     switches it to fast mode, in which every pause passes at once; Vorspulen moves it ahead.
//     Time-outs of seconds (reply time-out, NoConTimeout) thus cost no real time.
//   - Port events reach the form through the Qt event loop, which every pause runs.
//   - The bench is reached through Bench(); Sent(device) returns (and forgets) what the
//     station sent to a device.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/core/uDMPRV.h"
#include "app/core/uDMPRVSettings.h"
#include "app/core/uFoHardware.h"
#include "app/core/uFrPruefen.h"
#include "app/core/uHardwareUhr.h"
#include "app/core/uKurvenfunktionen.h"
#include "app/core/uPRVSchema.h"
#include "lib/CPortQtDispatch.h"
#include "lib/VXLIB_INI.h"
#include "platform/sys/Application.h"
#include "platform/sys/Clock.h"
#include "sim/benchsim/BenchSim.h"
#include "sim/benchsim/model/BenchText.h"
#include "support/ScriptedPrompts.h"
#include "support/TempDir.h"
#include "tests/lib/StartupFixture.h"

namespace hwtest {

// Generous bound for things that happen within moments.
inline constexpr int Patience = 10000;

class TTestUhr : public prv::THardwareUhr {
public:
    std::uint64_t Jetzt() override { return platform::GetTickCount64() - FStart + FVersatz; }
    void Warte(std::uint32_t ms) override
    {
        Gewartet += ms;
        if (ms == 0)
            return;
        if (Schnell) {
            platform::ProcessMessages();
            FVersatz += ms;
            return;
        }
        const std::uint64_t ende = Jetzt() + ms;
        do {
            platform::ProcessMessages();
            if (platform::ProgramEnding())
                return;
            platform::Sleep(1);
        } while (Jetzt() < ende);
    }
    void WarteGanz(std::uint32_t ms) override
    {
        Gewartet += ms;
        platform::ProcessMessages();
        FVersatz += ms;
    }
    void Vorspulen(std::uint64_t ms) { FVersatz += ms; }

    bool Schnell = false;
    std::uint64_t Gewartet = 0; // every pause asked for, in ms

private:
    std::uint64_t FStart = platform::GetTickCount64();
    std::uint64_t FVersatz = 0;
};

// Runs the event loop until the condition holds; false when the patience ran out.
template<class F> bool SpinUntil(F condition, int ms = Patience)
{
    const std::uint64_t start = platform::GetTickCount64();
    while (!condition()) {
        if (platform::GetTickCount64() - start > static_cast<std::uint64_t>(ms))
            return false;
        QCoreApplication::processEvents();
        platform::Sleep(1);
    }
    return true;
}

class THardwareTest : public libtest::TStartupTest {
protected:
    void SetUp() override
    {
        FOptions.Folder = FBenchDir / "run";
        FOptions.Config.Seed = 11;
        FBench = std::make_unique<sim::TBench>(FOptions);
        setenv("PRV_BENCH_DIR", FBench->Folder().c_str(), 1);
        platform::SetProcessMessagesHook([] { QCoreApplication::processEvents(); });
        FVorigeUhr = prv::SetHardwareUhr(&Uhr);
        prv::ZGAbbruch = false;
    }

    void TearDown() override
    {
        Form.reset();
        prv::SetHardwareUhr(FVorigeUhr);
        platform::SetProcessMessagesHook(nullptr);
        unsetenv("PRV_BENCH_DIR");
        FBench.reset();
        vxlib::DebugMode = false;
        libtest::TStartupTest::TearDown();
    }

    // Settings that put the ports on the bench and the recorder on the simulated library,
    // with the test's own lines ("[Section]" lines and keys) merged in.
    std::string BenchSettings(const std::string& mehr = {}) const
    {
        std::vector<std::pair<std::string, std::string>> sektionen = {
            {"Programm", "DebugModus=1\n"},
            {"LV1Com", "Port=" + FBench->LinkPath(sim::DevLV1) + "\n"},
            {"LV2Com", "Port=" + FBench->LinkPath(sim::DevLV2) + "\n"},
            {"ZGCom", "Port=" + FBench->LinkPath(sim::DevZG) + "\n"},
            {"Ladungsverstaerker", "ZVZ=0\n"},
            {"Transientenrecorder", "HS3_SN12=21012\nHS3_SN34=21034\nBibliothek=" PRV_INSTRSIM_LIB "\n"},
        };
        std::size_t aktuell = 0;
        std::size_t pos = 0;
        while (pos < mehr.size()) {
            std::size_t ende = mehr.find('\n', pos);
            if (ende == std::string::npos)
                ende = mehr.size();
            const std::string zeile = mehr.substr(pos, ende - pos);
            pos = ende + 1;
            if (zeile.size() > 2 && zeile.front() == '[' && zeile.back() == ']') {
                const std::string name = zeile.substr(1, zeile.size() - 2);
                aktuell = sektionen.size();
                for (std::size_t i = 0; i < sektionen.size(); ++i)
                    if (sektionen[i].first == name)
                        aktuell = i;
                if (aktuell == sektionen.size())
                    sektionen.emplace_back(name, "");
            } else if (!zeile.empty()) {
                // A key given again replaces the line of the base settings.
                std::string& zeilen = sektionen[aktuell].second;
                const std::string key = zeile.substr(0, zeile.find('=') + 1);
                const std::size_t alt = ("\n" + zeilen).find("\n" + key);
                if (!key.empty() && alt != std::string::npos)
                    zeilen.erase(alt, zeilen.find('\n', alt) + 1 - alt);
                zeilen += zeile + "\n";
            }
        }
        std::string text;
        for (const auto& [name, zeilen] : sektionen)
            text += "[" + name + "]\n" + zeilen;
        return text;
    }

    // Starts the station with the settings and creates the device form.
    void ErstelleForm(const std::string& settings)
    {
        WriteSettings(settings);
        ASSERT_TRUE(Start());
        Form = std::make_unique<prv::TFoHardware>();
        Form->OnAnwendungBeenden = [this] { ++Beendet; };
    }

    // The fields of an order that fires on the bench as the plan copy leaves it: the ignition
    // device and amplifier 1 on, the bench's own sources on every channel.
    static const std::vector<std::pair<const char*, const char*>>& SchussAuftragFelder()
    {
        static const std::vector<std::pair<const char*, const char*>> felder {{"PruefauftragsID", "DEMO-1"},
            {"AnzahlGeprueft", "0"}, {"Status", "0"}, {"use_Kennung", "0"}, {"ZG_aktiv", "1"}, {"LV1_aktiv", "1"},
            {"LV2_aktiv", "0"}, {"LV1_TC", "1"}, {"LV1_LP", "0"}, {"LV1_TS", "1"}, {"LV1_SC", "10"},
            {"LV1_MU", "bar"}, {"MBZuendspannung", "2"}, {"Triggerquelle", "0"}, {"Pretrigger", "10"},
            {"Zuendstrom", "1000"}, {"Impulsdauer", "2"}, {"ZuendRampe", "1"}, {"FTestRampe", "0"},
            {"Aufzeichnungsdauer_12", "10"}, {"Samplerate_12", "1"}, {"Aufzeichnungsdauer_34", "10"},
            {"Samplerate_34", "1"}, {"Kanal_1", "0"}, {"Kanal_2", "0"}, {"Kanal_3", "0"}, {"Kanal_4", "0"}};
        return felder;
    }

    // Starts the devices and sets the bench for a clean shot of a 2.5 Ω igniter with a matched
    // sensor on amplifier 1. The screens' pauses (500 ms on entering, the amplifiers' delays)
    // need no real time.
    void StarteSchussBench()
    {
        Form->StartHardware();
        ASSERT_TRUE(Form->RecorderBereit);
        ASSERT_TRUE(SpinUntil([&] { return !Form->LV1.LVAbfrageOffen && !Form->LV2.LVAbfrageOffen; }));
        Ok("noise 0");
        Ok("igniter r=2.5 scatter=0");
        Ok("amp 1 sensor=matched");
        Form->Paramdelay = Form->Startdelay = Form->Resetdelay = 0;
    }

    // Fires `anzahl` shots of the active order on the testing screen and accepts each, with
    // the messages the firing sequence and the storing show.
    // A fresh station database in the data folder, named in the settings, and the data module on it.
    std::unique_ptr<prv::TDMPRV> DatenmodulAufNeuerDatenbank()
    {
        const std::string datei = vxlib::DataPath + "/PRV450.qdb";
        prv::ErstelleDatenbankDatei(datei);
        vxlib::IniWriteString("Path", "PRVDatabaseFilename", datei);
        prv::InitDMPRVSettings();
        prv::InitKurvenFunktionen();
        return std::make_unique<prv::TDMPRV>();
    }

    void FeuernUndUebernehmen(prv::TFRPruefen& pruefen, int anzahl)
    {
        for (int schuss = 1; schuss <= anzahl; ++schuss) {
            for (const char* text : {"Ladungsverstärker werden zurückgesetzt", "Pretrigger-Delay", "Zündung",
                     "Trigger<BR>Schussdaten werden eingelesen", "Daten aufgenommen"})
                Prompts().ExpectMessage(platform::TPromptKind::InfoMessage, text);
            pruefen.zuendenBtnClick();
            ASSERT_TRUE(pruefen.PruefSchuss) << "shot " << schuss;
            Prompts().ExpectMessage(platform::TPromptKind::InfoMessage, "Schussdaten gespeichert");
            pruefen.AcceptSchuss();
        }
    }

    // Stops the bench and starts a fresh one in its folder (devices in their power-on state),
    // as when the bench is switched off and on while the station runs.
    void NeustartBench()
    {
        FBench.reset();
        FBench = std::make_unique<sim::TBench>(FOptions);
    }

    // Runs a control command that must succeed; returns the words after "OK".
    std::string Ok(const std::string& command)
    {
        const std::string reply = FBench->Execute(command);
        EXPECT_EQ(reply.substr(0, 2), "OK") << command << " -> " << reply;
        return reply.size() > 3 ? reply.substr(3) : std::string();
    }
    // The bytes the station sent to a device ("zg", "lv1", "lv2") since the last call,
    // escaped as the bench shows them (\r for CR).
    std::string Sent(const std::string& device) { return Ok("sent " + device + " clear"); }
    // A value of key=value words.
    static std::string Word(const std::string& words, const std::string& key)
    {
        sim::TKeyValues values;
        if (!sim::TKeyValues::Parse(words, values) || !values.Find(key))
            return {};
        return std::string(*values.Find(key));
    }
    static double Number(const std::string& words, const std::string& key)
    {
        double value = 0;
        EXPECT_TRUE(sim::ParseNumber(Word(words, key), value)) << key << " in " << words;
        return value;
    }

    platform::TScriptedPromptService& Prompts() { return testsupport::Prompts(); }

    TTestUhr Uhr;
    std::unique_ptr<prv::TFoHardware> Form;
    int Beendet = 0;

private:
    testsupport::TempDir FBenchDir;
    sim::TBenchOptions FOptions;
    std::unique_ptr<sim::TBench> FBench;
    vxlib::TQtComDispatcher FDispatcher;
    vxlib::TComDispatcherScope FDispatcherScope {FDispatcher};
    prv::THardwareUhr* FVorigeUhr = nullptr;
};

} // namespace hwtest
