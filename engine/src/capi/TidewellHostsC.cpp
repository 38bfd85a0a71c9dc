// The C interface: each handle owns one client; no exception crosses into C.
#include "tidewell/tidewell_hosts.h"

#include "engine/src/capi/CApiSupport.h"
#include "engine/src/synth/SynthChannel.h"
#include "rackrunner/exchange/FxProtocol.h"
#include "tidewell/FxBlockPump.h"
#include "tidewell/FxBridgeClient.h"
#include "tidewell/FxEditorControl.h"
#include "tidewell/FxJobFile.h"
#include "tidewell/SynthCellClient.h"

#include <array>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>

using namespace tidewell;
using namespace tidewell::capi;

// Everything one C handle owns. tw_fx_add_plugin fills job, tw_fx_launch hands job to client, and
// the block, editor and stop calls then work on that client. The strings returned to C live in
// here, so they end with the handle at the latest.
struct tw_fx_bridge {
    FxBridgeClient client;
    FxJobFile job;
    std::string jobPath; ///< of the launch, for the editor commands' capture file
    bool logToConsole = false;
    std::string captured; ///< the latest capture's Base64 text
    // Only tw_fx_pull_now uses it: a pulled block calls answered, and an empty pull passes the
    // current heartbeat to stoodStill.
    HeartbeatWatch watch; ///< of the real-time calls
    CallRecord record;

    // Takes the client's failure into the handle's record, where tw_fx_last_status and
    // tw_fx_error_text read it.
    void adoptClientError()
    {
        record.status = statusOf(client.error());
        // A reason already written for this failure is kept, since it is closer to the call than
        // the client's own text. The status above is replaced in either case.
        if (record.errorText.empty())
            record.errorText = client.errorText();
    }
};

// Everything one synth handle owns. The log choice and the first transport wait here until
// tw_synth_start copies them into the client's settings, so changing these fields later does not
// reach a running child.
struct tw_synth {
    SynthCellClient client;
    std::string logPath;
    bool logToConsole = false;
    std::optional<Transport> firstTransport; ///< given before the start
    HeartbeatWatch watch; ///< of the real-time calls
    CallRecord record;

    void adoptClientError()
    {
        record.status = statusOf(client.error());
        // As with the bridge, the client's text only fills an empty record and does not overwrite
        // a reason that is already there.
        if (record.errorText.empty())
            record.errorText = client.errorText();
    }
};

