/*
 * Runs one synthcell process and talks to it through a shared exchange block. start() creates or
 * opens the block, launches the child and waits for its first block. MIDI, commands and presets
 * each have a one-batch queue: this side fills the slots and stores a count, and may write again
 * once the count is back at zero. Audio goes the other way: readBlock copies a finished buffer and
 * holds it, and releaseBlock hands it back so that synthcell can render on. Waits share one loop
 * that also ends on cancellation or the child's exit.
 */
#include "engine/src/synth/SynthChannel.h"

#include "engine/src/child/ChildWait.h"
#include "engine/src/child/TransportOf.h"
#include "engine/src/synth/MidiRecord.h"

#include "engine/src/synth/SynthClientWake.h"
#include "synthcell/host/InstrumentProtocol.h"

#include "engine/src/synth/PublishedStateReader.h"

#include "platform/Clock.h"
#include "platform/ProcessWatch.h"
#include "platform/SharedMemory.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace tidewell {

using Block = InstrumentExchangeBlock;
// The channel refuses batches above kMidiSlots, so a caller sizing its batches by the other limit
// would be turned away if the two drifted apart.
static_assert(Block::kMidiSlots == kMidiEventsPerBlock);

namespace {

constexpr std::int64_t kBlockWaitNs = 1'000'000; // a woken wait ends as soon as the block is there
constexpr std::int64_t kBlockSpinNs = 50'000; // offline the next block is often only microseconds away

// Seventeen significant digits bring any double back unchanged when parsed, so synthcell gets the
// very same rate; 48000 still prints as plain 48000.
std::string exactNumber(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

} // namespace

SynthChannel::SynthChannel() = default;

SynthChannel::~SynthChannel()
{
    if (supervisor.running())
        stop(2000);
}

// Returns false so that a caller can record the error and leave in one statement.
bool SynthChannel::fail(Error error, std::string text)
{
    lastError = error;
    lastErrorText = std::move(text);
    return false;
}

// Before the launch this is false, so a child that has not started is not mistaken for one that
// died.
bool SynthChannel::childEnded() { return supervisor.started() && !supervisor.running(); }

// Once stop() has begun, the caller's cancel flag no longer counts.
bool SynthChannel::cancelled() const noexcept
{
    return !stopping && settings.cancel != nullptr && settings.cancel->load(std::memory_order_relaxed);
}

template <typename Condition> WaitResult SynthChannel::waitFor(Condition condition, int timeoutMs)
{
    return waitFor(condition, timeoutMs, [] { platform::sleepMs(1); });
}

/// Polls `condition` with `sleep` (about 1 ms, or less when synthcell wakes
/// this side) between polls.
template <typename Condition, typename Sleep>
WaitResult SynthChannel::waitFor(Condition condition, int timeoutMs, Sleep sleep)
{
    const WaitPace pace { timeoutMs, 0, kBlockWaitNs };
    // Cancellation and the child's end both come back as failed; failWait tells them apart
    // afterwards.
    return waitForChild(
        condition, pace, [this] { return cancelled(); }, [this] { return childEnded(); }, [] {},
        [&sleep](std::int64_t) { sleep(); });
}

// With a wake object this returns early when a block newer than seenBlocks arrives; without one it
// is a plain sleep of a millisecond. The caller's loop checks the condition again either way.
void SynthChannel::sleepForBlock()
{
    if (wake)
        wake->waitForBlock(seenBlocks, kBlockSpinNs, kBlockWaitNs);
    else
        platform::sleepMs(1);
}

// Runs twice when the engine creates the block, before and after the launch, so the second run
// must not repeat the first transport or build a second wake object.
void SynthChannel::startWaking()
{
    if (settings.frameOffsets)
        Block::storeRelease(block->frameOffsetAnnounce, Block::kFrameOffsetMagic);
    if (settings.transport && Block::loadRelaxed(block->transportAnnounce) != Block::kTransportMagic) {
        // The transport is written before its announcement, so a synthcell that sees the magic
        // value already finds a record. start() has checked that this record is valid.
        owedTransport = recordOf(*settings.transport).checked();
        flushTransport();
        Block::storeRelease(block->transportAnnounce, Block::kTransportMagic);
    }
    if (!settings.wokenWaits || wake)
        return;
    wake = std::make_unique<SynthClientWake>(*block, name);
    SynthClientWake::announce(*block);
}

// Expects a result other than done. Cancellation is tested first, as the child may have ended as
// well by then.
bool SynthChannel::failWait(WaitResult result, const std::string& what)
{
    if (result == WaitResult::failed && cancelled())
        return fail(Error::cancelled, "cancelled (" + what + ")");
    if (result == WaitResult::failed)
        return fail(Error::childExited,
            supervisor.describeExit(supervisor.exitCode().value_or(-1)) + " (waiting to " + what + ")");
    return fail(Error::timeout, "synthcell did not " + what + " in time");
}

bool SynthChannel::createBlock()
{
    memory = platform::SharedMemory::createOrOpen(name, Block::kSize);
    if (!memory)
        return fail(Error::channelFailed, "cannot create the exchange block " + name);
    block = static_cast<Block*>(memory->data());
    // A left-over mapping of that name holds an earlier run's counters; no
    // synthcell uses it now, so it starts from zero like a new one.
    if (!memory->created())
        std::memset(memory->data(), 0, Block::kSize);
    return true;
}

bool SynthChannel::openChildBlock()
{
    // The child makes the block at some point after its launch, so opening is tried again until it
    // works, the child ends or the start timeout runs out.
    auto result = waitFor(
        [this] {
            memory = platform::SharedMemory::openExisting(name, Block::kSize);
            return memory != nullptr;
        },
        settings.startTimeoutMs);
    if (result != WaitResult::done) {
        if (result == WaitResult::timedOut)
            return fail(Error::startTimeout, "synthcell did not create the exchange block " + name + " in time");
        return failWait(result, "create the exchange block");
    }
    block = static_cast<Block*>(memory->data());
    return true;
}

// Must run after name is settled, because the child finds the block by that name.
std::vector<std::string> SynthChannel::commandLine() const
{
    using namespace instrumentprotocol;
    std::vector<std::string> args { std::string(kShmOption), name, std::string(kPathOption), settings.pluginPath,
        std::string(kChannelOption), std::to_string(settings.channel), std::string(kSampleRateOption),
        exactNumber(settings.sampleRate), std::string(kBlockOption), std::to_string(settings.blockSize) };
    if (settings.format == PluginFormat::vst2)
        args.emplace_back(kVst2Option);
    if (settings.offline)
        args.emplace_back(kOfflineOption);
    if (settings.watchParent) {
        args.emplace_back(kParentOption);
        // A parentPid of zero stands for this process.
        std::uint32_t parent = settings.parentPid != 0 ? settings.parentPid : platform::currentProcessId();
        args.push_back(std::to_string(parent));
    }
    if (settings.engineCreatesBlock)
        args.emplace_back(kOpenOption);
    if (!settings.presetFile.empty()) {
        args.emplace_back(kPresetFileOption);
        args.push_back(settings.presetFile);
    }
    if (!settings.pluginClass.empty()) {
        args.push_back("--class");
        args.push_back(settings.pluginClass);
    }
    return args;
}

// Checks everything it can before the launch. A failure after the launch does not end the child:
// that is left to stop() or the destructor, and a second start() is refused meanwhile.
bool SynthChannel::start(const Settings& newSettings)
{
    if (supervisor.started())
        return fail(Error::badArgument, "synthcell is started already");
    settings = newSettings;
    if (settings.synthcellPath.empty())
        return fail(Error::badArgument, "no synthcell program given");
    if (settings.blockSize == 0 || settings.blockSize > Block::kMaxFrames)
        return fail(Error::badArgument, "block size must be 1 to 256 frames");
    // An invalid transport is refused here because startWaking uses the checked record without
    // testing it again.
    if (settings.transport && !recordOf(*settings.transport).checked())
        return fail(Error::badArgument, "the transport is not one a transport can hold");
    name = settings.shmName.empty() ? freshBlockName("synth") : settings.shmName;
    if (settings.engineCreatesBlock && !createBlock())
        return false;
    if (settings.engineCreatesBlock)
        startWaking(); // announced before synthcell starts

    std::string launchError;
    ChildSupervisor::Output io { settings.stdoutPath, settings.stderrPath };
    // Each stream without a path of its own goes to the supervisor's log, unless the output is
    // meant for the console.
    for (std::string* stream : { &io.stdoutPath, &io.stderrPath })
        if (stream->empty() && !settings.logToConsole)
            *stream = supervisor.ownLogPath();
    if (!supervisor.start(settings.synthcellPath, commandLine(), io, launchError))
        return fail(Error::launchFailed, launchError);
    if (!settings.engineCreatesBlock && !openChildBlock())
        return false;
    startWaking(); // with a block of synthcell's own: announced as soon as it is open

    // The counts continue from what the block holds, since releaseBlock stores absolute values
    // rather than increments.
    taken[0] = Block::loadRelaxed(block->bufferTaken[0]);
    taken[1] = Block::loadRelaxed(block->bufferTaken[1]);
    // synthcell renders its first block as soon as its loop runs.
    auto result = waitFor([this] { return blockReady(); }, settings.startTimeoutMs, [this] { sleepForBlock(); });
    if (result == WaitResult::timedOut)
        return fail(Error::startTimeout, "synthcell did not render its first block in time");
    if (result == WaitResult::failed)
        return failWait(result, "render its first block");
    isReady = true;
    return true;
}

// A count of zero means synthcell has taken the last batch. The acquire load makes sure its reads
// of the slots are over before the caller overwrites them.
bool SynthChannel::waitQueueFree(std::uint32_t& count, const char* what)
{
    auto result = waitFor([&count] { return Block::loadAcquire(count) == 0; }, settings.timeoutMs);
    if (result != WaitResult::done)
        return failWait(result, std::string("take the previous ") + what);
    return true;
}

// Waits up to the timeout for the previous batch to be taken. The records are written first and
// the count last with release order, so synthcell never sees a count whose events are not there
// yet.
bool SynthChannel::sendMidi(std::span<const MidiEvent> events)
{
    if (!block)
        return fail(Error::badArgument, "not started");
    if (events.size() > Block::kMidiSlots)
        return fail(Error::badArgument, "at most 64 MIDI events per batch");
    if (events.empty())
        return true;
    if (!waitQueueFree(block->midiEventCount, "MIDI events"))
        return false;
    toRecords(events, block->midiEvents);
    Block::storeRelease(block->midiEventCount, static_cast<std::uint32_t>(events.size()));
    if (wake)
        wake->somethingSent();
    return true;
}

// For the audio thread: one look at the count, no waiting and no error text. False means that
// nothing was written and the caller still owns the events.
bool SynthChannel::sendMidiNow(std::span<const MidiEvent> events) noexcept
{
    if (!block || events.size() > Block::kMidiSlots || Block::loadAcquire(block->midiEventCount) != 0)
        return false;
    if (events.empty())
        return true;
    toRecords(events, block->midiEvents);
    Block::storeRelease(block->midiEventCount, static_cast<std::uint32_t>(events.size()));
    if (wake)
        wake->somethingSent();
    return true;
}

bool SynthChannel::midiPending() const noexcept
{
    return block != nullptr && Block::loadAcquire(block->midiEventCount) != 0;
}

bool SynthChannel::sendCommands(std::span<const std::uint32_t> codes)
{
    if (!block)
        return fail(Error::badArgument, "not started");
    if (codes.size() > Block::kCommandSlots)
        return fail(Error::badArgument, "at most 8 commands per batch");
    if (codes.empty())
        return true;
    if (!waitQueueFree(block->commandCount, "commands"))
        return false;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        // Clears the whole slot first, so that no field of an earlier command stays behind next to
        // the new code.
        block->commandSlots[i] = InstrumentCommand {};
        block->commandSlots[i].code = codes[i];
    }
    Block::storeRelease(block->commandCount, static_cast<std::uint32_t>(codes.size()));
    if (wake)
        wake->somethingSent();
    return true;
}

