#include "rackrunner/exchange/JuceFxLoop.h"

#include "rackrunner/chain/JuceFxEngine.h"
#include "rackrunner/editors/JuceFxGuiHost.h"
#include "rackrunner/exchange/BlockSizeGate.h"
#include "rackrunner/exchange/BridgeWake.h"
#include "rackrunner/exchange/ControlCommands.h"
#include "rackrunner/exchange/FxExchangeBlock.h"
#include "rackrunner/exchange/FxProtocol.h"
#include "rackrunner/exchange/Heartbeat.h"
#include "rackrunner/exchange/JobReader.h"
#include "rackrunner/exchange/RingGuard.h"
#include "rackrunner/exchange/TransportFeed.h"
#include "rackrunner/shell/PfxBuf.h"

#include "common/PacedCheck.h"
#include "platform/Clock.h"
#include "platform/ProcessExit.h"
#include "platform/ProcessWatch.h"
#include "platform/Scheduling.h"
#include "platform/SharedMemory.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

namespace {

double msBetween(std::int64_t fromNs, std::int64_t toNs) { return static_cast<double>(toNs - fromNs) / 1e6; }

/// Counters of one run; the window fields cover the last 100 processing passes.
struct LoopStats {
    std::int64_t loopStart = 0;
    std::int64_t lastPassEnd = 0;
    // Runs on from the start of the loop, as do procBlocks, loopSumMs and both maxima, so loopAvg
    // and procMax in the report cover the whole run.
    std::uint64_t iterations = 0;
    std::uint64_t procBlocks = 0;
    double procMaxMs = 0, loopSumMs = 0, loopMaxMs = 0;
    // From here down the fields start again from zero after each report.
    std::uint64_t procN = 0;
    double procSumMs = 0;
    std::uint32_t takeSum = 0;
    std::uint64_t idle = 0, outFull = 0;
};

// Fills the record first and raises reportCount afterwards, so a reader that goes by the count
// does not meet a half-written record. Two threads must not be in here at once: both would load
// the same count and fill the same record.
void writeReport(FxExchangeBlock& view, std::int32_t key, std::int32_t value)
{
    std::uint32_t count = std::atomic_ref<std::uint32_t>(view.reportCount).load(std::memory_order_relaxed);
    FxReport& record = view.reportRecord(count);
    record.key = key;
    record.value = value;
    shared::publishIncrement(view.reportCount);
}

// Sends one record per slot, with the slot index as key: latencies 0 and 64 become (0, 0) and (1,
// 64). An empty chain still sends (0, 0), so the reader gets an answer in that case too.
void publishLatencies(FxExchangeBlock& view, const JuceFxEngine& engine)
{
    auto latencies = engine.slotLatencies();
    if (latencies.empty()) {
        writeReport(view, 0, 0);
        return;
    }
    for (std::size_t i = 0; i < latencies.size(); ++i)
        writeReport(view, static_cast<std::int32_t>(i), latencies[i]);
}

void writeStatistics(const LoopStats& s, FxExchangeBlock& view)
{
    double seconds = msBetween(s.loopStart, platform::monotonicNs()) / 1000.0;
    std::uint32_t outDepth = shared::loadAcquire(view.outWrite) - shared::loadAcquire(view.outRead);
    std::cerr << "[JuceFxPerf] iter=" << s.iterations << " procN=" << s.procN
              << " procAvg=" << (s.procN ? s.procSumMs / static_cast<double>(s.procN) : 0.0) << "ms"
              << " procMax=" << s.procMaxMs << "ms"
              << " loopAvg=" << (s.iterations ? s.loopSumMs / static_cast<double>(s.iterations) : 0.0) << "ms"
              << " loopMax=" << s.loopMaxMs << "ms"
              << " idle=" << s.idle << " outFull=" << s.outFull
              << " takeAvg=" << (s.procN ? static_cast<double>(s.takeSum) / static_cast<double>(s.procN) : 0.0)
              << " procBlocks=" << s.procBlocks
              << " rate=" << (seconds > 0 ? static_cast<double>(s.procBlocks) / seconds : 0.0) << "blk/s"
              << " outDepth=" << outDepth << std::endl;
}

/// The real-time set-up of the loop thread, undone on destruction.
class RealtimeScope {
public:
    RealtimeScope()
    {
        platform::beginTimerResolution();
        platform::setCurrentThreadPriority(platform::ThreadPriority::highest);
        std::uint32_t error = 0;
        // A failed join is not fatal: the thread keeps its highest priority, and only the raise of
        // the process priority is left out.
        task = platform::ProAudioTask::join(error);
        if (task) {
            platform::raiseProcessPriority();
            std::cerr << "[JuceFxLoop] MMCSS Pro Audio ok" << std::endl;
        } else {
            std::cerr << "[JuceFxLoop] MMCSS unavailable err=" << error << std::endl;
        }
    }
    ~RealtimeScope()
    {
        // Reset by hand so that the task is left before the timer resolution is given back; as a
        // member it would otherwise go after this body.
        task.reset();
        platform::endTimerResolution();
    }
    RealtimeScope(const RealtimeScope&) = delete;
    RealtimeScope& operator=(const RealtimeScope&) = delete;

private:
    std::unique_ptr<platform::ProAudioTask> task;
};

/// Starts `body` on a thread of ordinary priority: a new thread inherits the
/// real-time policy of the loop thread that starts it, and a spinning loop
/// must not starve the threads beside it.
template <typename Body> std::thread ordinaryThread(Body body)
{
    // The priority call acts on the thread that makes it, so it has to run inside the new thread,
    // ahead of the body.
    return std::thread([body = std::move(body)]() mutable {
        platform::setCurrentThreadPriority(platform::ThreadPriority::normal);
        body();
    });
}

constexpr int kGuiWaitSliceMs = 20;
constexpr int kReleaseWaitMs = 250;
/// How long the chain's release may take once the parent is gone.
constexpr int kOrphanReleaseMs = 50;

/// The loop thread's parent watch, which remembers that the parent went.
class ParentCheck {
public:
    explicit ParentCheck(platform::ProcessWatch& process)
        : process(process)
    { }

