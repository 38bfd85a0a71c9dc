/*
 * Loads one VST3 plug-in and drives it until teardown, keeping all that lives as long as the
 * plug-in in one record. Loading builds the record locally and publishes it only when complete; a
 * failure unwinds just the steps marked as started. Notes and parameter changes wait in the
 * record's queues until the next rendered piece hands them over and empties them. State passes
 * through two byte buffers that outlive the record, which is how a reopened editor's fresh
 * instance gets the old sound back. The block size has to be set before loading, since the buffers
 * are sized from it.
 */
#include "synthcell/vst3/Vst3Instrument.h"

#include "common/Base64.h"
#include "common/PluginLoadCheck.h"
#include "common/Vst3ClassChoice.h"
#include "platform/DynamicLibrary.h"
#include "platform/EmbedWindowType.h"
#include "platform/FileSystem.h"
#include "platform/HostWindow.h"
#include "platform/ProcessWatch.h"
#include "synthcell/vst3/HostRunLoop.h"
#include "synthcell/vst3/LoadedVst3Plugin.h"
#include "synthcell/vst3/ParameterTitleSearch.h"
#include "synthcell/vst3/TransportContext.h"
#include "synthcell/vst3/Vst3SerializedState.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "public.sdk/source/common/memorystream.h"

#include <algorithm>
#include <cstring>
#include <iostream>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

/// The module at `pluginPath`, or null after a line that says why.
VST3::Hosting::Module::Ptr createModule(const std::string& pluginPath)
{
    std::string error;
    VST3::Hosting::Module::Ptr module;
    try {
        module = VST3::Hosting::Module::create(platform::vst3ModuleLoadPath(pluginPath), error);
    } catch (const std::exception& thrown) {
        // The SDK's text conversions throw on a path they cannot convert.
        error = std::string(platform::kCannotLoad) + ": " + thrown.what();
    }
    if (!module) {
        // The check's reason takes precedence; the SDK's text, or that of the exception caught
        // above, is printed only when the check has nothing to say.
        std::string reason = PluginLoadCheck::vst3(pluginPath);
        std::cerr << "[Vst3Instrument] Module::create failed: " << (reason.empty() ? error : reason) << std::endl;
    }
    return module;
}

// The header every note event built here shares: bus 0, no musical position, live.
Event liveEvent(Event::EventTypes type, std::int32_t sampleOffset)
{
    Event event {};
    event.busIndex = 0;
    event.sampleOffset = sampleOffset;
    event.ppqPosition = 0.0;
    event.flags = Event::kIsLive;
    // The type tells the plug-in which member of the event's union to read, so the caller must
    // fill the matching one: noteOn for kNoteOnEvent, noteOff for kNoteOffEvent.
    event.type = static_cast<Steinberg::uint16>(type);
    return event;
}

constexpr int32 kEventCapacity = 4096;
// Added to controller numbers of 128 and above that the plug-in doesn't map: 130 becomes parameter
// 4226. For numbers below 128, controlChange replaces the sum before it is used.
constexpr ParamID kControllerParameterBase = 4096;
// A parameter id for plug-ins that map nothing to pitch bend, not a bend value.
constexpr ParamID kPitchBendDefault = 0x2000;
constexpr ParamID kProgramParameter = 0x3000;
// Cast to ParamID, -1 is 0xFFFFFFFF, which equals kNoParamId. An unset slot and a search without a
// result therefore both make controlChange drop the value.
constexpr std::int32_t kNoFallback = -1;
constexpr const char* kAudioModuleClass = "Audio Module Class";

template <typename T, typename... Args> IPtr<T> makeOwned(Args&&... args)
{
    // A new SDK object starts with one reference, and `owned` takes that one over. Building an
    // IPtr from the raw pointer would add a second, and the object would never be freed.
    return owned(new T(std::forward<Args>(args)...));
}

// Errors are negative results on Windows; the same set elsewhere is everything
// but the two success codes.
bool callFailed(tresult result) { return result != kResultOk && result != kResultFalse; }

/// The audio module class `choice` names (by name or class id); without a
/// choice, the first instrument class, else the first audio module class.
std::optional<VST3::Hosting::ClassInfo> chooseClass(
    const VST3::Hosting::PluginFactory& factory, const std::string& choice)
{
    // Stays empty while a choice is given, so a choice that matches nothing yields no class, not
    // some other plug-in of the same module.
    std::optional<VST3::Hosting::ClassInfo> firstAudioModule;
    for (const auto& info : factory.classInfos()) {
        if (info.category() != kAudioModuleClass)
            continue;
        if (!choice.empty()) {
            if (Vst3ClassChoice::matches(choice, info.name(), info.ID().toString()))
                return info;
            continue;
        }
        // An instrument wins wherever it is listed: with an effect first and an instrument second,
        // the effect is remembered but the instrument is returned.
        if (info.subCategoriesString().find("Instrument") != std::string::npos)
            return info;
        if (!firstAudioModule)
            firstAudioModule = info;
    }
    return firstAudioModule;
}

