#include "lib/vxlib_Logging.h"

#include "lib/VXInit.h"
#include "lib/VXLIB_Ani.h"
#include "lib/VXLIB_INI.h"
#include "lib/VXLIB_STR.h"
#include "platform/rtl/Codec.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Text.h"
#include "platform/sys/Application.h"
#include "platform/sys/FileHandle.h"
#include "platform/sys/FileSystem.h"
#include "platform/sys/NoFollow.h"
#include "platform/sys/Paths.h"

#include <algorithm>
#include <sys/stat.h>

namespace vxlib {

std::unique_ptr<TVXLogFile> LogFile;
bool LogOpened = false;

namespace {

constexpr std::uint32_t FlushIntervalMs = 60'000;

TLogFlushTimerFactory& TimerFactory()
{
    static TLogFlushTimerFactory factory;
    return factory;
}

std::function<platform::TDateTime()>& Clock()
{
    static std::function<platform::TDateTime()> clock;
    return clock;
}

platform::TDateTime LogNow()
{
    return Clock() ? Clock()() : platform::Now();
}

// "yymmdd".
std::string DayStampOf(platform::TDateTime time)
{
    int year, month, day;
    platform::DecodeDate(time, year, month, day);
    return IntToStrZero(year % 100, 2) + IntToStrZero(month, 2) + IntToStrZero(day, 2);
}

// "hh:mm:ss:zzz", whatever the time separator of the number formats.
std::string TimeStampOf(platform::TDateTime time)
{
    int hour, minute, second, msec;
    platform::DecodeTime(time, hour, minute, second, msec);
    return IntToStrZero(hour, 2) + ":" + IntToStrZero(minute, 2) + ":" + IntToStrZero(second, 2) + ":"
        + IntToStrZero(msec, 3);
}

// The first parameter as part of a file name: as typed, only the characters that a file name
// cannot hold (folder delimiters, drive and wildcard signs, control characters) become "_".
std::string FileNamePart(std::string_view text)
{
    std::string part;
    for (const char c : text)
        part.push_back(static_cast<unsigned char>(c) < 32 || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos
                ? '_'
                : c);
    return part;
}

std::string NamePrefixOfRun()
{
    std::string prefix = ProgramName;
    if (!ProgramParameters.empty()) {
        const std::string parameter = FileNamePart(platform::Trim(ProgramParameters.front()));
        if (!parameter.empty())
            prefix += "_" + parameter;
    }
    // Room for "_Korvelin_yymmdd.ini" within a file name's 255 bytes; never inside a character.
    std::size_t size = std::min<std::size_t>(prefix.size(), 200);
    while (size > 0 && size < prefix.size() && (static_cast<unsigned char>(prefix[size]) & 0xC0) == 0x80)
        --size;
    return prefix.substr(0, size);
}

// True for a name=value line whose name holds a password checksum.
bool IsPasswordLine(const std::string& line)
{
    if (line.empty() || line.front() == '[')
        return false;
    const std::size_t equals = line.find('=');
    return equals != std::string::npos && platform::ContainsText(line.substr(0, equals), "Passwort");
}

} // namespace

TLogFlushTimer::~TLogFlushTimer() = default;

void SetLogFlushTimerFactory(TLogFlushTimerFactory factory)
{
    TimerFactory() = std::move(factory);
}

void SetLogClock(std::function<platform::TDateTime()> clock)
{
    Clock() = std::move(clock);
}

TVXLogFile::TVXLogFile()
    : FStream(std::make_unique<platform::TFileHandle>())
    , FNamePrefix(NamePrefixOfRun())
    , FDayStamp(DayStampOf(LogNow()))
{
    Open();
    StartFlushTimer();
}

// The flush timer comes with the first line after the timer factory is installed: a log made
// before it (a start-up dialog in debug mode) is flushed in its turn, not only at the end.
void TVXLogFile::StartFlushTimer()
{
    if (FFlushTimer || !TimerFactory() || platform::ProgramEnding())
        return;
    FFlushTimer = TimerFactory()(FlushIntervalMs, [this] { FlushTick(); });
    if (FFlushTimer)
        FFlushTimer->SetEnabled(true);
}

TVXLogFile::~TVXLogFile()
{
    if (FFlushTimer)
        FFlushTimer->SetEnabled(false);
    FIsOpen = false;
    if (!LogOpened)
        return;
    try {
        Flush();
        if (FStream->IsOpen())
            WriteLine(MarkerLine("Closed Logfile "));
    } catch (...) {
    }
    FStream->Close();
}

void TVXLogFile::Open()
{
    if (platform::ProgramEnding() || CommonAppPath.empty())
        return;
    try {
        FFileName = platform::JoinPath(CommonAppPath, FNamePrefix + "_" + FDayStamp + ".Log");
        // A link in the log's place is replaced by a new log, never written through.
        if (platform::IsSymLink(FFileName))
            platform::DeleteFile(FFileName);
        if (!platform::FileExists(FFileName)) {
            if (!FStream->Open(FFileName, platform::TFileAccess::ReadWrite, platform::TFileShare::Read,
                    platform::TFileCreation::OpenAlways, platform::ffNoFollow))
                return;
            WriteLine(MarkerLine("Create Logfile "));
            FStream->Close();
        }
        FSettingsCopyDue = true;
        WriteSettingsCopy();
        if (!FStream->Open(FFileName, platform::TFileAccess::ReadWrite, platform::TFileShare::Read,
                platform::TFileCreation::OpenExisting, platform::ffNoFollow))
            return;
        FStream->Seek(0, platform::soEnd);
        WriteLine(MarkerLine("Open Logfile "));
        FIsOpen = true;
        LogOpened = true;
    } catch (const std::exception&) {
        FStream->Close();
    }
}

void TVXLogFile::WriteSettingsCopy()
{
    if (!FSettingsCopyDue)
        return;
    const std::string fileName
        = platform::JoinPath(CommonAppPath, FNamePrefix + "_Korvelin_" + FDayStamp + ".ini");
    if (platform::FileExists(fileName)) {
        FSettingsCopyDue = false;
        return;
    }
    // Without its settings file (its folder gone for a while) the day's copy would be empty
    // and stand in the way of the true one: it is made by a later flush, once the file is back.
    if (IniFileName.empty() || !platform::FileExists(IniFileName))
        return;
    MergeUpdateIni();
    platform::TStringList lines;
    MainIniFile().GetStrings(lines);
    for (int i = lines.Count() - 1; i >= 0; --i)
        if (IsPasswordLine(lines[i]))
            lines.Delete(i);
    try {
        platform::SaveFileBytes(fileName, platform::Utf8ToCp1252(lines.Text()));
        FSettingsCopyDue = false;
    } catch (const std::exception&) {
        // Tried again by the next flush.
    }
    FlushIni();
}

void TVXLogFile::log(std::string_view category, std::string_view text, platform::TDateTime time)
{
    std::lock_guard<std::recursive_mutex> lock(FQueueLock);
    // A file that could not be opened (its folder missing, say) is tried again with every line.
    if (!FIsOpen)
        Open();
    if (!FIsOpen)
        return;
    std::string trimmed = platform::Trim(text);
    if (!FQueue.empty() && FQueue.back().Text == trimmed)
        return;
    TLogItem item;
    item.Time = time;
    item.Category = PadRight(category, 10);
    item.Text = std::move(trimmed);
    FQueue.push_back(std::move(item));
    StartFlushTimer();
}

void TVXLogFile::Flush()
{
    if (!LogOpened)
        return;
    // The hourglass while the file is written; the cursor shown before comes back after.
    struct TSanduhr {
        const int Vorher = ScreenCursor();
        TSanduhr() { SetScreenCursor(crHourGlass); }
        ~TSanduhr() { SetScreenCursor(Vorher); }
    } sanduhr;
    std::lock_guard<std::recursive_mutex> lock(FQueueLock);
    if (!FQueue.empty() && FStream->IsOpen()) {
        // The log folder removed (and made again) since the file was opened: the open file is
        // no longer the one under its name, and what is written to it is lost.
        if (!OpenFileInPlace()) {
            FStream->Close();
            Open();
        }
        if (FStream->IsOpen())
            WriteSettingsCopy();
    }
    while (!FQueue.empty()) {
        // Taken off the queue before it is written: a line that cannot be written is lost
        // alone and never holds the lines behind it.
        const TLogItem item = FQueue.front();
        FQueue.pop_front();
        const std::string stamp = DayStampOf(item.Time);
        if (stamp != FDayStamp) {
            if (FStream->IsOpen()) {
                WriteLine(MarkerLine("Closed Logfile "));
                FStream->Close();
            }
            FDayStamp = stamp;
            Open();
        } else if (!FStream->IsOpen()) {
            // The day's file could not be opened before: tried again with every line.
            Open();
        }
        // Without an open file the line is dropped.
        if (FStream->IsOpen())
            WriteLine(ControlCharsToBlanks(TimeStampOf(item.Time) + ";" + item.Category + ";" + item.Text));
        platform::ProcessMessages();
    }
}

void TVXLogFile::FlushTick()
{
    if (FFlushTimer)
        FFlushTimer->SetEnabled(false);
    // The timer runs again also after a flush that raised.
    struct TWieder {
        TVXLogFile& Log;
        ~TWieder()
        {
            if (Log.FFlushTimer && !platform::ProgramEnding())
                Log.FFlushTimer->SetEnabled(true);
        }
    } wieder {*this};
    Flush();
}

bool TVXLogFile::OpenFileInPlace() const
{
    struct stat open;
    if (::fstat(FStream->Descriptor(), &open) != 0)
        return false;
    const platform::TFileStamp named = platform::FileStamp(FFileName);
    return named.Exists && named.Device == static_cast<std::uint64_t>(open.st_dev)
        && named.Inode == static_cast<std::uint64_t>(open.st_ino);
}

int TVXLogFile::QueueCount() const
{
    std::lock_guard<std::recursive_mutex> lock(FQueueLock);
    return static_cast<int>(FQueue.size());
}

void TVXLogFile::WriteLine(const std::string& line)
{
    std::string bytes;
    try {
        bytes = platform::Utf8ToCp1252(line);
    } catch (const platform::EEncodingError&) {
        // Only a marker line can get here, through a file name outside Windows-1252.
        bytes = platform::Utf8ToCp1252(ControlCharsToBlanks(line));
    }
    bytes += "\r\n";
    FStream->Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

std::string TVXLogFile::MarkerLine(std::string_view what) const
{
    return TimeStampOf(LogNow()) + ";" + PadRight("LOG", 10) + ";" + std::string(what) + FFileName + ";";
}

void Log(std::string_view category, std::string_view text)
{
    if (!DebugMode)
        return;
    if (!LogFile)
        LogFile = std::make_unique<TVXLogFile>();
    LogFile->log(category, text, LogNow());
}

void DoneLogging()
{
    LogFile.reset();
    LogOpened = false;
}

} // namespace vxlib
