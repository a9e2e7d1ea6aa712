#pragma once
// The process's file size limit stands in for a full volume while a TFullVolume lives: a write
// that would take a file beyond the limit fails (SIGXFSZ ignored meanwhile).
#include <csignal>
#include <cstdint>
#include <sys/resource.h>

namespace testsupport {

class TFullVolume {
public:
    explicit TFullVolume(int64_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &FOld);
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = FOld;
        limit.rlim_cur = static_cast<rlim_t>(bytes);
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~TFullVolume()
    {
        setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }
    TFullVolume(const TFullVolume&) = delete;
    TFullVolume& operator=(const TFullVolume&) = delete;

private:
    rlimit FOld {};
    void (*FOldHandler)(int) = nullptr;
};

} // namespace testsupport