bool SynthChannel::sendPreset(std::string_view bytes)
{
    if (!block)
        return fail(Error::badArgument, "not started");
    // The capacity itself is excluded: 65535 bytes pass, 65536 do not. A length of zero cannot be
    // sent because it marks the queue as free.
    if (bytes.empty() || bytes.size() >= Block::kPresetCapacity)
        return fail(Error::badArgument, "a preset holds 1 to 65535 bytes");
    if (!waitQueueFree(block->presetInLength, "preset"))
        return false;
    std::memcpy(block->presetIn, bytes.data(), bytes.size());
    Block::storeRelease(block->presetInLength, static_cast<std::uint32_t>(bytes.size()));
    if (wake)
        wake->somethingSent();
    return true;
}

// Compares for difference, not order, so the counter may wrap from 4294967295 to 0. While a block
// is held this is false even if a newer one is finished.
bool SynthChannel::blockReady()
{
    return block != nullptr && !held && Block::loadAcquire(block->renderedBlocks) != seenBlocks;
}

bool SynthChannel::readBlock(float* left, float* right)
{
    if (!blockReady())
        return false;
    // The acquire load comes first: it makes the buffer index and the samples written before the
    // count visible to the plain reads below.
    seenBlocks = Block::loadAcquire(block->renderedBlocks);
    std::uint32_t buffer = Block::loadRelaxed(block->latestBuffer) & 1;
    std::copy_n(block->renderBuffer(0, buffer), settings.blockSize, left);
    std::copy_n(block->renderBuffer(1, buffer), settings.blockSize, right);
    // From here synthcell must not reuse this buffer until releaseBlock raises its taken count.
    held = buffer;
    return true;
}

