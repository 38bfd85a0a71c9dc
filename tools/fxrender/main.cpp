// fxrender: renders a WAV file through a chain of VST3 effects hosted by
// rackrunner, the same way the workstation's engine drives it.

#include "common/Base64.h"
#include "tidewell/FxBridgeClient.h"
#include "tidewell/FxEditorControl.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/ProcessWatch.h"
#include "tools/common/JsonReport.h"
#include "tools/common/LogTail.h"
#include "tools/common/OutputCheck.h"
#include "tools/common/OutputWav.h"
#include "tools/common/PluginByName.h"
#include "tools/common/RenderProgress.h"
#include "tools/common/RenderRecoveries.h"
#include "tools/common/ToolMessages.h"
#include "tools/common/WholeFileWriter.h"
#include "tools/fxrender/ChainClasses.h"
#include "tools/fxrender/FxRenderOptions.h"
#include "tools/fxrender/InputAudio.h"
#include "tools/fxrender/JobFileReader.h"
#include "tools/fxrender/OfflineRender.h"
#include "tools/fxrender/RackrunnerLocator.h"
#include "tools/fxrender/TestSignal.h"
#include "tools/scan/ProbeRunner.h"

#include "TidewellVersion.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string_view>

using namespace tidewell;

namespace {

enum ExitCode {
    ok = 0,
    usage = 1,
    inputUnreadable = 2,
    bridgeFailed = 3,
    outputUnwritable = 4,
    pluginFailed = 5,
    internalError = 70,
    interrupted = 130,
};

constexpr int kTestSignalBits = 24;

constexpr int kReadyTimeoutMs = 60000;
constexpr int kStopTimeoutMs = 5000;
constexpr int kLogLinesShown = 25;
constexpr int kLostStopTimeoutMs = 1000; ///< a rackrunner that died or hung: killed after this
constexpr int kHungStopTimeoutMs = 0; ///< a render that failed on a lost rackrunner ends it at once
constexpr int kBlocksPerChunk = 64;
constexpr int kProbeTimeoutMs = 30000; ///< the longest a bundle without module info may take to tell its classes

juce::File resolve(const std::string& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(path.c_str()));
}

ToolMessages messages("fxrender");

int complain(int code, const std::string& text)
{
    return messages.fail(code, code == usage ? text + " (try --help)" : text);
}

int makeTestSignal(const FxRenderOptions& options)
{
    constexpr double kRate = 48000.0;
    const juce::AudioBuffer<float> signal = TestSignal::make(kRate, options.signalSeconds);
    OutputWav output;
    std::string error;
    if (!options.force) {
        if (std::string refusal = OutputCheck::refusal(options.outputPath, {}); !refusal.empty())
            return complain(outputUnwritable, refusal + " (--force writes it anyway)");
    }
    if (!output.open(options.outputPath, kRate, options.bits != 0 ? options.bits : kTestSignalBits, error))
        return complain(outputUnwritable, error);
    if (const std::string name = OutputCheck::nameWarning(options.outputPath); !name.empty())
        messages.warn(name);
    if (!output.write(signal.getReadPointer(0), signal.getReadPointer(1), signal.getNumSamples()))
        return complain(outputUnwritable, output.error());
    if (!output.commit(error))
        return complain(outputUnwritable, error);
    std::printf("test signal: %s (%.1f s, 48000 Hz, stereo)\n",
        resolve(options.outputPath).getFullPathName().toRawUTF8(), options.signalSeconds);
    return ok;
}

