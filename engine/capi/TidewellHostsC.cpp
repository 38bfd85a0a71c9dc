// The C interface: each handle owns one client; no exception crosses into C.
#include "engine/capi/tidewell_hosts.h"

#include "engine/FxBridgeClient.h"
#include "engine/FxJobFile.h"
#include "engine/SynthCellClient.h"

#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <vector>

using namespace tidewell;

struct tw_fx_bridge {
    FxBridgeClient client;
    // Collects the chain from tw_fx_add_plugin; it reaches rackrunner only when tw_fx_launch hands
    // it to the client.
    FxJobFile job;
    bool logToConsole = false;
    // Holds both this layer's own messages and copies of the client's, so the C caller has one
    // string to read. guarded clears it at the start of each call, which ends the life of a
    // pointer handed out earlier.
    std::string errorText;
};

struct tw_synth {
    SynthCellClient client;
    // Kept here until tw_synth_start copies it into the settings; empty lets the client name the
    // file.
    std::string logPath;
    bool logToConsole = false;
    std::string errorText;
};

namespace {

// The wait used by the destroy functions, whose callers give no timeout of their own.
constexpr int kStopTimeoutMs = 2000;

// Building a std::string from a null pointer is undefined, so null from C becomes the empty
// string, which the settings read as "not given".
std::string text(const char* value) { return value != nullptr ? value : ""; }

/// Runs `call`, turning a thrown exception into a failure with its text.
template <typename Handle, typename Call> int guarded(Handle* handle, Call call) noexcept
{
    // A null handle has nowhere to keep a reason, so the call just fails.
    if (handle == nullptr)
        return 0;
    try {
        handle->errorText.clear();
        if (call())
            return 1;
        // A reason set inside the call wins; the client's text is copied only when the call left
        // none. That is how "a buffer is null" or the list of failed slots reaches the caller
        // unchanged.
        if (handle->errorText.empty())
            handle->errorText = handle->client.errorText();
    } catch (const std::exception& error) {
        handle->errorText = error.what();
    } catch (...) {
        handle->errorText = "unknown error";
    }
    return 0;
}

/// The block's event record for one channel message.
InstrumentMidiEvent fromMidi(const tw_midi_event& midi)
{
    using Block = InstrumentExchangeBlock;
    // Zeroes the record first, because each case below fills only the fields its kind uses.
    InstrumentMidiEvent event {};
    // The high half of the status byte is the kind and the low half the channel: 0x91 gives kind
    // 9, a note-on, on channel 1, counted from 0.
    event.kind = static_cast<std::uint8_t>(midi.status >> 4);
    event.channel = static_cast<std::uint8_t>(midi.status & 0x0F);
    event.frameOffset = midi.frame_offset;
    switch (event.kind) {
    case Block::kProgramChange:
        event.value = midi.data1;
        break;
    case Block::kPitchBend:
        // A bend is 14 bits sent low byte first, so the centre, 8192, arrives as data1 0 and data2
        // 64.
        event.value = midi.data1;
        event.valueHigh = midi.data2;
        break;
    case Block::kControlChange:
        event.number = midi.data1;
        event.value = midi.data2;
        break;
    default:
        event.number = midi.data1;
        event.velocity = midi.data2;
        break;
    }
    return event;
}

/// Fails the call with a reason when any buffer is missing.
template <typename Handle> bool buffersGiven(Handle* handle, std::initializer_list<const void*> buffers)
{
    for (const void* buffer : buffers) {
        // Callers put this check before the client call in an && chain, so the client is not
        // reached with a null buffer.
        if (buffer == nullptr) {
            handle->errorText = "a buffer is null";
            return false;
        }
    }
    return true;
}

// Stands apart from guarded because its result is an exit code, where 0 is a value and not a
// failure. A null handle, an exception and a client without a child all give -1.
template <typename Handle> int stopped(Handle* handle, int timeoutMs) noexcept
{
    if (handle == nullptr)
        return -1;
    try {
        return handle->client.stop(timeoutMs).value_or(-1);
    } catch (...) {
        return -1;
    }
}

/// The C state of a slot status; the numbers are the header's.
int stateNumber(FxSlotStatus::State state)
{
    using State = FxSlotStatus::State;
    // Has no default, so a compiler can warn when a new state lacks its C number; a value outside
    // the enum falls through to -1.
    switch (state) {
    case State::loaded:
        return TW_SLOT_LOADED;
    case State::unconfirmed:
        return TW_SLOT_UNCONFIRMED;
    case State::bypassed:
        return TW_SLOT_BYPASSED;
    case State::notBuilt:
        return TW_SLOT_NOT_BUILT;
    case State::noDescription:
        return TW_SLOT_NO_DESCRIPTION;
    case State::createFailed:
        return TW_SLOT_CREATE_FAILED;
    case State::instrument:
        return TW_SLOT_INSTRUMENT;
    }
    return -1;
}

/// The status of `slot`, or null for no such slot.
const FxSlotStatus* slotStatus(const tw_fx_bridge* bridge, int slot)
{
    // The sign is tested before the cast, so the comparison with the unsigned size only sees real
    // indexes. Before a launch the list is empty and every slot number gives null.
    if (bridge == nullptr || slot < 0 || static_cast<std::size_t>(slot) >= bridge->client.slotStatus().size())
        return nullptr;
    return &bridge->client.slotStatus()[static_cast<std::size_t>(slot)];
}

/// "slot 0: no VST3 plug-in found at …; slot 2: …" for the slots that failed.
std::string failedSlotsText(const FxBridgeClient& client)
{
    std::string text;
    const auto& statuses = client.slotStatus();
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        if (!statuses[i].failed())
            continue;
        // The separator depends on whether an earlier slot was written, not on the index: failures
        // in slots 1 and 3 read "slot 1: …; slot 3: …".
        text += (text.empty() ? "slot " : "; slot ") + std::to_string(i) + ": " + statuses[i].reason;
    }
    return text + " (rackrunner runs on)";
}