// Does nothing when no block is held, so it may be called freely. Each buffer has its own count:
// if buffer 1 was handed back 4 times, this stores 5 for it.
void SynthChannel::releaseBlock()
{
    if (!held)
        return;
    std::uint32_t buffer = *held;
    held.reset();
    ++taken[buffer];
    // Release order: the copy out of the buffer is complete before synthcell
    // may render into it again.
    flushTransport(); // before synthcell's next pass, which the hand-back starts
    Block::storeRelease(block->bufferTaken[buffer], taken[buffer]);
    if (wake)
        wake->blockTaken(buffer);
}

// False if the record fails its check or no transport was announced, which needs one in the start
// settings. True means accepted, not yet written: the record may still wait in owedTransport.
bool SynthChannel::setTransport(const Transport& transport) noexcept
{
    const std::optional<TransportRecord> record = recordOf(transport).checked();
    if (!record || !block || Block::loadRelaxed(block->transportAnnounce) != Block::kTransportMagic)
        return false;
    owedTransport = record;
    // Written when the held block is handed back, which starts the pass that
    // takes it, so that the latest call before then wins.
    if (!held)
        flushTransport();
    return true;
}

void SynthChannel::flushTransport() noexcept
{
    // A pending flag that is still set means synthcell has not taken the last record, so that one
    // is left alone. The new one stays owed until a later call, and a newer setTransport replaces
    // it.
    if (!owedTransport || Block::loadAcquire(block->transportPending) != 0)
        return;
    block->transport = *owedTransport;
    owedTransport.reset();
    Block::storeRelease(block->transportPending, 1);
}

