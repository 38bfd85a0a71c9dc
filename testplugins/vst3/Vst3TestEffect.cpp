// A small stereo VST3 effect for the tests: it passes audio through, has no
// parameters and no editor, and writes a state whose size grows with every
// state call. Compile-time variants make it misbehave on demand:
//
//   TP_NAME="..."              the class name (also the bundle's stem)
//   TP_BLOCK_VIEW_MS=N         createView sleeps N ms before it gives no view;
//                              the library says when it is unloaded
//   TP_BLOCK_STATE_MS=N        getState sleeps N ms before it writes the state
//   TP_BLOCK_ONCE              only the first such call sleeps
//   TP_CRASH_AFTER_BLOCKS=K    the K+1-th process call with audio writes to an
//                              invalid address
//   TP_HANG_AFTER_BLOCKS=K     the K+1-th process call with audio never returns
//   TP_NEEDS_LIBRARY           imports a library that is not to be found
//                              (../AbsentHelper.cpp), so it never loads
//
// The calls sleep only while the effect is active, so loading and preparing
// it stay quick. Each sleep, crash and hang is announced on the error stream
// first, so a test knows when the plug-in is inside the call. With the
// environment variable TP_FAULT_MARKER naming a file, a crash or hang happens
// only while that file does not exist, and creates it (testplugins/BlockFault.h).
// With TP_ERROR_MODE_NOTE naming a file, every variant notes there the error
// mode of the process that loads it (testplugins/ErrorModeNote.h).

#define INIT_CLASS_IID
#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#undef INIT_CLASS_IID

#include "testplugins/BlockFault.h"
#include "testplugins/ErrorModeNote.h"
#include "testplugins/vst3/OneClassFactory.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#ifndef TP_NAME
#define TP_NAME "vst3-test-effect"
#endif
#ifndef TP_BLOCK_VIEW_MS
#define TP_BLOCK_VIEW_MS 0
#endif
#ifndef TP_BLOCK_STATE_MS
#define TP_BLOCK_STATE_MS 0
#endif
#ifdef TP_BLOCK_ONCE
constexpr bool kBlockOnce = true;
#else
constexpr bool kBlockOnce = false;
#endif

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Noted as the library is loaded (testplugins/ErrorModeNote.h).
[[maybe_unused]] const bool errorModeNoted = testplugins::noteErrorMode();

const TUID kEffectId = INLINE_UID(0x7d1e0a52, 0x3b6c4f0e, 0x9a51c2d4, 0x5e8f1b03);

