/*
 * Takes one render from the options to the report in four stages, prepare(), start(), render() and
 * finish(), and ends at the first that does not give kOk. The stages hand their results on through
 * members: prepare() fills the reader, job, classes, sample rate and recoveries, start() adds the
 * run files and rackrunner, and render() the frame counts and times. Later stages use the optional
 * members without checking them, so the order is fixed. The output and the state file are
 * committed only in finish().
 */
#include "tools/fxrender/FxRender.h"

#include "platform/Clock.h"
#include "platform/Console.h"
#include "tidewell/FxEditorControl.h"
#include "tools/common/HelperLocator.h"
#include "tools/common/JsonReport.h"
#include "tools/common/OutputCheck.h"
#include "tools/common/RenderProgress.h"
#include "tools/common/UserPath.h"
#include "tools/fxrender/ChainJob.h"
#include "tools/fxrender/ChainReport.h"
#include "tools/fxrender/InputAudio.h"

#include <cstdio>
#include <string>

using namespace tidewell;

namespace {

using Options = FxRenderOptions;

constexpr int kReadyTimeoutMs = 60000;
constexpr int kLogLinesShown = 25;
constexpr int kProbeTimeoutMs = 30000; ///< the longest a bundle without module info may take to tell its classes

// Shared by checkClasses() and checkSlots(), which refuse a chain with the same text before and
// after rackrunner is launched.
std::string passedThrough(std::size_t slots)
{
    return std::to_string(slots)
        + " slot(s) would pass the audio through unprocessed; nothing was written (--allow-missing renders anyway)";
}

/// The sample format of the output: the one asked for, else the input's, so
/// that a floating-point input keeps what lies above full scale.
int outputBits(const Options& options, const juce::AudioFormatReader& reader)
{
    if (options.bits != 0)
        return options.bits;
    // Picks a format that holds at least the input's depth: 12 bits become 16 and 20 become 24,
    // while floating point and anything above 24 give 32.
    if (reader.usesFloatingPointData || reader.bitsPerSample > 24)
        return 32;
    if (reader.bitsPerSample <= 8)
        return 8;
    return reader.bitsPerSample <= 16 ? 16 : 24;
}

// renderFailure() deals with none, interrupted and bridge itself, so from there only input and
// output arrive here; the other cases keep the mapping complete.
int exitCodeFor(OfflineRender::Failure failure)
{
    switch (failure) {
    case OfflineRender::Failure::none:
        return Options::kOk;
    case OfflineRender::Failure::input:
        return Options::kInputUnreadable;
    case OfflineRender::Failure::bridge:
        return Options::kBridgeFailed;
    case OfflineRender::Failure::output:
        return Options::kOutputFailed;
    case OfflineRender::Failure::interrupted:
        return Options::kInterrupted;
    }
    return Options::kBridgeFailed;
}

} // namespace

// The options and messages are kept by reference and must outlive this object.
FxRender::FxRender(const FxRenderOptions& options, ToolMessages& messages)
    : options(options)
    , messages(messages)
    , failures(messages, { "rackrunner", Options::kInterrupted, kLogLinesShown, options.logPath.empty() })
{ }

int FxRender::run()
{
    if (int code = prepare(); code != Options::kOk)
        return code;
    if (int code = start(); code != Options::kOk)
        return code;
    if (int code = render(); code != Options::kOk)
        return code;
    if (int code = finish(); code != Options::kOk)
        return code;
    report();
    return Options::kOk;
}

int FxRender::prepare()
{
    // Comes before any file is opened, so a refusal leaves the disk untouched.
    if (!options.force) {
        const std::string refusal = OutputCheck::refusal(options.outputPath, { options.inputPath, options.jobPath });
        if (!refusal.empty())
            return messages.fail(Options::kOutputFailed, refusal + " (--force writes it anyway)");
    }
    std::string error;
    // If a later step fails, the destructor of stateFile removes the temporary file and the target
    // stays as it was.
    if (!options.saveStatePath.empty() && !stateFile.open(options.saveStatePath, error))
        return messages.fail(Options::kOutputFailed, error);
    if (int code = openInput(); code != Options::kOk)
        return code;
    if (int code = ChainJob::build(options, job, messages); code != Options::kOk)
        return code;
    job.offline = true; // the plug-ins may take their non-real-time paths
    // Needs the finished chain, since ChainJob::build() may have replaced a slot's class or
    // bypassed the slot.
    if (int code = checkClasses(); code != Options::kOk)
        return code;
    // Needs the open reader, which supplies the sample rate and the sample format when the options
    // name none.
    return openOutput();
}

