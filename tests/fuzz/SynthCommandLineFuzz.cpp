// libFuzzer target for synthcell's command line: whatever the arguments, the
// scan stays inside them, every text setting is empty or one of the
// arguments, words that are no option change nothing, and a flag or a later
// repetition of an option changes only its own setting.
#include "CommandLineArgs.h"

#include "synthcell/host/StartupSettings.h"

#include "tests/fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

StartupSettings parsed(const CommandLineArgs& line)
{
    auto argv = line.argv();
    return StartupSettings::parse(line.argc(), argv.get());
}

bool same(const StartupSettings& a, const StartupSettings& b)
{
    // Bitwise, so that a NaN sample rate equals itself.
    return a.shmName == b.shmName && a.pluginPath == b.pluginPath && a.format == b.format && a.channel == b.channel
        && std::memcmp(&a.sampleRate, &b.sampleRate, sizeof(double)) == 0 && a.blockSize == b.blockSize
        && a.parentPid == b.parentPid && a.openExisting == b.openExisting && a.presetFile == b.presetFile;
}

bool emptyOrArgument(const CommandLineArgs& line, const std::string& value)
{
    return value.empty() || line.holds(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CommandLineArgs line(data, size);
    StartupSettings settings = parsed(line);
    check(emptyOrArgument(line, settings.shmName) && emptyOrArgument(line, settings.pluginPath)
            && emptyOrArgument(line, settings.presetFile),
        "text settings come from the arguments");
    check(!settings.openExisting || line.holds("--open"), "--open only from --open");
    check(same(parsed(line.with({ "run" }, {})), settings), "a word in front that is no option is skipped");

    // "pad" ends a trailing option's value; what follows it is scanned as options.
    StartupSettings padded = parsed(line.with({}, { "pad" }));
    StartupSettings flagged = parsed(line.with({}, { "pad", "--open", "--vst2" }));
    check(flagged.openExisting && flagged.format == tidewell::PluginFormat::vst2, "flags set their setting");
    flagged.openExisting = padded.openExisting;
    flagged.format = padded.format;
    check(same(flagged, padded), "flags change nothing else");

    StartupSettings repeated = parsed(line.with({}, { "pad", "--shm", "s", "--channel", "5", "--parent", "0x1F40" }));
    check(repeated.shmName == "s" && repeated.channel == 5 && repeated.parentPid == 8000, "the last occurrence wins");
    repeated.shmName = padded.shmName;
    repeated.channel = padded.channel;
    repeated.parentPid = padded.parentPid;
    check(same(repeated, padded), "an option changes only its own setting");
    return 0;
}
