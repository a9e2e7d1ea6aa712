#pragma once
// A fresh station folder with the library started in it (see tests/lib/StartupFixture.h), for
// the station's GUI tests: settings written before the start, read back after it.
#include "app/core/uFoPasswortaendern.h"
#include "app/core/uPasswortHash.h"
#include "lib/VXLIB_INI.h"
#include "tests/lib/StartupFixture.h"
#include "tests/support/ScriptedPrompts.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <string>

namespace apptest {

// The prompt of the rights check's password entry.
inline const std::string PasswortPrompt = prv::TPasswordDlg().Prompt;

// A stored password that is quick to check.
inline std::string SchnellerHash(std::string_view text)
{
    return prv::PasswortHashText(text, prv::PasswortIterationenMin);
}

// The named control of a form; fails the test when there is none.
template <typename T>
T* Child(QWidget* form, const char* name)
{
    T* child = form->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// Types the text into the edit as the operator would (one key press per character).
inline void Tippen(QLineEdit* edit, const std::string& text)
{
    for (QChar ch : QString::fromStdString(text)) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(edit, &press);
    }
}

class TStationTest : public libtest::TStartupTest {
protected:
    // Starts the library in the station folder with these settings lines under [PROGRAMM]
    // and reads the stored passwords; nobody is logged in.
    void StartStation(const std::string& programmLines = {})
    {
        prv::PasswortIterationenNeu = prv::PasswortIterationenMin;
        WriteSettings("[PROGRAMM]\r\n" + programmLines);
        ASSERT_TRUE(Start());
        prv::InitPasswoerter();
        vxlib::RightsList().Clear();
    }

    void TearDown() override
    {
        prv::DonePasswoerter();
        prv::PasswortIterationenNeu = prv::PasswortIterationen;
        TStartupTest::TearDown();
    }

    // The value of a key of [PROGRAMM] as the file holds it now.
    std::string StoredValue(const std::string& key)
    {
        platform::TMemIniFile file(SettingsFile());
        return file.ReadString("PROGRAMM", key, "<none>");
    }
};

} // namespace apptest
