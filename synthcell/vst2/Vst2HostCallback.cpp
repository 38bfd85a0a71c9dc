/*
 * Answers the requests plug-ins make to their host. audioMasterCallback first tries the transport
 * record published for the effect, then finds the owning instrument and lets the switch in answer
 * choose the result. The instrument may be null at each step after that, and fixed defaults stand
 * in for its values. A mark per thread covers the time when an entry point runs and its effect is
 * not yet in the registry.
 */
#include "synthcell/vst2/Vst2HostCallback.h"

#include "synthcell/vst2/BlockTimeInfo.h"
#include "synthcell/vst2/EffectRegistry.h"
#include "synthcell/vst2/SharedTimeInfo.h"
#include "synthcell/vst2/Vst2Instrument.h"

#include <cmath>
#include <cstring>
#include <iostream>

namespace {

// Kept inside this file: other files reach it through setLoadingInstrument.
thread_local Vst2Instrument* loadingInstrument = nullptr;

using vst2::VstIntPtr;

constexpr VstIntPtr kHostVersion = 2400;
constexpr VstIntPtr kProcessLevelUser = 1; ///< the answer to a plug-in that renders in real time
constexpr VstIntPtr kProcessLevelOffline = 4;
constexpr std::int32_t kHostId = 0x5444574C; // "TDWL"
constexpr double kDefaultSampleRate = 44100.0;
constexpr std::uint32_t kDefaultBlockSize = 512;
// Requests above this number are answered 0 before the registry is consulted.
constexpr std::int32_t kLastKnownOpcode = vst2::audioMasterEndEdit;

constexpr const char* kHostCanDo[] = {
    "receiveVstEvents",
    "receiveVstMidiEvent",
    "sendVstEvents",
    "sendVstMidiEvent",
    "sendVstTimeInfo",
    "sizeWindow",
    "supplyIdle",
};

// A plug-in may pass its new effect while its entry point still runs, before loadPlugin has
// entered it; the loading mark then supplies the instrument. Outside loading the mark is null, so
// an unknown effect gives null and the defaults apply.
Vst2Instrument* instrumentFor(vst2::AEffect* effect)
{
    if (effect == nullptr)
        return loadingInstrument;
    Vst2Instrument* instrument = effectRegistry().find(effect);
    return instrument != nullptr ? instrument : loadingInstrument;
}

// The comparison is exact, case included; a null pointer and an unlisted name both give 0.
VstIntPtr canDo(const void* ptr)
{
    if (ptr == nullptr)
        return 0;
    const char* asked = static_cast<const char*>(ptr);
    for (const char* capability : kHostCanDo) {
        if (std::strcmp(asked, capability) == 0)
            return 1;
    }
    return 0;
}

double sampleRateOf(const Vst2Instrument* instrument)
{
    return instrument != nullptr ? instrument->currentSampleRate() : kDefaultSampleRate;
}

std::uint32_t blockSizeOf(const Vst2Instrument* instrument)
{
    return instrument != nullptr ? instrument->currentBlockSize() : kDefaultBlockSize;
}

// The rate without its fraction; 0 for a rate no integer can hold.
VstIntPtr truncatedRate(double rate)
{
    // The bound keeps the conversion to an integer defined: 44100.5 gives 44100, while NaN and
    // infinities give 0.
    return std::isfinite(rate) && std::fabs(rate) < 1e15 ? static_cast<VstIntPtr>(rate) : 0;
}

// While the entry point runs, the instrument has not stored its effect yet, so the plug-in gets
// the host's id.
VstIntPtr currentId(const Vst2Instrument* instrument)
{
    std::int32_t id = 0;
    if (instrument != nullptr && instrument->pluginUniqueId(id))
        return id;
    return kHostId;
}

VstIntPtr answer(Vst2Instrument* instrument, std::int32_t opcode, const void* ptr)
{
    switch (opcode) {
    case vst2::audioMasterAutomate:
    case vst2::audioMasterIdle:
    case vst2::audioMasterWantMidi:
    case vst2::audioMasterSizeWindow:
    case vst2::audioMasterUpdateDisplay:
    case vst2::audioMasterBeginEdit:
    case vst2::audioMasterEndEdit:
        return 1;
    case vst2::audioMasterGetCurrentProcessLevel:
        return instrument != nullptr && instrument->isOffline() ? kProcessLevelOffline : kProcessLevelUser;
    case vst2::audioMasterVersion:
        return kHostVersion;
    case vst2::audioMasterCurrentId:
        return currentId(instrument);
    case vst2::audioMasterGetTime:
        // Reached only when no block record is published for the effect. The pointer travels back
        // as an integer, as the callback has a single return type.
        return reinterpret_cast<VstIntPtr>(sharedTimeInfo().advance(sampleRateOf(instrument), blockSizeOf(instrument)));
    case vst2::audioMasterGetSampleRate:
        return truncatedRate(sampleRateOf(instrument));
    case vst2::audioMasterGetBlockSize:
        return static_cast<VstIntPtr>(blockSizeOf(instrument));
    case vst2::audioMasterCanDo:
        return canDo(ptr);
    case vst2::audioMasterGetDirectory: {
        // The text belongs to the instrument and is not copied; without an instrument or a
        // directory the answer is 0.
        const char* directory = instrument != nullptr ? instrument->pluginDirectoryText() : nullptr;
        return reinterpret_cast<VstIntPtr>(directory);
    }
    default:
        return 0; // audioMasterProcessEvents among them: the plug-in's own events are not used
    }
}

} // namespace

void setLoadingInstrument(Vst2Instrument* instrument) noexcept { loadingInstrument = instrument; }

VstIntPtr audioMasterCallback(
    vst2::AEffect* effect, std::int32_t opcode, std::int32_t index, VstIntPtr value, void* ptr, float)
{
    // The mark is local to the thread, so only callbacks made on the loading thread are logged.
    if (loadingInstrument != nullptr)
        std::cerr << "[Vst2Instrument] audioMaster op=" << opcode << " idx=" << index << " during VSTPluginMain"
                  << std::endl;
    if (opcode > kLastKnownOpcode)
        return 0;
    // The block's transport, when the engine gave one, without a look into
    // the registry and its lock: plug-ins ask for it on their audio thread.
    if (opcode == vst2::audioMasterGetTime) {
        if (vst2::VstTimeInfo* time = blockTimeInfo().answer(effect, value))
            return reinterpret_cast<VstIntPtr>(time);
    }
    return answer(instrumentFor(effect), opcode, ptr);
}