// A bus carries nothing until the host activates it, so without this step the plug-in might get no
// notes or give no sound. It runs after the component is initialized and before startProcessing
// makes it active.
void activateAllBuses(IComponent& component)
{
    const std::pair<MediaType, BusDirection> kinds[]
        = { { kAudio, kInput }, { kAudio, kOutput }, { kEvent, kInput }, { kEvent, kOutput } };
    for (auto [type, direction] : kinds) {
        int32 count = component.getBusCount(type, direction);
        for (int32 index = 0; index < count; ++index)
            component.activateBus(type, direction, index, true);
    }
}

// Passes over a missing bus array, channel list or channel. `frames` must not exceed the block
// size the buffers were prepared for.
void silenceBuses(AudioBusBuffers* buses, int32 busCount, std::uint32_t frames)
{
    for (int32 bus = 0; buses != nullptr && bus < busCount; ++bus) {
        for (int32 c = 0; c < buses[bus].numChannels; ++c) {
            if (buses[bus].channelBuffers32 != nullptr && buses[bus].channelBuffers32[c] != nullptr)
                std::fill_n(buses[bus].channelBuffers32[c], frames, 0.0f);
        }
    }
}

void copyOrSilence(float* target, const float* source, std::uint32_t frames)
{
    if (source != nullptr)
        std::copy_n(source, frames, target);
    else
        std::fill_n(target, frames, 0.0f);
}

void writeSilence(float* left, float* right, std::uint32_t frames)
{
    std::fill_n(left, frames, 0.0f);
    std::fill_n(right, frames, 0.0f);
}

std::vector<std::uint8_t> streamBytes(MemoryStream& stream)
{
    // A negative size is clamped to 0 before the cast, which would otherwise turn it into a huge
    // length. The bytes are copied, so they outlive the stream.
    auto size = static_cast<std::size_t>(std::max<TSize>(stream.getSize(), 0));
    const auto* data = reinterpret_cast<const std::uint8_t*>(stream.getData());
    return data != nullptr ? std::vector<std::uint8_t>(data, data + size) : std::vector<std::uint8_t> {};
}

IPtr<MemoryStream> streamWith(const std::vector<std::uint8_t>& bytes)
{
    auto stream = makeOwned<MemoryStream>();
    int32 written = 0;
    stream->write(const_cast<std::uint8_t*>(bytes.data()), static_cast<int32>(bytes.size()), &written);
    // Writing leaves the position at the end; without going back to the start, the plug-in's
    // setState would read nothing.
    stream->seek(0, IBStream::kIBSeekSet, nullptr);
    return stream;
}

void connect(IComponent& component, IEditController& controller)
{
    FUnknownPtr<IConnectionPoint> componentPoint(&component);
    FUnknownPtr<IConnectionPoint> controllerPoint(&controller);
    // Connection points are optional. Unless both sides offer one, the pair stays unconnected and
    // loading goes on.
    if (!componentPoint || !controllerPoint)
        return;
    componentPoint->connect(controllerPoint);
    controllerPoint->connect(componentPoint);
}

void disconnect(IComponent& component, IEditController& controller)
{
    FUnknownPtr<IConnectionPoint> componentPoint(&component);
    FUnknownPtr<IConnectionPoint> controllerPoint(&controller);
    if (!componentPoint || !controllerPoint)
        return;
    componentPoint->disconnect(controllerPoint);
    controllerPoint->disconnect(componentPoint);
}

// Undoes the start steps that were taken, in reverse order, then drops the record.
void teardown(std::unique_ptr<LoadedVst3Plugin>& plugin)
{
    // Needs a non-null record, complete or half-built: loadPlugin calls it for a load that failed,
    // unload for a running plug-in. The flags in `started` keep it from undoing a step that wasn't
    // taken.
    auto& record = *plugin;
    auto& started = record.started;
    // The view goes first, while the controller it came from and the frame it may call are both
    // still alive.
    if (record.view) {
        record.view->removed();
        record.view = nullptr;
    }
    record.plugFrame.setWindow(nullptr);
    // Null when creating the component was the step that failed. Otherwise processing stops before
    // deactivation, the reverse of startProcessing.
    if (record.component) {
        FUnknownPtr<IAudioProcessor> processor(record.component);
        if (started.processing && processor)
            processor->setProcessing(false);
        if (started.active)
            record.component->setActive(false);
    }
    // The two are separated before either is terminated, so neither can send a message to a
    // partner that has already shut down.
    if (started.connected)
        disconnect(*record.component, *record.controller);
    if (started.componentInitialized)
        record.component->terminate();
    // A single component is its own controller and was terminated just above; a second terminate
    // would hit the same object.
    if (started.controllerInitialized && record.controller && !record.singleComponent)
        record.controller->terminate();
    if (started.prepared)
        record.processData.unprepare();
    // Whatever the plug-in left registered with the run loop is its code,
    // which goes with its module.
    HostRunLoop::forgetAll();
    plugin.reset();
}

