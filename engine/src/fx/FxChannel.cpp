/*
 * Exchanges stereo audio blocks, commands and reports with a rackrunner child process through
 * rings in shared memory. open() creates the exchange block, launch() writes the job and starts
 * the child, and waitReady() has to succeed before audio can be pushed or pulled. This side writes
 * a slot first and raises its counter afterwards, keeping private mirrors of the counters it owns.
 * The unsigned difference of two counters gives the fill of a ring, and stays right when they
 * wrap. Blocking calls share waitFor(), while pushNow() and pullNow() return at once.
 */
#include "engine/src/fx/FxChannel.h"

#include "platform/FileSystem.h"

#include "engine/src/child/ChildWait.h"
#include "engine/src/child/TransportOf.h"
#include "engine/src/fx/FxClientWake.h"

#include "platform/CpuPause.h"
#include "rackrunner/exchange/FxProtocol.h"

#include "platform/Clock.h"
#include "platform/ProcessWatch.h"
#include "platform/SharedMemory.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

namespace tidewell {

namespace {

// Limits the latency list while chainSlots is unset, that is, when no job has gone through
// launch().
constexpr std::uint32_t kMaxSlotsWithoutJob = 64;
constexpr std::int64_t kPollNs = 200'000;

/// One step of a spin. A woken wait spins for microseconds and must not hand
/// its time slice away; the polling one spins for milliseconds and yields.
void spinPause(bool briefly)
{
    if (briefly && platform::kHasCpuPause) {
        platform::cpuPause();
        return;
    }
    std::this_thread::yield();
}
constexpr std::int64_t kWokenSliceNs = 1'000'000; // a woken sleep ends early anyway
constexpr int kWokenSpinUs = 50;
constexpr int kPollingSpinUs = 2000;
constexpr int kKillWaitMs = 2000;

// The supervisor's words for how rackrunner ended, with what its own exit
// codes mean.
std::string describeExit(const ChildSupervisor& child, int code)
{
    std::string text = child.describeExit(code);
    if (code == fxprotocol::kExitBadCommandLine)
        return text + " (bad command line or unreadable job file)";
    if (code == fxprotocol::kExitNoBlock)
        return text + " (exchange block missing or invalid)";
    return text;
}

/// The block and the job carry whole hertz.
bool wholeRate(double rate) noexcept { return rate >= 1.0 && rate <= 4'000'000.0 && rate == std::floor(rate); }

// The bridge may overwrite a report while it is being read, so each word is loaded atomically.
// Relaxed order is enough because pollReports() puts an acquire fence after the loads and then
// checks whether the record was still whole.
std::int32_t loadInt(std::int32_t& word) noexcept
{
    return std::atomic_ref<std::int32_t>(word).load(std::memory_order_relaxed);
}

} // namespace

// Defined here because the header only forward-declares the types held by unique_ptr, and
// constructor and destructor both need them complete.
FxChannel::FxChannel() = default;

// A child still running gets two seconds to end before it is killed. Members are then destroyed in
// reverse order of declaration, so wake, which was built on the exchange block, goes before the
// memory that holds the block.
FxChannel::~FxChannel()
{
    if (supervisor.running())
        stop(kKillWaitMs);
}

// Returns false so that callers can record an error and leave in one statement. A later success
// does not clear the error, so it describes the latest failure, not the latest call.
bool FxChannel::fail(Error error, std::string text)
{
    lastError = error;
    lastErrorText = std::move(text);
    return false;
}

bool FxChannel::open(const Settings& wanted)
{
    // memory is not released once open() has succeeded, so a channel is opened once; after a
    // failed attempt memory is empty and open() may be tried again.
    if (memory)
        return fail(Error::badArgument, "the channel is open already");
    if (wanted.blockSize < 1 || wanted.blockSize > FxExchangeBlock::kMaxFrames)
        return fail(Error::badArgument, "block size must be 1 to 256 frames");
    // -1 is the one negative spin time let through; it asks for the default chosen further down.
    if (!wholeRate(wanted.sampleRate) || wanted.timeoutMs <= 0 || wanted.busyWaitUs < -1)
        return fail(Error::badArgument, "sample rate and timeout must be positive");
    if (wanted.maxInFlight < 1 || wanted.maxInFlight > static_cast<int>(FxExchangeBlock::kOutSlots))
        return fail(Error::badArgument, "blocks in flight must be 1 to 8");
    // Checked here because createTransportBlock() later dereferences the checked record without
    // testing it.
    if (wanted.transport && !recordOf(*wanted.transport).checked())
        return fail(Error::badArgument, "the transport is not one a transport can hold");
    settings = wanted;
    if (settings.busyWaitUs == -1)
        settings.busyWaitUs = settings.wokenWaits ? kWokenSpinUs : kPollingSpinUs;
    // clear() keeps the capacity, so up to 64 latencies can be recorded later without allocating,
    // also when pullNow() reads the reports.
    latencies.reserve(kMaxSlotsWithoutJob);

    // A name that exists already belongs to someone else: try another one.
    for (int attempt = 0; attempt < 8 && !memory; ++attempt) {
        name = settings.shmName.empty() ? freshBlockName("fx") : settings.shmName;
        memory = platform::SharedMemory::createOrOpen(name, sizeof(FxExchangeBlock));
        // createOrOpen() may also hand back an existing block. Only a newly created one is kept,
        // so two channels never share counters.
        if (memory && !memory->created())
            memory.reset();
        // A name given by the caller would collide again on a second try, so only generated names
        // are retried.
        if (!settings.shmName.empty())
            break;
    }
    if (!memory)
        return fail(Error::channelFailed, "cannot create the exchange block " + name);
    block = static_cast<FxExchangeBlock*>(memory->data());
    return initialiseBlock();
}

bool FxChannel::initialiseBlock()
{
    // The audio and report counters may start at any value because they are used through
    // differences. Starting at 4294967295, one push wraps inWrite to 0, and 0 - 4294967295 is
    // still 1 block in flight.
    const std::uint32_t first = settings.firstCounter;
    shared::storeRelease(block->bridgeState, fxprotocol::kBridgeStopped);
    shared::storeRelease(block->sampleRate, static_cast<std::uint32_t>(settings.sampleRate));
    shared::storeRelease(block->blockSize, settings.blockSize);
    shared::storeRelease(block->heartbeat, 0);
    for (std::uint32_t* counter :
        { &block->inWrite, &block->inRead, &block->outWrite, &block->outRead, &block->reportCount })
        shared::storeRelease(*counter, first);
    // The bridge compares the command counters plainly, so they start at 0.
    shared::storeRelease(block->cmdWrite, 0);
    shared::storeRelease(block->cmdRead, 0);
    shared::storeRelease(block->inSlotCount, FxExchangeBlock::kInSlots);
    shared::storeRelease(block->outSlotCount, FxExchangeBlock::kOutSlots);
    shared::storeRelease(block->runFlag, 1);
    inWrite = outRead = reportRead = first;
    cmdWrite = 0;
    // Announced before the magic is written, so the wake set-up is in place by the time the block
    // counts as valid.
    if (settings.wokenWaits) {
        wake = std::make_unique<FxClientWake>(*block, name);
        FxClientWake::announce(*block);
    }
    // The magic marks the block as complete: a reader that acquires it also sees the values stored
    // above. Any new field has to be initialised before this point.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    shared::storeRelease(block->magic, FxExchangeBlock::kMagic);
    return true;
}

bool FxChannel::launch(const FxJobFile& job, const Launch& options)
{
    if (!block)
        return fail(Error::badArgument, "open the channel before launching");
    if (supervisor.started())
        return fail(Error::badArgument, "rackrunner runs already");
    if (settings.transport && !transportBlock && !createTransportBlock())
        return false;
    // Works on a copy because the channel's own rate and block size override the caller's. Both
    // sides must agree on them, since writeInput() and readOutput() copy blockSize frames per
    // channel.
    FxJobFile channelJob = job;
    if (transportBlock)
        channelJob.transportBlock = name + std::string(fxprotocol::kTransportBlockSuffix);
    channelJob.sampleRate = static_cast<std::uint32_t>(settings.sampleRate);
    channelJob.blockSize = settings.blockSize;
    std::string reason;
    if (!channelJob.writeTo(options.jobPath, reason))
        return fail(Error::jobNotWritten, reason);
    // Set before the child starts, because waitReady() already reads latency reports and
    // applyReport() needs the slot count as its limit.
    chainSlots = job.chain.size();

    using namespace fxprotocol;
    const std::vector<std::string> args { std::string(kJobOption), options.jobPath, std::string(kShmOption), name,
        std::string(kParentOption), std::to_string(platform::currentProcessId()) };
    ChildSupervisor::Output io;
    if (!options.logToConsole)
        io.stderrPath = options.logPath.empty() ? supervisor.ownLogPath() : options.logPath;
    if (!supervisor.start(options.rackrunnerPath, args, io, reason))
        return fail(Error::launchFailed, reason);
    if (waitReady(options.readyTimeoutMs)) {
        readSlotStatus(job, io.stderrPath);
        return true;
    }
    // Do not leave a hung child behind; keep the reason it failed to start.
    const Error error = lastError;
    // stop() calls fail() itself if it has to kill the child, which would replace the reason the
    // start failed. Hence the copies.
    const std::string text = lastErrorText;
    stop(0);
    return fail(error, text);
}

void FxChannel::readSlotStatus(const FxJobFile& job, const std::string& logPath)
{
    // The chain is built, and its slot lines flushed, before the bridge reports ready.
    std::string log;
    std::ifstream file(platform::filePath(logPath), std::ios::binary);
    if (!logPath.empty() && file)
        log.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    statuses = FxSlotStatus::forChain(job, log, !logPath.empty() && file);
}

// Counts over the statuses taken at launch, so it is 0 before a launch has succeeded.
std::size_t FxChannel::failedSlots() const noexcept
{
    return static_cast<std::size_t>(std::ranges::count_if(statuses, &FxSlotStatus::failed));
}

bool FxChannel::cancelled() const noexcept
{
    return settings.cancel != nullptr && settings.cancel->load(std::memory_order_relaxed);
}

// Having no child counts as healthy, so a wait on an open channel without one runs to its timeout
// instead of failing as if a child had died.
bool FxChannel::checkChild() { return !supervisor.started() || supervisor.running(); }

std::optional<int> FxChannel::exitCode() { return supervisor.exitCode(); }

template <typename Condition> WaitResult FxChannel::waitFor(Condition condition, int timeoutMs)
{
    return waitFor(condition, timeoutMs, [](std::int64_t ns) { platform::sleepUntilNs(platform::monotonicNs() + ns); });
}

/// Polls `condition`, spinning for busyWaitUs and then calling `sleep` for
/// slices of at most 200 us, 1 ms with woken waits (or what is left until the
/// deadline); a woken sleep ends as soon as the bridge moves its counter.
template <typename Condition, typename Sleep>
WaitResult FxChannel::waitFor(Condition condition, int timeoutMs, Sleep sleep)
{
    const WaitPace pace { timeoutMs, static_cast<std::int64_t>(settings.busyWaitUs) * 1000,
        wake ? kWokenSliceNs : kPollNs };
    // Before isReady is set the bridge state is still on its way to ready, so only the child's end
    // breaks a wait. Afterwards leaving the ready state breaks it too, even if the process lives
    // on.
    auto broken = [this] {
        return !checkChild() || (isReady && shared::loadAcquire(block->bridgeState) != fxprotocol::kBridgeReady);
    };
    return waitForChild(
        condition, pace, [this] { return cancelled(); }, broken, [this] { spinPause(wake != nullptr); }, sleep);
}

// Cancellation is tested first, so it is what gets reported even if the child ended or time ran
// out in the same wait. The timeout text quotes settings.timeoutMs and fits only waits that used
// that limit.
bool FxChannel::failWait(WaitResult result, const std::string& what)
{
    if (cancelled())
        return fail(Error::cancelled, "cancelled while " + what);
    if (result == WaitResult::timedOut)
        return fail(Error::timeout,
            "rackrunner did not answer within " + std::to_string(settings.timeoutMs) + " ms (" + what + ")");
    if (auto code = supervisor.exitCode())
        return fail(Error::childExited, describeExit(supervisor, *code) + " while " + what);
    return fail(Error::childExited, "rackrunner stopped running while " + what);
}

bool FxChannel::waitReady(int timeoutMs)
{
    if (!block)
        return fail(Error::badArgument, "the channel is not open");
    auto result = waitFor(
        [this] { return shared::loadAcquire(block->bridgeState) == fxprotocol::kBridgeReady; }, std::max(timeoutMs, 1));
    if (result == WaitResult::failed)
        return failWait(result, "starting");
    // Handled here and not in failWait(), because this wait has its own time limit and its own
    // error value.
    if (result == WaitResult::timedOut)
        return fail(Error::startTimeout, "rackrunner was not ready within " + std::to_string(timeoutMs) + " ms");
    isReady = true;
    pollReports();
    return true;
}

// If inRead overtakes inWrite the difference wraps to a huge number: 5 - 6 gives 4294967295.
// inputRoom() then reports no room, and pushWaiting() reports a protocol violation.
std::uint32_t FxChannel::inputPending() { return inWrite - shared::loadAcquire(block->inRead); }

bool FxChannel::inputRoom() { return inputPending() < FxExchangeBlock::kInSlots; }

bool FxChannel::pushWaiting(const float* left, const float* right)
{
    if (!isReady)
        return fail(Error::badArgument, "rackrunner is not ready");
    // The limit here is the size of the output ring, not maxInFlight. Waiting would not help,
    // since only the caller's own pulls lower this number.
    if (blocksInFlight() >= FxExchangeBlock::kOutSlots)
        return fail(Error::badArgument, "8 blocks are waiting to be pulled");
    // The wait also ends when inRead has moved past inWrite: a broken block.
    auto result = waitFor([this] { return inputPending() != FxExchangeBlock::kInSlots; }, settings.timeoutMs,
        [this](std::int64_t ns) { sleepForInputRoom(ns); });
    if (result != WaitResult::done)
        return failWait(result, "waiting for room in the input ring");
    if (inputPending() > FxExchangeBlock::kInSlots)
        return fail(Error::protocolViolation, "input read counter out of range");
    writeInput(left, right);
    return true;
}

// The caller must have made sure there is room. Samples and transport record are written before
// the counter is raised, because from then on the bridge may read the slot; waking it comes last
// so that it finds the new count.
void FxChannel::writeInput(const float* left, const float* right) noexcept
{
    const std::size_t bytes = settings.blockSize * sizeof(float);
    std::memcpy(block->inputSlot(0, inWrite), left, bytes);
    std::memcpy(block->inputSlot(1, inWrite), right, bytes);
    if (transportBlock) {
        transportBlock->record(inWrite) = nextTransport;
        // Advances by a whole block even when processStream() padded the end with silence, so the
        // next record continues from the block boundary.
        nextTransport = nextTransport.advanced(settings.blockSize, settings.sampleRate);
    }
    shared::publishIncrement(block->inWrite);
    ++inWrite;
    if (wake)
        wake->inputGiven();
}

// The samples are copied out before outRead is raised, since that gives the slot back to the
// bridge for reuse.
void FxChannel::readOutput(float* left, float* right) noexcept
{
    const std::size_t bytes = settings.blockSize * sizeof(float);
    std::memcpy(left, block->outputSlot(0, outRead), bytes);
    std::memcpy(right, block->outputSlot(1, outRead), bytes);
    shared::publishIncrement(block->outRead);
    ++outRead;
    if (wake)
        wake->outputTaken();
}

void FxChannel::sleepForOutput(std::int64_t ns)
{
    // No output is available exactly while outWrite equals outRead, so that is the value to wait
    // on.
    if (wake)
        wake->waitForOutput(outRead, 0, ns);
    else
        platform::sleepUntilNs(platform::monotonicNs() + ns);
}

void FxChannel::sleepForInputRoom(std::int64_t ns)
{
    // The ring is full exactly when inRead equals inWrite - kInSlots, so the sleep waits on that
    // value of inRead.
    if (wake)
        wake->waitForInputRoom(inWrite - FxExchangeBlock::kInSlots, 0, ns);
    else
        platform::sleepUntilNs(platform::monotonicNs() + ns);
}

bool FxChannel::outputAvailable() const noexcept { return shared::loadAcquire(block->outWrite) != outRead; }

// Reads the live state from the block, unlike ready(), which returns what waitReady() remembered.
// The channel must be open.
bool FxChannel::bridgeReady() const noexcept
{
    return shared::loadAcquire(block->bridgeState) == fxprotocol::kBridgeReady;
}

// False means only that the block was not taken; no error is recorded, and the same block may be
// offered again.
bool FxChannel::pushNow(const float* left, const float* right) noexcept
{
    if (!isReady || blocksInFlight() >= static_cast<std::uint32_t>(settings.maxInFlight)
        || inputPending() >= FxExchangeBlock::kInSlots)
        return false;
    writeInput(left, right);
    return true;
}

FxChannel::TryPull FxChannel::pullNow(float* left, float* right) noexcept
{
    if (!isReady || shared::loadAcquire(block->bridgeState) != fxprotocol::kBridgeReady)
        return TryPull::failed;
    // With nothing owed the heartbeat is not looked at, so an idle channel does not fail here.
    if (blocksInFlight() == 0)
        return TryPull::notYet;
    if (!outputAvailable()) // owed: a bridge whose heartbeat stands still is gone
        return beats.stoodStill(heartbeat()) ? TryPull::failed : TryPull::notYet;
    // The bridge cannot answer more than it was given. With inWrite 10 and outRead 8 two blocks
    // are in flight, so an outWrite of 11 claims three and counts as failure.
    if (shared::loadAcquire(block->outWrite) - outRead > blocksInFlight())
        return TryPull::failed;
    beats.answered();
    readOutput(left, right);
    pollReports();
    return TryPull::block;
}

// Needs settings.transport to be set and valid. transportBlock is assigned only at the end, so
// after a failure the channel still behaves as one without a transport block.
bool FxChannel::createTransportBlock()
{
    const std::string transportName = name + std::string(fxprotocol::kTransportBlockSuffix);
    transportMemory = platform::SharedMemory::createOrOpen(transportName, sizeof(FxTransportBlock));
    if (transportMemory && !transportMemory->created())
        transportMemory.reset();
    if (!transportMemory)
        return fail(Error::channelFailed, "cannot create the transport block " + transportName);
    auto* created = static_cast<FxTransportBlock*>(transportMemory->data());
    std::memset(created, 0, sizeof(FxTransportBlock));
    nextTransport = *recordOf(*settings.transport).checked();
    shared::storeRelease(created->magic, FxTransportBlock::kMagic);
    transportBlock = created;
    return true;
}

// An invalid transport changes nothing. Once the block exists, the new record applies from the
// next pushed block; those already in the ring keep theirs. With a child started and no block
// there is nowhere to put it, so the call returns false.
bool FxChannel::setTransport(const Transport& transport) noexcept
{
    const std::optional<TransportRecord> record = recordOf(transport).checked();
    if (!record)
        return false;
    if (!supervisor.started() && !transportBlock) {
        settings.transport = transport; // announced when rackrunner is launched
        return true;
    }
    if (!transportBlock)
        return false;
    nextTransport = *record;
    return true;
}

// Compare two marks for change, not for size: when one of the 32-bit counters wraps, the sum
// falls. It is 0 while the channel is not open.
std::uint64_t FxChannel::progressMark() const noexcept
{
    if (!block)
        return 0;
    return static_cast<std::uint64_t>(shared::loadAcquire(block->inRead)) + shared::loadAcquire(block->outWrite);
}

std::uint32_t FxChannel::heartbeat() const noexcept
{
    return block != nullptr ? shared::loadAcquire(block->heartbeat) : 0;
}

// Compares the shared counters and not the private mirrors, which are plain integers that only the
// audio side may touch.
bool FxChannel::owesOutput() const noexcept
{
    return block != nullptr && shared::loadAcquire(block->inWrite) != shared::loadAcquire(block->outWrite);
}

bool FxChannel::pullWaiting(float* left, float* right)
{
    if (!isReady)
        return fail(Error::badArgument, "rackrunner is not ready");
    if (blocksInFlight() == 0)
        return fail(Error::badArgument, "no block is in flight");
    auto result = waitFor(
        [this] { return outputAvailable(); }, settings.timeoutMs, [this](std::int64_t ns) { sleepForOutput(ns); });
    // Reports are read before the result is judged, so those sent before a failure still count.
    pollReports();
    if (result != WaitResult::done)
        return failWait(result, "waiting for an output block");
    // The bridge cannot have written more blocks than it was given.
    const std::uint32_t available = shared::loadAcquire(block->outWrite) - outRead;
    if (available > blocksInFlight())
        return fail(Error::protocolViolation, "output write counter out of range");
    readOutput(left, right);
    return true;
}

bool FxChannel::processStream(std::int64_t frames, const StreamInput& input, const StreamOutput& output)
{
    if (frames < 0)
        return fail(Error::badArgument, "negative frame count");
    // Blocks left over from earlier pushes would come out first and be taken for the start of this
    // stream.
    if (blocksInFlight() != 0)
        return fail(Error::badArgument, "process needs an empty pipe; pull the blocks in flight first");
    if (!isReady)
        return fail(Error::badArgument, "rackrunner is not ready");
    const std::int64_t size = settings.blockSize;
    const auto window = static_cast<std::uint32_t>(settings.maxInFlight);
    std::int64_t pushed = 0;
    std::int64_t pulled = 0;
    auto canPush = [&] { return pushed < frames && blocksInFlight() < window && inputRoom(); };
    auto stopped = [this] { return fail(Error::cancelled, "the stream was stopped by its caller"); };
    while (pulled < frames) {
        // Take one block that is ready, then refill the input ring at once,
        // so the window stays full and the bridge finds input on its very
        // next pass.
        bool moved = false;
        if (pulled < pushed && outputAvailable()) {
            // Output is cut to the requested length. For 600 frames in blocks of 256 the callback
            // gets 256, 256 and 88 frames, and the padding of the last block is not passed on.
            const int count = static_cast<int>(std::min(size, frames - pulled));
            if (!pullWaiting(scratchOutL.data(), scratchOutR.data()))
                return false;
            if (!output(scratchOutL.data(), scratchOutR.data(), count))
                return stopped();
            pulled += count;
            moved = true;
        }
        while (canPush()) {
            // pushed counts real frames, not padding: 600 frames in blocks of 256 are asked for as
            // 256, 256 and 88, which ends the pushing at exactly 600.
            const int count = static_cast<int>(std::min(size, frames - pushed));
            // A last partial block is padded with silence.
            std::fill(scratchL.begin() + count, scratchL.end(), 0.0f);
            std::fill(scratchR.begin() + count, scratchR.end(), 0.0f);
            if (!input(scratchL.data(), scratchR.data(), count))
                return stopped();
            if (!pushWaiting(scratchL.data(), scratchR.data()))
                return false;
            pushed += count;
            moved = true;
        }
        // A pass that moved something tries again without waiting; only one that could neither
        // pull nor push goes on to wait.
        if (pulled >= frames || moved)
            continue;
        // Blocked by a full input ring with room in the window: the bridge
        // taking input is what frees this side, else its output is.
        const bool waitingForRoom = pushed < frames && blocksInFlight() < window;
        auto result = waitFor([&] { return outputAvailable() || canPush(); }, settings.timeoutMs,
            [&](std::int64_t ns) { waitingForRoom ? sleepForInputRoom(ns) : sleepForOutput(ns); });
        pollReports();
        if (result != WaitResult::done)
            return failWait(result, "rendering");
    }
    return true;
}

// Needs only an open block, so commands may be queued before the bridge is ready. The wait also
// ends if cmdRead runs past cmdWrite, which the range check after it reports as a protocol
// violation.
bool FxChannel::sendCommand(std::int32_t slot, std::string_view word, float value)
{
    if (!block)
        return fail(Error::badArgument, "the channel is not open");
    if (word.empty() || word.size() > sizeof(FxCommand::name))
        return fail(Error::badArgument, "a command word has 1 to 16 characters");
    auto unconsumed = [this] { return cmdWrite - shared::loadAcquire(block->cmdRead); };
    auto result = waitFor([&] { return unconsumed() != FxExchangeBlock::kCommandSlots; }, settings.timeoutMs);
    if (result != WaitResult::done)
        return failWait(result, "waiting for room in the command ring");
    if (unconsumed() > FxExchangeBlock::kCommandSlots)
        return fail(Error::protocolViolation, "command read counter out of range");
    FxCommand& record = block->commandRecord(cmdWrite);
    record.slot = slot;
    // The slot may hold an older, longer word, so it is cleared first. A 16-character word fills
    // the field and leaves no terminating zero.
    std::memset(record.name, 0, sizeof record.name);
    std::memcpy(record.name, word.data(), word.size());
    record.value = value;
    shared::publishIncrement(block->cmdWrite);
    ++cmdWrite;
    return true;
}

// Reads up to the count seen at entry, so a busy bridge cannot keep the loop going. With 8 places,
// reportRead at 5 and a count of 20, seven records are skipped and reading resumes at 12.
void FxChannel::pollReports()
{
    if (!block)
        return;
    const std::uint32_t count = shared::loadAcquire(block->reportCount);
    if (count - reportRead > FxExchangeBlock::kReportSlots) {
        // Fallen behind (or the counter jumped): the older records are gone.
        dropped += count - reportRead - FxExchangeBlock::kReportSlots;
        reportRead = count - FxExchangeBlock::kReportSlots;
    }
    while (reportRead != count) {
        FxReport& record = block->reportRecord(reportRead);
        const FxReport report { loadInt(record.key), loadInt(record.value) };
        // The record is whole only if the bridge has not started on the one
        // that reuses its place (reportRead + 8) meanwhile.
        std::atomic_thread_fence(std::memory_order_acquire);
        const std::uint32_t now = shared::loadAcquire(block->reportCount);
        // Strictly less, because a full ring means the bridge may already be writing the next
        // record. At a count of 20, record 12 shares its place with record 20 and is dropped,
        // while 13 is 7 behind and still whole.
        if (now - reportRead < FxExchangeBlock::kReportSlots)
            applyReport(report);
        else
            ++dropped;
        ++reportRead;
    }
}

void FxChannel::applyReport(const FxReport& report)
{
    if (report.key == FxExchangeBlock::kProgressKey) {
        progress = static_cast<std::uint32_t>(report.value);
        return;
    }
    // Latencies come in slot order after each prepare; slot 0 starts a new set.
    const std::size_t limit = chainSlots.value_or(kMaxSlotsWithoutJob);
    if (report.key == 0)
        latencies.clear();
    // The key has to equal the number of latencies held. After {0, 64} a {1, 32} is appended, but
    // a {2, 10} arriving in its place is dropped, so no latency lands on the wrong slot.
    const bool inOrder = report.key >= 0 && static_cast<std::size_t>(report.key) == latencies.size();
    if (!inOrder || latencies.size() >= limit) {
        // {0, 0} stands for an empty chain and is expected then.
        if (!(limit == 0 && report.key == 0))
            ++dropped;
        return;
    }
    latencies.push_back(std::max(report.value, 0));
}

// Summed in a wider type and capped at 2147483647, so a long chain of large latencies cannot
// overflow the int.
int FxChannel::totalLatency() const noexcept
{
    long long total = 0;
    for (int latency : latencies)
        total += latency;
    return static_cast<int>(std::min<long long>(total, 0x7fffffff));
}

// Looks every 5 ms, and the counter is read before the deadline is tested, so there is one last
// look at the deadline. A limit of 12 ms gives looks at about 0, 5, 10 and 12 ms. An ended child
// returns false early.
bool FxChannel::heartbeatAdvanced(int withinMs)
{
    if (!block)
        return false;
    const std::uint32_t start = shared::loadAcquire(block->heartbeat);
    const std::int64_t deadline = platform::monotonicNs() + static_cast<std::int64_t>(withinMs) * 1'000'000;
    for (;;) {
        if (shared::loadAcquire(block->heartbeat) != start)
            return true;
        const std::int64_t now = platform::monotonicNs();
        if (now >= deadline || !checkChild())
            return false;
        platform::sleepUntilNs(std::min(now + 5'000'000, deadline));
    }
}

std::optional<int> FxChannel::stop(int timeoutMs)
{
    // The flag is cleared before the wait so that the bridge has the whole timeout to end by
    // itself.
    if (block)
        shared::storeRelease(block->runFlag, 0);
    isReady = false;
    if (!supervisor.started())
        return std::nullopt;
    const ChildSupervisor::Ending ending = supervisor.end(timeoutMs);
    // Called only to record the error; the exit code is still returned after a kill.
    if (ending.killed)
        fail(Error::killed, "rackrunner did not stop within " + std::to_string(timeoutMs) + " ms and was killed");
    return ending.exitCode;
}

} // namespace tidewell