/// The chain: the job file's, then the plug-ins of the command line, with the
/// presets and bypass flags applied. Returns an exit code, ok on success.
int buildJob(const FxRenderOptions& options, FxJobFile& job)
{
    if (!options.jobPath.empty()) {
        std::string error;
        auto fromFile = JobFileReader::read(options.jobPath, error);
        if (!fromFile)
            return complain(inputUnreadable, error);
        job.chain = std::move(fromFile->chain);
        for (FxJobFile::Slot& slot : job.chain)
            slot.path = PluginByName::absolute(slot.path); // as on the command line: from the current folder
    }
    for (const std::string& plugin : options.plugins) {
        FxJobFile::Slot slot;
        slot.path = resolve(PluginByName::resolve(plugin, "vst3")).getFullPathName().toStdString();
        job.chain.push_back(std::move(slot));
    }
    const auto slots = static_cast<int>(job.chain.size());
    for (const auto& [slot, preset] : options.presets) {
        if (slot >= slots)
            return complain(
                usage, "--preset names slot " + std::to_string(slot) + " of a chain of " + std::to_string(slots));
        job.chain[static_cast<std::size_t>(slot)].presetB64 = preset;
    }
    for (std::size_t i = 0; i < job.chain.size(); ++i) {
        std::string bytes;
        const std::string& preset = job.chain[i].presetB64;
        if (!preset.empty() && (!decodeBase64(preset, bytes) || bytes.empty()))
            return complain(options.jobPath.empty() ? usage : inputUnreadable,
                "the preset of slot " + std::to_string(i) + " is not Base64 text");
    }
    for (const auto& [slot, pluginClass] : options.classes) {
        if (slot >= slots)
            return complain(
                usage, "--class names slot " + std::to_string(slot) + " of a chain of " + std::to_string(slots));
        job.chain[static_cast<std::size_t>(slot)].pluginClass = pluginClass;
    }
    for (int slot : options.bypassed) {
        if (slot >= slots)
            return complain(
                usage, "--bypass names slot " + std::to_string(slot) + " of a chain of " + std::to_string(slots));
        job.chain[static_cast<std::size_t>(slot)].bypass = true;
    }
    return ok;
}

void printLatencies(const FxBridgeClient& client, const FxJobFile& job, const ChainClasses& classes, double sampleRate)
{
    const auto& latencies = client.slotLatencies();
    for (std::size_t i = 0; i < latencies.size() && i < job.chain.size(); ++i) {
        const juce::String name = juce::File(juce::String::fromUTF8(job.chain[i].path.c_str())).getFileName();
        const BundleClass* used = classes.of(i);
        const std::string classText = used != nullptr ? " [" + used->describe() + "]" : std::string();
        std::printf("slot %zu %s%s%s: latency %d samples\n", i, name.toRawUTF8(), classText.c_str(),
            job.chain[i].bypass ? " (bypassed)" : "", latencies[i]);
    }
    std::printf(
        "total latency: %d samples (%.2f ms)\n", client.totalLatency(), client.totalLatency() * 1000.0 / sampleRate);
}

const char* stateName(FxSlotStatus::State state)
{
    switch (state) {
    case FxSlotStatus::State::loaded:
        return "loaded";
    case FxSlotStatus::State::unconfirmed:
        return "unconfirmed";
    case FxSlotStatus::State::bypassed:
        return "bypassed";
    case FxSlotStatus::State::notBuilt:
        return "not built";
    case FxSlotStatus::State::noDescription:
        return "no description";
    case FxSlotStatus::State::createFailed:
        return "create failed";
    case FxSlotStatus::State::instrument:
        return "instrument";
    }
    return "unknown";
}

/// The slots, latencies and levels of a finished render as a report.
JsonReport finalReport(
    const FxBridgeClient& client, const FxJobFile& job, const ChainClasses& classes, const OutputWav& output)
{
    std::vector<JsonReport> slots;
    const auto& statuses = client.slotStatus();
    const auto& latencies = client.slotLatencies();
    for (std::size_t i = 0; i < job.chain.size(); ++i) {
        JsonReport slot;
        slot.integer("slot", static_cast<std::int64_t>(i)).text("path", job.chain[i].path);
        if (i < statuses.size())
            slot.text("status", stateName(statuses[i].state)).text("reason", statuses[i].reason);
        slot.integer("latency", i < latencies.size() ? latencies[i] : 0);
        if (const BundleClass* used = classes.of(i))
            slot.text("class_name", used->name).text("class_id", used->classId);
        slots.push_back(slot);
    }
    JsonReport report;
    report.objects("slots", slots)
        .integer("total_latency", client.totalLatency())
        .number("peak", output.peak())
        .integer("clipped_samples", output.clippedSamples());
    return report;
}

/// Captures the state of every slot with a plug-in into the job's presets;
/// the number of states taken.
std::size_t captureStates(FxBridgeClient& client, const std::string& jobPath, FxJobFile& job)
{
    FxEditorControl editors(client, jobPath);
    std::size_t taken = 0;
    const auto& statuses = client.slotStatus();
    for (std::size_t i = 0; i < job.chain.size() && i < statuses.size(); ++i) {
        if (statuses[i].failed() || statuses[i].state == FxSlotStatus::State::bypassed
            || statuses[i].state == FxSlotStatus::State::notBuilt)
            continue;
        if (auto capture = editors.capture(static_cast<std::int32_t>(i))) {
            job.chain[i].presetB64 = capture->presetB64;
            ++taken;
        } else {
            messages.warn("slot " + std::to_string(i) + " gave no state; its preset is left as it was");
        }
    }
    return taken;
}