// The controller's own view, the component's, or a new "editor" view.
IPtr<IPlugView> findView(LoadedVst3Plugin& record)
{
    // The query's smart pointer drops its reference on return, so the IPtr built from it takes one
    // of its own.
    FUnknownPtr<IPlugView> controllerView(record.controller);
    if (controllerView)
        return IPtr<IPlugView>(controllerView.get());
    FUnknownPtr<IPlugView> componentView(record.component);
    if (componentView)
        return IPtr<IPlugView>(componentView.get());
    // createView hands over a reference the caller must release, hence `owned` here, unlike the
    // two queries above.
    IPtr<IPlugView> created = owned(record.controller->createView(ViewType::kEditor));
    if (!created)
        return nullptr;
    FUnknownPtr<IPlugView> view(created);
    return view ? IPtr<IPlugView>(view.get()) : nullptr;
}

/// The class to load from `factory`, or none after a line that says why.
std::optional<VST3::Hosting::ClassInfo> classToLoad(
    const VST3::Hosting::PluginFactory& factory, const std::string& choice, const std::string& pluginPath)
{
    auto classInfo = chooseClass(factory, choice);
    if (!classInfo && !choice.empty())
        std::cerr << "[Vst3Instrument] no class \"" << choice << "\" in " << pluginPath << std::endl;
    else if (!classInfo)
        std::cerr << "[Vst3Instrument] no Audio Module class in " << pluginPath << std::endl;
    return classInfo;
}

/// Creates the component of class `classId` and initializes it with the
/// record's new host context. The line of the step that failed, or null.
const char* createComponent(
    LoadedVst3Plugin& record, const VST3::Hosting::PluginFactory& factory, const VST3::UID& classId)
{
    record.component = factory.createInstance<IComponent>(classId);
    if (!record.component)
        return "createInstance<IComponent> failed";
    // Created before initialize, which hands it to the plug-in. The record owns it because the
    // plug-in may keep the pointer until it is terminated.
    record.hostContext = std::make_unique<HostApplication>();
    FUnknownPtr<IPluginBase> componentBase(record.component);
    if (!componentBase || componentBase->initialize(record.hostContext.get()) != kResultOk)
        return "component initialize failed";
    // Set only after success: teardown must not terminate a component whose initialize failed.
    record.started.componentInitialized = true;
    return nullptr;
}

/// The component itself when it is its own controller; else the controller
/// class it names, kept only once initialized.
void findController(LoadedVst3Plugin& record, const VST3::Hosting::PluginFactory& factory)
{
    // Asked first, because a plug-in that combines both roles has no separate controller class to
    // create.
    FUnknownPtr<IEditController> ownController(record.component);
    if (ownController) {
        record.controller = IPtr<IEditController>(ownController.get());
        record.singleComponent = true;
        return;
    }
    TUID controllerId {};
    if (record.component->getControllerClassId(controllerId) != kResultOk)
        return;
    auto controller = factory.createInstance<IEditController>(VST3::UID::fromTUID(controllerId));
    FUnknownPtr<IPluginBase> controllerBase(controller);
    // A controller that fails to initialize is released when this function returns and never
    // reaches the record, so the plug-in runs as one without a controller.
    if (controllerBase && controllerBase->initialize(record.hostContext.get()) == kResultOk) {
        record.controller = controller;
        record.started.controllerInitialized = true;
    }
}

/// The controller, told of the host's component handler and connected to the
/// component; a plug-in without one is loaded all the same, after a line.
void attachController(
    LoadedVst3Plugin& record, const VST3::Hosting::PluginFactory& factory, const std::string& pluginPath)
{
    findController(record, factory);
    if (!record.controller) {
        std::cerr << "[Vst3Instrument] no edit controller for " << pluginPath << std::endl;
        return;
    }
    record.controller->setComponentHandler(&record.componentHandler);
    connect(*record.component, *record.controller);
    // Set even when one side has no connection point; disconnect makes the same test and then does
    // nothing.
    record.started.connected = true;
}