    /// False, with its line, once the parent process is gone.
    bool stillThere()
    {
        if (gone)
            return false;
        if (process.pid() == 0 || paced([this] { return process.alive(); }))
            return true;
        gone = true;
        std::cerr << "[JuceFxLoop] parent gone — exiting" << std::endl;
        return false;
    }

    bool parentGone() const noexcept { return gone; }

private:
    platform::ProcessWatch& process;
    PacedCheck paced { kParentCheckNs }; ///< asks `process` every few milliseconds
    bool gone = false;
};

/// The heartbeat and control threads of a ready bridge, stopped and joined on
/// every way out (bridgeState 0 ends both), an exception included.
class ReadyThreads {
public:
    template <typename Control>
    ReadyThreads(FxExchangeBlock& view, std::uint32_t parentPid, Control control)
        : view(view)
        , heartbeat(view, parentPid)
    {
        shared::storeRelease(view.bridgeState, fxprotocol::kBridgeReady);
        std::cerr << "[JuceFxLoop] ready" << std::endl;
        try {
            heartbeat.start();
            controlThread = ordinaryThread(std::move(control));
        } catch (...) {
            stop();
            throw;
        }
    }
    ~ReadyThreads() { stop(); }
    ReadyThreads(const ReadyThreads&) = delete;
    ReadyThreads& operator=(const ReadyThreads&) = delete;

