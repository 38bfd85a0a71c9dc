// The C interface of the recovering clients.
#include "tidewell/tidewell_hosts.h"

#include "engine/src/capi/CApiSupport.h"
#include "tidewell/RecoveringFxBridge.h"
#include "tidewell/RecoveringSynthCell.h"

#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <new>
#include <string>

using namespace tidewell;
using namespace tidewell::capi;

/// What a recovering handle's callback is told through.
struct RecoveryListener {
    // Null means that nobody listens; forward then makes an empty callback.
    tw_recovery_callback callback = nullptr;
    // Handed back to the callback unchanged. This code does not own it, so the caller must keep
    // what it points to alive while events can still arrive.
    void* user = nullptr;
};

// Collects a setup before the start and owns the recovering chain after it. The configuring calls
// only change setup and listener; tw_rfx_start passes them on as a whole.
struct tw_rfx {
    RecoveringFxBridge chain;
    RecoveringFxBridge::Setup setup;
    RecoveryListener listener;
    // Set once a start succeeded and cleared by the stop. It is atomic because the real-time calls
    // read it without going through guarded.
    std::atomic<bool> started { false };
    std::string slotText; ///< the answer of tw_rfx_slot_state
    CallRecord record;

    void adoptClientError()
    {
        record.status = statusOf(chain.error());
        // Keeps a reason that the call itself has written, and takes the chain's text only when
        // there is none.
        if (record.errorText.empty())
            record.errorText = chain.errorText();
    }
};

// The synth's counterpart of tw_rfx. The rate, block size and paths come with tw_rsynth_start, so
// a new handle holds only defaults.
struct tw_rsynth {
    RecoveringSynthCell synth;
    RecoveringSynthCell::Setup setup;
    RecoveryListener listener;
    std::atomic<bool> started { false };
    std::string logPath;
    std::string stateText; ///< the answer of tw_rsynth_saved_state
    CallRecord record;

    void adoptClientError()
    {
        record.status = statusOf(synth.error());
        if (record.errorText.empty())
            record.errorText = synth.errorText();
    }
};