int FxRender::openInput()
{
    std::string error;
    std::string warning;
    reader = InputAudio::open(options.inputPath, error, warning);
    if (reader == nullptr)
        return messages.fail(Options::kInputUnreadable, error);
    if (!warning.empty())
        messages.warn(warning);
    if (reader->numChannels > 2)
        std::fprintf(stderr, "fxrender: note: the input has %u channels; only the first two are rendered\n",
            reader->numChannels);
    return Options::kOk;
}

int FxRender::checkClasses()
{
    classes.emplace(job, kProbeTimeoutMs);
    // What is wrong here is known before rackrunner is launched and before the output is opened.
    // With --allow-missing the lines are warnings and the run goes on.
    const auto problems = classes->problems(options.allowMissing);
    if (problems.empty())
        return Options::kOk;
    for (const std::string& problem : problems)
        std::fprintf(stderr, "fxrender: %s: %s\n", options.allowMissing ? "warning" : "error", problem.c_str());
    return options.allowMissing ? Options::kOk : messages.fail(Options::kPluginFailed, passedThrough(problems.size()));
}

int FxRender::openOutput()
{
    // Adding 0.5 rounds the reader's fractional rate to the nearest integer: 44099.6 gives 44100,
    // where the cast alone would give 44099. An option of 0 means that no rate was asked for.
    sampleRate = options.sampleRate != 0 ? options.sampleRate : static_cast<std::uint32_t>(reader->sampleRate + 0.5);
    recoveries.emplace(options.recover, sampleRate);
    std::string error;
    if (!output.open(options.outputPath, sampleRate, outputBits(options, *reader), error))
        return messages.fail(Options::kOutputFailed, error);
    if (const std::string name = OutputCheck::nameWarning(options.outputPath); !name.empty())
        messages.warn(name);
    return Options::kOk;
}

int FxRender::start()
{
    const std::string program
        = options.rackrunnerPath.empty() ? HelperLocator::find("rackrunner") : options.rackrunnerPath;
    if (program.empty())
        return messages.fail(
            Options::kBridgeFailed, "cannot find rackrunner beside fxrender; give it with --rackrunner");
    // Must exist before the next line, because launchFor() takes the job and log paths from it.
    files.emplace(options.logPath);
    rackrunner.emplace(clientSettings(), launchFor(program));
    // A monotonic clock, so that a change of the system time cannot distort the measured start.
    const std::int64_t startNs = platform::monotonicNs();
    if (!rackrunner->start(job))
        return launchFailure();
    startSeconds = (platform::monotonicNs() - startNs) / 1e9;
    // Left out with --json, so that these lines do not mix with the report on standard output.
    if (!options.json) {
        std::printf("rackrunner ready in %.2f s: %zu slot(s), %u Hz, %u-frame blocks\n", startSeconds, job.chain.size(),
            sampleRate, options.blockSize);
        ChainReport::printLatencies(rackrunner->client(), job, *classes, sampleRate);
    }
    return checkSlots();
}

// The transport set here serves the first launch, from frame 0; ChainRender::relaunch() gives a
// new one for the frame where it resumes.
FxBridgeClient::Settings FxRender::clientSettings() const
{
    FxBridgeClient::Settings settings;
    settings.sampleRate = sampleRate;
    settings.blockSize = options.blockSize;
    settings.maxInFlight = 8;
    // OfflineRender is given the same flag, so one interrupt reaches both the client and the
    // render loop.
    settings.cancel = &platform::interruptFlag();
    // The client moves it on block by block.
    settings.transport = options.transport.at(0, sampleRate);
    return settings;
}

