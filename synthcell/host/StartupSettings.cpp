/*
 * Turns the command line into a StartupSettings in one pass from left to right. Each match writes
 * one field, and fields without a matching option keep their defaults. Number texts are converted
 * without an error report, so unusable values reach the caller, which has to check them.
 */
#include "synthcell/host/StartupSettings.h"

#include "synthcell/host/InstrumentProtocol.h"

#include <cstdlib>
#include <string_view>

namespace {

bool is(const char* argument, std::string_view option) { return argument == option; }

} // namespace

StartupSettings StartupSettings::parse(int argc, const char* const* argv)
{
    using namespace instrumentprotocol;
    StartupSettings settings;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        const bool hasValue = i + 1 < argc;
        const char* value = hasValue ? argv[i + 1] : nullptr;
        if (is(argument, kShmOption) && hasValue) {
            settings.shmName = value;
            // The extra step keeps a value from being read as an option: "--shm --open" stores
            // "--open" as the name and leaves openExisting false.
            ++i;
        } else if (is(argument, kPathOption) && hasValue) {
            settings.pluginPath = value;
            ++i;
        } else if (is(argument, kSampleRateOption) && hasValue) {
            settings.sampleRate = std::atof(value);
            ++i;
        } else if (is(argument, kBlockOption) && hasValue) {
            // Text without a number gives 0, and "-1" wraps to 4294967295.
            settings.blockSize = static_cast<std::uint32_t>(std::atoi(value));
            ++i;
        } else if (is(argument, kParentOption) && hasValue) {
            // Base 0 also accepts hexadecimal: "0x1F4" gives 500.
            settings.parentPid = static_cast<std::uint32_t>(std::strtoul(value, nullptr, 0));
            ++i;
        } else if (is(argument, kOpenOption)) {
            settings.openExisting = true;
        } else if (is(argument, kVst2Option)) {
            settings.format = tidewell::PluginFormat::vst2;
        } else if (is(argument, kOfflineOption)) {
            settings.offline = true;
        } else if (is(argument, kChannelOption) && hasValue) {
            settings.channel = static_cast<std::uint32_t>(std::atoi(value));
            ++i;
        } else if (is(argument, kPresetFileOption) && hasValue) {
            settings.presetFile = value;
            ++i;
        } else if (is(argument, "--class") && hasValue) {
            settings.pluginClass = value;
            ++i;
        }
    }
    return settings;
}
