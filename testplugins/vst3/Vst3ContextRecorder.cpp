// A small VST3 instrument for the tests that reports the process context of
// every block: it has one event input, one stereo output that carries a
// steady level of 0.25 (so a host that stops rendering silent instruments
// renders every block), no parameters and no editor. For each process call
// with audio it appends one line to the file named by the environment
// variable TIDEWELL_VST3_CONTEXT_TRACE, when that is set:
//
//   context block=N frames=F state=0x... rate=R pos=S ns=T cont=C ppq=Q bar=B
//     cycle=A-E tempo=M sig=n/d
//
// (one line; numbers as the host gave them, doubles with every digit), or
// "context block=N frames=F none" for a block without a context.

#define INIT_CLASS_IID
#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"

#include "testplugins/vst3/OneClassFactory.h"
#undef INIT_CLASS_IID

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#ifndef TP_NAME
// Used as the class name given to the factory unless the build defines its own.
#define TP_NAME "vst3-context-recorder"
#endif

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Must differ from the ids of the other test plug-ins, or a host that has seen both could take one
// for the other.
const TUID kInstrumentId = INLINE_UID(0x2c8b6f14, 0x51e04d7a, 0x8e3f9b20, 0x6a1d4c57);
// 0.25 is a power of two and so exact in a float, which lets a test compare rendered samples for
// equality.
constexpr float kLevel = 0.25f;

// Expects room for 128 units at target and a name that ends in zero. Characters are widened one by
// one, so names should be ASCII.
void copyName(String128 target, const char* name)
{
    std::size_t i = 0;
    for (; name[i] != 0 && i + 1 < 128; ++i)
        target[i] = static_cast<char16>(name[i]);
    // Reached with i between 0 and 127, so the name is terminated even when it was cut. For "Notes
    // In" the zero lands at target[8].
    target[i] = 0;
}

/// Appends the line of block `block` to the trace file, when one is named.
void traceContext(int block, int32 frames, const ProcessContext* context)
{
    // Read anew for each block, so without the variable a block costs just this lookup and no file
    // is created.
    const char* file = std::getenv("TIDEWELL_VST3_CONTEXT_TRACE");
    if (file == nullptr)
        return;
    // Append mode keeps earlier lines, including those of previous runs and of other instances, so
    // a test that counts lines needs a fresh file name.
    FILE* out = std::fopen(file, "a");
    // A file that cannot be opened loses this line silently. The block is still rendered and its
    // number is still used up, so a gap in the numbers shows where lines were lost.
    if (out == nullptr)
        return;
    if (context == nullptr) {
        std::fprintf(out, "context block=%d frames=%d none\n", block, frames);
    } else {
        // %.17g is enough digits to read back the same double: 120 prints as 120, while 0.1 prints
        // as 0.10000000000000001. The casts to long long make the 64-bit fields match %lld on
        // platforms where int64 is another type. Fields are printed whether or not state marks
        // them valid, so a reader must check state first.
        std::fprintf(out,
            "context block=%d frames=%d state=0x%x rate=%.17g pos=%lld ns=%lld cont=%lld ppq=%.17g bar=%.17g "
            "cycle=%.17g-%.17g tempo=%.17g sig=%d/%d\n",
            block, frames, context->state, context->sampleRate, static_cast<long long>(context->projectTimeSamples),
            static_cast<long long>(context->systemTime), static_cast<long long>(context->continousTimeSamples),
            context->projectTimeMusic, context->barPositionMusic, context->cycleStartMusic, context->cycleEndMusic,
            context->tempo, context->timeSigNumerator, context->timeSigDenominator);
    }
    // Closing after each line flushes it, so a test can read the block's line as soon as process()
    // has returned, even if the host is killed later.
    std::fclose(out);
}

/// Component, processor and controller in one object.
class ContextRecorder : public IComponent, public IAudioProcessor, public IEditController {
public:
    ContextRecorder() = default;
    virtual ~ContextRecorder() = default;
    // Copying is ruled out because the lifetime hangs on the reference count, which belongs to one
    // object.
    ContextRecorder(const ContextRecorder&) = delete;
    ContextRecorder& operator=(const ContextRecorder&) = delete;

    // FUnknown
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        // The cast to IComponent picks one of several FUnknown bases, and the same one each time,
        // so the object keeps one identity. IProcessContextRequirements is not among the answers,
        // so a host that asks for it gets kNoInterface and learns of no wishes about the context.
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
    // Deletes the object when the count reaches 0, so a caller must not use any of its interface
    // pointers after giving up the last reference.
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

