/*
 * Runs an effect chain in a child process for a caller that pushes and pulls blocks of a fixed
 * size, and answers blocks itself while the child is away. Starting launches the child, then gives
 * a worker the hooks to check, end and relaunch it and to capture its presets now and then. The
 * last known preset of each slot is kept here and goes into every relaunch. Two counters, blocks
 * pushed and blocks answered, decide whether the next answer comes from the child or from here.
 * Block calls touch the client only between the worker's enter and leave; other calls go through
 * its control.
 */
#include "tidewell/RecoveringFxBridge.h"

#include "tidewell/FxEditorControl.h"

#include "engine/src/child/RecoveryWorker.h"
#include "engine/src/child/TransportOf.h"
#include "engine/src/fx/FxChannel.h"

#include "platform/Clock.h"
#include "platform/CpuPause.h"

#include <algorithm>
#include <cstring>

namespace tidewell {

namespace {

// Used when the caller stops the chain; a child ended for recovery gets the policy's own limit.
constexpr int kStopMs = 2000;
// Applies to each slot and not to the whole round, so three slots that never answer can hold a
// round for about six seconds.
constexpr int kPeriodicCaptureMs = 2000;

} // namespace

RecoveringFxBridge::RecoveringFxBridge() = default;

RecoveringFxBridge::~RecoveringFxBridge() { stop(); }

bool RecoveringFxBridge::start(const Setup& wanted)
{
    // Tested before anything is changed, so a refused second start leaves the running chain and
    // its setup alone.
    if (client) {
        lastErrorText = "the chain runs already";
        lastError = FxBridgeClient::Error::badArgument;
        return false;
    }
    setup = wanted;
    // Seeded with the job's own presets, so the first launch and every relaunch take their presets
    // from the same place.
    states.clear();
    for (const FxJobFile::Slot& slot : setup.job.chain)
        states.push_back(slot.presetB64);
    // Each of the kDrySlots entries holds a left and a right channel of kMaxFrames samples. The
    // memory is taken here so that pushing and pulling need not allocate.
    dry.assign(kDrySlots * 2 * FxBridgeClient::kMaxFrames, 0.0f);
    pushed = answered = 0;
    if (setup.settings.transport)
        nextTransport = *setup.settings.transport;
    lastError = FxBridgeClient::Error::none;
    // The first launch runs in the caller's thread, before there is a worker, so its failure is
    // returned directly and starts no recovery.
    if (!launchChild(lastErrorText, lastError))
        return false;

    RecoveryWorker::Hooks hooks;
    hooks.health = [this](std::int64_t hangNs) {
        if (!client)
            return ChildSupervisor::Health::dead;
        return supervisorOf(*client).health(client->progressMark(), client->owesOutput(), hangNs, client->heartbeat());
    };
    hooks.endChild = [this](RecoveryEvent& event) { endChild(event); };
    // The hook passes on only the text; the kind of error is dropped, and lastError keeps what
    // start left in it.
    hooks.relaunch = [this](std::string& error) {
        FxBridgeClient::Error kind {};
        return launchChild(error, kind);
    };
    if (setup.policy.captureEveryMs > 0)
        hooks.tick = [this] { captureAll(); };
    // The length of a block in nanoseconds: 480 frames at 48000 Hz give 10,000,000. The lower
    // bound of 1 keeps a rate of zero from dividing by zero.
    const double periodNs = setup.settings.blockSize * 1e9 / std::max(setup.settings.sampleRate, 1.0);
    // Comes last, because the hooks use the client, the presets and the setup filled in above.
    worker = std::make_unique<RecoveryWorker>("rackrunner", setup.policy, setup.onEvent, std::move(hooks), periodNs);
    return true;
}

bool RecoveringFxBridge::launchChild(std::string& error, FxBridgeClient::Error& kind)
{
    FxJobFile job = setup.job;
    // Works on a copy of the job, so the caller's presets in the setup stay as they were given
    // while the newest captured ones are launched.
    for (std::size_t slot = 0; slot < job.chain.size() && slot < states.size(); ++slot)
        job.chain[slot].presetB64 = states[slot];
    auto next = std::make_unique<FxBridgeClient>();
    if (!next->open(setup.settings) || !next->launch(job, setup.launch)) {
        error = next->errorText();
        kind = next->error();
        next->stop(0);
        return false;
    }
    // The member is replaced only after both steps succeeded; a failed attempt is stopped and
    // discarded without touching it.
    client = std::move(next);
    // Restarts the interval, so a fresh child gets a full one before its first periodic capture.
    lastCaptureNs = platform::monotonicNs();
    return true;
}

void RecoveringFxBridge::endChild(RecoveryEvent& event)
{
    if (!client)
        return;
    // The heartbeat is read before the stop, while it still tells how the child behaved. The exit
    // text and the log tail are read before the reset, which destroys the client they are taken
    // from.
    event.heartbeatMoving = supervisorOf(*client).heartbeatMovedWhileStill();
    const std::optional<int> code = client->stop(setup.policy.stopMs);
    event.exitCode = code;
    if (code)
        event.text = supervisorOf(*client).describeExit(*code);
    event.lastLog = supervisorOf(*client).logTail();
    client.reset();
}

void RecoveringFxBridge::captureAll()
{
    const std::int64_t now = platform::monotonicNs();
    // Widened before multiplying: 3000 ms are 3,000,000,000 ns, more than 32 bits can hold with a
    // sign.
    const std::int64_t every = static_cast<std::int64_t>(setup.policy.captureEveryMs) * 1'000'000;
    if (now - lastCaptureNs < every)
        return;
    // Set before the captures, so the interval runs from start to start and a failed round is not
    // repeated at once.
    lastCaptureNs = now;
    FxEditorControl editors(*client, setup.launch.jobPath);
    for (std::size_t slot = 0; slot < states.size(); ++slot) {
        // A slot that gives no capture keeps its previous preset.
        if (auto captured = editors.capture(static_cast<std::int32_t>(slot), kPeriodicCaptureMs))
            states[slot] = captured->presetB64;
    }
}

void RecoveringFxBridge::keepDry(const float* left, const float* right) noexcept
{
    if (!setup.policy.dryWhileAway)
        return;
    const std::size_t frames = setup.settings.blockSize;
    // Uses the count before push raises it, so block n lies in entry n % kDrySlots, where
    // answerWithoutChild finds it by its own count. The right channel starts at kMaxFrames
    // whatever the block size.
    float* slot = dry.data() + (pushed % kDrySlots) * 2 * FxBridgeClient::kMaxFrames;
    std::memcpy(slot, left, frames * sizeof(float));
    std::memcpy(slot + FxBridgeClient::kMaxFrames, right, frames * sizeof(float));
}

bool RecoveringFxBridge::push(const float* left, const float* right) noexcept
{
    // With at most kDrySlots blocks unanswered, keepDry never overwrites one that may still have
    // to be answered.
    if (!worker || pushed - answered >= kDrySlots)
        return false;
    // Stays true when the worker does not let the call in: the block is then counted as taken and
    // answered from here later.
    bool taken = true;
    if (worker->enter()) {
        if (setup.settings.transport)
            client->setTransport(nextTransport);
        taken = client->pushNow(left, right);
        worker->leave();
    }
    // A block the child refused is neither kept nor counted, so the caller can offer it again.
    if (!taken)
        return false;
    keepDry(left, right);
    ++pushed;
    if (setup.settings.transport) // time goes on while the chain is away
        nextTransport
            = transportOf(recordOf(nextTransport).advanced(setup.settings.blockSize, setup.settings.sampleRate));
    return true;
}

bool RecoveringFxBridge::setTransport(const Transport& transport) noexcept
{
    if (!setup.settings.transport || !recordOf(transport).checked())
        return false;
    // Only stored here; the next push hands it to the child.
    nextTransport = transport;
    return true;
}

RecoveringFxBridge::Pull RecoveringFxBridge::answerWithoutChild(float* left, float* right) noexcept
{
    const std::size_t frames = setup.settings.blockSize;
    if (setup.policy.dryWhileAway && answered != pushed) {
        const float* slot = dry.data() + (answered % kDrySlots) * 2 * FxBridgeClient::kMaxFrames;
        std::memcpy(left, slot, frames * sizeof(float));
        std::memcpy(right, slot + FxBridgeClient::kMaxFrames, frames * sizeof(float));
    } else {
        // Silence is given when dry sound is not wanted, or when no pushed block is waiting for an
        // answer.
        std::fill_n(left, frames, 0.0f);
        std::fill_n(right, frames, 0.0f);
    }
    // Without this test a pull that nothing was pushed for would carry the count past pushed, and
    // the differences taken elsewhere would be wrong.
    if (answered != pushed)
        ++answered;
    if (worker)
        worker->blockLost();
    return Pull::away;
}

RecoveringFxBridge::Pull RecoveringFxBridge::pull(float* left, float* right, int waitUs) noexcept
{
    if (!worker || !worker->enter())
        return answerWithoutChild(left, right);
    // Blocks taken by a child that has gone since are answered first, in order.
    if (pushed - answered > client->blocksInFlight()) {
        // If five blocks are unanswered and the new child holds three, this pull and the next
        // answer the two oldest here; after that the counts agree and the child's output is used.
        worker->leave();
        return answerWithoutChild(left, right);
    }
    // A negative wait counts as zero, and the child is still asked once. The wait spins without
    // sleeping and keeps the worker entered until it ends.
    const std::int64_t deadline = platform::monotonicNs() + static_cast<std::int64_t>(std::max(waitUs, 0)) * 1000;
    FxBridgeClient::TryPull result = client->pullNow(left, right);
    while (result == FxBridgeClient::TryPull::notYet && platform::monotonicNs() < deadline) {
        platform::cpuPause();
        result = client->pullNow(left, right);
    }
    worker->leave();
    if (result == FxBridgeClient::TryPull::block) {
        // Counted only when a block was delivered; after notYet the same block stays due for the
        // next pull.
        ++answered;
        return Pull::block;
    }
    if (result == FxBridgeClient::TryPull::notYet)
        return Pull::notYet;
    // Neither a block nor notYet means the child failed. The worker is told, after leave, and this
    // block is answered here so that the caller still gets sound.
    worker->reportFault();
    return answerWithoutChild(left, right);
}

bool RecoveringFxBridge::capture(std::int32_t slot, int timeoutMs)
{
    if (!worker || slot < 0 || static_cast<std::size_t>(slot) >= states.size())
        return false;
    bool captured = false;
    worker->control([&] {
        FxEditorControl editors(*client, setup.launch.jobPath);
        if (auto state = editors.capture(slot, timeoutMs)) {
            states[static_cast<std::size_t>(slot)] = state->presetB64;
            captured = true;
        }
    });
    return captured;
}

std::string RecoveringFxBridge::slotState(std::int32_t slot)
{
    std::string state;
    // Copied inside control, because captures replace these strings while the chain runs.
    if (worker && slot >= 0 && static_cast<std::size_t>(slot) < states.size())
        worker->control([&] { state = states[static_cast<std::size_t>(slot)]; });
    return state;
}

bool RecoveringFxBridge::sendCommand(std::int32_t slot, std::string_view name, float value)
{
    bool sent = false;
    if (worker)
        worker->control([&] { sent = client->sendCommand(slot, name, value); });
    return sent;
}

RecoveryState RecoveringFxBridge::state() const noexcept { return worker ? worker->state() : RecoveryState::stopped; }

std::uint64_t RecoveringFxBridge::blocksLost() const noexcept { return worker ? worker->blocksLost() : 0; }

int RecoveringFxBridge::relaunches() const noexcept { return worker ? worker->relaunches() : 0; }

std::uint32_t RecoveringFxBridge::pid()
{
    std::uint32_t id = 0;
    if (worker)
        worker->control([&] { id = supervisorOf(*client).pid(); });
    return id;
}

std::vector<FxSlotStatus> RecoveringFxBridge::slotStatus()
{
    std::vector<FxSlotStatus> statuses;
    if (worker)
        worker->control([&] { statuses = client->slotStatus(); });
    return statuses;
}

void RecoveringFxBridge::stop()
{
    // The worker is halted and destroyed before the client, since its hooks use this object and
    // the client. A second call finds both gone and does nothing.
    if (worker)
        worker->halt();
    worker.reset();
    if (client)
        client->stop(kStopMs);
    client.reset();
}

} // namespace tidewell