/// Reports every slot without a working plug-in; the count of them.
std::size_t reportFailedSlots(const FxBridgeClient& client, bool allowed)
{
    const auto& statuses = client.slotStatus();
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        if (statuses[i].failed())
            std::fprintf(
                stderr, "fxrender: %s: slot %zu: %s\n", allowed ? "warning" : "error", i, statuses[i].reason.c_str());
    }
    return client.failedSlots();
}

/// The sample format of the output: the one asked for, else the input's, so
/// that a floating-point input keeps what lies above full scale.
int outputBits(const FxRenderOptions& options, const juce::AudioFormatReader& reader)
{
    if (options.bits != 0)
        return options.bits;
    if (reader.usesFloatingPointData || reader.bitsPerSample > 24)
        return 32;
    if (reader.bitsPerSample <= 8)
        return 8;
    return reader.bitsPerSample <= 16 ? 16 : 24;
}

int exitCodeFor(OfflineRender::Failure failure)
{
    switch (failure) {
    case OfflineRender::Failure::none:
        return ok;
    case OfflineRender::Failure::input:
        return inputUnreadable;
    case OfflineRender::Failure::bridge:
        return bridgeFailed;
    case OfflineRender::Failure::output:
        return outputUnwritable;
    case OfflineRender::Failure::interrupted:
        return interrupted;
    }
    return bridgeFailed;
}

/// Temporary files of one run, removed at the end.
struct RunFiles {
    juce::File job;
    juce::File log;
    bool keepLog = false; ///< the log is the one --log names

    ~RunFiles()
    {
        job.deleteFile();
        // What --save-state made rackrunner write beside the job.
        juce::File(FxEditorControl::captureFilePathFor(job.getFullPathName().toStdString())).deleteFile();
        if (!keepLog)
            log.deleteFile();
    }
};

/// Prints the end of rackrunner's log.
void showLogTail(const RunFiles& files)
{
    LogTail::show("fxrender", "rackrunner", files.log, !files.keepLog, kLogLinesShown);
}

int launchFailure(FxBridgeClient& client, RunFiles& files)
{
    if (client.error() == FxBridgeClient::Error::cancelled)
        return complain(interrupted, "interrupted; nothing was written");
    complain(bridgeFailed, client.errorText());
    showLogTail(files);
    return bridgeFailed;
}

/// rackrunner ended or stopped answering during the render: a relaunch may help.
bool recoverable(const FxBridgeClient& client)
{
    return client.error() == FxBridgeClient::Error::childExited || client.error() == FxBridgeClient::Error::timeout;
}