    /// Sets bridgeState to 0 and joins the heartbeat, then the control thread.
    void stop()
    {
        shared::storeRelease(view.bridgeState, fxprotocol::kBridgeStopped);
        heartbeat.stopping();
        heartbeat.join();
        if (controlThread.joinable())
            controlThread.join();
    }

private:
    FxExchangeBlock& view;
    Heartbeat heartbeat;
    std::thread controlThread;
};

/// Runs `task` on the GUI thread and waits for it in short slices for as long
/// as `keepWaiting` says; false when it gave up (the task may still run).
template <typename KeepWaiting>
bool runOnGuiThread(JuceFxGuiHost& guiHost, std::function<void()> task, KeepWaiting keepWaiting)
{
    // The first slice passes before keepWaiting is asked. The task is handed over once only; the
    // loop below just goes on waiting for it. Since it may still run after a false return, what it
    // captures has to outlive this call.
    if (guiHost.callOnGuiThreadAndWait(std::move(task), kGuiWaitSliceMs))
        return true;
    while (keepWaiting()) {
        if (guiHost.waitForGuiTasks(kGuiWaitSliceMs))
            return true;
    }
    return false;
}

/// Ends the process while the GUI thread may still be inside a plug-in,
/// without the destructors of what that thread may touch; what the log holds
/// is written first.
[[noreturn]] void exitPastGuiThread()
{
    PfxBuf::flushInstalled();
    platform::exitProcessNow(0);
}

/// With the parent gone nobody waits for the audio, or for a plug-in: the
/// chain is released when the GUI thread can do it at once, the block is
/// unmapped, and the process ends without waiting for the GUI thread.
[[noreturn]] void leaveAsOrphan(JuceFxGuiHost& guiHost, JuceFxEngine& engine, std::uint64_t processed,
    std::unique_ptr<platform::SharedMemory>& memory, std::unique_ptr<RealtimeScope>& realtime)
{
    // A task still waiting (a prepare the plug-in holds up) means the GUI
    // thread is stuck; otherwise it gets a moment for the release.
    if (!guiHost.waitForGuiTasks(0)
        || !guiHost.callOnGuiThreadAndWait([&engine] { engine.release(); }, kOrphanReleaseMs))
        std::cerr << "[JuceFxLoop] parent gone, GUI thread busy — not waiting for the release" << std::endl;
    memory.reset();
    realtime.reset();
    std::cerr << "[JuceFxLoop] exit processed=" << processed << std::endl;
    exitPastGuiThread();
}

// Sleeps at most 200 times 10 ms, about 2 seconds, and looks once more after the last sleep before
// giving up.
bool waitForMagic(FxExchangeBlock& view)
{
    for (int sleeps = 0; shared::loadAcquire(view.magic) != FxExchangeBlock::kMagic; ++sleeps) {
        if (sleeps >= 200)
            return false;
        platform::sleepMs(10);
    }
    return true;
}

/// One run of the exchange loop, from the ready state to the stop.
class ExchangeRun {
public:
    ExchangeRun(FxExchangeBlock& view, JuceFxEngine& engine, JuceFxGuiHost& guiHost, ParentCheck& parent,
        BridgeWake& wake, TransportFeed& transport, std::uint32_t sampleRate, std::uint32_t blockSize,
        BlockSizeGate gate)
        : view(view)
        , engine(engine)
        , guiHost(guiHost)
        , parent(parent)
        , wake(wake)
        , transport(transport)
        , sampleRate(sampleRate)
        , blockSize(blockSize)
        , gate(gate)
    { }

    /// Moves audio until runFlag is 0 or the parent is gone; returns the number
    /// of blocks written.
    std::uint64_t run()
    {
        stats.loopStart = stats.lastPassEnd = platform::monotonicNs();
        while (shared::loadAcquire(view.runFlag) != 0) {
            if (JuceFxGuiHost::displayLost())
                break;
            if (!checkReprepare())
                break;
            if (!pass())
                break;
        }
        ringGuard.logSummary();
        transport.logSummary();
        return stats.procBlocks;
    }

private:
    /// False when the bridge is to stop while it waits for a re-prepare.
    bool checkReprepare()
    {
        std::uint32_t rate = shared::loadAcquire(view.sampleRate);
        if (rate == 0)
            return true;
        std::uint32_t block = gate.accept(shared::loadAcquire(view.blockSize), blockSize);
        if (rate == sampleRate && block == blockSize)
            return true;
        sampleRate = rate;
        blockSize = block;
        guiHost.waitForEditorsClosed(1500);
        // The chain is not processed again until the prepare is done.
        bool prepared = runOnGuiThread(
            guiHost, [this] { engine.prepare(sampleRate, static_cast<std::int32_t>(blockSize)); },
            [this] { return shared::loadAcquire(view.runFlag) != 0 && parent.stillThere(); });
        if (!prepared)
            return false;
        publishLatencies(view, engine);
        std::cerr << "[JuceFxLoop] re-prepared sr=" << sampleRate << " block=" << blockSize
                  << " latency=" << engine.totalLatency() << std::endl;
        return true;
    }

    /// What a pass waits for once its audio work is done.
    struct Wait {
        // input waits on inWrite and outputRoom on outRead. period carries no counter, as it is
        // used when the counters themselves make no sense.
        enum Kind { none, input, outputRoom, period } kind = none;
        std::uint32_t seen = 0; ///< the counter value waited on
    };