/// Sets the processing up, prepares the buffers for `blockSize` frames, then
/// activates the component and starts its processing. The line of the step
/// that failed, or null.
const char* startProcessing(LoadedVst3Plugin& record, ProcessSetup& processSetup, int32 blockSize)
{
    auto& component = *record.component;
    FUnknownPtr<IAudioProcessor> processor(record.component);
    if (!processor)
        return "no IAudioProcessor";
    // The order is fixed by VST3: setup is accepted only while the component is inactive, and
    // processing may start only once it is active. Each flag follows its step, so a failure in
    // between leaves teardown an exact record.
    if (processor->setupProcessing(processSetup) != kResultOk)
        return "setupProcessing failed";
    if (!record.processData.prepare(component, blockSize, kSample32))
        return "processData.prepare failed";
    record.started.prepared = true;
    if (component.setActive(true) != kResultOk)
        return "setActive failed";
    record.started.active = true;
    // The result isn't looked at, so a plug-in that doesn't implement this call still loads.
    processor->setProcessing(true);
    record.started.processing = true;
    return nullptr;
}

/// The channels of the first audio output, where the plug-in names at least one.
void readOutputChannels(LoadedVst3Plugin& record)
{
    auto& component = *record.component;
    // Without an audio output, or when the bus can't be described, the record keeps its default of
    // 2.
    if (component.getBusCount(kAudio, kOutput) <= 0)
        return;
    BusInfo info {};
    if (component.getBusInfo(kAudio, kOutput, 0, info) == kResultOk && info.channelCount >= 1)
        record.outputChannels = info.channelCount;
}

/// The event and parameter queues the blocks fill, room for a few ids per
/// pitch, and a playing transport at 120 beats per minute in 4/4.
void prepareEventsAndContext(LoadedVst3Plugin& record, double sampleRate)
{
    record.inputEvents = makeOwned<EventList>(50);
    // Raises the list from its initial 50 events to 4096; events beyond that in one block are
    // refused.
    record.inputEvents->setMaxSize(kEventCapacity);
    record.inputParameterChanges = makeOwned<ParameterChanges>();
    for (auto& ids : record.noteIds)
        ids.reserve(8);
    auto& context = record.processContext;
    context.state = ProcessContext::kPlaying | ProcessContext::kProjectTimeMusicValid | ProcessContext::kTempoValid
        | ProcessContext::kTimeSigValid;
    context.sampleRate = sampleRate;
    context.tempo = 120.0;
    context.timeSigNumerator = 4;
    context.timeSigDenominator = 4;
}

} // namespace

Vst3Instrument::Vst3Instrument() = default;

// Goes through unload because releasing the record alone would skip stopping, deactivating and
// terminating the plug-in.
Vst3Instrument::~Vst3Instrument() { unload(); }

// Only stores the values. Call it before loadPlugin, which sizes the plug-in's buffers from
// blockSize but takes the sample rate from its own argument. Until a plug-in is loaded the answer
// is false.
bool Vst3Instrument::setup(double newSampleRate, std::uint32_t maxBlockSize)
{
    sampleRate = newSampleRate;
    blockSize = maxBlockSize;
    return loaded;
}

bool Vst3Instrument::loadPlugin(const std::string& pluginPath, double newSampleRate)
{
    // A second call succeeds without comparing paths; changing the plug-in takes an unload with
    // `loaded` cleared, as in reload.
    if (loaded)
        return true;
    auto module = createModule(pluginPath);
    if (!module)
        return false;
    const auto& factory = module->getFactory();
    auto classInfo = classToLoad(factory, classChoice, pluginPath);
    if (!classInfo)
        return false;

    // Built apart from `plugin`, so the other methods see either no plug-in or one that has
    // completed its start.
    auto record = std::make_unique<LoadedVst3Plugin>();
    record->fallbackParameter.fill(kNoFallback);
    record->module = module;
    // Prints the failed step and undoes the earlier ones. `module` above still holds the library
    // until loadPlugin returns, so the factory and the class data stay valid through teardown.
    auto fail = [&record](const char* line) {
        std::cerr << "[Vst3Instrument] " << line << std::endl;
        teardown(record);
        return false;
    };

    if (const char* failure = createComponent(*record, factory, classInfo->ID()))
        return fail(failure);
    attachController(*record, factory, pluginPath);
    activateAllBuses(*record->component);
    ProcessSetup processSetup { offline ? kOffline : kRealtime, kSample32, static_cast<int32>(blockSize),
        newSampleRate };
    if (const char* failure = startProcessing(*record, processSetup, static_cast<int32>(blockSize)))
        return fail(failure);
    readOutputChannels(*record);
    prepareEventsAndContext(*record, newSampleRate);

    // Copied out now, because the move on the next line leaves `record` empty.
    int32 outputChannels = record->outputChannels;
    plugin = std::move(record);
    // Stored only after success, so reload can use them and a failed load leaves the previous
    // values alone.
    path = pluginPath;
    sampleRate = newSampleRate;
    loaded = true;
    std::cout << "[Vst3Instrument] loaded " << pluginPath << " (" << classInfo->name() << ") outCh=" << outputChannels
              << std::endl;
    return true;
}