std::string secondsText(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

/// Stops a rackrunner that died or hung (killing it after a short bound) and
/// says what happened to it: "rackrunner ended by signal 11".
std::string childLoss(FxBridgeClient& client)
{
    const bool hung = client.error() == FxBridgeClient::Error::timeout;
    const std::string reason = client.errorText();
    const std::optional<int> exit = client.stop(kLostStopTimeoutMs);
    if (hung)
        return "rackrunner stopped answering (" + reason + ")";
    return exit ? client.child().exitText : reason;
}

int render(const FxRenderOptions& options)
{
    if (!options.force) {
        const std::string refusal = OutputCheck::refusal(options.outputPath, { options.inputPath, options.jobPath });
        if (!refusal.empty())
            return complain(outputUnwritable, refusal + " (--force writes it anyway)");
    }
    // The state file is made before the render, so a path that cannot be
    // written costs no render, and written after the audio.
    WholeFileWriter stateFile;
    std::string error;
    if (!options.saveStatePath.empty() && !stateFile.open(options.saveStatePath, error))
        return complain(outputUnwritable, error);
    std::string warning;
    const std::unique_ptr<juce::AudioFormatReader> reader = InputAudio::open(options.inputPath, error, warning);
    if (reader == nullptr)
        return complain(inputUnreadable, error);
    if (!warning.empty())
        messages.warn(warning);
    if (reader->numChannels > 2)
        std::fprintf(stderr, "fxrender: note: the input has %u channels; only the first two are rendered\n",
            reader->numChannels);

    FxJobFile job;
    if (int code = buildJob(options, job); code != ok)
        return code;
    job.offline = true; // the plug-ins may take their non-real-time paths
    const ChainClasses classes(job, kProbeTimeoutMs);
    if (const auto problems = classes.problems(options.allowMissing); !problems.empty()) {
        for (const std::string& problem : problems)
            std::fprintf(stderr, "fxrender: %s: %s\n", options.allowMissing ? "warning" : "error", problem.c_str());
        if (!options.allowMissing)
            return complain(pluginFailed,
                std::to_string(problems.size())
                    + " slot(s) would pass the audio through unprocessed; nothing was written (--allow-missing "
                      "renders anyway)");
    }

    const auto sampleRate
        = options.sampleRate != 0 ? options.sampleRate : static_cast<std::uint32_t>(reader->sampleRate + 0.5);
    OutputWav output;
    const int bits = outputBits(options, *reader);
    if (!output.open(options.outputPath, sampleRate, bits, error))
        return complain(outputUnwritable, error);
    if (const std::string name = OutputCheck::nameWarning(options.outputPath); !name.empty())
        messages.warn(name);

    const std::string rackrunner = options.rackrunnerPath.empty() ? RackrunnerLocator::find() : options.rackrunnerPath;
    if (rackrunner.empty())
        return complain(bridgeFailed, "cannot find rackrunner beside fxrender; give it with --rackrunner");

    const juce::File temp = juce::File::getSpecialLocation(juce::File::tempDirectory);
    const juce::String stem = "fxrender-" + juce::String(platform::currentProcessId());
    RunFiles files { temp.getNonexistentChildFile(stem + "-job", ".json", false),
        options.logPath.empty() ? temp.getNonexistentChildFile(stem + "-log", ".txt", false) : resolve(options.logPath),
        !options.logPath.empty() };

    FxBridgeClient::Settings settings;
    settings.sampleRate = sampleRate;
    settings.blockSize = options.blockSize;
    settings.maxInFlight = 8;
    settings.cancel = &platform::interruptFlag();
    FxBridgeClient::Launch launch;
    launch.rackrunnerPath = rackrunner;
    launch.jobPath = files.job.getFullPathName().toStdString();
    launch.logPath = files.log.getFullPathName().toStdString();
    launch.readyTimeoutMs = kReadyTimeoutMs;

    auto bridge = std::make_unique<FxBridgeClient>();
    const std::int64_t startNs = platform::monotonicNs();
    if (!bridge->open(settings) || !bridge->launch(job, launch))
        return launchFailure(*bridge, files);
    FxBridgeClient* client = bridge.get();
    const double startSeconds = (platform::monotonicNs() - startNs) / 1e9;
    if (!options.json) {
        std::printf("rackrunner ready in %.2f s: %zu slot(s), %u Hz, %u-frame blocks\n", startSeconds, job.chain.size(),
            sampleRate, options.blockSize);
        printLatencies(*client, job, classes, sampleRate);
    }
    if (const std::size_t failed = reportFailedSlots(*client, options.allowMissing); failed != 0) {
        if (!options.allowMissing) {
            client->stop(kStopTimeoutMs);
            return complain(pluginFailed,
                std::to_string(failed)
                    + " slot(s) would pass the audio through unprocessed; nothing was written (--allow-missing "
                      "renders anyway)");
        }
    }

    const auto tailFrames = static_cast<std::int64_t>(options.tailSeconds * sampleRate + 0.5);
    const int dropFrames = options.keepLatency ? 0 : client->totalLatency();
    // With the latency kept, output frame k carries input frame k - keptLatency.
    const int keptLatency = options.keepLatency ? client->totalLatency() : 0;
    const std::int64_t wantedFrames = reader->lengthInSamples + tailFrames;
    const std::int64_t totalFrames = wantedFrames + dropFrames;
    RenderProgress progress(totalFrames, sampleRate);
    RenderRecoveries recoveries(options.recover, sampleRate);
    OfflineRender::Span span { 0, wantedFrames, dropFrames };
    OfflineRender::Result result;
    std::int64_t written = 0;
    const std::int64_t renderNs = platform::monotonicNs();
    for (;;) {
        OfflineRender renderer(*client, *reader, output, platform::interruptFlag(), kBlocksPerChunk);
        const std::int64_t base = written;
        result = renderer.run(span, [&](std::int64_t done) { progress.update(std::min(base + done, totalFrames)); });
        written += result.framesWritten;
        if (result.failure != OfflineRender::Failure::bridge || !recoverable(*client))
            break;
        if (!recoveries.left()) {
            if (recoveries.enabled())
                result.error += "; no relaunch left (" + std::to_string(recoveries.used()) + " made)";
            break;
        }
        progress.finish();
        const std::string what = childLoss(*client);
        const std::string when = "at " + secondsText(recoveries.seconds(written));
        std::fprintf(stderr, "fxrender: %s\n", recoveries.record(what, when, written).c_str());
        bridge = std::make_unique<FxBridgeClient>();
        client = bridge.get();
        if (!client->open(settings) || !client->launch(job, launch))
            return launchFailure(*client, files);
        span = { written - keptLatency, wantedFrames - written, client->totalLatency() };
    }
    const double renderSeconds = (platform::monotonicNs() - renderNs) / 1e9;
    progress.finish();
    result.framesWritten = written;

    if (result.failure == OfflineRender::Failure::interrupted) {
        client->stop(kStopTimeoutMs);
        return complain(interrupted, "interrupted; nothing was written");
    }
    if (result.failure != OfflineRender::Failure::none) {
        client->stop(recoverable(*client) ? kHungStopTimeoutMs : kStopTimeoutMs);
        complain(exitCodeFor(result.failure), result.error);
        if (result.failure == OfflineRender::Failure::bridge)
            showLogTail(files);
        return exitCodeFor(result.failure);
    }
    std::size_t statesSaved = 0;
    if (!options.saveStatePath.empty())
        statesSaved = captureStates(*client, launch.jobPath, job);
    const std::optional<int> exit = client->stop(kStopTimeoutMs);
    if (!output.commit(error))
        return complain(outputUnwritable, error);
    // The audio first: a state file that cannot be written must not cost the render.
    if (!options.saveStatePath.empty()) {
        const std::string text = job.toJson();
        if (!stateFile.write(text.data(), text.size()))
            return complain(outputUnwritable, stateFile.failure());
        if (!stateFile.commit(error))
            return complain(outputUnwritable, error);
        if (!options.json)
            std::printf("wrote %s (%zu slot state(s))\n", options.saveStatePath.c_str(), statesSaved);
    }
    if (exit && *exit != 0)
        messages.warn("rackrunner exited with code " + std::to_string(*exit));
    if (const std::string clip = output.clipWarning(); !clip.empty())
        messages.warn(clip);

    const double audioSeconds = static_cast<double>(result.framesWritten) / sampleRate;
    const double speed = renderSeconds > 0 ? (totalFrames / static_cast<double>(sampleRate)) / renderSeconds : 0.0;
    const std::string outputPath = resolve(options.outputPath).getFullPathName().toStdString();
    if (options.json) {
        JsonReport report = finalReport(*client, job, classes, output);
        if (recoveries.enabled())
            recoveries.addTo(report);
        messages.addTo(report);
        std::printf("%s\n",
            report.text("output", outputPath)
                .integer("sample_rate", sampleRate)
                .integer("block_size", options.blockSize)
                .number("audio_seconds", audioSeconds)
                .number("render_seconds", renderSeconds)
                .number("speed", speed)
                .number("startup_seconds", startSeconds)
                .text("saved_state", options.saveStatePath)
                .str()
                .c_str());
        return ok;
    }
    std::printf("rendered %.2f s of audio in %.2f s (%.1fx real time)\n", audioSeconds, renderSeconds, speed);
    if (recoveries.enabled())
        std::printf("%s\n", recoveries.summary().c_str());
    std::printf("output: %s\n", outputPath.c_str());
    return ok;
}

int runTool(int argc, char** argv)
{
    // A bundle without module info is asked for its classes in a child: this program.
    if (argc == 4 && std::string_view(argv[1]) == "--probe")
        return ProbeRunner::probe(argv[2], argv[3]);
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::printf("fxrender %s\n", TIDEWELL_VERSION);
        return 0;
    }
    // Each result line goes out as it is written, also into a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    platform::catchInterrupts();
    std::string error;
    const auto options = FxRenderOptions::parse(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options)
        return complain(usage, error);
    switch (options->mode) {
    case FxRenderOptions::Mode::help:
        std::fputs(FxRenderOptions::kHelp, stdout);
        return ok;
    case FxRenderOptions::Mode::testSignal:
        return makeTestSignal(*options);
    case FxRenderOptions::Mode::render:
        break;
    }
    return render(*options);
}

} // namespace

int main(int argc, char** argv) { return messages.run(argc, argv, internalError, runTool); }
