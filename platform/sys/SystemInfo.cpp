/*
 * Reads the machine's memory figures and its process list from the files under /proc and
 * /sys/fs/cgroup. GetMemoryStatus takes total and available memory from /proc/meminfo, falls back
 * to sysinfo when either line is missing, and then lowers the available figure to the room left
 * under the control group limits. EnumerateProcesses and ProcessRunsFile look into each process
 * folder under /proc: first its exe link and, when that cannot be read or the program is a script,
 * its command line. The helpers read each of these small files whole and parse the numbers in
 * them.
 */
#include "platform/sys/SystemInfo.h"

#include <algorithm>
#include <charconv>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include "platform/sys/Paths.h"

namespace platform {

namespace {

// Trailing newlines and blanks are dropped first, because proc and cgroup files end their values
// with one. The whole rest must be digits, so "max" (an unlimited cgroup), "12kB" or an empty text
// give nothing; "4096\n" gives 4096.
std::optional<std::uint64_t> ParseUnsigned(std::string_view text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.remove_suffix(1);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// A file that is missing or cannot be read gives an empty string. Streaming rdbuf reads to the end
// of the file instead of relying on a size, which files under /proc report as zero.
std::string ReadSmallFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// The value in kB of a line "Name:   123 kB" of /proc/meminfo, in bytes.
std::optional<std::uint64_t> MemInfoValue(const std::string& meminfo, std::string_view name)
{
    // Goes line by line, and the name must be followed directly by a colon, so "MemTotal" does not
    // match "MemTotalX:". For "MemAvailable:    2048 kB" the blanks are skipped, 2048 is parsed up
    // to the next blank and 2097152 is returned. A matching line whose number does not parse ends
    // the search with nothing.
    size_t pos = 0;
    while (pos < meminfo.size()) {
        size_t end = meminfo.find('\n', pos);
        if (end == std::string::npos)
            end = meminfo.size();
        std::string_view line(meminfo.data() + pos, end - pos);
        if (line.size() > name.size() && line.substr(0, name.size()) == name && line[name.size()] == ':') {
            line.remove_prefix(name.size() + 1);
            while (!line.empty() && line.front() == ' ')
                line.remove_prefix(1);
            const size_t blank = line.find(' ');
            if (auto value = ParseUnsigned(line.substr(0, blank)))
                return *value * 1024;
            return std::nullopt;
        }
        pos = end + 1;
    }
    return std::nullopt;
}

// Memory still allowed to this process's control group and its ancestors (the smallest
// room), when any of them has a limit.
std::optional<std::uint64_t> ControlGroupRoom()
{
    const std::string groups = ReadSmallFile("/proc/self/cgroup");
    // Only the unified hierarchy's "0::<group>" line is used; without it there is no limit to
    // report.
    const size_t marker = groups.find("0::");
    if (marker == std::string::npos)
        return std::nullopt;
    std::string group = groups.substr(marker + 3);
    group = group.substr(0, group.find('\n'));
    std::optional<std::uint64_t> room;
    // Climbs from the process's own group to the root, for example "/a/b", then "/a", then "/". A
    // level whose memory.max is "max", or whose files are missing, adds no limit. The room is the
    // smallest of limit minus current use, and 0 where use is above the limit.
    for (;;) {
        const std::string folder = "/sys/fs/cgroup" + (group == "/" ? std::string() : group);
        const auto limit = ParseUnsigned(ReadSmallFile(folder + "/memory.max"));
        const auto used = ParseUnsigned(ReadSmallFile(folder + "/memory.current"));
        if (limit && used) {
            const std::uint64_t free = *limit > *used ? *limit - *used : 0;
            room = room ? std::min(*room, free) : free;
        }
        if (group.empty() || group == "/")
            break;
        const size_t slash = group.rfind('/');
        // "/a" has its slash at 0 and becomes "/"; a name with no slash also goes straight to the
        // root.
        group = slash == 0 || slash == std::string::npos ? "/" : group.substr(0, slash);
    }
    return room;
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    // Device and inode together identify one file, whatever path or link reaches it.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The file begins with "#!": the system runs it in the interpreter named there.
bool IsScript(const std::string& path)
{
    // O_NONBLOCK keeps the open from blocking on a FIFO. A failed open or a short read counts as
    // not a script.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    char start[2] = {};
    const bool script = ::read(fd, start, 2) == 2 && start[0] == '#' && start[1] == '!';
    ::close(fd);
    return script;
}

} // namespace

TMemoryStatus GetMemoryStatus()
{
    TMemoryStatus status;
    const std::string meminfo = ReadSmallFile("/proc/meminfo");
    const auto total = MemInfoValue(meminfo, "MemTotal");
    const auto available = MemInfoValue(meminfo, "MemAvailable");
    if (total && available) {
        status.TotalPhys = *total;
        status.AvailPhys = *available;
    } else {
        // The fallback counts free memory plus buffers only, scaled by mem_unit.
        struct sysinfo info { };
        if (::sysinfo(&info) == 0) {
            status.TotalPhys = static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
            status.AvailPhys = (static_cast<std::uint64_t>(info.freeram) + info.bufferram) * info.mem_unit;
        }
    }
    if (const auto room = ControlGroupRoom())
        status.AvailPhys = std::min(status.AvailPhys, *room);
    // Available memory is clamped to the total first, so used cannot wrap below zero. With a total
    // of 8 GiB and 2 GiB available, the load is 75.
    if (status.TotalPhys > 0) {
        const std::uint64_t used = status.TotalPhys - std::min(status.AvailPhys, status.TotalPhys);
        status.MemoryLoad = static_cast<std::uint32_t>(used * 100 / status.TotalPhys);
    }
    return status;
}

std::vector<TProcessEntry> EnumerateProcesses()
{
    std::vector<TProcessEntry> result;
    DIR* dir = ::opendir("/proc");
    if (!dir)
        return result;
    while (const dirent* entry = ::readdir(dir)) {
        const auto pid = ParseUnsigned(entry->d_name);
        // Only numeric folder names are processes; 0 and ids past the int range are skipped.
        if (!pid || *pid == 0 || *pid > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
            continue;
        const std::string base = "/proc/" + std::string(entry->d_name);
        std::string exe(4096, '\0');
        const ssize_t n = ::readlink((base + "/exe").c_str(), exe.data(), exe.size());
        if (n > 0) {
            exe.resize(static_cast<size_t>(n));
            // The kernel appends " (deleted)" to the link when the program file was removed or
            // replaced.
            constexpr std::string_view deleted = " (deleted)";
            if (exe.size() > deleted.size() && exe.ends_with(deleted))
                exe.resize(exe.size() - deleted.size());
        } else {
            // Another user's process: its command line still names the program.
            const std::string commandLine = ReadSmallFile(base + "/cmdline");
            // Keeps only the first NUL-separated argument. Kernel threads have an empty command
            // line, so exe stays empty and they are skipped below.
            exe = commandLine.substr(0, commandLine.find('\0'));
        }
        if (exe.empty())
            continue;
        TProcessEntry process;
        process.ProcessId = static_cast<int>(*pid);
        process.ExeName = ExtractFileName(exe);
        process.ExeFile = std::move(exe);
        result.push_back(std::move(process));
    }
    ::closedir(dir);
    // readdir returns entries in no set order, so the list is sorted by process id.
    std::sort(result.begin(), result.end(),
        [](const TProcessEntry& a, const TProcessEntry& b) { return a.ProcessId < b.ProcessId; });
    return result;
}

bool ProcessRunsFile(int processId, const std::string& path)
{
    struct stat target;
    // Only an existing regular file can be compared.
    if (processId <= 0 || ::stat(path.c_str(), &target) != 0 || !S_ISREG(target.st_mode))
        return false;
    const std::string base = "/proc/" + std::to_string(processId);
    struct stat program;
    if (::stat((base + "/exe").c_str(), &program) == 0 && SameFile(program, target))
        return true;
    if (!IsScript(path))
        return false;
    // The system starts a script's interpreter with the script's name after at most one
    // argument taken from the script's first line; a relative name counts from the process's
    // working folder.
    const std::string commandLine = ReadSmallFile(base + "/cmdline");
    std::size_t from = commandLine.find('\0');
    // Tests the first and second arguments after the interpreter. "/bin/sh\0/opt/run.sh\0" tests
    // "/opt/run.sh"; "/usr/bin/env\0python3\0tool.py\0" tests "python3", then "tool.py".
    for (int argument = 1; argument <= 2 && from != std::string::npos && from + 1 < commandLine.size(); ++argument) {
        const std::size_t end = commandLine.find('\0', from + 1);
        const std::string name = commandLine.substr(from + 1, end == std::string::npos ? std::string::npos : end - from - 1);
        from = end;
        if (name.empty())
            continue;
        struct stat script;
        const std::string file = name.front() == '/' ? name : base + "/cwd/" + name;
        if (::stat(file.c_str(), &script) == 0 && SameFile(script, target))
            return true;
    }
    return false;
}

bool TerminateProcess(int processId)
{
    // Ids of 0 or below are refused, because kill would signal whole process groups for them.
    return processId > 0 && ::kill(processId, SIGKILL) == 0;
}

int GetCurrentProcessId()
{
    return static_cast<int>(::getpid());
}

} // namespace platform