FxBridgeClient::Launch FxRender::launchFor(const std::string& program) const
{
    FxBridgeClient::Launch launch;
    launch.rackrunnerPath = program;
    launch.jobPath = files->job().getFullPathName().toStdString();
    launch.logPath = files->log().getFullPathName().toStdString();
    launch.readyTimeoutMs = kReadyTimeoutMs;
    return launch;
}

// Serves the first launch in start() and also a relaunch that fails in the middle of render().
int FxRender::launchFailure()
{
    return failures.startFailure(
        *rackrunner, Options::kBridgeFailed, rackrunner->client().errorText(), { files->log() });
}

// checkClasses() judged the chain before the launch; this judges what rackrunner reports after
// building it.
int FxRender::checkSlots()
{
    const std::size_t failed = ChainReport::reportFailedSlots(rackrunner->client(), options.allowMissing);
    if (failed == 0 || options.allowMissing)
        return Options::kOk;
    // Rackrunner is already running at this point, so it is stopped before the run is given up.
    rackrunner->stop(ChildFailure::kStopTimeoutMs);
    return messages.fail(Options::kPluginFailed, passedThrough(failed));
}

// Needs a started rackrunner, which tells the latency. For 48000 input frames at 48000 Hz and a
// tail of 0.5 s, wanted is 72000. With a latency of 512 the chain renders 72512 frames and the
// first 512 are left out; with --keep-latency it renders 72000, and the output starts with those
// 512.
ChainRender::Frames FxRender::chainFrames() const
{
    const int latency = rackrunner->client().totalLatency();
    ChainRender::Frames frames;
    frames.wanted = reader->lengthInSamples + static_cast<std::int64_t>(options.tailSeconds * sampleRate + 0.5);
    frames.dropped = options.keepLatency ? 0 : latency;
    frames.kept = options.keepLatency ? latency : 0;
    return frames;
}

int FxRender::render()
{
    const ChainRender::Frames frames = chainFrames();
    renderedFrames = frames.total();
    RenderProgress progress(renderedFrames, sampleRate);
    ChainRender chain(*rackrunner, job, *reader, output, progress, frames, options.transport);
    RecoveryLoop loop(failures, *recoveries, progress);
    // Taken around the whole loop, so the render time includes any relaunches.
    const std::int64_t renderNs = platform::monotonicNs();
    const RecoveryLoop::End end = loop.run(chain);
    if (end == RecoveryLoop::End::relaunchFailed)
        return launchFailure();
    renderSeconds = (platform::monotonicNs() - renderNs) / 1e9;
    progress.finish();
    // A copy, because the chain gives its result as const and the error text may be extended
    // below.
    OfflineRender::Result result = chain.result();
    if (end == RecoveryLoop::End::lost)
        result.error += recoveries->noneLeft();
    framesWritten = result.framesWritten;
    return renderFailure(result);
}

// The log goes along only with a bridge failure; an input or output failure does not come from
// rackrunner, so its list of logs is empty.
int FxRender::renderFailure(const OfflineRender::Result& result)
{
    switch (result.failure) {
    case OfflineRender::Failure::none:
        return Options::kOk;
    case OfflineRender::Failure::interrupted:
        return failures.interrupted(*rackrunner);
    case OfflineRender::Failure::bridge:
        return failures.renderFailure(*rackrunner, Options::kBridgeFailed, result.error, { files->log() });
    default:
        return failures.renderFailure(*rackrunner, exitCodeFor(result.failure), result.error, {});
    }
}

int FxRender::finish()
{
    std::size_t statesSaved = 0;
    // The states come from the running plug-ins, so they must be captured before rackrunner is
    // stopped.
    if (!options.saveStatePath.empty())
        statesSaved = captureStates();
    const std::optional<int> exit = rackrunner->stop(ChildFailure::kStopTimeoutMs);
    std::string error;
    if (!output.commit(error))
        return messages.fail(Options::kOutputFailed, error);
    // The audio first: a state file that cannot be written must not cost the render.
    if (int code = saveState(statesSaved); code != Options::kOk)
        return code;
    // By now the audio is committed, so a bad exit code is only a warning and does not fail the
    // run. Without an exit code nothing is said.
    if (exit && *exit != 0)
        messages.warn("rackrunner exited with code " + std::to_string(*exit));
    if (const std::string clip = output.clipWarning(); !clip.empty())
        messages.warn(clip);
    return Options::kOk;
}

