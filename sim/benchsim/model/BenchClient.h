#pragma once
// A client of the bench's control socket: one command line out, one reply line back, over a
// fresh connection each time (the bench may have been restarted in between).
#include <string>
#include <string_view>

namespace sim {

class TBenchClient {
public:
    // `folder`: the bench's run folder.
    explicit TBenchClient(std::string folder);

    // Sends the command and reads the reply line (without its line end). False when the bench
    // cannot be reached, the socket is not the current user's, or no complete reply came
    // within timeoutMs; `reply` then says why.
    bool Request(std::string_view command, std::string& reply, int timeoutMs = 3000) const;
    // As Request, true only for an "OK" reply; `words` gets what follows "OK ".
    bool RequestOk(std::string_view command, std::string& words, int timeoutMs = 3000) const;

    const std::string& SocketPath() const { return FSocketPath; }

private:
    std::string FSocketPath;
};

} // namespace sim