    // IComponent: one event input, one stereo audio output.
    tresult PLUGIN_API getControllerClassId(TUID) override { return kNotImplemented; }
    tresult PLUGIN_API setIoMode(IoMode) override { return kResultOk; }
    int32 PLUGIN_API getBusCount(MediaType type, BusDirection dir) override
    {
        // The conditional operator binds more loosely than ||, so the whole test selects between 1
        // and 0. Audio output and event input give 1; audio input and event output give 0.
        return (type == kAudio && dir == kOutput) || (type == kEvent && dir == kInput) ? 1 : 0;
    }
    tresult PLUGIN_API getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) override
    {
        // Asking getBusCount keeps the two methods in step: a bus is described exactly when it is
        // counted, and index 0 is the only one there can be.
        if (index != 0 || getBusCount(type, dir) == 0)
            return kInvalidArgument;
        bus.mediaType = type;
        bus.direction = dir;
        // Type alone is enough from here on, because the check above has left just the audio
        // output and the event input. The latter gets a single channel.
        bus.channelCount = type == kAudio ? 2 : 1;
        copyName(bus.name, type == kAudio ? "Stereo Out" : "Notes In");
        bus.busType = kMain;
        bus.flags = BusInfo::kDefaultActive;
        return kResultOk;
    }
    tresult PLUGIN_API getRoutingInfo(RoutingInfo&, RoutingInfo&) override { return kNotImplemented; }
    tresult PLUGIN_API activateBus(MediaType, BusDirection, int32, TBool) override { return kResultOk; }
    tresult PLUGIN_API setActive(TBool) override { return kResultOk; }
    tresult PLUGIN_API setState(IBStream*) override { return kResultOk; }
    // Reports success without touching the stream, so the saved state is empty. The same override
    // answers the controller's getState.
    tresult PLUGIN_API getState(IBStream*) override { return kResultOk; }

    // IAudioProcessor
    tresult PLUGIN_API setBusArrangements(
        SpeakerArrangement*, int32 numIns, SpeakerArrangement* outputs, int32 numOuts) override
    {
        // Arrangements cover audio buses alone, so the event input does not count and numIns must
        // be 0. outputs[0] is read only after numOuts is known to be 1.
        return numIns == 0 && numOuts == 1 && outputs[0] == SpeakerArr::kStereo ? kResultTrue : kResultFalse;
    }
    tresult PLUGIN_API getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arrangement) override
    {
        // Unlike the output, an audio input does not exist, so a question about one is refused
        // even at index 0.
        if (dir != kOutput || index != 0)
            return kInvalidArgument;
        arrangement = SpeakerArr::kStereo;
        return kResultOk;
    }
    tresult PLUGIN_API canProcessSampleSize(int32 size) override
    {
        // The rendering loop fills channelBuffers32, so only 32-bit samples are accepted.
        return size == kSample32 ? kResultTrue : kResultFalse;
    }
    uint32 PLUGIN_API getLatencySamples() override { return 0; }
    tresult PLUGIN_API setupProcessing(ProcessSetup&) override { return kResultOk; }
    tresult PLUGIN_API setProcessing(TBool) override { return kResultOk; }
    tresult PLUGIN_API process(ProcessData& data) override
    {
        // Calls without audio return before the counter moves, so the block numbers in the trace
        // count rendered blocks without gaps for flush calls.
        if (data.numSamples <= 0)
            return kResultOk;
        // The counter is read before it is raised, so the first line says block=0. Tracing comes
        // before the outputs are looked at, so a block is reported even when the host passes no
        // output bus.
        traceContext(blocks++, data.numSamples, data.processContext);
        for (int32 bus = 0; bus < data.numOutputs; ++bus) {
            AudioBusBuffers& out = data.outputs[bus];
            for (int32 c = 0; c < out.numChannels; ++c) {
                // Missing buffers are skipped one channel at a time, so the remaining channels
                // still get the level.
                if (out.channelBuffers32 != nullptr && out.channelBuffers32[c] != nullptr)
                    std::fill_n(out.channelBuffers32[c], data.numSamples, kLevel);
            }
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
    IPlugView* PLUGIN_API createView(FIDString) override { return nullptr; }

private:
    template <typename Interface> tresult hand(Interface* face, void** obj)
    {
        // The caller receives its own reference and has to release it.
        addRef();
        *obj = face;
        return kResultOk;
    }

    // Begins at 1 for the creator, so the first release() without a matching addRef() destroys the
    // object.
    std::atomic<uint32> references { 1 };
    // Neither setActive nor setupProcessing resets it, so numbering runs on across restarts. Each
    // instance has its own counter, and two instances writing to one file both start at 0.
    int blocks = 0; ///< audio thread only
};

// Outlives each call into the library, so GetPluginFactory can return its address without
// allocating.
testplugins::OneClassFactory<ContextRecorder> factory { kInstrumentId, TP_NAME };

} // namespace

extern "C" {

// The exported name and its C linkage are what a host searches for, so neither may change.
SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory() { return &factory; }
// Both module hooks have no work to do, but must return true for a Linux host to accept the load
// and unload.
SMTG_EXPORT_SYMBOL bool ModuleEntry(void*) { return true; }
SMTG_EXPORT_SYMBOL bool ModuleExit() { return true; }

} // extern "C"