// Leaves `loaded` as it is; reload clears it separately. Does nothing to the plug-in when none is
// there, so it can be called twice.
void Vst3Instrument::unload()
{
    if (plugin)
        teardown(plugin);
    editorOpen = false;
}

void Vst3Instrument::process(float* left, float* right, std::uint32_t frames)
{
    if (!plugin) {
        writeSilence(left, right, frames);
        return;
    }
    // The buffers were prepared for `blockSize` frames; a longer request is
    // rendered in pieces of that size.
    std::uint32_t step = std::max<std::uint32_t>(blockSize, 1);
    for (std::uint32_t done = 0; done < frames; done += step) {
        // The last piece may be shorter: 1200 frames at a block size of 512 are rendered as 512,
        // 512 and 176.
        std::uint32_t count = std::min(step, frames - done);
        processChunk(left + done, right + done, count);
    }
}

void Vst3Instrument::processChunk(float* left, float* right, std::uint32_t frames)
{
    FUnknownPtr<IAudioProcessor> processor(plugin->component);
    if (!processor) {
        writeSilence(left, right, frames);
        return;
    }
    // The structure is filled in anew for each piece, since it carries this piece's length and
    // pointers to this piece's queues and context.
    auto& data = plugin->processData;
    data.processMode = offline ? kOffline : kRealtime;
    data.numSamples = static_cast<int32>(frames);
    data.inputEvents = plugin->inputEvents;
    data.outputEvents = nullptr;
    data.inputParameterChanges = plugin->inputParameterChanges;
    data.outputParameterChanges = nullptr;
    prepareContext(frames);
    // Clearing the outputs beforehand makes a channel the plug-in leaves untouched come out silent
    // and not repeat the previous block. The inputs are cleared because an instrument is given no
    // audio to process.
    silenceBuses(data.outputs, data.numOutputs, frames);
    silenceBuses(data.inputs, data.numInputs, frames);

    tresult result = processor->process(data);
    // kResultFalse isn't a failure here, so its output is used. After a real error the buffers may
    // be half written, and silence goes out instead.
    if (callFailed(result) || data.numOutputs < 1 || data.outputs == nullptr) {
        writeSilence(left, right, frames);
    } else {
        const AudioBusBuffers& bus = data.outputs[0];
        float** channels = bus.channelBuffers32;
        const float* first = (channels != nullptr && bus.numChannels >= 1) ? channels[0] : nullptr;
        const float* second = (channels != nullptr && bus.numChannels >= 2) ? channels[1] : nullptr;
        copyOrSilence(left, first, frames);
        // A mono plug-in is heard on both sides. With two or more channels the second goes right,
        // and further channels and buses are left out.
        copyOrSilence(right, bus.numChannels == 1 ? first : second, frames);
    }
    // Emptied after a failed call too, or the same notes and parameter values would be sent again
    // with the next piece.
    plugin->inputEvents->clear();
    plugin->inputParameterChanges->clearQueue();
}

void Vst3Instrument::setTransport(const TransportRecord* transport) noexcept
{
    // Copied, so the caller's record need not outlive the call. The copy stays in force, moved on
    // by each rendered piece, until the next call replaces it or null clears it.
    if (transport != nullptr)
        blockTransport = *transport;
    else
        blockTransport.reset();
}

// The block's transport when the engine gave one, else the fixed playing
// context at 120 beats per minute whose position counts the frames rendered
// including this block's.
void Vst3Instrument::prepareContext(std::uint32_t frames)
{
    auto& data = plugin->processData;
    if (blockTransport) {
        // Kept in the record and not in a local variable, because `data` points to it while the
        // plug-in processes. renderedFrames doesn't include this piece yet, as the continuous time
        // calls for.
        plugin->transportContext = transportContext(*blockTransport, sampleRate, renderedFrames);
        data.processContext = &plugin->transportContext;
        // The next piece of a longer request starts these frames later.
        blockTransport = blockTransport->advanced(frames, sampleRate);
    } else {
        auto& context = plugin->processContext;
        data.processContext = &context;
        context.projectTimeSamples += frames;
        // Guards the division. At 120 beats per minute, 48000 frames at 48000 Hz give 1 second
        // times 2, which is 2.0 quarter notes.
        if (sampleRate > 0.0)
            context.projectTimeMusic
                = static_cast<double>(context.projectTimeSamples) / sampleRate * (context.tempo / 60.0);
    }
    renderedFrames += frames;
}

