// A small stereo VST3 effect for the tests that shows what process context
// each block brought: its left output carries the context's fields
// (ContextInAudio.h), its right output is its right input. It asks for every
// field a host can give. No parameters, no editor, an empty state. Only the
// plug-in interfaces of the VST 3 SDK are used, not its helper classes.

#define INIT_CLASS_IID
#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#undef INIT_CLASS_IID

#include "testplugins/vst3/ContextInAudio.h"
#include "testplugins/vst3/OneClassFactory.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#ifndef TP_NAME
// The build may define another class name, and the factory below is built with it. The class id
// does not change with the name.
#define TP_NAME "vst3-context-probe"
#endif

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Hosts find a VST 3 class by this id rather than by its name, so it must stay fixed and differ
// from the id of every other plug-in. INLINE_UID puts the bytes in the order the SDK uses on the
// platform.
const TUID kProbeId = INLINE_UID(0x2c64b1e7, 0x58a04d19, 0x8e3f7a60, 0xd1b94c25);

// Widens each byte to one UTF-16 unit on its own, which is right for ASCII names such as the two
// bus names below. The array parameter is really a pointer, so the target must have room for 128
// units.
void copyName(String128 target, const char* name)
{
    std::size_t i = 0;
    // The copy ends at i = 127 at the latest, which leaves the last unit for the terminator.
    // "Stereo In" has 9 characters, so its zero goes to target[9]; a longer name than 127
    // characters is cut.
    for (; name[i] != 0 && i + 1 < 128; ++i)
        target[i] = static_cast<char16>(name[i]);
    target[i] = 0;
}

// Gathers what process() writes into the left channel. The values are copied without looking at
// the validity bits in state, so a reader has to use the copied state to tell which of them the
// host really filled.
testplugins::ContextInAudio fieldsOf(const ProcessData& data)
{
    // Zeroing everything first makes a block without a context well defined: given stays 0,
    // numSamples still holds the block's length, and the other fields read 0.
    testplugins::ContextInAudio fields {};
    fields.numSamples = data.numSamples;
    const ProcessContext* context = data.processContext;
    if (context == nullptr)
        return fields;
    fields.given = 1;
    fields.state = context->state;
    fields.sampleRate = context->sampleRate;
    fields.projectTimeSamples = context->projectTimeSamples;
    fields.systemTime = context->systemTime;
    fields.projectTimeMusic = context->projectTimeMusic;
    fields.barPositionMusic = context->barPositionMusic;
    fields.cycleStartMusic = context->cycleStartMusic;
    fields.cycleEndMusic = context->cycleEndMusic;
    fields.tempo = context->tempo;
    fields.timeSigNumerator = context->timeSigNumerator;
    fields.timeSigDenominator = context->timeSigDenominator;
    return fields;
}