/// Captures the state of every slot with a plug-in into the job's presets;
/// the number of states taken.
std::size_t FxRender::captureStates()
{
    FxBridgeClient& client = rackrunner->client();
    FxEditorControl editors(client, rackrunner->launchSettings().jobPath);
    std::size_t taken = 0;
    const auto& statuses = client.slotStatus();
    for (std::size_t i = 0; i < job.chain.size() && i < statuses.size(); ++i) {
        // These slots are passed over without a warning and keep the preset they had in the job.
        if (statuses[i].failed() || statuses[i].state == FxSlotStatus::State::bypassed
            || statuses[i].state == FxSlotStatus::State::notBuilt)
            continue;
        if (auto capture = editors.capture(static_cast<std::int32_t>(i))) {
            // Replaces the preset the slot started with, from the job file or --preset;
            // saveState() then writes it with the rest of the job.
            job.chain[i].presetB64 = capture->presetB64;
            ++taken;
        } else {
            messages.warn("slot " + std::to_string(i) + " gave no state; its preset is left as it was");
        }
    }
    return taken;
}

int FxRender::saveState(std::size_t statesSaved)
{
    if (options.saveStatePath.empty())
        return Options::kOk;
    const std::string text = job.toJson();
    // Bytes may still wait in the writer's buffer after this succeeds, so the commit below can
    // fail as well and is checked separately.
    if (!stateFile.write(text.data(), text.size()))
        return messages.fail(Options::kOutputFailed, stateFile.failure());
    std::string error;
    if (!stateFile.commit(error))
        return messages.fail(Options::kOutputFailed, error);
    if (!options.json)
        std::printf("wrote %s (%zu slot state(s))\n", options.saveStatePath.c_str(), statesSaved);
    return Options::kOk;
}

void FxRender::report() const
{
    const double audioSeconds = static_cast<double>(framesWritten) / sampleRate;
    // Speed counts all frames the chain rendered, with the latency left out of the file, whereas
    // audioSeconds counts only those written. 480000 frames at 48000 Hz are 10 s, and rendered in
    // 2 s they give 5.0. A render time of 0 gives 0 instead of a division by zero.
    const double speed = renderSeconds > 0 ? (renderedFrames / static_cast<double>(sampleRate)) / renderSeconds : 0.0;
    const std::string outputPath = UserPath::resolve(options.outputPath).getFullPathName().toStdString();
    if (options.json) {
        printJson(audioSeconds, speed, outputPath);
        return;
    }
    std::printf("rendered %.2f s of audio in %.2f s (%.1fx real time)\n", audioSeconds, renderSeconds, speed);
    if (recoveries->enabled())
        std::printf("%s\n", recoveries->summary().c_str());
    std::printf("output: %s\n", outputPath.c_str());
}

// Runs after finish() has stopped rackrunner, so the client's slot lists are read when the child
// is gone; the RackrunnerChild object must be kept until then.
void FxRender::printJson(double audioSeconds, double speed, const std::string& outputPath) const
{
    JsonReport report = ChainReport::of(rackrunner->client(), job, *classes, output);
    if (recoveries->enabled())
        recoveries->addTo(report);
    // Added this late so that warnings raised in finish(), such as clipping or a bad exit code,
    // can still get into the report.
    messages.addTo(report);
    std::printf("%s\n",
        report.text("output", outputPath)
            .integer("sample_rate", sampleRate)
            .integer("block_size", options.blockSize)
            .number("tempo", options.transport.tempoOrDefault())
            .text("time_signature", TransportOptions::describe(options.transport.signatureOrDefault()))
            .number("audio_seconds", audioSeconds)
            .number("render_seconds", renderSeconds)
            .number("speed", speed)
            .number("startup_seconds", startSeconds)
            .text("saved_state", options.saveStatePath)
            .str()
            .c_str());
}
