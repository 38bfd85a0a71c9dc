/*
 * Finds a reason to say that a plug-in is an effect, and returns an empty string when it finds
 * none. One overload judges a class already chosen from a bundle; the other works from the format,
 * reading a VST3 bundle's module info or searching the host's log for a VST2 plug-in's flags.
 */
#include "tools/synthrender/InstrumentCheck.h"

#include "synthcell/host/InstrumentProtocol.h"
#include "tidewell/Vst3ModuleInfo.h"

#include <cstdlib>

using namespace tidewell;

namespace {

constexpr unsigned long kFlagIsSynth = 1u << 8; // effFlagsIsSynth

} // namespace

std::string InstrumentCheck::notAnInstrument(
    const std::string& pluginPath, tidewell::PluginFormat format, const std::string& hostLog)
{
    if (format == tidewell::PluginFormat::vst2)
        return vst2Reason(pluginPath, hostLog);
    auto info = Vst3ModuleInfo::read(pluginPath);
    if (info && info->instrumentHostKind() == Vst3ModuleInfo::Kind::effect)
        return pluginPath + " is an effect: none of its classes is an instrument";
    // A bundle without readable module info ends here too, so the caller goes on as with an
    // instrument.
    return {};
}

std::string InstrumentCheck::notAnInstrument(
    const std::string& pluginPath, const BundleClass& chosen, const std::string& choice)
{
    if (chosen.instrument)
        return {};
    // Without a choice synthcell takes an instrument class wherever there is one.
    if (choice.empty())
        return pluginPath + " is an effect: none of its classes is an instrument";
    return pluginPath + " is an effect: its class " + chosen.describe() + " is no instrument";
}

std::string InstrumentCheck::vst2Reason(const std::string& pluginPath, const std::string& hostLog)
{
    using namespace instrumentprotocol;
    const std::size_t line = hostLog.find(kVst2LoadedLine);
    if (line == std::string::npos)
        return {};
    const std::size_t flags = hostLog.find(kVst2LoadedFlags, line);
    // Flags found beyond the load line's end belong to other output. On a last line without a
    // newline, find gives npos, which no position exceeds.
    if (flags == std::string::npos || flags > hostLog.find('\n', line))
        return {};
    // Read as hexadecimal up to the first character that is no such digit: "110" is 0x110, which
    // has bit 8 (0x100) set and so means a synth.
    const unsigned long value = std::strtoul(hostLog.c_str() + flags + kVst2LoadedFlags.size(), nullptr, 16);
    if ((value & kFlagIsSynth) != 0)
        return {};
    return pluginPath + " is an effect: the plug-in does not call itself a synth";
}
