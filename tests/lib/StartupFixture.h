#pragma once
// A fixture that starts the library in a fresh station folder:
//   <temp>/Prüfstand/PRV450      the working folder (AppPath)
//   <temp>/bin/PRV450            the program file (it need not exist)
// and ends it again, restoring the working folder and the process-wide settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/VXInit.h"
#include "lib/VXLIB_INI.h"
#include "platform/rtl/Codec.h"
#include "platform/sys/Application.h"
#include "platform/sys/FileSystem.h"
#include "platform/sys/Paths.h"
#include "support/TempDir.h"
#include "tests/lib/LibGlobalsGuard.h"

namespace libtest {

// From now on the settings file cannot be written: it moves into the new folder `folder`,
// which then turns into a file. The settings image keeps what it holds, so reads go on, and
// every write fails as on a disk that refuses it.
inline void SettingsWritesFail(const std::string& folder)
{
    const std::string file = folder + "/" + platform::ExtractFileName(vxlib::IniFileName);
    ASSERT_TRUE(platform::ForceDirectories(folder));
    ASSERT_TRUE(testsupport::WriteFileBytes(file, testsupport::ReadFileBytes(vxlib::IniFileName)));
    vxlib::FreeMainIniFile();
    vxlib::IniFileName = file;
    vxlib::MergeUpdateIni(); // loads the image
    ASSERT_TRUE(vxlib::MainIniFileLoaded());
    ASSERT_TRUE(platform::DeleteFile(file));
    platform::DeleteFile(file + ".lock");
    ASSERT_TRUE(platform::RemoveDir(folder));
    ASSERT_TRUE(testsupport::WriteFileBytes(folder, "kein Ordner"));
}

class TStartupTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        vxlib::VXDone();
        platform::SetCurrentDir(FSavedDir);
        platform::SetProgramEnding(false);
    }

    const std::string& Root() const { return FTemp.Path(); }
    std::string StationDir() const { return Root() + "/Prüfstand/PRV450"; }
    std::string ConfigDir() const { return StationDir() + "/Config"; }
    std::string SettingsFile() const { return ConfigDir() + "/KORVELIN.INI"; }
    std::string InstanceLock() const { return Root() + "/PRV450.lock"; }

    vxlib::TStartupParams Params(std::vector<std::string> parameters = {}) const
    {
        vxlib::TStartupParams params;
        params.ProgramFile = Root() + "/bin/PRV450";
        params.Parameters = std::move(parameters);
        params.WorkingDir = StationDir();
        params.ScreenWorkAreaWidth = 1280;
        params.ScreenWorkAreaHeight = 1024;
        params.InstanceLockFolder = Root(); // the machine's own stays free for the station
        return params;
    }

    // Starts in the station folder, creating it.
    bool Start(std::vector<std::string> parameters = {})
    {
        platform::ForceDirectories(StationDir());
        return vxlib::VXInit(Params(std::move(parameters)));
    }

    // Writes a settings file (UTF-8 text, stored as Windows-1252) before the start.
    void WriteSettings(const std::string& text, const std::string& name = "KORVELIN.INI")
    {
        platform::ForceDirectories(ConfigDir());
        ASSERT_TRUE(testsupport::WriteFileBytes(ConfigDir() + "/" + name, platform::Utf8ToCp1252(text)));
    }

    // The settings file as text.
    std::string ReadSettings() const
    {
        return platform::Cp1252ToUtf8(testsupport::ReadFileBytes(SettingsFile()));
    }

private:
    testsupport::TempDir FTemp;
    TLibGlobalsGuard FGuard;
    std::string FSavedDir = platform::GetCurrentDir();
};

} // namespace libtest