void Vst3Instrument::noteOn(std::uint32_t midiChannel, std::uint32_t note, float velocity, std::int32_t sampleOffset)
{
    if (!plugin || !plugin->component)
        return;
    std::int32_t id = plugin->nextNoteId;
    // Added as unsigned, where overflow is defined. After id 2147483647 the next value becomes
    // negative, and the following note restarts at 1, so an id is always positive.
    plugin->nextNoteId = static_cast<std::int32_t>(static_cast<std::uint32_t>(id) + 1u);
    if (id <= 0) {
        id = 1;
        plugin->nextNoteId = 2;
    }
    // Remembered so that noteOff can name the very notes it ends. Pitches of 128 and above have no
    // slot, and noteOff treats them as untracked.
    if (note < LoadedVst3Plugin::kPitches)
        plugin->noteIds[note].push_back(id);

    Event event = liveEvent(Event::kNoteOnEvent, sampleOffset);
    // Every note goes out on channel 0, whatever channel it came in on; midiChannel only shows up
    // in the log.
    event.noteOn.channel = 0;
    event.noteOn.pitch = static_cast<int16>(note);
    event.noteOn.tuning = 0.0f;
    event.noteOn.velocity = velocity;
    event.noteOn.length = 0;
    event.noteOn.noteId = id;
    plugin->inputEvents->addEvent(event);
    std::cerr << "[midi] pid=" << platform::currentProcessId() << " ON ch=" << midiChannel << " p=" << note
              << " id=" << id << " v=" << velocity << std::endl;
}

void Vst3Instrument::noteOff(std::uint32_t midiChannel, std::uint32_t note, std::int32_t sampleOffset)
{
    if (!plugin || !plugin->component)
        return;
    auto makeNoteOff = [&](std::int32_t id) {
        Event event = liveEvent(Event::kNoteOffEvent, sampleOffset);
        event.noteOff.channel = 0;
        event.noteOff.pitch = static_cast<int16>(note);
        event.noteOff.velocity = 0.0f;
        event.noteOff.noteId = id;
        event.noteOff.tuning = 0.0f;
        return event;
    };
    // One note-off ends every note still held at this pitch: struck twice as ids 5 and 6, the
    // pitch gets two events, one for each id. The ids are kept by pitch alone, without regard to
    // the MIDI channel.
    if (note < LoadedVst3Plugin::kPitches && !plugin->noteIds[note].empty()) {
        auto& ids = plugin->noteIds[note];
        for (std::int32_t id : ids) {
            Event event = makeNoteOff(id);
            plugin->inputEvents->addEvent(event);
        }
        std::cerr << "[midi] pid=" << platform::currentProcessId() << " OFF ch=" << midiChannel << " p=" << note
                  << " ids=[";
        for (std::size_t i = 0; i < ids.size(); ++i)
            std::cerr << (i > 0 ? "," : "") << ids[i];
        std::cerr << "]" << std::endl;
        ids.clear();
        return;
    }
    // With no id on record the event is still sent, under id 0, so the plug-in can match it by
    // pitch.
    Event event = makeNoteOff(0);
    tresult added = plugin->inputEvents->addEvent(event);
    std::cerr << "[midi] pid=" << platform::currentProcessId() << " OFF ch=" << midiChannel << " p=" << note
              << " untracked(0) add=" << added << std::endl;
}

std::optional<std::uint32_t> Vst3Instrument::mappedParameter(std::uint32_t controllerNumber)
{
    // Asks about bus 0 and channel 0, the ones the notes are sent on. Both a missing mapping
    // interface and an answer of kNoParamId count as unmapped. The callers make sure there is a
    // controller.
    FUnknownPtr<IMidiMapping> mapping(plugin->controller);
    ParamID id = kNoParamId;
    if (mapping
        && mapping->getMidiControllerAssignment(0, 0, static_cast<CtrlNumber>(controllerNumber), id) == kResultOk
        && id != kNoParamId)
        return id;
    return std::nullopt;
}

std::uint32_t Vst3Instrument::searchFallbackParameter()
{
    auto& controller = *plugin->controller;
    int32 count = controller.getParameterCount();
    for (int32 index = 0; index < count; ++index) {
        ParameterInfo info {};
        // A parameter that can't be described is skipped, and the first fitting title in the
        // plug-in's own order wins.
        if (controller.getParameterInfo(index, info) != kResultOk)
            continue;
        if (titleNamesVolume(reinterpret_cast<const char16_t*>(info.title), 128))
            return info.id;
    }
    return kNoParamId;
}

