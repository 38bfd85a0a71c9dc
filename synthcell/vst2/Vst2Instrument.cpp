/*
 * Drives one VST2 plug-in from loading to unloading. loadPlugin opens the library, runs its entry
 * point and registers the effect; setup then sends rate and block size, opens the effect and
 * switches it on. For each block setTransport comes before process, because it compares the new
 * position with the one process has reached. Notes and controllers go out at once as single
 * events. State lives in the plug-in record's chunk, which captureState fills, restoreState hands
 * back and the serialized forms carry as Base64. Set-up, shutdown and editor requests run inside
 * fault guards.
 */
#include "synthcell/vst2/Vst2Instrument.h"

#include "common/Base64.h"
#include "platform/FaultGuard.h"
#include "platform/FileSystem.h"
#include "platform/HostWindow.h"
#include "synthcell/host/InstrumentProtocol.h"
#include "synthcell/vst2/BlockTimeInfo.h"
#include "synthcell/vst2/EffectRegistry.h"
#include "synthcell/vst2/GuardedDispatch.h"
#include "synthcell/vst2/LoadedVst2Plugin.h"
#include "synthcell/vst2/Vst2HostCallback.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>

using namespace vst2;

namespace {

constexpr std::size_t kTextBytes = 256;
// Counted in floats, so it far exceeds the 15 floats that aligning to 64 bytes can skip.
constexpr std::size_t kScratchSlack = 64;
constexpr std::uintptr_t kScratchAlignment = 64;

constexpr std::uint8_t kNoteOn = 0x90;
constexpr std::uint8_t kNoteOff = 0x80;
constexpr std::uint8_t kControlChange = 0xB0;
constexpr std::uint8_t kProgramChange = 0xC0;
constexpr std::uint8_t kPitchBend = 0xE0;

// "/a/b/c.so" gives "/a/b"; a path without a slash gives an empty text, which pluginDirectoryText
// reports as null.
std::string directoryOf(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

VstIntPtr dispatch(AEffect* effect, std::int32_t opcode, std::int32_t index = 0, VstIntPtr value = 0,
    void* ptr = nullptr, float opt = 0.0f)
{
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

// The channel fills the low four bits and wraps: a note-on for channel 17 becomes 0x90 | 1 = 0x91.
std::uint8_t statusByte(std::uint8_t kind, std::uint32_t midiChannel)
{
    return static_cast<std::uint8_t>(kind | (midiChannel & 15u));
}

// Larger values wrap and are not limited: 130 becomes 2.
std::uint8_t dataByte(std::uint32_t value) { return static_cast<std::uint8_t>(value & 127u); }

// The velocity scaled to 0..127 as a float and truncated toward zero, then
// cut to seven bits; values no integer holds (NaN, infinities) send 0.
std::uint8_t velocityByte(float velocity)
{
    // A velocity of 0.5 gives 63.5 and is sent as 63; 1.0 gives 127.
    float scaled = velocity * 127.0f;
    if (!std::isfinite(scaled))
        return 0;
    // A finite float can still be far beyond 64 bits; the limit keeps the integer conversion below
    // defined.
    double clamped = std::clamp(static_cast<double>(scaled), -1e15, 1e15);
    return static_cast<std::uint8_t>(static_cast<std::int64_t>(clamped) & 127);
}

// Holds the loading mark for one scope and clears it on each way out, an exception included. It
// sets null and does not restore an earlier mark, so scopes must not be nested on a thread.
struct ScopedLoading {
    explicit ScopedLoading(Vst2Instrument* instrument) { setLoadingInstrument(instrument); }
    ~ScopedLoading() { setLoadingInstrument(nullptr); }
    ScopedLoading(const ScopedLoading&) = delete;
    ScopedLoading& operator=(const ScopedLoading&) = delete;
};

} // namespace

Vst2Instrument::Vst2Instrument() = default;

Vst2Instrument::~Vst2Instrument() { unload(); }

bool Vst2Instrument::pluginUniqueId(std::int32_t& id) const noexcept
{
    // Pairs with the release store in loadPlugin: a thread that sees the pointer also sees the
    // effect's fields as the entry point filled them.
    AEffect* effect = loadedEffect.load(std::memory_order_acquire);
    if (effect == nullptr)
        return false;
    id = effect->uniqueID;
    return true;
}

const char* Vst2Instrument::pluginDirectoryText() const noexcept
{
    return pluginDirectory.empty() ? nullptr : pluginDirectory.c_str();
}

bool Vst2Instrument::loadPlugin(const std::string& pluginPath, double newSampleRate)
{
    // A second call while loaded keeps the present plug-in, whatever path it names.
    if (loaded)
        return true;
    std::string error;
    auto library = platform::DynamicLibrary::open(platform::pluginLoadPath(pluginPath), error);
    if (!library) {
        std::cerr << "[Vst2Instrument] LoadLibraryA failed: " << pluginPath << " (" << error << ")" << std::endl;
        return false;
    }
    auto entry = reinterpret_cast<EntryPoint>(library->symbol("VSTPluginMain"));
    // Older VST2 libraries export their entry point under this name.
    if (entry == nullptr)
        entry = reinterpret_cast<EntryPoint>(library->symbol("main"));
    if (entry == nullptr) {
        std::cerr << "[Vst2Instrument] no VSTPluginMain/main export: " << pluginPath << std::endl;
        return false;
    }

    auto record = std::make_unique<LoadedVst2Plugin>();
    record->library = std::move(library);
    // Set before the entry point runs, so that a plug-in asking for its directory during loading
    // gets it.
    pluginDirectory = directoryOf(pluginPath);
    // Known before the entry point runs, so that a plug-in asking during it
    // hears the rate it is going to run at.
    sampleRate.store(newSampleRate, std::memory_order_relaxed);

    AEffect* effect = runEntryPoint(entry);
    // On failure the local record still owns the library and lets go of it on return; the member
    // plugin is untouched.
    if (!usable(effect, pluginPath))
        return false;

    record->effect = effect;
    // The record is stored before the effect is registered, so a callback that finds this
    // instrument meets one with its plug-in in place. Registration in turn precedes logLoaded,
    // whose requests may make the plug-in call back after the loading mark has been cleared.
    plugin = std::move(record);
    path = pluginPath;
    loadedEffect.store(effect, std::memory_order_release);
    effectRegistry().enter(effect, this);
    loaded = true;
    logLoaded();
    return true;
}

AEffect* Vst2Instrument::runEntryPoint(EntryPoint entry)
{
    AEffect* effect = nullptr;
    {
        // The inner block ends the mark right after the entry point returns, before anything else
        // is done.
        ScopedLoading scope(this);
        std::cerr << "[Vst2Instrument] calling VSTPluginMain..." << std::endl;
        effect = entry(audioMasterCallback);
    }
    std::cerr << "[Vst2Instrument] VSTPluginMain returned fx=" << static_cast<const void*>(effect) << std::endl;
    return effect;
}

// Whether the entry point's answer is an effect this host can drive; one it
// cannot is closed again.
bool Vst2Instrument::usable(AEffect* effect, const std::string& pluginPath)
{
    if (effect == nullptr) {
        std::cerr << "[Vst2Instrument] VSTPluginMain returned NULL: " << pluginPath << std::endl;
        return false;
    }
    // Checked before the flags, which mean something only in a real effect structure.
    if (effect->magic != kEffectMagic) {
        std::cerr << "[Vst2Instrument] bad AEffect magic 0x" << std::hex << effect->magic << " (want 0x" << kEffectMagic
                  << std::dec << ") in: " << pluginPath << std::endl;
        closeEffect(effect);
        return false;
    }
    // process renders through processReplacing alone, so a plug-in without it cannot be used.
    if ((effect->flags & effFlagsCanReplacing) == 0) {
        std::cerr << "[Vst2Instrument] plugin lacks CanReplacing: " << pluginPath << std::endl;
        closeEffect(effect);
        return false;
    }
    return true;
}

// Closes an effect that is not going to be used; a fault there is ignored.
void Vst2Instrument::closeEffect(AEffect* effect)
{
    runGuarded([effect] { dispatch(effect, effClose); });
}

std::string Vst2Instrument::askText(std::int32_t opcode)
{
    // The buffer starts zeroed and the length search stops at 255, so a plug-in that ignores the
    // request gives an empty text and one that writes no terminator still gives a bounded one.
    char text[kTextBytes] = {};
    dispatch(plugin->effect, opcode, 0, 0, text);
    return std::string(text, strnlen(text, kTextBytes - 1));
}

void Vst2Instrument::logLoaded()
{
    const AEffect& fx = *plugin->effect;
    std::string vendor = askText(effGetVendorString);
    std::string product = askText(effGetProductString);
    std::string name = askText(effGetEffectName);
    using namespace instrumentprotocol;
    std::cout << kVst2LoadedLine << "ch=" << channel << " " << vendor << " / " << product << " / " << name << " v"
              << fx.version << " id=0x" << std::hex << fx.uniqueID << kVst2LoadedFlags << fx.flags << std::dec
              << " ins=" << fx.numInputs << " outs=" << fx.numOutputs << " progs=" << fx.numPrograms
              << " params=" << fx.numParams << " [" << path << "]" << std::endl;
}

bool Vst2Instrument::setup(double newSampleRate, std::uint32_t maxBlockSize)
{
    if (!loaded)
        return false;
    // Stored before the plug-in is told, so that its callbacks during the requests below get the
    // new rate and block size.
    sampleRate.store(newSampleRate, std::memory_order_relaxed);
    blockSize.store(maxBlockSize, std::memory_order_relaxed);
    AEffect* effect = plugin->effect;
    float rate = static_cast<float>(newSampleRate);
    VstIntPtr frames = static_cast<VstIntPtr>(maxBlockSize);
    // The requests share one guard: a fault in effOpen, for example, skips the program choice and
    // the switching on, and setup answers false. The captures are a pointer and plain numbers, as
    // runGuarded allows no objects with destructors.
    bool started = runGuarded([effect, rate, frames] {
        dispatch(effect, effSetSampleRate, 0, 0, nullptr, rate);
        dispatch(effect, effSetBlockSize, 0, frames);
        dispatch(effect, effOpen);
        dispatch(effect, effSetProgram, 0, 0);
        dispatch(effect, effMainsChanged, 0, 1);
    });
    if (!started)
        std::cerr << "[Vst2Instrument] init dispatcher EXCEPTION ch=" << channel << std::endl;
    // Without chunks the plug-in's sound is in its parameters: keep those,
    // read once it is open and before it renders anything.
    if (started && (effect->flags & effFlagsProgramChunks) == 0 && effect->numParams > 0) {
        // Replaces the bank of an earlier setup, so that the parameters are learned afresh.
        plugin->parameterBank.emplace();
        plugin->parameterBank->learn(*effect);
    }
    return started;
}

void Vst2Instrument::unload()
{
    if (!plugin)
        return;
    AEffect* effect = plugin->effect;
    if (effect != nullptr) {
        // The editor goes first, while the effect is still running. Without an open editor this
        // step counts as done.
        bool editorClosed = !editorOpen || runGuarded([effect] { dispatch(effect, effEditClose); });
        editorOpen = false;
        editorParent = nullptr;
        // After a fault in closing the editor, the plug-in gets no further requests; the host's
        // own records are still cleared below.
        if (editorClosed) {
            runGuarded([effect] {
                dispatch(effect, effMainsChanged, 0, 0);
                dispatch(effect, effStopProcess);
                dispatch(effect, effClose);
            });
        }
        // Removed only after effClose, so that callbacks made while closing still find this
        // instrument.
        effectRegistry().remove(effect);
        blockTimeInfo().withdraw(effect);
        hadTransport = false;
        // Other threads read the effect through this pointer, so it is cleared before the record
        // is destroyed.
        loadedEffect.store(nullptr, std::memory_order_release);
    }
    loaded = false;
    // Comes last: the record owns the library that holds the plug-in's code.
    plugin.reset();
}

// Gives `frames` zeroed floats starting on a 64-byte boundary inside `scratch`. The vector only
// grows, so blocks of a size already seen need no allocation; the pointer holds until the next
// growth.
float* Vst2Instrument::alignedScratch(std::vector<float>& scratch, std::uint32_t frames)
{
    if (scratch.size() < frames + kScratchSlack)
        scratch.resize(frames + kScratchSlack, 0.0f);
    auto address = reinterpret_cast<std::uintptr_t>(scratch.data());
    // With an address 16 bytes past a boundary this is 48 bytes, or 12 floats. The outer remainder
    // turns 64 into 0 for an address already aligned.
    std::size_t skip = ((kScratchAlignment - address % kScratchAlignment) % kScratchAlignment) / sizeof(float);
    float* start = scratch.data() + skip;
    // Cleared for each block, since a plug-in may have written into its inputs.
    std::fill_n(start, frames, 0.0f);
    return start;
}

// Silent inputs: the first two aligned, the others stretches of one vector;
// a single null entry for a plug-in without inputs.
void Vst2Instrument::prepareInputs(std::size_t inputs, std::uint32_t frames)
{
    inputList.assign(std::max<std::size_t>(inputs, 1), nullptr);
    float* scratchA = alignedScratch(inputScratchA, frames);
    float* scratchB = alignedScratch(inputScratchB, frames);
    if (inputs >= 1)
        inputList[0] = scratchA;
    if (inputs >= 2)
        inputList[1] = scratchB;
    if (inputs <= 2)
        return;
    // Sized before any pointer is taken, as growing would move the data. Four inputs of 512 frames
    // need 1024 floats: input 2 starts at 0 and input 3 at 512.
    const std::size_t further = (inputs - 2) * frames;
    if (furtherInputs.size() < further)
        furtherInputs.resize(further, 0.0f);
    std::fill_n(furtherInputs.begin(), further, 0.0f);
    for (std::size_t k = 2; k < inputs; ++k)
        inputList[k] = furtherInputs.data() + (k - 2) * frames;
}

// The host's two channels first; outputs beyond them write into a vector
// whose sound is discarded.
void Vst2Instrument::prepareOutputs(std::size_t outputs, float* left, float* right, std::uint32_t frames)
{
    outputList.assign(std::max<std::size_t>(outputs, 1), nullptr);
    if (outputs >= 1)
        outputList[0] = left;
    if (outputs >= 2)
        outputList[1] = right;
    if (outputs <= 2)
        return;
    // Stretches are placed by output number, so the first two stay unused: with four outputs of
    // 512 frames, output 2 starts at 1024 and output 3 at 1536 of 2048 floats.
    if (extraOutputs.size() < outputs * frames)
        extraOutputs.resize(outputs * frames, 0.0f);
    for (std::size_t k = 2; k < outputs; ++k)
        outputList[k] = extraOutputs.data() + k * frames;
}

// Renders one block into both host channels, each of which must hold `frames` floats. Whatever the
// plug-in's output count, both are filled: silence without a plug-in or outputs, a copy of the
// left for a mono one.
void Vst2Instrument::process(float* left, float* right, std::uint32_t frames)
{
    if (!loaded) {
        std::fill_n(left, frames, 0.0f);
        std::fill_n(right, frames, 0.0f);
        return;
    }
    AEffect* effect = plugin->effect;
    // A negative count would become a huge size in the conversion, so it is taken as zero.
    const std::size_t outputs = static_cast<std::size_t>(std::max(effect->numOutputs, 0));
    prepareInputs(static_cast<std::size_t>(std::max(effect->numInputs, 0)), frames);
    prepareOutputs(outputs, left, right, frames);

    effect->processReplacing(effect, inputList.data(), outputList.data(), static_cast<std::int32_t>(frames));
    // Where the next block starts if the transport simply plays on: a block of 512 frames at 1000
    // leaves 1512 here for setTransport to compare.
    playedOnPosition += frames;

    if (outputs == 1)
        std::copy_n(left, frames, right);
    if (outputs == 0) {
        std::fill_n(left, frames, 0.0f);
        std::fill_n(right, frames, 0.0f);
    }
}

// Publishes the transport of the block about to be rendered, or withdraws it for null. It must run
// before that block's process, which moves playedOnPosition on.
void Vst2Instrument::setTransport(const TransportRecord* transport) noexcept
{
    AEffect* fx = effect();
    if (fx == nullptr)
        return;
    if (transport == nullptr) {
        // Withdraws once; further calls with null change nothing.
        if (hadTransport)
            blockTimeInfo().withdraw(fx);
        hadTransport = false;
        return;
    }
    const bool playing = (transport->flags & TransportRecord::kPlaying) != 0;
    // After a 512-frame block at 1000, a position of 1512 is playing on. While stopped, 1000 again
    // is standing still, though process has moved playedOnPosition to 1512. Any other position is
    // a jump.
    const std::int64_t position = transport->positionSamples;
    // Playing on, or standing still while stopped, is no jump.
    const bool movedOn = position == playedOnPosition || (!playing && position == lastPosition);
    // The first record after a time without transport counts as a jump, as there is nothing valid
    // to compare it with.
    const bool jumped = !hadTransport || playing != wasPlaying || !movedOn;
    blockTimeInfo().publish(fx, BlockTimeInfo::recordOf(*transport, currentSampleRate(), jumped));
    hadTransport = true;
    wasPlaying = playing;
    lastPosition = position;
    playedOnPosition = position;
}

// Sends one event at once, `deltaFrames` samples into the block. The event and its list live on
// this stack frame, so their pointers are good only during the dispatch. The check for a loaded
// plug-in also serves the callers that have none of their own.
void Vst2Instrument::sendMidi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, std::int32_t deltaFrames)
{
    if (!loaded)
        return;
    VstMidiEvent event {};
    event.type = kVstMidiType;
    event.byteSize = sizeof(VstMidiEvent);
    event.deltaFrames = deltaFrames;
    event.midiData[0] = status;
    event.midiData[1] = data1;
    event.midiData[2] = data2;
    VstEvents events {};
    events.numEvents = 1;
    events.events[0] = &event;
    dispatch(plugin->effect, effProcessEvents, 0, 0, &events);
}

void Vst2Instrument::noteOn(std::uint32_t midiChannel, std::uint32_t note, float velocity, std::int32_t sampleOffset)
{
    // Checked here as well as in sendMidi, so that notes without a plug-in are not logged.
    if (!loaded)
        return;
    std::uint8_t v = velocityByte(velocity);
    std::cerr << "[Vst2Instrument] noteOn ch=" << midiChannel << " p=" << note << " v=" << static_cast<int>(v)
              << std::endl;
    sendMidi(statusByte(kNoteOn, midiChannel), dataByte(note), v, sampleOffset);
}

void Vst2Instrument::noteOff(std::uint32_t midiChannel, std::uint32_t note, std::int32_t sampleOffset)
{
    // The release velocity is sent as 0.
    sendMidi(statusByte(kNoteOff, midiChannel), dataByte(note), 0, sampleOffset);
}

void Vst2Instrument::controlChange(std::uint32_t midiChannel, std::uint32_t controller, std::uint32_t value)
{
    // Controllers, program changes and pitch bends carry no sample offset and take effect at the
    // block's start.
    sendMidi(statusByte(kControlChange, midiChannel), dataByte(controller), dataByte(value), 0);
}

void Vst2Instrument::programChange(std::uint32_t midiChannel, std::uint32_t program)
{
    // A program change has a single data byte; the second is left at 0.
    sendMidi(statusByte(kProgramChange, midiChannel), dataByte(program), 0, 0);
}

void Vst2Instrument::pitchBend(std::uint32_t midiChannel, std::uint32_t value)
{
    // The 14-bit value goes out low seven bits first: the centre, 8192, becomes 0 and 64. Higher
    // bits are dropped.
    sendMidi(statusByte(kPitchBend, midiChannel), dataByte(value), dataByte(value >> 7), 0);
}

// Refreshes the stored chunk from the parameter bank if there is one, otherwise from the plug-in's
// own chunk. A plug-in with neither, or one that answers no data, leaves the earlier chunk as it
// was.
void Vst2Instrument::captureState()
{
    if (loaded && plugin->parameterBank) {
        plugin->chunk = plugin->parameterBank->capture(*plugin->effect);
        return;
    }
    if (!loaded || (plugin->effect->flags & effFlagsProgramChunks) == 0)
        return;
    void* data = nullptr;
    VstIntPtr size = dispatch(plugin->effect, effGetChunk, 0, 1, &data);
    if (size <= 0 || data == nullptr)
        return;
    // The plug-in keeps ownership of this memory, so the bytes are copied straight away.
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    plugin->chunk.assign(bytes, bytes + size);
}

void Vst2Instrument::restoreState()
{
    if (!loaded || plugin->chunk.empty())
        return;
    // When the bank does not accept the bytes, they are offered to the plug-in as a chunk instead.
    if (plugin->parameterBank && plugin->parameterBank->apply(*plugin->effect, plugin->chunk))
        return;
    plugin->handedChunk.assign(plugin->chunk.begin(), plugin->chunk.end());
    plugin->handedChunk.push_back(0);
    // The size leaves out the added zero byte. The buffer is a member of the record, so it
    // outlives this call.
    dispatch(plugin->effect, effSetChunk, 0, static_cast<VstIntPtr>(plugin->chunk.size()), plugin->handedChunk.data());
}

// Encodes the chunk as last captured or loaded without asking the plug-in; call captureState first
// to include its current sound.
std::string Vst2Instrument::getSerializedState()
{
    if (!plugin || plugin->chunk.empty())
        return {};
    const auto* bytes = reinterpret_cast<const char*>(plugin->chunk.data());
    return base64Encode(std::string_view(bytes, plugin->chunk.size()));
}

void Vst2Instrument::loadSerializedState(const std::string& text)
{
    if (!loaded || text.empty())
        return;
    std::string bytes;
    // Decoded into a local text first, so bad input leaves the stored chunk unchanged.
    if (!decodeBase64(text, bytes)) {
        std::cerr << "[Vst2Instrument] loadSerializedState: bad base64 ch=" << channel << std::endl;
        return;
    }
    plugin->chunk.assign(bytes.begin(), bytes.end());
    restoreState();
    std::cout << "[Vst2Instrument] preset restored ch=" << channel << " (" << bytes.size() << "B)" << std::endl;
}

bool Vst2Instrument::attachView(NativeWindow parent)
{
    // True when the editor is already open, even if `parent` is a different window.
    if (!loaded || editorOpen)
        return editorOpen;
    AEffect* effect = plugin->effect;
    if ((effect->flags & effFlagsHasEditor) == 0)
        return false;
    if (parent == nullptr || !platform::windowExists(parent)) {
        std::cerr << "[Vst2Instrument] attachView: bad parent hwnd ch=" << channel << std::endl;
        return false;
    }
    std::cerr << "[Vst2Instrument] attachView CALLING effEditOpen ch=" << channel << " parent=0x" << std::hex
              << reinterpret_cast<std::uintptr_t>(parent) << std::dec << std::endl;
    VstIntPtr rc = guardedDispatch(effect, effEditOpen, 0, 0, parent, 0.0f, "effEditOpen", channel);
    std::cerr << "[Vst2Instrument] attachView effEditOpen returned rc=" << rc << " ch=" << channel << std::endl;
    // guardedDispatch answers −1 after a fault; any other result, 0 included, counts as an open
    // editor.
    if (rc == -1)
        return false;
    std::cout << "[Vst2Instrument] editOpen OK ch=" << channel << std::endl;
    fitWindowToEditor(parent);
    editorParent = parent;
    editorOpen = true;
    std::cout << "[Vst2Instrument] GUI attached ch=" << channel << std::endl;
    return true;
}

void Vst2Instrument::fitWindowToEditor(NativeWindow parent)
{
    ERect* rect = nullptr;
    VstIntPtr rc = guardedDispatch(plugin->effect, effEditGetRect, 0, 0, &rect, 0.0f, "effEditGetRect", channel);
    // The rectangle lives in the plug-in; a bad pointer is not followed.
    ERect size {};
    // A result of 0 is taken as no rectangle and −1 as a fault; the window then keeps its size.
    if (rc == 0 || rc == -1 || rect == nullptr || !platform::copyReadableMemory(rect, &size, sizeof size))
        return;
    int width = size.right - size.left;
    int height = size.bottom - size.top;
    std::cout << "[Vst2Instrument] editor size " << width << "x" << height << " ch=" << channel << std::endl;
    // An empty or inverted rectangle does not resize the window.
    if (width >= 1 && height >= 1)
        platform::fitHostWindowToClient(parent, width, height);
}

void Vst2Instrument::closeGUI()
{
    if (loaded && editorOpen) {
        AEffect* effect = plugin->effect;
        if (!runGuarded([effect] { dispatch(effect, effEditClose); }))
            std::cerr << "[Vst2Instrument] closeGUI EXCEPTION ch=" << channel << std::endl;
        // Cleared even after a fault, so that unload does not ask the plug-in to close the editor
        // again.
        editorOpen = false;
        editorParent = nullptr;
        std::cout << "[Vst2Instrument] GUI closed ch=" << channel << std::endl;
        return;
    }
    editorOpen = false;
    editorParent = nullptr;
}

// Gives the open editor its idle time; a fault is logged and leaves the editor marked as open.
void Vst2Instrument::guiIdle()
{
    if (!loaded || !editorOpen)
        return;
    AEffect* effect = plugin->effect;
    if (!runGuarded([effect] { dispatch(effect, effEditIdle); }))
        std::cerr << "[Vst2Instrument] guiIdle EXCEPTION ch=" << channel << std::endl;
}
