#pragma once
// The engine's few windows, as the table and database components call them: the "Building
// indexes..." window while a table rebuilds its indexes (when no progress handler is set), and
// the password question for each encrypted table during a database repair.
//
// This header needs nothing but the standard library, so the engine includes it without Qt.
// Until the window program installs its dialogs (quill::InstallEngineDialogs, db/ui) nothing is
// shown and no password is asked.
#include <string>

namespace quill {

class TEngineDialogs {
public:
    virtual ~TEngineDialogs() = default;

    // The index-build window: Start opens it for the table with the gauge at `percent`, Step
    // moves the gauge, Finish sets it and closes the window. Percent values are 0 to 100.
    virtual void BuildIndexesStart(const std::string& tableName, int percent)
    {
        (void)tableName;
        (void)percent;
    }
    virtual void BuildIndexesStep(int percent) { (void)percent; }
    virtual void BuildIndexesFinish(int percent) { (void)percent; }

    // Asks for the password of the table `name` (the caller quotes it as it wants it shown);
    // true with the password entered (at most 255 characters) when confirmed, false with
    // `password` unchanged when cancelled. The caller checks the password and asks again while
    // it is wrong. The password is never logged or shown.
    virtual bool AskTablePassword(const std::string& name, std::string& password)
    {
        (void)name;
        (void)password;
        return false;
    }
};

namespace detail {
inline TEngineDialogs*& InstalledEngineDialogs()
{
    static TEngineDialogs* installed = nullptr;
    return installed;
}
} // namespace detail

// The installed dialogs; a silent set while none is installed.
inline TEngineDialogs& EngineDialogs()
{
    static TEngineDialogs silent;
    TEngineDialogs* installed = detail::InstalledEngineDialogs();
    return installed != nullptr ? *installed : silent;
}

// Installs dialogs, which the caller keeps alive; returns the ones installed before (nullptr for
// none). nullptr restores the silent set.
inline TEngineDialogs* SetEngineDialogs(TEngineDialogs* dialogs)
{
    TEngineDialogs* previous = detail::InstalledEngineDialogs();
    detail::InstalledEngineDialogs() = dialogs;
    return previous;
}

} // namespace quill