    /// One pass: moves what audio there is, asks after the parent, then
    /// waits if there was nothing to move. The parent is asked after the
    /// audio and before the sleep, so a pass woken for input hands its blocks
    /// over first. False once the parent is gone.
    bool pass()
    {
        Wait next = moveAudio();
        // A sleep that also watched the parent has just found it running.
        if (!std::exchange(parentSeenRunning, false) && !parent.stillThere())
            return false;
        if (next.kind == Wait::input)
            wake.waitForInput(next.seen);
        else if (next.kind == Wait::outputRoom)
            wake.waitForOutputRoom(next.seen);
        else if (next.kind == Wait::period)
            wake.sleepPeriod();
        parentSeenRunning = next.kind != Wait::none && wake.parentSeenRunning();
        return true;
    }

    Wait moveAudio()
    {
        std::uint32_t inWrite = shared::loadAcquire(view.inWrite);
        std::uint32_t inRead = std::atomic_ref<std::uint32_t>(view.inRead).load(std::memory_order_relaxed);
        std::uint32_t outWrite = std::atomic_ref<std::uint32_t>(view.outWrite).load(std::memory_order_relaxed);
        std::uint32_t outRead = shared::loadAcquire(view.outRead);
        std::optional<std::uint32_t> writtenOver = ringGuard.accept(inWrite - inRead, outWrite - outRead);
        if (!writtenOver)
            return { Wait::period };
        if (*writtenOver != 0) {
            inRead += *writtenOver;
            shared::storeRelease(view.inRead, inRead);
            wake.inputTaken();
        }
        std::uint32_t n = std::min<std::uint32_t>(inWrite - inRead, FxExchangeBlock::kInSlots);
        std::uint32_t free = FxExchangeBlock::kOutSlots - (outWrite - outRead);
        if (n == 0) {
            ++stats.idle;
            return { Wait::input, inWrite };
        }
        if (free < n) {
            ++stats.outFull;
            return { Wait::outputRoom, outRead };
        }
        takeInput(n, inRead);
        process(n);
        giveOutput(n, outWrite);
        finishPass();
        return {};
    }

    /// Copies each block, and its transport, before its slot is handed back.
    void takeInput(std::uint32_t n, std::uint32_t inRead)
    {
        for (std::uint32_t k = 0; k < n; ++k) {
            std::memcpy(left + k * blockSize, view.inputSlot(0, inRead + k), blockSize * sizeof(float));
            std::memcpy(right + k * blockSize, view.inputSlot(1, inRead + k), blockSize * sizeof(float));
            blockTransport[k] = transport.take(inRead + k, blockSize, sampleRate);
            shared::publishIncrement(view.inRead);
        }
        wake.inputTaken();
    }

    /// With the transport each block on its own, with its play head; without
    /// it the pass's blocks in one run.
    void processChain(std::uint32_t n)
    {
        if (!transport.on()) {
            engine.processStereo(left, right, static_cast<std::int32_t>(n * blockSize));
            return;
        }
        for (std::uint32_t k = 0; k < n; ++k)
            engine.processBlock(
                left + k * blockSize, right + k * blockSize, static_cast<std::int32_t>(blockSize), blockTransport[k]);
    }

    void process(std::uint32_t n)
    {
        std::int64_t begin = platform::monotonicNs();
        processChain(n);
        double procTime = msBetween(begin, platform::monotonicNs());
        ++stats.procN;
        stats.procSumMs += procTime;
        stats.procMaxMs = std::max(stats.procMaxMs, procTime);
        stats.takeSum += n;
    }

    void giveOutput(std::uint32_t n, std::uint32_t outWrite)
    {
        for (std::uint32_t k = 0; k < n; ++k) {
            std::memcpy(view.outputSlot(0, outWrite + k), left + k * blockSize, blockSize * sizeof(float));
            std::memcpy(view.outputSlot(1, outWrite + k), right + k * blockSize, blockSize * sizeof(float));
            // Raised only after both channels are in the slot, since the reader may take the block
            // from this moment.
            shared::publishIncrement(view.outWrite);
            // procBlocks is still the count from before this pass: with 10 blocks done, k = 0 and
            // 128 frames, the position is 11 * 128 = 1408. The cast keeps the low 32 bits.
            auto position = static_cast<std::uint32_t>((stats.procBlocks + k + 1) * blockSize);
            writeReport(view, FxExchangeBlock::kProgressKey, static_cast<std::int32_t>(position));
        }
        stats.procBlocks += n;
        wake.outputGiven();
    }