void Vst3Instrument::controlChange(std::uint32_t, std::uint32_t controller, std::uint32_t value)
{
    if (!plugin || !plugin->controller)
        return;
    // The plug-in's own mapping comes first. For example, volume (7) at 100 without a mapping goes
    // to the first parameter with a fitting title as 100 / 127 = 0.787, while sustain (64) without
    // a mapping is dropped.
    auto mapped = mappedParameter(controller);
    ParamID parameter = mapped.value_or(controller + kControllerParameterBase);
    if (controller < LoadedVst3Plugin::kControllers) {
        if (!mapped) {
            // Only channel volume falls back to a parameter found by its title;
            // any other unmapped controller (sustain, all notes off, ...) must not
            // move that parameter, so it is dropped.
            parameter = kNoParamId;
            if (controller == kCtrlVolume) {
                if (!plugin->fallbackSearched[controller]) {
                    // Marked before searching, so the walk through all parameters happens once per
                    // loaded instance, even when it finds nothing.
                    plugin->fallbackSearched[controller] = true;
                    plugin->fallbackParameter[controller] = static_cast<std::int32_t>(searchFallbackParameter());
                    std::cerr << "[midi] cc=" << controller << " no IMidiMapping → volume-param tag=0x" << std::hex
                              << static_cast<std::uint32_t>(plugin->fallbackParameter[controller]) << std::dec
                              << std::endl;
                }
                parameter = static_cast<ParamID>(plugin->fallbackParameter[controller]);
            }
        }
        // Logged once per controller number and instance, so a moving knob doesn't flood the log.
        // A dropped controller is logged too, with the tag ffffffff.
        if (!plugin->controllerLogged[controller]) {
            plugin->controllerLogged[controller] = true;
            std::cerr << "[midi] cc=" << controller << " tag=0x" << std::hex << parameter << std::dec << " v=" << value
                      << std::endl;
        }
    }
    if (parameter == kNoParamId)
        return;
    applyParameter(parameter, value / 127.0);
}

void Vst3Instrument::programChange(std::uint32_t, std::uint32_t program)
{
    if (!plugin || !plugin->controller)
        return;
    // Only the low 7 bits count, so program 130 is sent as 2 / 127.
    applyParameter(kProgramParameter, (program & 127) / 127.0);
}

void Vst3Instrument::pitchBend(std::uint32_t, std::uint32_t value)
{
    if (!plugin || !plugin->controller)
        return;
    ParamID parameter = mappedParameter(kPitchBend).value_or(kPitchBendDefault);
    // Scales the 14-bit range to 0 through 1: 0 gives 0.0, the centre 8192 about 0.50003, and
    // 16383 gives 1.0.
    applyParameter(parameter, value / 16383.0);
}

void Vst3Instrument::applyParameter(std::uint32_t id, double normalized)
{
    // The value goes two ways: to the controller, so that the editor shows it, and into the queue
    // for the processor, which makes it audible with the next piece. Needs a controller; the
    // callers check for one.
    plugin->controller->setParamNormalized(id, normalized);
    int32 queueIndex = 0;
    IParamValueQueue* queue = plugin->inputParameterChanges->addParameterData(id, queueIndex);
    if (queue != nullptr) {
        int32 pointIndex = 0;
        // The point lies at offset 0, so the change takes effect at the start of the next piece.
        queue->addPoint(0, normalized, pointIndex);
    }
}

void Vst3Instrument::captureState()
{
    if (!plugin)
        return;
    // Both are cleared first, so a half the plug-in fails to deliver ends up empty and doesn't mix
    // an older state with the new one.
    componentState.clear();
    controllerState.clear();
    if (plugin->component) {
        auto stream = makeOwned<MemoryStream>();
        if (plugin->component->getState(stream) == kResultOk && stream->getSize() > 0) {
            componentState = streamBytes(*stream);
            std::cout << "[Vst3Instrument] state captured ch=" << channel << " component=" << componentState.size()
                      << "B" << std::endl;
        }
    }
    // A single component has already given its state above as the component.
    if (plugin->controller && !plugin->singleComponent) {
        auto stream = makeOwned<MemoryStream>();
        if (plugin->controller->getState(stream) == kResultOk && stream->getSize() > 0)
            controllerState = streamBytes(*stream);
    }
}

void Vst3Instrument::restoreState()
{
    if (!plugin)
        return;
    if (!componentState.empty()) {
        // The temporary stream lives until setState returns; a plug-in that wants to keep the
        // bytes has to read them during the call.
        bool restored = plugin->component && plugin->component->setState(streamWith(componentState)) == kResultOk;
        if (restored)
            std::cout << "[Vst3Instrument] state restored ch=" << channel << " component=" << componentState.size()
                      << "B" << std::endl;
        else
            std::cerr << "[Vst3Instrument] setState(component) failed ch=" << channel << std::endl;
    }
    if (!controllerState.empty() && plugin->controller) {
        if (plugin->controller->setState(streamWith(controllerState)) != kResultOk)
            std::cerr << "[Vst3Instrument] setState(controller) failed ch=" << channel << std::endl;
    }
}

