/*
 * Loads a VST2 library into the current process, opens its effect just long enough to read its
 * properties, and turns the vendor's version number into text. run() finds the entry point, hands
 * it hostCallback, checks the effect it returns and asks its questions between effOpen and
 * effClose. `info` is touched only after that check, so a failed run leaves it as it was and sets
 * `error`.
 */
#include "tools/scan/Vst2Probe.h"

#include "synthcell/vst2/Vst2Interface.h"

#include "platform/DynamicLibrary.h"
#include "platform/FileSystem.h"

#include <array>
#include <string>

namespace {

using namespace vst2;

constexpr std::int32_t kFlagIsSynth = 256;
constexpr std::int32_t kGetVendorVersion = 49;
constexpr std::int32_t kHostVersion = 2400;
constexpr std::size_t kNameChars = 256; // more than the 64 the interface allows

// Can be called from inside entry(), before run() has an effect to look at. The rate and block
// size are those PluginInfo states its latency for; any other question gets 0.
VstIntPtr hostCallback(AEffect*, std::int32_t opcode, std::int32_t, VstIntPtr, void*, float)
{
    switch (opcode) {
    case audioMasterVersion:
        return kHostVersion;
    case audioMasterGetSampleRate:
        return 48000;
    case audioMasterGetBlockSize:
        return 256;
    default:
        return 0;
    }
}

// The zeroed buffer yields an empty text when the plug-in writes nothing, and the last byte is
// reset so that a filled buffer still ends.
std::string askText(AEffect& effect, std::int32_t opcode)
{
    std::array<char, kNameChars> text {};
    effect.dispatcher(&effect, opcode, 0, 0, text.data(), 0.0f);
    text.back() = '\0';
    return text.data();
}

} // namespace

std::string Vst2Probe::versionText(std::int64_t version)
{
    if (version <= 0)
        return "0";
    std::string text;
    if (version <= 9999) {
        // Small values are decimal digits, one per part: 1200 is 1.2.0.0.
        for (char digit : std::to_string(version)) {
            if (!text.empty())
                text += '.';
            text += digit;
        }
        return text;
    }
    // Larger ones are bytes, most significant first: 0x010100 (65792) is 1.1.0.
    const int parts = version > 0xFFFFFF ? 4 : 3;
    // 16777216 (0x1000000) exceeds three bytes and so has four parts: shifts by 24, 16, 8 and 0
    // give 1.0.0.0.
    for (int part = parts - 1; part >= 0; --part) {
        if (!text.empty())
            text += '.';
        text += std::to_string((version >> (8 * part)) & 0xFF);
    }
    return text;
}

bool Vst2Probe::run(const std::string& path, PluginInfo& info, std::string& error)
{
    auto library = platform::DynamicLibrary::open(platform::pluginLoadPath(path), error);
    if (library == nullptr)
        return false;
    auto entry = reinterpret_cast<EntryPoint>(library->symbol("VSTPluginMain"));
    // Falls back to `main`, the older name of the VST2 entry point.
    if (entry == nullptr)
        entry = reinterpret_cast<EntryPoint>(library->symbol("main"));
    if (entry == nullptr) {
        error = std::string(platform::kNotAPlugin) + ": no VSTPluginMain or main export";
        return false;
    }
    AEffect* effect = entry(hostCallback);
    // Checked before the first dispatcher call, since a `main` export alone does not prove that
    // the library is a VST2 plug-in.
    if (effect == nullptr || effect->magic != kEffectMagic || effect->dispatcher == nullptr) {
        error = "the entry point gave no VST2 effect";
        return false;
    }
    effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
    info.path = path;
    info.format = "vst2";
    info.name = askText(*effect, effGetEffectName);
    if (info.name.empty())
        info.name = askText(*effect, effGetProductString);
    info.vendor = askText(*effect, effGetVendorString);
    info.version = versionText(effect->dispatcher(effect, kGetVendorVersion, 0, 0, nullptr, 0.0f));
    info.kind = (effect->flags & kFlagIsSynth) != 0 ? "instrument" : "effect";
    info.inputs = effect->numInputs;
    info.outputs = effect->numOutputs;
    info.latency = effect->initialDelay;
    info.parameters = effect->numParams;
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    return true;
}
