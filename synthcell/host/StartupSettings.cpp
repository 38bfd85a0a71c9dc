#include "synthcell/host/StartupSettings.h"

#include <cstdlib>
#include <cstring>

namespace {

bool is(const char* argument, const char* option) { return std::strcmp(argument, option) == 0; }

} // namespace

StartupSettings StartupSettings::parse(int argc, const char* const* argv)
{
    StartupSettings settings;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        const bool hasValue = i + 1 < argc;
        const char* value = hasValue ? argv[i + 1] : nullptr;
        if (is(argument, "--shm") && hasValue) {
            settings.shmName = value;
            ++i;
        } else if (is(argument, "--path") && hasValue) {
            settings.pluginPath = value;
            ++i;
        } else if (is(argument, "--sr") && hasValue) {
            settings.sampleRate = std::atof(value);
            ++i;
        } else if (is(argument, "--block") && hasValue) {
            settings.blockSize = static_cast<std::uint32_t>(std::atoi(value));
            ++i;
        } else if (is(argument, "--parent") && hasValue) {
            settings.parentPid = static_cast<std::uint32_t>(std::strtoul(value, nullptr, 0));
            ++i;
        } else if (is(argument, "--open")) {
            settings.openExisting = true;
        } else if (is(argument, "--vst2")) {
            settings.vst2 = true;
        } else if (is(argument, "--offline")) {
            settings.offline = true;
        } else if (is(argument, "--channel") && hasValue) {
            settings.channel = static_cast<std::uint32_t>(std::atoi(value));
            ++i;
        } else if (is(argument, "--presetfile") && hasValue) {
            settings.presetFile = value;
            ++i;
        } else if (is(argument, "--class") && hasValue) {
            settings.pluginClass = value;
            ++i;
        }
    }
    return settings;
}
