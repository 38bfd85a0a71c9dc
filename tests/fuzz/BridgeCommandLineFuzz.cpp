// libFuzzer target for rackrunner's command line: whatever the arguments,
// the scan stays inside them, a run goes ahead only with a job path and a
// mapping name taken from the arguments, and words that are no option, the
// order of the options and a later repetition behave as the usage says.
#include "CommandLineArgs.h"

#include "rackrunner/shell/CommandLine.h"

#include "tests/fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

std::optional<CommandLine> parsed(const CommandLineArgs& line)
{
    auto argv = line.argv();
    return CommandLine::parse(line.argc(), argv.get());
}

bool same(const std::optional<CommandLine>& a, const std::optional<CommandLine>& b)
{
    if (!a || !b)
        return a.has_value() == b.has_value();
    return a->jobPath == b->jobPath && a->shmName == b->shmName && a->parentPid == b->parentPid;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CommandLineArgs line(data, size);
    auto result = parsed(line);
    if (result) {
        check(!result->jobPath.empty() && !result->shmName.empty(), "a run needs a job path and a mapping name");
        check(line.holds(result->jobPath) && line.holds(result->shmName), "both values are arguments");
    }
    if (!line.holds("--parent"))
        check(!result || result->parentPid == 0, "no --parent, no watch");
    check(same(parsed(line.with({ "run" }, {})), result), "a word in front that is no option is skipped");

    // "pad" ends a trailing option word's value, so the options behind it are scanned as options.
    auto jobFirst = parsed(line.with({}, { "pad", "--juce-fx", "j", "--shm", "s" }));
    auto shmFirst = parsed(line.with({}, { "pad", "--shm", "s", "--juce-fx", "j" }));
    check(jobFirst && jobFirst->jobPath == "j" && jobFirst->shmName == "s", "the last occurrence wins");
    check(same(jobFirst, shmFirst), "the order of the options does not matter");
    auto watched = parsed(line.with({}, { "pad", "--juce-fx", "j", "--shm", "s", "--parent", "4294967296" }));
    check(watched && watched->parentPid == 4294967295u, "a parent beyond 32 bits is the largest id");
    return 0;
}
