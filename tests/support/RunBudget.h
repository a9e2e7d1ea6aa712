#pragma once
// Bounds a loop of random kills or power cuts by count and by time: it always makes its least
// number of runs, then goes on up to its most while its time lasts. A calm machine checks every
// run; a loaded one checks fewer of them instead of running past the test driver's time-out.
// Each run checks as much as before; only how many there are depends on the machine.
#include <chrono>

namespace testsupport {

class TRunBudget {
public:
    TRunBudget(int least, int most, std::chrono::seconds time)
        : FLeast(least)
        , FMost(most)
        , FEnd(std::chrono::steady_clock::now() + time)
    {
    }

    // Whether another run may begin; counts it when it may.
    bool Next()
    {
        if (FRuns >= FMost || (FRuns >= FLeast && std::chrono::steady_clock::now() >= FEnd))
            return false;
        ++FRuns;
        return true;
    }

    // The runs begun so far.
    int Runs() const { return FRuns; }

private:
    int FLeast;
    int FMost;
    std::chrono::steady_clock::time_point FEnd;
    int FRuns = 0;
};

} // namespace testsupport