namespace {

// The stop timeout both destroy calls use, as they have no timeout argument of their own. It is
// 2000 ms, so two seconds.
constexpr int kStopTimeoutMs = 2000;

/// Fails the call with a reason when any buffer is missing.
template <typename Handle> bool buffersGiven(Handle* handle, std::initializer_list<const void*> buffers)
{
    // The first null ends the loop, and the message does not say which buffer it was. Callers join
    // this with && so that the client is not reached with a null pointer.
    for (const void* buffer : buffers) {
        if (buffer == nullptr)
            return handle->record.fail(TW_ERR_BAD_ARGUMENT, "a buffer is null");
    }
    return true;
}

// The same test as buffersGiven, but it writes nothing to the record. The real-time calls use it
// and return their status directly.
bool anyNull(std::initializer_list<const void*> pointers) noexcept
{
    for (const void* pointer : pointers) {
        if (pointer == nullptr)
            return true;
    }
    return false;
}

// Shared by the stop and destroy calls of both handle types. The answer is -1 for a null handle,
// for a stop that yields no value and for an exception, so -1 alone does not tell these apart.
template <typename Handle> int stopped(Handle* handle, int timeoutMs) noexcept
{
    if (handle == nullptr)
        return -1;
    // The function is noexcept, so an exception that got past this block would end the whole host
    // process.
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
    // There is no default case, so compilers that warn about unhandled enumerators can point out a
    // newly added state. Until it is mapped, such a state falls through to -1, which is also the
    // answer for a slot that does not exist.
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
    // The null test has to come first, because the last test already reads the client. With two
    // statuses, slots 0 and 1 pass, while 2 and -1 give null.
    if (bridge == nullptr || slot < 0 || static_cast<std::size_t>(slot) >= bridge->client.slotStatus().size())
        return nullptr;
    return &bridge->client.slotStatus()[static_cast<std::size_t>(slot)];
}

/// Changes a handle's log choice with `set`; fails once its child has started.
template <typename Handle, typename Set> int beforeStart(Handle* handle, Set set) noexcept
{
    // The lambda runs inside guarded, so a string copy that throws in set becomes a status and
    // does not leave this noexcept function.
    return asInt(guarded(handle, [&] {
        // The log settings are read once, when the child is launched. A later change would have no
        // effect, so it is refused with a reason.
        if (handle->client.child().started)
            return handle->record.fail(TW_ERR_WRONG_STATE, "the log is chosen before the start");
        set(*handle);
        return true;
    }));
}

/// Runs an editor command once rackrunner runs.
template <typename Command> tw_status editorCommand(tw_fx_bridge* bridge, Command command) noexcept
{
    return guarded(bridge, [&] {
        if (!bridge->client.ready())
            return bridge->record.fail(TW_ERR_WRONG_STATE, "rackrunner is not launched");
        // The control object is built anew for each command, so nothing is remembered in it
        // between calls. The job path it gets is the one stored by the last launch that succeeded.
        FxEditorControl editors(bridge->client, bridge->jobPath);
        return command(editors);
    });
}

/// Fails with a reason when a size is outside what a command carries.
bool sizeFits(tw_fx_bridge* bridge, int width, int height)
{
    // packSize decides, so the limit stays the one the command format has. For a refused 5000 by
    // 300 the text ends in "not 5000 by 300".
    if (FxEditorControl::packSize(width, height))
        return true;
    return bridge->record.fail(TW_ERR_BAD_ARGUMENT,
        "an editor size runs from 0 to 4095, not " + std::to_string(width) + " by " + std::to_string(height));
}

bool positiveRate(tw_synth* synth, double sampleRate)
{
    // The isfinite test is needed for positive infinity, which would pass the comparison with
    // zero. NaN and negative infinity are refused as well.
    if (std::isfinite(sampleRate) && sampleRate > 0.0)
        return true;
    return synth->record.fail(TW_ERR_BAD_ARGUMENT, "the sample rate must be positive");
}

} // namespace