bool SynthChannel::waitBlock(float* left, float* right)
{
    if (!block)
        return fail(Error::badArgument, "not started");
    // blockReady stays false while a block is held, so waiting here could only run into the
    // timeout.
    if (held)
        return fail(Error::badArgument, "the block read last is not released yet");
    auto result = waitFor([this] { return blockReady(); }, settings.timeoutMs, [this] { sleepForBlock(); });
    if (result != WaitResult::done)
        return failWait(result, "render a block");
    return readBlock(left, right);
}

// Hands back any earlier block, then the new one right after copying it, so nothing is held on
// return and synthcell can go on at once.
bool SynthChannel::takeBlock(float* left, float* right)
{
    releaseBlock();
    if (!waitBlock(left, right))
        return false;
    releaseBlock();
    return true;
}

// An empty result can mean that nothing is published, that the copies kept differing or that the
// wait was cut short; only the timeout records an error. A none outcome ends the wait at once, as
// only changing is tried again.
std::optional<std::string> SynthChannel::publishedState()
{
    if (!block)
        return std::nullopt;
    PublishedStateReader reader(*block);
    auto outcome = PublishedStateReader::Outcome::changing;
    auto settled = [&] {
        outcome = reader.attempt();
        return outcome != PublishedStateReader::Outcome::changing;
    };
    auto result = waitFor(settled, settings.timeoutMs);
    if (result == WaitResult::failed && outcome == PublishedStateReader::Outcome::changing)
        settled(); // the block outlives the child, and nothing writes it any more
    if (result == WaitResult::timedOut)
        fail(Error::timeout, "the published state kept changing");
    if (outcome != PublishedStateReader::Outcome::whole)
        return std::nullopt;
    return reader.state();
}