    // Reached only by passes that moved audio, so the time measured since the last one includes
    // the idle passes and waits in between.
    void finishPass()
    {
        std::int64_t now = platform::monotonicNs();
        double passTime = msBetween(stats.lastPassEnd, now);
        stats.lastPassEnd = now;
        ++stats.iterations;
        stats.loopSumMs += passTime;
        stats.loopMaxMs = std::max(stats.loopMaxMs, passTime);
        if (stats.iterations % 100 == 0) {
            writeStatistics(stats, view);
            stats.procN = 0;
            stats.procSumMs = 0;
            stats.takeSum = 0;
            stats.idle = 0;
            stats.outFull = 0;
        }
    }

    FxExchangeBlock& view;
    JuceFxEngine& engine;
    JuceFxGuiHost& guiHost;
    ParentCheck& parent;
    BridgeWake& wake;
    TransportFeed& transport;
    bool parentSeenRunning = false;
    std::uint32_t sampleRate;
    std::uint32_t blockSize;
    BlockSizeGate gate;
    RingGuard ringGuard;
    LoopStats stats;
    float left[FxExchangeBlock::kInSlots * FxExchangeBlock::kMaxFrames] = {};
    float right[FxExchangeBlock::kInSlots * FxExchangeBlock::kMaxFrames] = {};
    std::optional<TransportRecord> blockTransport[FxExchangeBlock::kInSlots];
};

/// What the job file gives the loop.
struct JobSettings {
    std::string text;
    std::uint32_t sampleRate = 0;
    std::uint32_t blockSize = 0;
    std::string chainText;
    std::optional<std::string> transportBlock;
};

/// The job at `jobPath`, or none after the line that says it cannot be read.
std::optional<JobSettings> readJob(const std::string& jobPath)
{
    JobSettings job;
    job.text = readFileBytes(jobPath);
    if (job.text.empty()) {
        std::cerr << "[JuceFxLoop] cannot read job file" << std::endl;
        return std::nullopt;
    }
    job.sampleRate = jobSampleRate(job.text);
    job.blockSize = jobBlockSize(job.text);
    job.chainText = extractFxChain(job.text);
    job.transportBlock = jobTransportBlock(job.text);
    if (job.chainText.empty())
        std::cerr << "[JuceFxLoop] no fx_chain in job (empty chain = passthrough)" << std::endl;
    return job;
}

/// The engine's exchange block, mapped once the engine has set it up with the
/// slot counts of this build; null after a line that says why.
std::unique_ptr<platform::SharedMemory> openBlock(const std::string& shmName)
{
    auto memory = platform::SharedMemory::openExisting(shmName, sizeof(FxExchangeBlock));
    if (!memory) {
        std::cerr << "[JuceFxLoop] cannot open SHM: " << shmName << " (engine phải tạo trước)" << std::endl;
        return nullptr;
    }
    auto& view = *static_cast<FxExchangeBlock*>(memory->data());
    if (!waitForMagic(view)) {
        std::cerr << "[JuceFxLoop] SHM magic mismatch (engine chưa init?)" << std::endl;
        return nullptr;
    }
    if (shared::loadAcquire(view.inSlotCount) != FxExchangeBlock::kInSlots
        || shared::loadAcquire(view.outSlotCount) != FxExchangeBlock::kOutSlots) {
        std::cerr << "[JuceFxLoop] slot count mismatch" << std::endl;
        return nullptr;
    }
    return memory;
}

/// The job's chain, told whether the render is offline and whether it gets
/// the engine's transport.
std::shared_ptr<JuceFxEngine> makeEngine(const JobSettings& job, const TransportFeed& transport)
{
    auto engine = std::make_shared<JuceFxEngine>();
    parseFxChain(*engine, job.chainText);
    engine->offline = jobOffline(job.text);
    engine->transport = transport.on();
    if (engine->offline)
        std::cerr << "[JuceFxLoop] offline render: plug-ins are told it is not real time" << std::endl;
    return engine;
}

/// The stream's format at the start: the job's, unless the engine has already
/// set it in the block. The gate goes on into the run.
struct StartFormat {
    std::uint32_t sampleRate = 0;
    std::uint32_t blockSize = 0;
    BlockSizeGate gate;
};

StartFormat startFormat(FxExchangeBlock& view, const JobSettings& job)
{
    StartFormat format { job.sampleRate, job.blockSize, {} };
    if (std::uint32_t rate = shared::loadAcquire(view.sampleRate); rate != 0)
        format.sampleRate = rate;
    if (std::uint32_t block = shared::loadAcquire(view.blockSize); block != 0)
        format.blockSize = format.gate.accept(block, format.blockSize);
    return format;
}

/// What the loop owns once the block is mapped, in the order it is made.
struct LoopParts {
    std::unique_ptr<platform::SharedMemory> memory;
    TransportFeed transport;
    std::unique_ptr<RealtimeScope> realtime;
    std::shared_ptr<JuceFxEngine> engine;
    std::unique_ptr<JuceFxGuiHost> guiHost;
};

/// Prepares the chain on the GUI thread for as long as the parent is there;
/// false when the parent went first (the prepare may still run).
bool prepareChain(LoopParts& parts, ParentCheck& parentCheck, const StartFormat& format)
{
    JuceFxEngine& engine = *parts.engine;
    bool prepared = runOnGuiThread(
        *parts.guiHost,
        [&engine, sampleRate = format.sampleRate, blockSize = format.blockSize] {
            engine.prepare(sampleRate, static_cast<std::int32_t>(blockSize));
        },
        [&] { return parentCheck.stillThere(); });
    if (!prepared)
        return false;
    std::cerr << "[JuceFxLoop] prepared sr=" << format.sampleRate << " block=" << format.blockSize
              << " latency=" << engine.totalLatency() << std::endl;
    return true;
}

/// The way out. With the parent gone, as an orphan; otherwise the chain is
/// released on the GUI thread if it can do it in time, the GUI thread stops,
/// the block is unmapped and the real-time set-up undone. Returns the exit
/// code, unless the GUI thread was left behind: then the process ends here.
int finish(LoopParts& parts, const ParentCheck& parentCheck, std::uint64_t processed)
{
    if (parentCheck.parentGone())
        leaveAsOrphan(*parts.guiHost, *parts.engine, processed, parts.memory, parts.realtime);
    if (!parts.guiHost->callOnGuiThreadAndWait([&] { parts.engine->release(); }, kReleaseWaitMs))
        std::cerr << "[JuceFxLoop] release not done in " << kReleaseWaitMs << " ms — GUI thread busy" << std::endl;
    parts.guiHost->stop();
    parts.memory.reset();
    parts.realtime.reset();
    std::cerr << "[JuceFxLoop] exit processed=" << processed << std::endl;
    if (parts.guiHost->detached())
        exitPastGuiThread();
    parts.guiHost.reset();
    parts.engine.reset();
    return 0;
}

} // namespace