/// Changes a handle's log choice with `set`; fails once its child has started.
template <typename Handle, typename Set> int beforeStart(Handle* handle, Set set) noexcept
{
    return guarded(handle, [&] {
        // The choice is read only when the child is started, so a later change would be accepted
        // without having any effect.
        if (handle->client.child().started()) {
            handle->errorText = "the log is chosen before the start";
            return false;
        }
        set(*handle);
        return true;
    });
}

} // namespace

extern "C" {

tw_fx_bridge* tw_fx_create(unsigned sampleRate, unsigned blockSize)
{
    auto bridge = std::unique_ptr<tw_fx_bridge>(new (std::nothrow) tw_fx_bridge);
    if (bridge == nullptr)
        return nullptr;
    FxBridgeClient::Settings settings;
    settings.sampleRate = sampleRate;
    settings.blockSize = blockSize;
    bridge->job.sampleRate = sampleRate;
    bridge->job.blockSize = blockSize;
    // On failure the unique_ptr frees the half-made handle, and its error text goes with it.
    if (!guarded(bridge.get(), [&] { return bridge->client.open(settings); }))
        return nullptr;
    return bridge.release();
}

int tw_fx_add_plugin(tw_fx_bridge* bridge, const char* path, const char* presetB64, int bypass)
{
    return guarded(bridge, [&] {
        // Only appends to the stored job; the path is not looked at until the launch.
        bridge->job.chain.push_back({ "vst3", text(path), text(presetB64), bypass != 0 });
        return true;
    });
}

int tw_fx_launch(tw_fx_bridge* bridge, const char* rackrunnerPath, const char* jobPath, const char* logPath)
{
    return guarded(bridge, [&] {
        FxBridgeClient::Launch launch;
        launch.rackrunnerPath = text(rackrunnerPath);
        launch.jobPath = text(jobPath);
        launch.logPath = text(logPath);
        launch.logToConsole = bridge->logToConsole;
        // Returning false with no text of its own lets guarded copy the client's reason.
        if (!bridge->client.launch(bridge->job, launch))
            return false;
        // The bridge is up at this point. A failed slot turns the result into 0 but stops nothing,
        // so after a 0 the child may still be running and the handle still needs tw_fx_destroy.
        if (bridge->client.failedSlots() == 0)
            return true;
        bridge->errorText = failedSlotsText(bridge->client);
        return false;
    });
}

int tw_fx_log_to_console(tw_fx_bridge* bridge, int on)
{
    return beforeStart(bridge, [on](tw_fx_bridge& handle) { handle.logToConsole = on != 0; });
}

const char* tw_fx_log_path(const tw_fx_bridge* bridge)
{
    return bridge != nullptr ? bridge->client.logPath().c_str() : "";
}

int tw_fx_slot_count(const tw_fx_bridge* bridge)
{
    return bridge != nullptr ? static_cast<int>(bridge->client.slotStatus().size()) : 0;
}

int tw_fx_slot_state(const tw_fx_bridge* bridge, int slot)
{
    const FxSlotStatus* status = slotStatus(bridge, slot);
    // -1 marks a missing slot because 0 is already taken by TW_SLOT_LOADED.
    return status != nullptr ? stateNumber(status->state) : -1;
}

const char* tw_fx_slot_reason(const tw_fx_bridge* bridge, int slot)
{
    const FxSlotStatus* status = slotStatus(bridge, slot);
    return status != nullptr ? status->reason.c_str() : "";
}

int tw_fx_failed_slots(const tw_fx_bridge* bridge)
{
    return bridge != nullptr ? static_cast<int>(bridge->client.failedSlots()) : 0;
}

int tw_fx_push(tw_fx_bridge* bridge, const float* left, const float* right)
{
    return guarded(bridge, [&] { return buffersGiven(bridge, { left, right }) && bridge->client.push(left, right); });
}

int tw_fx_pull(tw_fx_bridge* bridge, float* left, float* right)
{
    return guarded(bridge, [&] { return buffersGiven(bridge, { left, right }) && bridge->client.pull(left, right); });
}

int tw_fx_process(
    tw_fx_bridge* bridge, const float* inLeft, const float* inRight, float* outLeft, float* outRight, int frames)
{
    return guarded(bridge, [&] {
        // All four buffers are checked before any frame moves, so a missing output buffer leaves
        // nothing in flight.
        return buffersGiven(bridge, { inLeft, inRight, outLeft, outRight })
            && bridge->client.process(inLeft, inRight, outLeft, outRight, frames);
    });
}

int tw_fx_total_latency(const tw_fx_bridge* bridge) { return bridge != nullptr ? bridge->client.totalLatency() : 0; }

int tw_fx_stop(tw_fx_bridge* bridge, int timeoutMs) { return stopped(bridge, timeoutMs); }

const char* tw_fx_error_text(const tw_fx_bridge* bridge) { return bridge != nullptr ? bridge->errorText.c_str() : ""; }

void tw_fx_destroy(tw_fx_bridge* bridge)
{
    // Stops the child first, within a bounded wait, and then frees the handle. For a null handle
    // both steps do nothing.
    stopped(bridge, kStopTimeoutMs);
    std::unique_ptr<tw_fx_bridge> owned(bridge);
}

// Unlike tw_fx_create this opens nothing, so settings are first judged in tw_synth_start.
tw_synth* tw_synth_create(void) { return new (std::nothrow) tw_synth; }

int tw_synth_start(
    tw_synth* synth, const char* synthcellPath, const char* pluginPath, int vst2, double sampleRate, unsigned blockSize)
{
    return guarded(synth, [&] {
        SynthCellClient::Settings settings;
        settings.synthcellPath = text(synthcellPath);
        settings.pluginPath = text(pluginPath);
        settings.vst2 = vst2 != 0;
        settings.sampleRate = sampleRate;
        settings.blockSize = blockSize;
        // Both streams get the same path, so output and errors end up in one log.
        settings.stdoutPath = synth->logPath;
        settings.stderrPath = synth->logPath;
        settings.logToConsole = synth->logToConsole;
        return synth->client.start(settings);
    });
}

int tw_synth_set_log_path(tw_synth* synth, const char* logPath)
{
    return beforeStart(synth, [logPath](tw_synth& handle) { handle.logPath = text(logPath); });
}

int tw_synth_log_to_console(tw_synth* synth, int on)
{
    return beforeStart(synth, [on](tw_synth& handle) { handle.logToConsole = on != 0; });
}

const char* tw_synth_log_path(const tw_synth* synth) { return synth != nullptr ? synth->client.logPath().c_str() : ""; }

int tw_synth_send_midi(tw_synth* synth, const tw_midi_event* events, int count)
{
    return guarded(synth, [&] {
        // An empty batch is allowed, even with a null pointer; a negative count or a null list
        // with events is refused before anything is read.
        if (count < 0 || (count > 0 && events == nullptr)) {
            synth->errorText = "bad event list";
            return false;
        }
        // The events are converted into a full list first and sent in one call, since the client
        // takes one batch per block.
        std::vector<InstrumentMidiEvent> converted;
        for (int i = 0; i < count; ++i)
            converted.push_back(fromMidi(events[i]));
        return synth->client.sendMidi(converted);
    });
}

int tw_synth_take_block(tw_synth* synth, float* left, float* right)
{
    return guarded(synth, [&] { return buffersGiven(synth, { left, right }) && synth->client.takeBlock(left, right); });
}

int tw_synth_stop(tw_synth* synth, int timeoutMs) { return stopped(synth, timeoutMs); }

const char* tw_synth_error_text(const tw_synth* synth) { return synth != nullptr ? synth->errorText.c_str() : ""; }

void tw_synth_destroy(tw_synth* synth)
{
    // Same order as tw_fx_destroy: the child is stopped before its client is freed.
    stopped(synth, kStopTimeoutMs);
    std::unique_ptr<tw_synth> owned(synth);
}

} // extern "C"