std::uint32_t SynthChannel::renderedBlocks() const noexcept
{
    return block ? Block::loadAcquire(block->renderedBlocks) : 0;
}

std::uint32_t SynthChannel::heartbeat() const noexcept { return block ? Block::loadRelaxed(block->hostHeartbeat) : 0; }

// Any change counts, so a wrapping counter is no problem. The child's exit or a cancellation ends
// the wait early with false.
bool SynthChannel::heartbeatAdvanced(int withinMs)
{
    if (!block)
        return false;
    std::uint32_t start = heartbeat();
    return waitFor([&] { return heartbeat() != start; }, withinMs) == WaitResult::done;
}

std::optional<int> SynthChannel::exitCode() { return supervisor.exitCode(); }

std::uint32_t SynthChannel::pid() const noexcept { return supervisor.pid(); }

// Asks synthcell to quit and keeps the block exchange going until it ends or the timeout passes.
// Returns nothing if no child was ever started; a killed child is also recorded as an error.
std::optional<int> SynthChannel::stop(int timeoutMs)
{
    if (!supervisor.started())
        return std::nullopt;
    stopping = true;
    isReady = false;
    bool quitSent = false;
    std::vector<float> scratch(2 * Block::kMaxFrames);
    auto serve = [&] {
        if (!block)
            return;
        // Quit goes into the command queue only once that is free, so an earlier batch is not
        // overwritten. If it is still full, the next call of serve tries again, and quitSent keeps
        // it to one request.
        if (!quitSent && Block::loadAcquire(block->commandCount) == 0) {
            block->commandSlots[0] = InstrumentCommand {};
            block->commandSlots[0].code = Block::kQuit;
            Block::storeRelease(block->commandCount, 1);
            if (wake)
                wake->somethingSent();
            quitSent = true;
        }
        // synthcell reads commands only at the start of a pass, so it must
        // never be left waiting for a block this side has not taken.
        releaseBlock();
        // The samples are thrown away; reading is needed only to mark the block as seen and hand
        // its buffer back.
        if (readBlock(scratch.data(), scratch.data() + Block::kMaxFrames))
            releaseBlock();
    };
    const ChildSupervisor::Ending ending = supervisor.end(timeoutMs, serve);
    if (ending.killed)
        fail(Error::killed, "synthcell did not stop in time and was killed");
    return ending.exitCode;
}

} // namespace tidewell
