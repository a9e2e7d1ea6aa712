#pragma once
// Daily debug log, written only in debug mode (settings key PROGRAMM.DebugModus).
//
// Log queues a line in memory; the queue is written to the day's file by Flush, which a timer
// runs every 60 s on the main thread, and when the log is closed at program end. Files lie in
// CommonAppPath:
//   <prefix>_<yymmdd>.Log              the log, one line per call:
//                                      hh:mm:ss:zzz;<category, 10 characters>;<text>
//   <prefix>_Korvelin_<yymmdd>.ini     a copy of the settings file made when the day's log is
//                                      first opened (or, when the settings file is missing
//                                      then, by the first flush that finds it), without the
//                                      keys whose names contain "Passwort"
// The prefix is ProgramName, followed by "_" and the first command-line parameter when there
// is one, trimmed, as typed but for the characters a file name cannot hold, which become "_"
// (so the name never leaves the folder). Lines are Windows-1252 with CR LF; every character
// outside the display filter's kept set becomes a blank, so a text of several lines is written
// as one. Flush shows the hourglass while it writes.
//
// The queue is the only lock: any thread may call Log once the log object exists; the file
// work runs on the main thread.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/rtl/DateTime.h"

namespace platform {
class TFileHandle;
}

namespace vxlib {

// One queued line.
class TLogItem {
public:
    platform::TDateTime Time = 0; // when Log was called
    std::string Category; // padded or cut to 10 characters
    std::string Text; // trimmed
};

// The timer that flushes the log. The window application installs a factory whose timers tick
// on its user-interface thread; without one the log is written by explicit Flush calls and when
// it is closed.
class TLogFlushTimer {
public:
    virtual ~TLogFlushTimer();
    virtual void SetEnabled(bool enabled) = 0;
};
using TLogFlushTimerFactory
    = std::function<std::unique_ptr<TLogFlushTimer>(std::uint32_t intervalMs, std::function<void()> onTick)>;
void SetLogFlushTimerFactory(TLogFlushTimerFactory factory);

// The clock of the log's time stamps; an empty function restores the system clock.
void SetLogClock(std::function<platform::TDateTime()> clock);

class TVXLogFile {
public:
    // Sets the name prefix and the day and opens the day's file.
    TVXLogFile();
    // Writes what is queued, marks the file closed and closes it.
    ~TVXLogFile();
    TVXLogFile(const TVXLogFile&) = delete;
    TVXLogFile& operator=(const TVXLogFile&) = delete;

    // Opens the file of DayStamp (creating it and the day's settings copy when missing); does
    // nothing while the program is ending. A file that cannot be opened leaves the log closed,
    // unreported; the next line tries again.
    void Open();
    // Queues a line; while the file is not open it is opened first, and without an open file
    // the line is dropped. A text equal to that of the last queued line is dropped.
    void log(std::string_view category, std::string_view text, platform::TDateTime time);
    // Writes the queue; a line of a new day first closes the file and opens the new day's, and
    // a line for a file that could not be opened tries to open it again. A file no longer under
    // its name (its folder removed and made again) is opened anew, and a day's settings copy
    // that could not be made yet is made.
    void Flush();
    // The timer's tick: Flush, and the timer runs on unless the program is ending.
    void FlushTick();
    void StartFlushTimer();

    bool IsOpen() const noexcept { return FIsOpen; }
    const std::string& FileName() const noexcept { return FFileName; }
    const std::string& NamePrefix() const noexcept { return FNamePrefix; }
    const std::string& DayStamp() const noexcept { return FDayStamp; }
    int QueueCount() const;

private:
    void WriteLine(const std::string& line);
    std::string MarkerLine(std::string_view what) const;
    // Makes the day's settings copy when it is due and missing; while the settings file is not
    // there it stays due.
    void WriteSettingsCopy();
    // The open file is the one under FileName.
    bool OpenFileInPlace() const;

    bool FIsOpen = false;
    bool FSettingsCopyDue = false;
    std::string FFileName;
    std::unique_ptr<platform::TFileHandle> FStream;
    std::string FNamePrefix;
    std::string FDayStamp;
    std::deque<TLogItem> FQueue;
    mutable std::recursive_mutex FQueueLock;
    std::unique_ptr<TLogFlushTimer> FFlushTimer;
};

// The run's log, created by the first Log in debug mode.
extern std::unique_ptr<TVXLogFile> LogFile;
// Set by the first successful Open of the run; Flush does nothing before.
extern bool LogOpened;

// Queues a line in debug mode (creating the log when there is none); nothing otherwise.
// Categories of the library: "DLG", "ErrInfo", "Info", "SysInfo".
void Log(std::string_view category, std::string_view text);
// Module end: closes the log.
void DoneLogging();

} // namespace vxlib
