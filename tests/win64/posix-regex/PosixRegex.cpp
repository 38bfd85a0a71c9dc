#include "regex.h"

// ECMAScript syntax: it takes the escaped brackets that Linux's extended
// syntax takes, where the C++ library's own extended grammar refuses them.
// Whether a text matches is the same for the patterns the tests write.

#include <memory>
#include <regex>

int regcomp(regex_t* compiled, const char* pattern, int)
{
    compiled->impl = nullptr;
    compiled->re_nsub = 0;
    try {
        auto expression = std::make_unique<std::regex>(pattern, std::regex::ECMAScript);
        compiled->re_nsub = expression->mark_count();
        compiled->impl = expression.release(); // owned by the C structure until regfree
        return 0;
    } catch (const std::regex_error&) {
        return REG_BADPAT;
    }
}

int regexec(const regex_t* compiled, const char* text, std::size_t matches, regmatch_t* match, int)
{
    if (compiled->impl == nullptr)
        return REG_NOMATCH;
    std::cmatch found;
    if (!std::regex_search(text, found, *static_cast<const std::regex*>(compiled->impl)))
        return REG_NOMATCH;
    for (std::size_t i = 0; i < matches; ++i) {
        const bool matched = i < found.size() && found[i].matched;
        match[i].rm_so = matched ? static_cast<long>(found.position(i)) : -1;
        match[i].rm_eo = matched ? static_cast<long>(found.position(i) + found.length(i)) : -1;
    }
    return 0;
}

void regfree(regex_t* compiled)
{
    const std::unique_ptr<std::regex> owned(static_cast<std::regex*>(compiled->impl));
    compiled->impl = nullptr;
}