/// Sleeps `ms` in the call named `what`, announced first; at most once with
/// TP_BLOCK_ONCE.
void blockIn(const char* what, int ms, std::atomic<bool>& blockedOnce)
{
    if (ms <= 0 || (kBlockOnce && blockedOnce.exchange(true)))
        return;
    std::fprintf(stderr, "[%s] %s blocks %d ms\n", TP_NAME, what, ms);
    std::fflush(stderr);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void copyName(String128 target, const char* name)
{
    std::size_t i = 0;
    for (; name[i] != 0 && i + 1 < 128; ++i)
        target[i] = static_cast<char16>(name[i]);
    target[i] = 0;
}

/// Component, processor and controller in one object.
class TestEffect : public IComponent, public IAudioProcessor, public IEditController {
public:
    TestEffect() = default;
    virtual ~TestEffect() = default;
    TestEffect(const TestEffect&) = delete;
    TestEffect& operator=(const TestEffect&) = delete;

    // FUnknown
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, IPluginBase::iid)
            || FUnknownPrivate::iidEqual(iid, IComponent::iid))
            return hand(static_cast<IComponent*>(this), obj);
        if (FUnknownPrivate::iidEqual(iid, IAudioProcessor::iid))
            return hand(static_cast<IAudioProcessor*>(this), obj);
        if (FUnknownPrivate::iidEqual(iid, IEditController::iid))
            return hand(static_cast<IEditController*>(this), obj);
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++references; }
    uint32 PLUGIN_API release() override
    {
        uint32 left = --references;
        if (left == 0)
            delete this;
        return left;
    }

    // IPluginBase
    tresult PLUGIN_API initialize(FUnknown*) override { return kResultOk; }
    tresult PLUGIN_API terminate() override { return kResultOk; }

    // IComponent
    tresult PLUGIN_API getControllerClassId(TUID) override { return kNotImplemented; }
    tresult PLUGIN_API setIoMode(IoMode) override { return kResultOk; }
    int32 PLUGIN_API getBusCount(MediaType type, BusDirection) override { return type == kAudio ? 1 : 0; }
    tresult PLUGIN_API getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) override
    {
        if (type != kAudio || index != 0)
            return kInvalidArgument;
        bus.mediaType = kAudio;
        bus.direction = dir;
        bus.channelCount = 2;
        copyName(bus.name, dir == kInput ? "Stereo In" : "Stereo Out");
        bus.busType = kMain;
        bus.flags = BusInfo::kDefaultActive;
        return kResultOk;
    }
    tresult PLUGIN_API getRoutingInfo(RoutingInfo&, RoutingInfo&) override { return kNotImplemented; }
    tresult PLUGIN_API activateBus(MediaType, BusDirection, int32, TBool) override { return kResultOk; }
    tresult PLUGIN_API setActive(TBool state) override
    {
        active = state != 0;
        return kResultOk;
    }
    tresult PLUGIN_API setState(IBStream*) override { return kResultOk; }
    // Serves the component's and the controller's state call alike.
    tresult PLUGIN_API getState(IBStream* stream) override
    {
        if (stream == nullptr)
            return kInvalidArgument;
        std::string state = "tp";
        if (active) {
            blockIn("getState", TP_BLOCK_STATE_MS, stateBlocked);
            int call = ++stateCalls;
            state.append(static_cast<std::size_t>(100 * call), static_cast<char>('a' + call % 26));
        }
        int32 written = 0;
        return stream->write(state.data(), static_cast<int32>(state.size()), &written);
    }

    // IAudioProcessor
    tresult PLUGIN_API setBusArrangements(
        SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs, int32 numOuts) override
    {
        bool stereo
            = numIns == 1 && numOuts == 1 && inputs[0] == SpeakerArr::kStereo && outputs[0] == SpeakerArr::kStereo;
        return stereo ? kResultTrue : kResultFalse;
    }
    tresult PLUGIN_API getBusArrangement(BusDirection, int32 index, SpeakerArrangement& arrangement) override
    {
        if (index != 0)
            return kInvalidArgument;
        arrangement = SpeakerArr::kStereo;
        return kResultOk;
    }
    tresult PLUGIN_API canProcessSampleSize(int32 size) override
    {
        return size == kSample32 ? kResultTrue : kResultFalse;
    }
    uint32 PLUGIN_API getLatencySamples() override { return 0; }
    tresult PLUGIN_API setupProcessing(ProcessSetup& setup) override
    {
        std::fprintf(stderr, "[%s] setupProcessing mode=%d\n", TP_NAME, setup.processMode);
        fault.arm();
        return kResultOk;
    }
    tresult PLUGIN_API setProcessing(TBool) override { return kResultOk; }
    tresult PLUGIN_API process(ProcessData& data) override
    {
        fault.onBlock(data.numSamples);
        if (data.numInputs < 1 || data.numOutputs < 1 || data.numSamples <= 0)
            return kResultOk;
        AudioBusBuffers& in = data.inputs[0];
        AudioBusBuffers& out = data.outputs[0];
        int32 channels = std::min(in.numChannels, out.numChannels);
        for (int32 c = 0; c < channels; ++c) {
            if (in.channelBuffers32[c] != out.channelBuffers32[c])
                std::memcpy(out.channelBuffers32[c], in.channelBuffers32[c],
                    static_cast<std::size_t>(data.numSamples) * sizeof(float));
        }
        return kResultOk;
    }
    uint32 PLUGIN_API getTailSamples() override { return 0; }

    // IEditController
    tresult PLUGIN_API setComponentState(IBStream*) override { return kResultOk; }
    int32 PLUGIN_API getParameterCount() override { return 0; }
    tresult PLUGIN_API getParameterInfo(int32, ParameterInfo&) override { return kInvalidArgument; }
    tresult PLUGIN_API getParamStringByValue(ParamID, ParamValue, String128) override { return kInvalidArgument; }
    tresult PLUGIN_API getParamValueByString(ParamID, TChar*, ParamValue&) override { return kInvalidArgument; }
    ParamValue PLUGIN_API normalizedParamToPlain(ParamID, ParamValue value) override { return value; }
    ParamValue PLUGIN_API plainParamToNormalized(ParamID, ParamValue value) override { return value; }
    ParamValue PLUGIN_API getParamNormalized(ParamID) override { return 0; }
    tresult PLUGIN_API setParamNormalized(ParamID, ParamValue) override { return kResultOk; }
    tresult PLUGIN_API setComponentHandler(IComponentHandler*) override { return kResultOk; }
    IPlugView* PLUGIN_API createView(FIDString) override
    {
        if (active)
            blockIn("createView", TP_BLOCK_VIEW_MS, viewBlocked);
        return nullptr;
    }

private:
    template <typename Interface> tresult hand(Interface* face, void** obj)
    {
        addRef();
        *obj = face;
        return kResultOk;
    }

    std::atomic<uint32> references { 1 };
    std::atomic<bool> active { false };
    std::atomic<bool> stateBlocked { false };
    std::atomic<bool> viewBlocked { false };
    std::atomic<int> stateCalls { 0 };
    testplugins::BlockFault fault = testplugins::BlockFault::fromVariant(TP_NAME);
};

testplugins::OneClassFactory<TestEffect> factory { kEffectId, TP_NAME };

#if TP_BLOCK_VIEW_MS > 0
// Destroyed when the library is unloaded: by the host, or by a process end
// that still unloads its libraries while a thread may be inside createView.
struct UnloadNote {
    ~UnloadNote()
    {
        std::fprintf(stderr, "[%s] library unloaded\n", TP_NAME);
        std::fflush(stderr);
    }
} unloadNote;
#endif

} // namespace

extern "C" {

#ifdef TP_NEEDS_LIBRARY
int tidewellAbsentHelper();
SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory()
{
    return tidewellAbsentHelper() != 0 ? &factory : nullptr;
}
#else
SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory() { return &factory; }
#endif
SMTG_EXPORT_SYMBOL bool ModuleEntry(void*) { return true; }
SMTG_EXPORT_SYMBOL bool ModuleExit() { return true; }

} // extern "C"