namespace {

// Copies field by field without checking ranges. A new policy field has to be added here and in
// tw_recovery_policy_default, or C callers could not set it or would not see its default.
RecoveryPolicy policyFrom(const tw_recovery_policy& policy)
{
    RecoveryPolicy wanted;
    wanted.maxRelaunches = policy.max_relaunches;
    wanted.windowMs = policy.window_ms;
    wanted.quickFailureMs = policy.quick_failure_ms;
    wanted.hangMs = policy.hang_ms;
    wanted.stopMs = policy.stop_ms;
    wanted.dryWhileAway = policy.dry_while_away != 0;
    wanted.captureEveryMs = policy.capture_every_ms;
    return wanted;
}

int kindNumber(RecoveryEvent::Kind kind)
{
    using Kind = RecoveryEvent::Kind;
    // An event kind without a case is told to the C callback as -1, so a new kind needs its number
    // here.
    switch (kind) {
    case Kind::died:
        return TW_RECOVERY_DIED;
    case Kind::hung:
        return TW_RECOVERY_HUNG;
    case Kind::relaunched:
        return TW_RECOVERY_RELAUNCHED;
    case Kind::relaunchFailed:
        return TW_RECOVERY_RELAUNCH_FAILED;
    case Kind::gaveUp:
        return TW_RECOVERY_GAVE_UP;
    }
    return -1;
}

int stateNumber(RecoveryState state)
{
    using State = RecoveryState;
    switch (state) {
    case State::working:
        return TW_RECOVERY_WORKING;
    case State::away:
        return TW_RECOVERY_AWAY;
    case State::stopped:
        return TW_RECOVERY_STOPPED;
    }
    // A state without a case counts as stopped, the same answer the state calls give for a null
    // handle.
    return TW_RECOVERY_STOPPED;
}

/// The client's callback, which hands each event on to the C one.
RecoveryCallback forward(const RecoveryListener& listener)
{
    if (listener.callback == nullptr)
        return {};
    // The listener is captured by value, so the callback does not depend on the handle's listener
    // field after the start. Only the user pointer is copied, not the data behind it.
    return [listener](const RecoveryEvent& event) {
        tw_recovery_event told {};
        told.kind = kindNumber(event.kind);
        // This and the other text pointers borrow from the event and are good only during the
        // callback. A listener that wants the text later must copy it.
        told.program = event.program.c_str();
        // Separates an exit with code 0 from no exit code at all: the first gives has_exit_code 1
        // and exit_code 0, the second gives 0 for both.
        told.has_exit_code = event.exitCode.has_value() ? 1 : 0;
        told.exit_code = event.exitCode.value_or(0);
        told.text = event.text.c_str();
        told.last_log = event.lastLog.c_str();
        told.heartbeat_moving = event.heartbeatMoving ? 1 : 0;
        told.relaunches = event.relaunches;
        told.blocks_lost = event.blocksLost;
        listener.callback(&told, listener.user);
    };
}

/// Runs `change` on a handle that has not started yet.
template <typename Handle, typename Change> tw_status beforeStart(Handle* handle, Change change) noexcept
{
    // Every configuring call and the start itself pass through here, so a second start is refused
    // too. After a stop the flag is false again and the setup may be changed.
    return guarded(handle, [&] {
        if (handle->started.load())
            return handle->record.fail(TW_ERR_WRONG_STATE, "not after the start");
        return change(*handle);
    });
}

template <typename Handle> tw_status setPolicy(Handle* handle, const tw_recovery_policy* policy) noexcept
{
    return beforeStart(handle, [policy](Handle& owner) {
        if (policy == nullptr)
            return owner.record.fail(TW_ERR_BAD_ARGUMENT, "no policy given");
        // Copied into the setup, so the caller's struct need not outlive the call. It reaches the
        // client when the start hands the setup over.
        owner.setup.policy = policyFrom(*policy);
        return true;
    });
}

template <typename Handle> tw_status listen(Handle* handle, tw_recovery_callback callback, void* user) noexcept
{
    return beforeStart(handle, [&](Handle& owner) {
        // Replaces an earlier listener; a null callback removes it. The start wraps what is stored
        // here, which is why it cannot be changed while the client runs.
        owner.listener = { callback, user };
        return true;
    });
}

template <typename Handle> tw_status stopHandle(Handle* handle, void (*stop)(Handle&)) noexcept
{
    return guarded(handle, [&] {
        // The stop comes before the flag is cleared. If it throws, the store is skipped and the
        // handle still counts as started, so its setup stays locked.
        stop(*handle);
        handle->started.store(false);
        return true;
    });
}

bool bad(const void* left, const void* right) noexcept { return left == nullptr || right == nullptr; }

} // namespace

