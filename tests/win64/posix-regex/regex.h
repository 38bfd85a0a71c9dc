#pragma once
// The part of POSIX <regex.h> that GoogleTest uses, on std::regex, so that
// the Windows build of the tests matches MatchesRegex and death-test
// patterns by the same extended syntax as on Linux. MinGW has no <regex.h>.
#include <cstddef>

struct regex_t {
    void* impl;
    std::size_t re_nsub;
};
struct regmatch_t {
    long rm_so;
    long rm_eo;
};

inline constexpr int REG_EXTENDED = 1;
inline constexpr int REG_NOSUB = 4;
inline constexpr int REG_NOMATCH = 1;
inline constexpr int REG_BADPAT = 2;

int regcomp(regex_t* compiled, const char* pattern, int flags);
int regexec(const regex_t* compiled, const char* text, std::size_t matches, regmatch_t* match, int flags);
void regfree(regex_t* compiled);
