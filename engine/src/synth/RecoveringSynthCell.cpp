/*
 * Keeps one synthcell child playing across failures. The audio side calls renderBlock, which
 * trades MIDI for rendered blocks and returns silence when none is there, while a RecoveryWorker
 * uses the hooks set in start() to check the child's health, end it and launch another. Audio
 * calls touch the client only between the worker's enter() and leave(), and the slower calls go
 * through its control(). The last state copied from the exchange block survives each child and is
 * handed to the next one as a preset file. Two flags link both sides: owing says a block is
 * overdue, fresh says the child was replaced.
 */
#include "tidewell/RecoveringSynthCell.h"

#include "platform/FileSystem.h"

#include "engine/src/child/RecoveryWorker.h"
#include "engine/src/synth/MidiRecord.h"
#include "engine/src/synth/PublishedStateReader.h"
#include "engine/src/synth/SynthChannel.h"
#include "synthcell/host/HeldNotes.h"

#include "platform/Clock.h"
#include "platform/CpuPause.h"
#include "platform/ProcessWatch.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

namespace tidewell {

using Block = InstrumentExchangeBlock;

namespace {

constexpr std::int64_t kKeepStateNs = 1'000'000'000;
constexpr int kStopMs = 2000;

/// A file holding `bytes` until it goes out of scope.
class TemporaryFile {
public:
    // The process id and the counter keep names apart between processes and between instances in
    // one process. Closing before the check makes a failed final flush count as a failed write
    // too.
    TemporaryFile(const std::string& bytes, std::string& error)
    {
        static std::atomic<std::uint32_t> sequence { 0 };
        std::error_code code;
        const auto folder = std::filesystem::temp_directory_path(code);
        name = platform::pathText(folder
            / ("tidewell-restore-" + std::to_string(platform::currentProcessId()) + "-" + std::to_string(sequence++)
                + ".state"));
        std::ofstream file(platform::filePath(name), std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        file.close();
        ok = !code && file.good();
        if (!ok)
            error = "cannot write the state to restore into " + name;
    }
    // The error_code overload is used because a destructor must not throw; a file that is already
    // gone is no problem.
    ~TemporaryFile()
    {
        std::error_code ignored;
        std::filesystem::remove(platform::filePath(name), ignored);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool written() const noexcept { return ok; }
    const std::string& path() const noexcept { return name; }

private:
    std::string name;
    bool ok = false;
};

/// The block's publication, if two copies agree (none while it is written).
std::optional<std::string> publication(Block* block)
{
    if (block == nullptr)
        return std::nullopt;
    PublishedStateReader reader(*block);
    // Only a changing result is worth another try; none ends the loop at once, since there is
    // nothing to wait for.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const PublishedStateReader::Outcome outcome = reader.attempt();
        if (outcome == PublishedStateReader::Outcome::whole)
            return reader.state();
        if (outcome == PublishedStateReader::Outcome::none)
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

struct RecoveringSynthCell::Notes {
    HeldNotes held;
};

RecoveringSynthCell::RecoveringSynthCell()
    : heldNotes(std::make_unique<Notes>())
{ }

RecoveringSynthCell::~RecoveringSynthCell() { stop(); }

// Only a successful first launch creates the worker, so a failure here goes straight to the caller
// and is not retried.
bool RecoveringSynthCell::start(const Setup& wanted)
{
    if (client) {
        lastErrorText = "the instrument runs already";
        lastError = SynthCellClient::Error::badArgument;
        return false;
    }
    setup = wanted;
    heldNotes->held = HeldNotes::forFormat(setup.settings.format);
    lastError = SynthCellClient::Error::none;
    if (!launchChild(lastErrorText, lastError))
        return false;

    RecoveryWorker::Hooks hooks;
    hooks.health = [this](std::int64_t hangNs) {
        if (!client)
            return ChildSupervisor::Health::dead;
        // A still child counts as hung only against work it owes: the last render call found a due
        // block missing, or sent MIDI has not been taken. Without this, an instrument resting in
        // silence would look the same as a stuck one.
        const bool owes = owing.load(std::memory_order_acquire) || client->midiPending();
        return supervisorOf(*client).health(client->renderedBlocks(), owes, hangNs, client->heartbeat());
    };
    hooks.endChild = [this](RecoveryEvent& event) { endChild(event); };
    hooks.relaunch = [this](std::string& error) {
        SynthCellClient::Error kind {};
        return launchChild(error, kind);
    };
    hooks.tick = [this] { keepPublishedState(); };
    // The length of one block in nanoseconds: 256 frames at 48000 Hz give about 5,333,333. The
    // floor of 1.0 keeps a zero or negative rate from reaching the division.
    const double periodNs = setup.settings.blockSize * 1e9 / std::max(setup.settings.sampleRate, 1.0);
    worker = std::make_unique<RecoveryWorker>("synthcell", setup.policy, setup.onEvent, std::move(hooks), periodNs);
    return true;
}

// Serves the first start and each relaunch. The client member is replaced only after the new child
// has rendered its first block, so a failed launch leaves it as it was.
bool RecoveringSynthCell::launchChild(std::string& error, SynthCellClient::Error& kind)
{
    // The publication goes back through a start-up preset file: presetIn
    // refuses states below 100 bytes, which some instruments publish.
    std::optional<TemporaryFile> restore;
    // A copy, so that the restore file's path never gets into setup: while nothing has been
    // published, the caller's own preset file is used. The temporary file lives until this method
    // returns, by which time start() has seen a first block or failed.
    SynthCellClient::Settings settings = setup.settings;
    if (!published.empty()) {
        restore.emplace(published, error);
        if (!restore->written()) {
            kind = SynthCellClient::Error::launchFailed;
            return false;
        }
        settings.presetFile = restore->path();
    }
    auto next = std::make_unique<SynthCellClient>();
    if (!next->start(settings)) {
        error = next->errorText();
        kind = next->error();
        next->stop(0);
        return false;
    }
    client = std::move(next);
    owing.store(false, std::memory_order_relaxed);
    // The release store pairs with the acquire exchange in renderBlock, which then drops the notes
    // and events meant for the previous child.
    fresh.store(true, std::memory_order_release);
    lastKeptNs = platform::monotonicNs();
    return true;
}

// Runs from the worker's tick but copies at most once a second. A failed copy keeps the older
// state and also waits out the full second.
void RecoveringSynthCell::keepPublishedState()
{
    const std::int64_t now = platform::monotonicNs();
    if (now - lastKeptNs < kKeepStateNs)
        return;
    lastKeptNs = now;
    if (auto state = publication(channelOf(*client).exchangeBlock()))
        published = std::move(*state);
}

// The order matters: the heartbeat verdict is taken before stop() ends the child, the exit code
// and log after it, and the client goes last because its channel maps the block being read.
void RecoveringSynthCell::endChild(RecoveryEvent& event)
{
    if (!client)
        return;
    event.heartbeatMoving = supervisorOf(*client).heartbeatMovedWhileStill();
    const std::optional<int> code = client->stop(setup.policy.stopMs);
    event.exitCode = code;
    if (code)
        event.text = supervisorOf(*client).describeExit(*code);
    event.lastLog = supervisorOf(*client).logTail();
    // The block outlives the child: its last publication is the newest state.
    if (auto state = publication(channelOf(*client).exchangeBlock()))
        published = std::move(*state);
    client.reset();
}

// When the array is full the newest events are dropped and counted, while those already waiting
// keep their place and order.
void RecoveringSynthCell::queue(std::span<const MidiEvent> events) noexcept
{
    for (const MidiEvent& event : events) {
        if (pendingCount == pending.size()) {
            dropped.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        pending[pendingCount++] = event;
    }
}

void RecoveringSynthCell::flushEvents() noexcept
{
    const std::size_t count = std::min<std::size_t>(pendingCount, Block::kMidiSlots);
    // sendMidiNow takes the whole batch or nothing. On refusal the events stay queued for the next
    // block, and held notes follow only what was really sent.
    if (count == 0 || !client->sendMidiNow(std::span(pending.data(), count)))
        return;
    for (std::size_t i = 0; i < count; ++i)
        heldNotes->held.follow(toRecord(pending[i]));
    // Moves the unsent rest to the front: with 70 waiting and 64 slots, 64 go out and the last 6
    // become the first.
    std::copy(pending.begin() + static_cast<std::ptrdiff_t>(count),
        pending.begin() + static_cast<std::ptrdiff_t>(pendingCount), pending.begin());
    pendingCount -= count;
}

void RecoveringSynthCell::silence(float* left, float* right) const noexcept
{
    std::fill_n(left, setup.settings.blockSize, 0.0f);
    std::fill_n(right, setup.settings.blockSize, 0.0f);
}

bool RecoveringSynthCell::setTransport(const Transport& transport) noexcept
{
    if (!setup.settings.transport || !worker || !worker->enter())
        return false;
    const bool taken = client->setTransport(transport);
    worker->leave();
    return taken;
}

RecoveringSynthCell::Render RecoveringSynthCell::renderBlock(
    std::span<const MidiEvent> events, float* left, float* right, int waitUs) noexcept
{
    // The client may be missing or in the worker's hands, so it is not touched. The events passed
    // with this block are not queued.
    if (!worker || !worker->enter()) {
        silence(left, right);
        if (worker)
            worker->blockLost();
        return Render::away;
    }
    if (fresh.exchange(false, std::memory_order_acquire)) {
        heldNotes->held.releaseAll();
        pendingCount = 0;
    }
    queue(events);
    flushEvents();
    // Microseconds to nanoseconds: a waitUs of 200 allows 200,000 ns. Zero or less means the block
    // is checked without waiting.
    const std::int64_t deadline = platform::monotonicNs() + static_cast<std::int64_t>(std::max(waitUs, 0)) * 1000;
    while (!client->blockReady() && platform::monotonicNs() < deadline)
        platform::cpuPause();
    Render result = Render::block;
    if (client->readBlock(left, right)) {
        client->releaseBlock();
    } else {
        silence(left, right);
        // A missing block is late only if something should sound or be read: a held note, an
        // unsent event or a batch not yet taken. Otherwise synthcell may rest, and the silence is
        // the right output.
        const bool due = heldNotes->held.any() || pendingCount != 0 || client->midiPending();
        result = due ? Render::notYet : Render::silent;
    }
    owing.store(result == Render::notYet, std::memory_order_release);
    worker->leave();
    return result;
}

bool RecoveringSynthCell::sendCommands(std::span<const std::uint32_t> codes)
{
    bool sent = false;
    if (worker)
        worker->control([&] { sent = client->sendCommands(codes); });
    return sent;
}

// Tries for a fresh copy first and falls back to the last one kept, so the result can be older
// than the instrument's current state, or empty if none was ever copied.
std::string RecoveringSynthCell::savedState()
{
    std::string state;
    if (worker)
        worker->control([&] {
            if (auto now = publication(channelOf(*client).exchangeBlock()))
                published = std::move(*now);
            state = published;
        });
    return state;
}

RecoveryState RecoveringSynthCell::state() const noexcept { return worker ? worker->state() : RecoveryState::stopped; }

std::uint64_t RecoveringSynthCell::blocksLost() const noexcept { return worker ? worker->blocksLost() : 0; }

int RecoveringSynthCell::relaunches() const noexcept { return worker ? worker->relaunches() : 0; }

std::uint32_t RecoveringSynthCell::pid()
{
    std::uint32_t id = 0;
    if (worker)
        worker->control([&] { id = client->pid(); });
    return id;
}

// The worker is halted and destroyed before the child is stopped; otherwise it could take the
// wanted end for a failure and launch a new child.
void RecoveringSynthCell::stop()
{
    if (worker)
        worker->halt();
    worker.reset();
    if (client)
        client->stop(kStopMs);
    client.reset();
}

} // namespace tidewell
