/*
 * Runs synthcell from the command line to the exit code. Refused settings end the run before COM,
 * the timer resolution or the exchange block are set up. After that the block is opened or
 * created, the parent watch starts, the plug-in loads, its first state is published and HostLoop
 * runs until it returns. The display-loss handling, the parent watch and the shutdown all work on
 * the same block handle. Once the loop has ended, shutDown takes things apart in a fixed order.
 */
#include "synthcell/host/SynthcellMain.h"

#include "platform/Com.h"
#include "platform/ErrorMode.h"
#include "platform/ProcessWatch.h"
#include "platform/Scheduling.h"
#include "synthcell/host/DisplayLossShutdown.h"
#include "synthcell/host/ExchangeBlockHandle.h"
#include "synthcell/host/HeartbeatThread.h"
#include "synthcell/host/HostLog.h"
#include "synthcell/host/HostLoop.h"
#include "synthcell/host/HostWindowProcedure.h"
#include "synthcell/host/InstrumentFactory.h"
#include "synthcell/host/InstrumentProtocol.h"
#include "synthcell/host/ParentWatchThread.h"
#include "synthcell/host/PresetExchange.h"
#include "synthcell/host/StartupSettings.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

namespace {

constexpr int kExitOk = 0;
using instrumentprotocol::kExitNoBlock;
using instrumentprotocol::kExitNotLoaded;
using instrumentprotocol::kExitUsage;

// A render buffer holds 256 frames, and a plug-in needs a real sample rate.
bool settingsUsable(const StartupSettings& settings)
{
    // A "--block -1" arrives here as 4294967295 and fails the upper limit.
    if (settings.blockSize == 0 || settings.blockSize > InstrumentExchangeBlock::kMaxFrames) {
        hostLogFlushed("[synthcell] block size %u refused: a render buffer holds 1 to %u frames\n", settings.blockSize,
            InstrumentExchangeBlock::kMaxFrames);
        return false;
    }
    // NaN fails every comparison, so the test against 0 alone would let it through; isfinite
    // catches it, and infinity too. A text such as "abc" was parsed to 0 and is refused by the
    // second test.
    if (!std::isfinite(settings.sampleRate) || settings.sampleRate <= 0.0) {
        hostLogFlushed("[synthcell] sample rate %g refused: it must be above 0\n", settings.sampleRate);
        return false;
    }
    return true;
}

void openEditorAtStartUp(INativeInstrument& instrument)
{
    setHostWindow(createHostWindow());
    hostLogFlushed("[synthcell] ownHwnd=%p openGUI...\n", hostWindow());
    // A failed openGUI is only logged; start-up goes on without the editor.
    bool opened = instrument.openGUI(hostWindow());
    hostLogFlushed("[synthcell] openGUI=%d\n", opened ? 1 : 0);
}

/// The command line's settings, or none after the usage or the line that
/// refuses them.
std::optional<StartupSettings> usableSettings(int argc, const char* const* argv)
{
    StartupSettings settings = StartupSettings::parse(argc, argv);
    // Both fields default to empty, so a missing option and an empty value are treated alike.
    if (settings.shmName.empty() || settings.pluginPath.empty()) {
        std::printf("%s", StartupSettings::kUsage);
        std::fflush(stdout);
        return std::nullopt;
    }
    if (!settingsUsable(settings))
        return std::nullopt;
    return settings;
}

void logStart(const StartupSettings& settings)
{
    hostLogFlushed("[synthcell] pid=%lu shm=%s path=%s sr=%.0f block=%u vst2=%d ch=%u\n",
        static_cast<unsigned long>(platform::currentProcessId()), settings.shmName.c_str(), settings.pluginPath.c_str(),
        settings.sampleRate, settings.blockSize, settings.format == tidewell::PluginFormat::vst2 ? 1 : 0,
        settings.channel);
}

/// The exchange block the settings name, opened or created; null after its line.
std::unique_ptr<ExchangeBlockHandle> exchangeBlock(const StartupSettings& settings)
{
    auto handle = settings.openExisting ? openExchangeBlock(settings.shmName, InstrumentExchangeBlock::kSize)
                                        : createExchangeBlock(settings.shmName, InstrumentExchangeBlock::kSize);
    // A handle without a block counts as a failure too, so the caller may dereference block() on
    // any non-null result.
    if (!handle || handle->block() == nullptr) {
        hostLog("[synthcell] FAILED shm_create %s\n", settings.shmName.c_str());
        return nullptr;
    }
    return handle;
}

/// The loaded instrument's first state: the preset file's, the editor where
/// it is embedded from the start, then the state published to the engine.
void startInstrument(const StartupSettings& settings, INativeInstrument& instrument, PresetExchange& presets)
{
    // The preset is applied before the editor opens and before publishInitial, so the first
    // publication comes after it.
    if (!settings.presetFile.empty())
        presets.applyPresetFile(settings.presetFile);
    setHostWindow(nullptr);
    if (instrument.embedsEditorAtStartUp())
        openEditorAtStartUp(instrument);
    DisplayLossShutdown::install();
    presets.publishInitial();
}

/// The orderly shutdown after the main loop.
void shutDown(std::unique_ptr<INativeInstrument>& instrument, HeartbeatThread& heartbeat,
    std::unique_ptr<ExchangeBlockHandle>& handle, ParentWatchThread& parentWatch)
{
    instrument->closeGUI();
    platform::endTimerResolution();
    platform::releaseComApartment();
    // The heartbeat was built on a field of the block, so it is stopped before the block is
    // closed.
    heartbeat.stop();
    closeExchangeBlock(handle);
    // The registered raw pointer is cleared first, so it does not outlast the instrument it points
    // to.
    setCurrentInstrument(nullptr);
    instrument.reset();
    // Stopped after the last calls into the instrument, so one that hangs in closeGUI or in its
    // destructor is still covered by the parent watch.
    parentWatch.stop();
    std::fflush(stdout);
}

} // namespace