std::string Vst3Instrument::getSerializedState()
{
    // Encodes what captureState or loadSerializedState last stored and doesn't ask the plug-in
    // itself, so capture first for the current sound. With nothing stored the text is empty.
    if (componentState.empty() && controllerState.empty())
        return {};
    Vst3SerializedState state { componentState, controllerState };
    auto bytes = state.toBytes();
    return base64Encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void Vst3Instrument::loadSerializedState(const std::string& text)
{
    std::string bytes;
    Vst3SerializedState state;
    // Text that isn't base64 never reaches the reader and keeps this value, so it is reported in
    // the same way as data that is too short.
    auto result = Vst3SerializedState::ReadResult::tooShort;
    if (decodeBase64(text, bytes))
        result = Vst3SerializedState::read(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), state);
    switch (result) {
    case Vst3SerializedState::ReadResult::tooShort:
        std::cerr << "[Vst3Instrument] loadSerializedState: bad base64 ch=" << channel << std::endl;
        return;
    case Vst3SerializedState::ReadResult::badCompLen:
        std::cerr << "[Vst3Instrument] loadSerializedState: bad compLen" << std::endl;
        return;
    case Vst3SerializedState::ReadResult::badCtrlLen:
        std::cerr << "[Vst3Instrument] loadSerializedState: bad ctrlLen" << std::endl;
        return;
    case Vst3SerializedState::ReadResult::ok:
        break;
    }
    // Reached only when the whole text was read; the error cases return earlier and leave the
    // stored state as it was.
    componentState = std::move(state.component);
    controllerState = std::move(state.controller);
    std::cout << "[Vst3Instrument] loaded serialized state ch=" << channel << " component=" << componentState.size()
              << " controller=" << controllerState.size() << std::endl;
    // Without a plug-in this does nothing, but the bytes stay stored for a later restoreState.
    restoreState();
}

bool Vst3Instrument::openGUI(NativeWindow parent) { return prepareGUI(parent) && attachView(parent); }

bool Vst3Instrument::prepareGUI(NativeWindow)
{
    if (!plugin || !plugin->controller)
        return false;
    // The first opening uses the instance as loaded. attachView sets the flag, so only a later
    // opening reloads, and never under an editor that is still showing.
    if (!reloadBeforeOpen || editorOpen)
        return true;
    // A reopened editor gets a fresh instance that carries the old state over.
    captureState();
    // The captured bytes survive this because they belong to the instrument and not to the record
    // being replaced. When loading fails there is no plug-in left, and the editor doesn't open.
    if (!reload())
        return false;
    if (!plugin || !plugin->controller)
        return false;
    restoreState();
    return true;
}

bool Vst3Instrument::attachView(NativeWindow parent)
{
    if (!plugin || !plugin->controller || parent == nullptr)
        return false;
    // One editor at a time: a view attached earlier is detached before it
    // is released, as every view must be.
    if (plugin->view)
        closeGUI();
    IPtr<IPlugView> view = findView(*plugin);
    if (!view)
        return false;
    const char* windowType = platform::embedWindowType();
    // Set before attaching, because a view may look for its frame, and through it the host's run
    // loop, while it is being attached.
    view->setFrame(&plugin->plugFrame);
    view->isPlatformTypeSupported(windowType);
    if (view->attached(parent, windowType) != kResultOk)
        return false;
    // Only now does the frame know the window. A resize requested during `attached` just reaches
    // the view's onSize, and the window is fitted from the size asked for below.
    plugin->plugFrame.setWindow(parent);
    ViewRect size {};
    if (view->getSize(&size) == kResultOk) {
        platform::fitHostWindowToClient(parent, size.getWidth(), size.getHeight());
        view->onSize(&size);
    }
    plugin->view = view;
    editorOpen = true;
    // The next opening after this editor closes will start from a fresh instance; see prepareGUI.
    reloadBeforeOpen = true;
    return true;
}

bool Vst3Instrument::reload()
{
    // The editor is closed while its plug-in still exists. Clearing `loaded` afterwards is
    // essential, since loadPlugin would otherwise return at once and leave no plug-in.
    closeGUI();
    unload();
    loaded = false;
    editorOpen = false;
    reloadBeforeOpen = false;
    // Starts the same file again at the last sample rate. The new instance has its default sound
    // until the caller restores the state.
    return loadPlugin(path, sampleRate);
}

void Vst3Instrument::closeGUI()
{
    // Detached before its release, and the frame then forgets the window, so a late resize request
    // can't touch a window that may be gone. Without a view only the flag is cleared.
    if (plugin && plugin->view) {
        plugin->view->removed();
        plugin->view = nullptr;
        plugin->plugFrame.setWindow(nullptr);
    }
    editorOpen = false;
}

bool Vst3Instrument::isGUIOpen() { return loaded && plugin != nullptr && editorOpen; }
