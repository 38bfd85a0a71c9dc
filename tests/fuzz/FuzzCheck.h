#pragma once

#include <cstdio>
#include <cstdlib>

/// Ends the fuzz run with a finding when an invariant of the code under test
/// does not hold (libFuzzer saves the input that broke it).
inline void check(bool condition, const char* what)
{
    if (condition)
        return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}