/// Component, processor and controller in one object.
class ContextProbe : public IComponent,
                     public IAudioProcessor,
                     public IProcessContextRequirements,
                     public IEditController {
public:
    ContextProbe() = default;
    virtual ~ContextProbe() = default;
    // The object is reference counted and deletes itself, so a copy would carry a count that
    // nobody's references match.
    ContextProbe(const ContextProbe&) = delete;
    ContextProbe& operator=(const ContextProbe&) = delete;

    // FUnknown
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        // FUnknown and IPluginBase are reached through more than one base class, so a plain cast
        // would be ambiguous. Going through IComponent each time also gives the object a single
        // FUnknown address, which callers may compare to tell whether two interfaces belong to one
        // object.
        if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, IPluginBase::iid)
            || FUnknownPrivate::iidEqual(iid, IComponent::iid))
            return hand(static_cast<IComponent*>(this), obj);
        if (FUnknownPrivate::iidEqual(iid, IAudioProcessor::iid))
            return hand(static_cast<IAudioProcessor*>(this), obj);
        if (FUnknownPrivate::iidEqual(iid, IProcessContextRequirements::iid))
            return hand(static_cast<IProcessContextRequirements*>(this), obj);
        if (FUnknownPrivate::iidEqual(iid, IEditController::iid))
            return hand(static_cast<IEditController*>(this), obj);
        *obj = nullptr;
        return kNoInterface;
    }
    // One override serves all four interfaces, so they share one count and the object lives until
    // the last of them is released.
    uint32 PLUGIN_API addRef() override { return ++references; }
    uint32 PLUGIN_API release() override
    {
        // The result of the atomic decrement is kept in a local: just one caller can see 0, and
        // the member must not be read again once the object is deleted.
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
    // The direction is ignored because input and output match: one audio bus each way. Event buses
    // count 0.
    int32 PLUGIN_API getBusCount(MediaType type, BusDirection) override { return type == kAudio ? 1 : 0; }
    tresult PLUGIN_API getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) override
    {
        if (type != kAudio || index != 0)
            return kInvalidArgument;
        bus.mediaType = kAudio;
        // The direction is echoed back, so one body describes both buses, which differ only in
        // direction and name.
        bus.direction = dir;
        bus.channelCount = 2;
        copyName(bus.name, dir == kInput ? "Stereo In" : "Stereo Out");
        bus.busType = kMain;
        bus.flags = BusInfo::kDefaultActive;
        return kResultOk;
    }
    tresult PLUGIN_API getRoutingInfo(RoutingInfo&, RoutingInfo&) override { return kNotImplemented; }
    tresult PLUGIN_API activateBus(MediaType, BusDirection, int32, TBool) override { return kResultOk; }
    tresult PLUGIN_API setActive(TBool) override { return kResultOk; }
    // IComponent and IEditController both declare setState and getState with this signature, so
    // each override answers for the component and the controller.
    tresult PLUGIN_API setState(IBStream*) override { return kResultOk; }
    // Succeeds without writing a byte, which is how the empty state is expressed; just a null
    // stream is refused.
    tresult PLUGIN_API getState(IBStream* stream) override { return stream != nullptr ? kResultOk : kInvalidArgument; }

    // IAudioProcessor
    tresult PLUGIN_API setBusArrangements(
        SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs, int32 numOuts) override
    {
        // The counts are tested before the arrays are read, so inputs[0] and outputs[0] are not
        // touched when a host passes no buses. Other layouts get kResultFalse, and
        // getBusArrangement goes on reporting stereo.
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
        // process() reads channelBuffers32 without checking the sample size, so 64-bit processing
        // has to be refused here.
        return size == kSample32 ? kResultTrue : kResultFalse;
    }
    // The left channel describes the very block it is written in and the right is copied within
    // the same call, so nothing is delayed.
    uint32 PLUGIN_API getLatencySamples() override { return 0; }
    tresult PLUGIN_API setupProcessing(ProcessSetup&) override { return kResultOk; }
    tresult PLUGIN_API setProcessing(TBool) override { return kResultOk; }
    tresult PLUGIN_API process(ProcessData& data) override
    {
        // A host may call with no samples or no buses, for example to flush parameters. Such calls
        // succeed and leave the outputs alone.
        if (data.numInputs < 1 || data.numOutputs < 1 || data.numSamples <= 0)
            return kResultOk;
        AudioBusBuffers& in = data.inputs[0];
        AudioBusBuffers& out = data.outputs[0];
        if (in.numChannels < 2 || out.numChannels < 2)
            return kResultOk;
        const auto frames = static_cast<std::size_t>(data.numSamples);
        // A host may process in place with the same buffer for input and output; then the data is
        // already there, and memcpy must not be given overlapping memory.
        if (in.channelBuffers32[1] != out.channelBuffers32[1])
            std::memcpy(out.channelBuffers32[1], in.channelBuffers32[1], frames * sizeof(float));
        // The left output is overwritten only after the right input has been copied, since a host
        // could hand the same memory for both.
        float* left = out.channelBuffers32[0];
        std::fill(left, left + frames, 0.0f);
        // The fields need kSamples samples of room. A shorter block keeps a silent left channel
        // instead of a partial record.
        if (frames >= testplugins::ContextInAudio::kSamples)
            fieldsOf(data).write(left);
        return kResultOk;
    }
    uint32 PLUGIN_API getTailSamples() override { return 0; }

    // IProcessContextRequirements
    uint32 PLUGIN_API getProcessContextRequirements() override
    {
        using R = IProcessContextRequirements::Flags;
        // A host that honours this interface may leave out whatever is not requested, so a field
        // dropped from this list could arrive unset even though fieldsOf still copies it.
        return R::kNeedSystemTime | R::kNeedContinousTimeSamples | R::kNeedProjectTimeMusic | R::kNeedBarPositionMusic
            | R::kNeedCycleMusic | R::kNeedSamplesToNextClock | R::kNeedTempo | R::kNeedTimeSignature | R::kNeedChord
            | R::kNeedFrameRate | R::kNeedTransportState;
    }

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
        // The reference is taken on the caller's behalf, who must release() it. Interface keeps
        // the pointer type of the chosen base, so the address stored in obj is that base's and not
        // the start of the object.
        addRef();
        *obj = face;
        return kResultOk;
    }

    // Starts at 1, so the creator already owns a reference and must release it after querying for
    // the interface it wants.
    std::atomic<uint32> references { 1 };
};

// A static object that lives as long as the library is loaded; each GetPluginFactory call returns
// this same one.
testplugins::OneClassFactory<ContextProbe> factory { kProbeId, TP_NAME };

} // namespace

extern "C" {

// extern "C" keeps the name unmangled, since hosts look the symbol up by its exact text.
SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory() { return &factory; }
// Linux hosts call ModuleEntry after loading the library and ModuleExit before unloading it; false
// would report a failure. There is nothing to set up or tear down.
SMTG_EXPORT_SYMBOL bool ModuleEntry(void*) { return true; }
SMTG_EXPORT_SYMBOL bool ModuleExit() { return true; }

} // extern "C"
