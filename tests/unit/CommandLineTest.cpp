/*
 * Runs CommandLine::parse over a table of argument lists and compares the job path, shared memory
 * name and parent process id it returns. Both --juce-fx and --shm must end up with a value, while
 * --parent is optional and falls back to 0.
 */
#include "rackrunner/shell/CommandLine.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct Case {
    std::vector<const char*> args;
    bool accepted;
    std::string job;
    std::string shm;
    std::uint32_t parent;
};

class CommandLineCases : public ::testing::TestWithParam<Case> { };

TEST_P(CommandLineCases, ScansArgumentsLeftToRight)
{
    const Case& c = GetParam();
    // The parser gets a full argv, so the program name comes first and the table lists only what
    // follows it.
    std::vector<const char*> argv { "rackrunner" };
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto parsed = CommandLine::parse(static_cast<int>(argv.size()), argv.data());
    ASSERT_EQ(parsed.has_value(), c.accepted);
    // A refused command line has no fields to compare.
    if (!parsed)
        return;
    EXPECT_EQ(parsed->jobPath, c.job);
    EXPECT_EQ(parsed->shmName, c.shm);
    EXPECT_EQ(parsed->parentPid, c.parent);
}

// An option takes the next argument whatever it looks like, so "--shm --parent" names the memory
// "--parent". A repeated option keeps its last value, and a parent id too large for 32 bits is
// held at 4294967295.
INSTANTIATE_TEST_SUITE_P(Table, CommandLineCases,
    ::testing::Values(Case { {}, false, "", "", 0 }, Case { { "--shm", "n" }, false, "", "", 0 },
        Case { { "--shm", "n", "--juce-fx", "job.json" }, true, "job.json", "n", 0 },
        Case { { "--juce-fx", "job.json", "--shm" }, false, "", "", 0 },
        Case { { "--juce-fx", "--shm", "n" }, false, "", "", 0 },
        Case { { "--juce-fx", "a.json", "--juce-fx", "b.json", "--shm", "n" }, true, "b.json", "n", 0 },
        Case { { "--JUCE-FX", "a.json", "--shm", "n" }, false, "", "", 0 },
        Case { { "--juce-fx=a.json", "--shm", "n" }, false, "", "", 0 },
        Case { { "--juce-fx", "j", "--shm", "n", "--parent", "abc" }, true, "j", "n", 0 },
        Case { { "--juce-fx", "j", "--shm", "n", "--parent", " 1234xyz" }, true, "j", "n", 1234 },
        Case { { "--juce-fx", "j", "--shm", "n", "--parent", "99999999999" }, true, "j", "n", 4294967295u },
        Case { { "--juce-fx", "j", "--shm", "--parent" }, true, "j", "--parent", 0 },
        Case { { "--juce-fx", "", "--shm", "n" }, false, "", "", 0 },
        Case { { "stray", "--juce-fx", "j", "--shm", "n", "--parent" }, true, "j", "n", 0 }));

} // namespace
