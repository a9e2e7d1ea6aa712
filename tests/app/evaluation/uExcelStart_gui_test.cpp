/*
 * Tests that StarteTabellenprogramm starts a program with "/e" followed by each file as a separate
 * argument, without a shell, and that a program that cannot be started gives false and an error
 * naming only the file.
 */
#include "app/evaluation/uExcelStart.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/TempDir.h"

using namespace prv;

namespace {

// The program runs on its own, so this polls for up to 600 × 50 ms = 30 s.
bool Warten(const std::filesystem::path& datei)
{
    for (int i = 0; i < 600 && !std::filesystem::exists(datei); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return std::filesystem::exists(datei);
}

} // namespace

// The files reach the program as they are, blanks, quotes and ";" included: no shell between.
TEST(ExcelStart, FilesArePassedAsSingleArguments)
{
    testsupport::TempDir temp;
    const std::string skript = temp.Path() + "/tabelle";
    {
        std::ofstream s(skript);
        // The script prints each argument on its own line, then renames the file, so args.txt
        // appears only when it is complete.
        s << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > args.tmp && mv args.tmp args.txt\n";
    }
    // owner_all makes the script executable.
    std::filesystem::permissions(skript, std::filesystem::perms::owner_all);
    std::string fehler;
    const std::string merkmale = temp.Path() + "/A 17; \"x\"_Merkmale.csv";
    ASSERT_TRUE(StarteTabellenprogramm(skript, temp.Path(), {merkmale, "$(touch boom)"}, fehler)) << fehler;
    ASSERT_TRUE(Warten(temp.Path() + "/args.txt"));
    std::ifstream in(temp.Path() + "/args.txt");
    std::string a1, a2, a3;
    std::getline(in, a1);
    std::getline(in, a2);
    std::getline(in, a3);
    EXPECT_EQ(a1, "/e");
    EXPECT_EQ(a2, merkmale);
    EXPECT_EQ(a3, "$(touch boom)");
    // No "boom" file proves that "$(touch boom)" was never run by a shell.
    EXPECT_FALSE(std::filesystem::exists(temp.Path() + "/boom"));

    EXPECT_FALSE(StarteTabellenprogramm(temp.Path() + "/fehlt", temp.Path(), {}, fehler));
    EXPECT_EQ(fehler, "fehlt kann nicht gestartet werden"); // the name only, no folder
    // An empty program name is refused as well.
    EXPECT_FALSE(StarteTabellenprogramm("", temp.Path(), {}, fehler));
}