extern "C" {

tw_fx_bridge* tw_fx_create_with_reason(
    unsigned sampleRate, unsigned blockSize, tw_status* status, char* reason, size_t reasonSize)
{
    // Both outputs are filled on success as well as on failure, so a caller may read the status
    // without looking at the returned pointer first.
    auto answer = [&](tw_status code, const std::string& why) {
        if (status != nullptr)
            *status = code;
        copyText(why, reason, reasonSize);
    };
    std::unique_ptr<tw_fx_bridge> bridge;
    // The allocation cannot go through guarded, because there is no handle yet to hold a record.
    // Anything thrown while the handle is built is reported as lack of memory.
    try {
        bridge.reset(new tw_fx_bridge);
    } catch (...) {
        answer(TW_ERR_NO_MEMORY, "no memory for the handle");
        return nullptr;
    }
    const tw_status opened = guarded(bridge.get(), [&] {
        FxBridgeClient::Settings settings;
        settings.sampleRate = sampleRate;
        settings.blockSize = blockSize;
        // The rate and block size go into the job as well as into the client's settings. Both must
        // hold the same values, since the job is what the launch hands on.
        bridge->job.sampleRate = sampleRate;
        bridge->job.blockSize = blockSize;
        return bridge->client.open(settings);
    });
    // The reason must be copied out before the return: when opening failed, the unique_ptr deletes
    // the handle and its error text with it.
    answer(opened, bridge->record.errorText);
    return opened == TW_OK ? bridge.release() : nullptr;
}

tw_fx_bridge* tw_fx_create(unsigned sampleRate, unsigned blockSize)
{
    return tw_fx_create_with_reason(sampleRate, blockSize, nullptr, nullptr, 0);
}

int tw_fx_add_plugin(tw_fx_bridge* bridge, const char* path, const char* presetB64, int bypass)
{
    return asInt(guarded(bridge, [&] {
        // This only extends the job held by the handle. The job goes to the client in
        // tw_fx_launch, so plugins have to be added before that call, in chain order.
        bridge->job.chain.push_back(
            { std::string(fxprotocol::kSlotTypeVst3), text(path), text(presetB64), bypass != 0 });
        return true;
    }));
}

int tw_fx_launch(tw_fx_bridge* bridge, const char* rackrunnerPath, const char* jobPath, const char* logPath)
{
    return asInt(guarded(bridge, [&] {
        FxBridgeClient::Launch launch;
        launch.rackrunnerPath = text(rackrunnerPath);
        launch.jobPath = text(jobPath);
        launch.logPath = text(logPath);
        launch.logToConsole = bridge->logToConsole;
        if (!bridge->client.launch(bridge->job, launch))
            return false;
        // Stored only once the client has launched, but before the slots are judged, so the editor
        // commands have their path even when a plugin did not load.
        bridge->jobPath = launch.jobPath;
        if (bridge->client.failedSlots() == 0)
            return true;
        // The launch itself succeeded here and nothing stops the client. The caller may look at
        // tw_fx_slot_state and tw_fx_slot_reason and then go on with the chain or stop it.
        return bridge->record.fail(TW_ERR_SLOTS_NOT_LOADED, failedSlotsText(bridge->client.slotStatus()));
    }));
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
    return asInt(guarded(bridge, [&] {
        // The && keeps null buffers away from the pump. The pump is a temporary made around the
        // client, so whatever must last between two calls lives in the client.
        return buffersGiven(bridge, { left, right }) && FxBlockPump(bridge->client).push(left, right);
    }));
}

int tw_fx_pull(tw_fx_bridge* bridge, float* left, float* right)
{
    return asInt(guarded(bridge, [&] {
        return buffersGiven(bridge, { left, right }) && FxBlockPump(bridge->client).pull(left, right);
    }));
}

// This and the other real-time calls skip guarded and return their status directly. They do not
// write the record, so tw_fx_last_status still tells of an earlier call.
tw_status tw_fx_push_now(tw_fx_bridge* bridge, const float* left, const float* right)
{
    if (bridge == nullptr)
        return TW_ERR_NULL_HANDLE;
    if (anyNull({ left, right }))
        return TW_ERR_BAD_ARGUMENT;
    if (!bridge->client.ready())
        return TW_ERR_WRONG_STATE;
    // A refused push becomes TW_NOT_YET, not an error. The block was not taken and is not kept
    // here, so the caller has to offer it again or drop it.
    return bridge->client.pushNow(left, right) ? TW_OK : TW_NOT_YET;
}

tw_status tw_fx_set_transport(tw_fx_bridge* bridge, const tw_transport* transport)
{
    if (bridge == nullptr)
        return TW_ERR_NULL_HANDLE;
    // The null test must stand before the dereference. A transport that cannot be held is refused
    // before it gets near the client.
    if (transport == nullptr || !transportHoldable(*transport))
        return TW_ERR_BAD_ARGUMENT;
    return bridge->client.setTransport(*transport) ? TW_OK : TW_ERR_WRONG_STATE;
}

tw_status tw_fx_pull_now(tw_fx_bridge* bridge, float* left, float* right)
{
    if (bridge == nullptr)
        return TW_ERR_NULL_HANDLE;
    if (anyNull({ left, right }))
        return TW_ERR_BAD_ARGUMENT;
    if (!bridge->client.ready())
        return TW_ERR_WRONG_STATE;
    switch (bridge->client.pullNow(left, right)) {
    case FxBridgeClient::TryPull::block:
        // Tells the watch that the child delivered, so earlier empty pulls do not count towards a
        // standstill.
        bridge->watch.answered();
        return TW_OK;
    case FxBridgeClient::TryPull::notYet:
        // An empty pull alone is normal. Only when the watch finds that the heartbeat stood still
        // does the answer change from TW_NOT_YET to TW_ERR_CHILD_EXITED, so a caller that polls
        // learns of a child that no longer runs.
        return bridge->watch.stoodStill(bridge->client.heartbeat()) ? TW_ERR_CHILD_EXITED : TW_NOT_YET;
    case FxBridgeClient::TryPull::failed:
        break;
    }
    return TW_ERR_CHILD_EXITED;
}

int tw_fx_process(
    tw_fx_bridge* bridge, const float* inLeft, const float* inRight, float* outLeft, float* outRight, int frames)
{
    return asInt(guarded(bridge, [&] {
        return buffersGiven(bridge, { inLeft, inRight, outLeft, outRight })
            && FxBlockPump(bridge->client).process(inLeft, inRight, outLeft, outRight, frames);
    }));
}

int tw_fx_total_latency(const tw_fx_bridge* bridge) { return bridge != nullptr ? bridge->client.totalLatency() : 0; }

tw_status tw_fx_editor_open(tw_fx_bridge* bridge, int slot, int width, int height)
{
    // The size is checked inside the command, after the ready test. Before the launch a bad size
    // is therefore reported as a wrong state.
    return editorCommand(bridge,
        [&](FxEditorControl& editors) { return sizeFits(bridge, width, height) && editors.open(slot, width, height); });
}

tw_status tw_fx_editor_close(tw_fx_bridge* bridge, int slot)
{
    return editorCommand(bridge, [&](FxEditorControl& editors) { return editors.close(slot); });
}

tw_status tw_fx_editor_show(tw_fx_bridge* bridge, int slot)
{
    return editorCommand(bridge, [&](FxEditorControl& editors) { return editors.show(slot); });
}

tw_status tw_fx_editor_hide(tw_fx_bridge* bridge, int slot)
{
    return editorCommand(bridge, [&](FxEditorControl& editors) { return editors.hide(slot); });
}

tw_status tw_fx_editor_resize(tw_fx_bridge* bridge, int slot, int width, int height)
{
    return editorCommand(bridge, [&](FxEditorControl& editors) {
        return sizeFits(bridge, width, height) && editors.resize(slot, width, height);
    });
}

tw_status tw_fx_editor_anchor(tw_fx_bridge* bridge, int slot, int x, int y, int width, int height)
{
    return editorCommand(
        bridge, [&](FxEditorControl& editors) { return editors.setAnchor(slot, x, y, width, height); });
}

tw_status tw_fx_capture(tw_fx_bridge* bridge, int slot, int timeoutMs)
{
    return editorCommand(bridge, [&](FxEditorControl& editors) {
        if (timeoutMs < 0)
            return bridge->record.fail(TW_ERR_BAD_ARGUMENT, "the capture's timeout is negative");
        // The stored text is replaced only on success. After a failed capture
        // tw_fx_captured_preset still returns the one before it.
        if (auto captured = editors.capture(slot, timeoutMs)) {
            bridge->captured = std::move(captured->presetB64);
            return true;
        }
        // Looked at first, because an ended child explains the missing state better than a timeout
        // does. Otherwise slot 2 with 500 ms gives "slot 2 gave no state within 500 ms".
        if (auto code = bridge->client.exitCode())
            return bridge->record.fail(TW_ERR_CHILD_EXITED, bridge->client.child().exitText + " before the capture");
        return bridge->record.fail(TW_ERR_NO_STATE,
            "slot " + std::to_string(slot) + " gave no state within " + std::to_string(timeoutMs) + " ms");
    });
}

// The pointer leads into the handle's own string. Copy the text before the next capture or the
// destroy.
const char* tw_fx_captured_preset(const tw_fx_bridge* bridge)
{
    return bridge != nullptr ? bridge->captured.c_str() : "";
}

int tw_fx_stop(tw_fx_bridge* bridge, int timeoutMs) { return stopped(bridge, timeoutMs); }

const char* tw_fx_error_text(const tw_fx_bridge* bridge)
{
    return bridge != nullptr ? bridge->record.errorText.c_str() : "";
}

tw_status tw_fx_last_status(const tw_fx_bridge* bridge)
{
    return bridge != nullptr ? bridge->record.status : TW_ERR_NULL_HANDLE;
}

void tw_fx_destroy(tw_fx_bridge* bridge)
{
    // Stops the child while the handle is still whole. The result is dropped, and the handle is
    // freed whether or not the stop worked; a null handle passes through both steps unharmed.
    stopped(bridge, kStopTimeoutMs);
    std::unique_ptr<tw_fx_bridge> owned(bridge);
}

tw_synth* tw_synth_create(void) { return new (std::nothrow) tw_synth; }

int tw_synth_start(
    tw_synth* synth, const char* synthcellPath, const char* pluginPath, int vst2, double sampleRate, unsigned blockSize)
{
    return asInt(guarded(synth, [&] {
        if (!positiveRate(synth, sampleRate))
            return false;
        SynthCellClient::Settings settings;
        settings.synthcellPath = text(synthcellPath);
        settings.pluginPath = text(pluginPath);
        settings.format = vst2 != 0 ? PluginFormat::vst2 : PluginFormat::vst3;
        settings.sampleRate = sampleRate;
        settings.blockSize = blockSize;
        // Both output streams of the child go to the one path chosen with tw_synth_set_log_path.
        settings.stdoutPath = synth->logPath;
        settings.stderrPath = synth->logPath;
        settings.logToConsole = synth->logToConsole;
        settings.transport = synth->firstTransport;
        return synth->client.start(settings);
    }));
}

tw_status tw_synth_set_transport(tw_synth* synth, const tw_transport* transport)
{
    if (synth == nullptr)
        return TW_ERR_NULL_HANDLE;
    if (transport == nullptr || !transportHoldable(*transport))
        return TW_ERR_BAD_ARGUMENT;
    // Without an exchange block there is nowhere to announce a transport, so it is kept for
    // tw_synth_start. Of several calls before the start, the last one counts.
    if (channelOf(synth->client).exchangeBlock() == nullptr) {
        synth->firstTransport = *transport; // announced by the start
        return TW_OK;
    }
    return synth->client.setTransport(*transport) ? TW_OK : TW_ERR_WRONG_STATE;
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
    return asInt(guarded(synth, [&] {
        // A null list is accepted with a count of 0, which makes an empty batch. A negative count
        // is refused before midiBatch sees it.
        if (count < 0 || (count > 0 && events == nullptr))
            return synth->record.fail(TW_ERR_BAD_ARGUMENT, "bad event list");
        const auto batch = midiBatch(events, count, kMidiEventsPerBlock);
        if (!batch)
            return synth->record.fail(TW_ERR_BAD_ARGUMENT, "at most 64 MIDI events per batch");
        return synth->client.sendMidi(*batch);
    }));
}

int tw_synth_take_block(tw_synth* synth, float* left, float* right)
{
    return asInt(guarded(synth, [&] {
        return buffersGiven(synth, { left, right }) && synth->client.takeBlock(left, right);
    }));
}

tw_status tw_synth_send_midi_now(tw_synth* synth, const tw_midi_event* events, int count)
{
    if (synth == nullptr)
        return TW_ERR_NULL_HANDLE;
    // The batch is checked before the state, so a bad list gives TW_ERR_BAD_ARGUMENT even on a
    // synth that has not started.
    const auto batch = midiBatch(events, count, kMidiEventsPerBlock);
    if (!batch)
        return TW_ERR_BAD_ARGUMENT;
    if (channelOf(synth->client).exchangeBlock() == nullptr)
        return TW_ERR_WRONG_STATE;
    const bool sent = synth->client.sendMidiNow(*batch);
    // TW_NOT_YET means that the events were not sent. Nothing here queues them, so the caller has
    // to send the same events again.
    return sent ? TW_OK : TW_NOT_YET;
}

tw_status tw_synth_take_block_now(tw_synth* synth, float* left, float* right)
{
    if (synth == nullptr)
        return TW_ERR_NULL_HANDLE;
    if (anyNull({ left, right }))
        return TW_ERR_BAD_ARGUMENT;
    if (channelOf(synth->client).exchangeBlock() == nullptr)
        return TW_ERR_WRONG_STATE;
    synth->client.releaseBlock();
    // Only an empty read asks the watch. A heartbeat that still moves means the block is merely
    // late; one that stood still is reported as an exited child.
    if (!synth->client.readBlock(left, right))
        return synth->watch.stoodStill(synth->client.heartbeat()) ? TW_ERR_CHILD_EXITED : TW_NOT_YET;
    // Reached only after the samples were copied into the caller's buffers, so the block can be
    // given back at once.
    synth->client.releaseBlock();
    synth->watch.answered();
    return TW_OK;
}

int tw_synth_stop(tw_synth* synth, int timeoutMs) { return stopped(synth, timeoutMs); }

const char* tw_synth_error_text(const tw_synth* synth)
{
    return synth != nullptr ? synth->record.errorText.c_str() : "";
}

tw_status tw_synth_last_status(const tw_synth* synth)
{
    return synth != nullptr ? synth->record.status : TW_ERR_NULL_HANDLE;
}

void tw_synth_destroy(tw_synth* synth)
{
    stopped(synth, kStopTimeoutMs);
    std::unique_ptr<tw_synth> owned(synth);
}

} // extern "C"