extern "C" {

void tw_recovery_policy_default(tw_recovery_policy* policy)
{
    if (policy == nullptr)
        return;
    // The defaults come from a default-constructed RecoveryPolicy, so they are written down in one
    // place. A C caller fills its struct here, changes single fields and passes it to a set_policy
    // call.
    const RecoveryPolicy defaults;
    policy->max_relaunches = defaults.maxRelaunches;
    policy->window_ms = defaults.windowMs;
    policy->quick_failure_ms = defaults.quickFailureMs;
    policy->hang_ms = defaults.hangMs;
    policy->stop_ms = defaults.stopMs;
    policy->dry_while_away = defaults.dryWhileAway ? 1 : 0;
    policy->capture_every_ms = defaults.captureEveryMs;
}

tw_rfx* tw_rfx_create(unsigned sampleRate, unsigned blockSize)
{
    auto chain = std::unique_ptr<tw_rfx>(new (std::nothrow) tw_rfx);
    if (chain == nullptr)
        return nullptr;
    // Rate and block size are stored twice, for the client and for the job, and the two must
    // agree. Nothing is launched or checked yet; that is left to tw_rfx_start.
    chain->setup.settings.sampleRate = sampleRate;
    chain->setup.settings.blockSize = blockSize;
    chain->setup.job.sampleRate = sampleRate;
    chain->setup.job.blockSize = blockSize;
    return chain.release();
}

tw_status tw_rfx_add_plugin(tw_rfx* chain, const char* path, const char* presetB64, int bypass)
{
    return beforeStart(chain, [&](tw_rfx& owner) {
        // The strings are copied, so the caller may free its own after the call. The order of
        // these calls sets the slot numbers, starting at 0.
        owner.setup.job.chain.push_back({ "vst3", text(path), text(presetB64), bypass != 0 });
        return true;
    });
}

tw_status tw_rfx_set_policy(tw_rfx* chain, const tw_recovery_policy* policy) { return setPolicy(chain, policy); }

tw_status tw_rfx_on_event(tw_rfx* chain, tw_recovery_callback callback, void* user)
{
    return listen(chain, callback, user);
}

tw_status tw_rfx_start(tw_rfx* chain, const char* rackrunnerPath, const char* jobPath, const char* logPath)
{
    return beforeStart(chain, [&](tw_rfx& owner) {
        owner.setup.launch.rackrunnerPath = text(rackrunnerPath);
        owner.setup.launch.jobPath = text(jobPath);
        owner.setup.launch.logPath = text(logPath);
        // The listener is wrapped now, so tw_rfx_on_event has to be called before the start.
        owner.setup.onEvent = forward(owner.listener);
        if (!owner.chain.start(owner.setup))
            return false;
        // Set before the slots are examined, because the chain already runs. A start that returns
        // TW_ERR_SLOTS_NOT_LOADED therefore leaves a chain that can be pushed, pulled and
        // captured, and that needs a stop.
        owner.started.store(true);
        const std::vector<FxSlotStatus> statuses = owner.chain.slotStatus();
        for (const FxSlotStatus& status : statuses) {
            // One failed slot is enough, but the text is made from the whole list, so the caller
            // gets one message for the start.
            if (status.failed())
                return owner.record.fail(TW_ERR_SLOTS_NOT_LOADED, failedSlotsText(statuses));
        }
        return true;
    });
}

tw_status tw_rfx_push(tw_rfx* chain, const float* left, const float* right)
{
    if (chain == nullptr)
        return TW_ERR_NULL_HANDLE;
    if (bad(left, right))
        return TW_ERR_BAD_ARGUMENT;
    // The real-time calls read the flag and return a status without touching the record. The
    // relaxed load is only a test of the flag and puts no other memory accesses in order.
    if (!chain->started.load(std::memory_order_relaxed))
        return TW_ERR_WRONG_STATE;
    return chain->chain.push(left, right) ? TW_OK : TW_NOT_YET;
}

tw_status tw_rfx_set_transport(tw_rfx* chain, const tw_transport* transport)
{
    if (chain == nullptr)
        return TW_ERR_NULL_HANDLE;
    if (transport == nullptr || !transportHoldable(*transport))
        return TW_ERR_BAD_ARGUMENT;
    if (!chain->started.load(std::memory_order_relaxed)) {
        // Written into the setup itself, so the start needs no separate step to pass it on. A
        // later call before the start replaces it.
        chain->setup.settings.transport = *transport; // announced by the start
        return TW_OK;
    }
    return chain->chain.setTransport(*transport) ? TW_OK : TW_ERR_WRONG_STATE;
}

tw_status tw_rfx_pull(tw_rfx* chain, float* left, float* right, int waitUs)
{
    if (chain == nullptr)
        return TW_ERR_NULL_HANDLE;
    if (bad(left, right))
        return TW_ERR_BAD_ARGUMENT;
    if (!chain->started.load(std::memory_order_relaxed))
        return TW_ERR_WRONG_STATE;
    switch (chain->chain.pull(left, right, waitUs)) {
    case RecoveringFxBridge::Pull::block:
        return TW_OK;
    case RecoveringFxBridge::Pull::notYet:
        return TW_NOT_YET;
    case RecoveringFxBridge::Pull::away:
        // Away has its own answer, TW_AWAY, so the caller can tell a chain that is not working now
        // from a block that is merely late.
        break;
    }
    return TW_AWAY;
}

tw_status tw_rfx_capture(tw_rfx* chain, int slot, int timeoutMs)
{
    return guarded(chain, [&] {
        if (!chain->started.load())
            return chain->record.fail(TW_ERR_WRONG_STATE, "the chain is not started");
        // Checked against the plugins added, not against those that loaded. With three plugins
        // slots 0 to 2 are accepted, and 3 gives "no slot 3".
        if (slot < 0 || static_cast<std::size_t>(slot) >= chain->setup.job.chain.size())
            return chain->record.fail(TW_ERR_BAD_ARGUMENT, "no slot " + std::to_string(slot));
        // Success only reports that a state was captured. The text itself is fetched with
        // tw_rfx_slot_state.
        if (chain->chain.capture(slot, timeoutMs))
            return true;
        // Asked only after a failed capture, to separate a chain that is away from a working one
        // whose slot gave no state in time.
        if (chain->chain.state() != RecoveryState::working)
            return chain->record.fail(TW_AWAY, "the chain is away");
        return chain->record.fail(TW_ERR_NO_STATE,
            "slot " + std::to_string(slot) + " gave no state within " + std::to_string(timeoutMs) + " ms");
    });
}

const char* tw_rfx_slot_state(tw_rfx* chain, int slot)
{
    if (chain == nullptr)
        return "";
    const tw_status status = guarded(chain, [&] {
        // The text is copied into the handle so that the returned pointer outlives this function.
        // The next call overwrites it, even for another slot, so copy one slot's text before
        // asking for the next.
        chain->slotText = chain->chain.slotState(slot);
        return true;
    });
    return status == TW_OK ? chain->slotText.c_str() : "";
}

int tw_rfx_state(const tw_rfx* chain)
{
    return chain != nullptr ? stateNumber(chain->chain.state()) : TW_RECOVERY_STOPPED;
}

unsigned long long tw_rfx_blocks_lost(const tw_rfx* chain) { return chain != nullptr ? chain->chain.blocksLost() : 0; }

int tw_rfx_relaunches(const tw_rfx* chain) { return chain != nullptr ? chain->chain.relaunches() : 0; }

unsigned tw_rfx_pid(tw_rfx* chain)
{
    if (chain == nullptr)
        return 0;
    // This call does not use guarded, so it has to catch exceptions itself. A failure gives 0, as
    // a null handle does, and leaves the record alone.
    try {
        return chain->chain.pid();
    } catch (...) {
        return 0;
    }
}

tw_status tw_rfx_stop(tw_rfx* chain)
{
    // The handle type is spelled out because a lambda does not let the compiler deduce a function
    // pointer parameter. The lambda must stay without captures, or it would not convert to one.
    return stopHandle<tw_rfx>(chain, [](tw_rfx& owner) { owner.chain.stop(); });
}

const char* tw_rfx_error_text(const tw_rfx* chain) { return chain != nullptr ? chain->record.errorText.c_str() : ""; }

tw_status tw_rfx_last_status(const tw_rfx* chain)
{
    return chain != nullptr ? chain->record.status : TW_ERR_NULL_HANDLE;
}

void tw_rfx_destroy(tw_rfx* chain)
{
    // Ends the chain before the handle is freed, as the calls made by the user may not run beside
    // this one. The stop's status is dropped, and pointers taken from the handle end here.
    tw_rfx_stop(chain);
    std::unique_ptr<tw_rfx> owned(chain);
}

tw_rsynth* tw_rsynth_create(void) { return new (std::nothrow) tw_rsynth; }

tw_status tw_rsynth_set_policy(tw_rsynth* synth, const tw_recovery_policy* policy) { return setPolicy(synth, policy); }

tw_status tw_rsynth_on_event(tw_rsynth* synth, tw_recovery_callback callback, void* user)
{
    return listen(synth, callback, user);
}

tw_status tw_rsynth_set_log_path(tw_rsynth* synth, const char* logPath)
{
    return beforeStart(synth, [&](tw_rsynth& owner) {
        owner.logPath = text(logPath);
        return true;
    });
}

tw_status tw_rsynth_set_transport(tw_rsynth* synth, const tw_transport* transport)
{
    if (synth == nullptr)
        return TW_ERR_NULL_HANDLE;
    if (transport == nullptr || !transportHoldable(*transport))
        return TW_ERR_BAD_ARGUMENT;
    // A synth that is not started only stores the transport. That also holds after a stop, when
    // the value waits for the next start.
    if (!synth->started.load(std::memory_order_relaxed)) {
        synth->setup.settings.transport = *transport; // announced by the start
        return TW_OK;
    }
    return synth->synth.setTransport(*transport) ? TW_OK : TW_ERR_WRONG_STATE;
}

tw_status tw_rsynth_start(tw_rsynth* synth, const char* synthcellPath, const char* pluginPath, int vst2,
    double sampleRate, unsigned blockSize)
{
    return beforeStart(synth, [&](tw_rsynth& owner) {
        if (!std::isfinite(sampleRate) || sampleRate <= 0.0)
            return owner.record.fail(TW_ERR_BAD_ARGUMENT, "the sample rate must be positive");
        // A reference into the setup, not a fresh Settings object: a transport stored by
        // tw_rsynth_set_transport lies in here and must survive until the start.
        SynthCellClient::Settings& settings = owner.setup.settings;
        settings.synthcellPath = text(synthcellPath);
        settings.pluginPath = text(pluginPath);
        settings.format = vst2 != 0 ? PluginFormat::vst2 : PluginFormat::vst3;
        settings.sampleRate = sampleRate;
        settings.blockSize = blockSize;
        settings.stdoutPath = owner.logPath;
        settings.stderrPath = owner.logPath;
        owner.setup.onEvent = forward(owner.listener);
        if (!owner.synth.start(owner.setup))
            return false;
        // Reached only when the start succeeded. After a failed one the handle stays open, so the
        // setup can be corrected and the start tried again.
        owner.started.store(true);
        return true;
    });
}

tw_status tw_rsynth_render(
    tw_rsynth* synth, const tw_midi_event* events, int count, float* left, float* right, int waitUs)
{
    if (synth == nullptr)
        return TW_ERR_NULL_HANDLE;
    // One render accepts four blocks' worth of events: with 64 to a block that is 256, and a
    // longer list is refused whole with TW_ERR_BAD_ARGUMENT.
    const auto batch = midiBatch(events, count, 4 * kMidiEventsPerBlock);
    if (bad(left, right) || !batch)
        return TW_ERR_BAD_ARGUMENT;
    if (!synth->started.load(std::memory_order_relaxed))
        return TW_ERR_WRONG_STATE;
    switch (synth->synth.renderBlock(*batch, left, right, waitUs)) {
    case RecoveringSynthCell::Render::block:
        return TW_OK;
    // Silence is told apart from a normal block, so the caller can see it without searching the
    // samples.
    case RecoveringSynthCell::Render::silent:
        return TW_SILENT;
    case RecoveringSynthCell::Render::notYet:
        return TW_NOT_YET;
    case RecoveringSynthCell::Render::away:
        break;
    }
    return TW_AWAY;
}

const char* tw_rsynth_saved_state(tw_rsynth* synth)
{
    if (synth == nullptr)
        return "";
    const tw_status status = guarded(synth, [&] {
        // Kept in the handle for the same reason as the chain's slot text: the pointer must stay
        // good after the return, until the next call or the destroy.
        synth->stateText = synth->synth.savedState();
        return true;
    });
    return status == TW_OK ? synth->stateText.c_str() : "";
}

int tw_rsynth_state(const tw_rsynth* synth)
{
    return synth != nullptr ? stateNumber(synth->synth.state()) : TW_RECOVERY_STOPPED;
}

unsigned long long tw_rsynth_blocks_lost(const tw_rsynth* synth)
{
    return synth != nullptr ? synth->synth.blocksLost() : 0;
}

unsigned long long tw_rsynth_events_dropped(const tw_rsynth* synth)
{
    return synth != nullptr ? synth->synth.eventsDropped() : 0;
}

int tw_rsynth_relaunches(const tw_rsynth* synth) { return synth != nullptr ? synth->synth.relaunches() : 0; }

unsigned tw_rsynth_pid(tw_rsynth* synth)
{
    if (synth == nullptr)
        return 0;
    // Exceptions are caught here because guarded is not involved; 0 stands for no process id.
    try {
        return synth->synth.pid();
    } catch (...) {
        return 0;
    }
}

tw_status tw_rsynth_stop(tw_rsynth* synth)
{
    return stopHandle<tw_rsynth>(synth, [](tw_rsynth& owner) { owner.synth.stop(); });
}

const char* tw_rsynth_error_text(const tw_rsynth* synth)
{
    return synth != nullptr ? synth->record.errorText.c_str() : "";
}

tw_status tw_rsynth_last_status(const tw_rsynth* synth)
{
    return synth != nullptr ? synth->record.status : TW_ERR_NULL_HANDLE;
}

void tw_rsynth_destroy(tw_rsynth* synth)
{
    // The synth is stopped while its handle still exists, and the handle is freed whatever the
    // stop answered.
    tw_rsynth_stop(synth);
    std::unique_ptr<tw_rsynth> owned(synth);
}

} // extern "C"