int JuceFxLoop(const std::string& jobPath, const std::string& shmName, std::uint32_t parentPid)
{
    PfxBufInstall prefix;
    std::cerr << "[JuceFxLoop] start job=" << jobPath << " shm=" << shmName << " parent=" << parentPid << std::endl;
    platform::ProcessWatch parent(parentPid);

    std::optional<JobSettings> job = readJob(jobPath);
    if (!job)
        return fxprotocol::kExitBadCommandLine;
    LoopParts parts;
    parts.memory = openBlock(shmName);
    if (!parts.memory)
        return fxprotocol::kExitNoBlock;
    auto& view = *static_cast<FxExchangeBlock*>(parts.memory->data());

    parts.transport = TransportFeed::open(job->transportBlock);
    parts.realtime = std::make_unique<RealtimeScope>();
    parts.engine = makeEngine(*job, parts.transport);
    StartFormat format = startFormat(view, *job);

    parts.guiHost = std::make_unique<JuceFxGuiHost>(parts.engine);
    ParentCheck parentCheck(parent);
    parts.guiHost->start();
    if (!prepareChain(parts, parentCheck, format))
        return finish(parts, parentCheck, 0);
    publishLatencies(view, *parts.engine);

    std::uint64_t processed = 0;
    {
        ReadyThreads threads(
            view, parentPid, [&] { runControlCommands(view, *parts.guiHost, *parts.engine, jobPath); });
        BridgeWake wake(view, shmName, parent);
        if (wake.enabled())
            std::cerr << "[JuceFxLoop] woken hand-overs announced by the engine" << std::endl;
        auto run = std::make_unique<ExchangeRun>(view, *parts.engine, *parts.guiHost, parentCheck, wake,
            parts.transport, format.sampleRate, format.blockSize, format.gate);
        processed = run->run();
        threads.stop();
    }
    return finish(parts, parentCheck, processed);
}