int synthcellMain(int argc, const char* const* argv)
{
    platform::suppressErrorDialogs();
    std::optional<StartupSettings> settings = usableSettings(argc, argv);
    if (!settings)
        return kExitUsage;

    platform::initComApartment();
    platform::beginTimerResolution();
    logStart(*settings);
    // Declared before the objects that refer to it: locals are destroyed in reverse order, so on
    // the early return after a failed load the parent watch stops its thread before the handle
    // goes.
    auto handle = exchangeBlock(*settings);
    if (!handle)
        return kExitNoBlock;
    InstrumentExchangeBlock& block = *handle->block();
    HeartbeatThread heartbeat(block.hostHeartbeat);
    DisplayLossShutdown displayLoss(handle, heartbeat);
    // From here on a plug-in call that hangs cannot keep synthcell alive once
    // its parent is gone.
    ParentWatchThread parentWatch(settings->parentPid, handle);
    if (!parentWatch.start())
        hostLogFlushed("[synthcell] parent watch thread not started ch=%u\n", settings->channel);

    auto instrument = loadInstrument(*settings);
    if (!instrument) {
        hostLog("[synthcell] loadPlugin failed\n");
        return kExitNotLoaded;
    }
    // Lends the pointer only; the instrument stays owned here until shutDown resets it.
    setCurrentInstrument(instrument.get());

    PresetExchange presets(block, *instrument, settings->channel);
    startInstrument(*settings, *instrument, presets);
    // Started only after the first state is published. A failure is logged and the run goes on.
    if (!heartbeat.start())
        hostLogFlushed("[synthcell] heartbeat thread not started ch=%u\n", settings->channel);
    HostLoop(*settings, block, *instrument, presets).run();
    // Comes before shutDown, while the handle and the heartbeat that displayLoss was given are
    // still in place.
    if (DisplayLossShutdown::requested())
        displayLoss.finish();
    shutDown(instrument, heartbeat, handle, parentWatch);
    return kExitOk;
}
