#pragma once

// A benchmark times nothing until what it set up holds: a roster that decoded to no teammate once made a
// window benchmark report the cost of an empty window. A set-up that does not hold ends the program with
// status 1 and says what failed.

#include <cstdio>
#include <cstdlib>
#include <string>

namespace BenchCheck {

[[noreturn]] inline void fail(const std::string &what)
{
    std::fprintf(stderr, "benchmark set-up does not hold: %s\n", what.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

inline void require(bool holds, const std::string &what)
{
    if (!holds)
        fail(what);
}

} // namespace BenchCheck
