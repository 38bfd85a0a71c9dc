/*
 * Takes one render from the options to the finished files, in four steps that run calls in order:
 * prepare checks the inputs and opens the output, start launches synthcell, render drives the
 * blocks through a recovery loop, and finish stops the child and commits. Each step returns kOk or
 * the exit code of what went wrong, already reported. They share the timeline, the output and the
 * client, and depend on their order: the timeline must be loaded before the client settings are
 * made, and the log files must exist by then.
 */
#include "tools/synthrender/SynthRender.h"

#include "common/Base64.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "synthcell/host/InstrumentProtocol.h"
#include "tools/common/HelperLocator.h"
#include "tools/common/JsonReport.h"
#include "tools/common/OutputCheck.h"
#include "tools/common/RenderProgress.h"
#include "tools/common/UserPath.h"
#include "tools/synthrender/InstrumentCheck.h"

#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

using namespace tidewell;

namespace {

using Options = SynthRenderOptions;

// 64 MiB, far beyond what a preset file is expected to hold.
constexpr std::int64_t kMaxPresetBytes = 64 * 1024 * 1024;
constexpr int kProbeTimeoutMs = 30000; ///< the longest a bundle without module info may take to tell its classes
constexpr int kLogLinesShown = 12;

/// Why the preset file cannot be used; empty when it holds Base64 text.
std::string presetFileProblem(const std::string& path)
{
    const juce::File file = UserPath::resolve(path);
    if (!file.existsAsFile())
        return "cannot open the preset file " + path;
    // Asked before loading, so that an oversized file given by mistake is never read into memory.
    if (file.getSize() > kMaxPresetBytes)
        return "the preset file " + path + " is too large to be a preset";
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData(bytes))
        return "cannot read the preset file " + path;
    std::string state;
    // Decoded only to prove that it can be; the result is dropped, and synthcell is given the
    // file's path in its settings.
    if (!decodeBase64(std::string_view(static_cast<const char*>(bytes.getData()), bytes.getSize()), state))
        return "the preset file " + path + " is not a preset (not Base64 text)";
    if (state.empty())
        return "the preset file " + path + " is empty";
    return {};
}

/// Why OUTPUT must not be written; empty when it may be.
std::string outputProblem(const Options& options)
{
    // --force skips the check altogether, so no refusal is worked out.
    if (options.force)
        return {};
    std::string refusal
        = OutputCheck::refusal(options.outputPath, { options.midiPath, options.presetPath, options.pluginPath });
    return refusal.empty() ? refusal : refusal + " (--force writes it anyway)";
}

/// Why `plugin` did not load, as far as the tool can tell; synthcell's log says more.
std::string loadFailure(const std::string& plugin)
{
    // A wrong path is the one cause that can be told from here without the log.
    if (!UserPath::resolve(plugin).exists())
        return "the plug-in did not load: " + plugin + " does not exist";
    return "the plug-in did not load: synthcell could not load " + plugin;
}

} // namespace

SynthRender::SynthRender(const SynthRenderOptions& options, ToolMessages& messages)
    : options(options)
    , messages(messages)
    , failures(messages, { "synthcell", Options::kInterrupted, kLogLinesShown, options.logPath.empty() })
    , recoveries(options.recover, options.sampleRate)
{ }

// The first step that fails ends the run with its code, and the steps after it are not tried.
int SynthRender::run()
{
    if (int code = prepare(); code != Options::kOk)
        return code;
    if (int code = start(); code != Options::kOk)
        return code;
    if (int code = render(); code != Options::kOk)
        return code;
    return finish();
}

// Finds what can be found wrong before synthcell is started. The output comes last, so that a bad
// MIDI file, preset or class is refused before wav.open is reached.
int SynthRender::prepare()
{
    if (std::string problem = outputProblem(options); !problem.empty())
        return messages.fail(Options::kOutputFailed, problem);
    std::string error;
    // Opened now, though written only in finish, so that an unusable path is told before the
    // render and not after it.
    if (!options.saveStatePath.empty() && !stateFile.open(options.saveStatePath, error))
        return messages.fail(Options::kOutputFailed, error);
    if (!timeline.load(options.midiPath, options.sampleRate, options.blockSize, options.transport, error))
        return messages.fail(Options::kMidiUnreadable, error);
    // Needs the loaded timeline, whose tempo map does not exist before.
    warnOfTempoMap();
    if (!options.presetPath.empty()) {
        // A bad preset shares its exit code with an unreadable MIDI file; only the message tells
        // them apart.
        if (std::string problem = presetFileProblem(options.presetPath); !problem.empty())
            return messages.fail(Options::kMidiUnreadable, problem);
    }
    if (int code = chooseClass(); code != Options::kOk)
        return code;
    if (int code = checkKnownKind(); code != Options::kOk)
        return code;
    return openOutput();
}

/// What of the file's tempo map the instrument cannot be told.
void SynthRender::warnOfTempoMap()
{
    const TickClock& map = timeline.tempoMap();
    if (const std::size_t capped = map.temposCapped(); capped != 0)
        messages.warn(options.midiPath + " holds " + std::to_string(capped)
            + " tempo(s) above 10000 BPM; the instrument is told 10000 there");
    if (const std::size_t leftOut = map.signaturesLeftOut(); leftOut != 0)
        messages.warn(options.midiPath + " holds " + std::to_string(leftOut)
            + " time signature(s) beyond 64/64 or over no power of two; they are left out");
}

// Sets instrumentClass when the bundle tells its classes. It stays empty for a VST2 plug-in and
// for a bundle whose list came back empty, and checkLoadedKind takes over for those.
int SynthRender::chooseClass()
{
    if (options.format != tidewell::PluginFormat::vst3)
        return Options::kOk;
    const std::vector<BundleClass> classes = BundleClasses::of(options.pluginPath, kProbeTimeoutMs);
    classCount = classes.size();
    const BundleClass* chosen = BundleClasses::forInstrumentHost(classes, options.pluginClass);
    // An empty list is no failure here: the bundle may still load, so the start decides. A list
    // without the class asked for is one.
    if (chosen == nullptr && !classes.empty())
        return messages.fail(Options::kPluginFailed,
            "no class \"" + options.pluginClass + "\" in " + options.pluginPath + " (tidewell-scan "
                + options.pluginPath + " lists its classes)");
    // Kept as a copy, because the list it was chosen from ends with this method.
    if (chosen != nullptr)
        instrumentClass = *chosen;
    return Options::kOk;
}

/// Known before the start: an effect costs no synthcell.
int SynthRender::checkKnownKind()
{
    // Without a known class there is nothing to judge yet; the empty reason lets the run go on to
    // checkLoadedKind.
    const std::string reason = instrumentClass
        ? InstrumentCheck::notAnInstrument(options.pluginPath, *instrumentClass, options.pluginClass)
        : std::string();
    if (reason.empty())
        return Options::kOk;
    if (!options.allowMissing)
        return messages.fail(Options::kPluginFailed, reason + "; nothing was written (--allow-missing renders anyway)");
    std::fprintf(stderr, "synthrender: warning: %s\n", reason.c_str());
    return Options::kOk;
}

int SynthRender::openOutput()
{
    // The search is only for runs without --synthcell. It comes before the output is opened, so a
    // missing helper ends the run first.
    synthcellPath = options.synthcellPath.empty() ? HelperLocator::find("synthcell") : options.synthcellPath;
    if (synthcellPath.empty())
        return messages.fail(
            Options::kHostFailed, "cannot find synthcell beside synthrender; give it with --synthcell");
    std::string error;
    // Opened here but committed only in finish, once synthcell has stopped cleanly.
    if (!wav.open(options.outputPath, options.sampleRate, options.bits, error))
        return messages.fail(Options::kOutputFailed, error);
    if (const std::string name = OutputCheck::nameWarning(options.outputPath); !name.empty())
        messages.warn(name);
    return Options::kOk;
}

SynthCellClient::Settings SynthRender::clientSettings(const std::string& program) const
{
    SynthCellClient::Settings settings;
    settings.synthcellPath = program;
    settings.pluginPath = options.pluginPath;
    settings.offline = true; // the plug-in may take its non-real-time paths
    settings.format = options.format;
    settings.sampleRate = options.sampleRate;
    settings.blockSize = static_cast<std::uint32_t>(options.blockSize);
    settings.presetFile = options.presetPath;
    settings.pluginClass = options.pluginClass;
    // `logs` must hold a value by now; start fills it just before it asks for these settings.
    settings.stdoutPath = logs->out().getFullPathName().toStdString();
    settings.stderrPath = logs->err().getFullPathName().toStdString();
    // The same flag that InstrumentRender reads between blocks, so one interrupt reaches both the
    // client and the loop.
    settings.cancel = &platform::interruptFlag();
    // Valid for a start at the beginning; a relaunch sets the transport of its own block through
    // playFrom.
    settings.transport = timeline.transportOfBlock(0);
    return settings;
}

int SynthRender::start()
{
    // Must come before the client is made, because clientSettings reads both log paths.
    logs.emplace(options.logPath);
    synthcell.emplace(clientSettings(synthcellPath));
    const std::int64_t startNs = platform::monotonicNs();
    if (!synthcell->start())
        return startFailure();
    if (int code = checkLoadedKind(); code != Options::kOk)
        return code;
    // Covers the launch and the check of the plug-in's kind, in seconds from nanoseconds.
    startSeconds = (platform::monotonicNs() - startNs) / 1e9;
    // Rounded up to whole blocks, so the tail is never shorter than asked: 1 s at 48000 Hz with
    // blocks of 256 is 187.5 and becomes 188.
    const auto tailBlocks
        = static_cast<std::int64_t>(std::ceil(options.tailSeconds * options.sampleRate / options.blockSize));
    // A file without events has a block count of 0, which leaves the tail alone to be rendered.
    totalBlocks = timeline.blockCount() + tailBlocks;
    printReady();
    return Options::kOk;
}

// Serves the first start and, through renderFailure, a relaunch that did not come up.
int SynthRender::startFailure()
{
    SynthCellClient& client = synthcell->client();
    // The exit code counts only when the child has ended by itself. That one code blames the
    // plug-in; any other failure to start blames the host.
    const bool notLoaded = client.error() == SynthCellClient::Error::childExited
        && client.exitCode() == instrumentprotocol::kExitNotLoaded;
    const int code = notLoaded ? Options::kPluginFailed : Options::kHostFailed;
    return failures.startFailure(*synthcell, code,
        notLoaded ? loadFailure(options.pluginPath) : "synthcell did not start: " + client.errorText(),
        { logs->out(), logs->err() });
}

/// A VST2 plug-in tells its kind in synthcell's load line.
int SynthRender::checkLoadedKind()
{
    // A class already judged by checkKnownKind is not judged again. Otherwise the log is read,
    // which is possible only now that synthcell has started and written to it.
    const std::string reason = instrumentClass ? std::string()
                                               : InstrumentCheck::notAnInstrument(options.pluginPath, options.format,
                                                   logs->out().loadFileAsString().toStdString());
    if (reason.empty())
        return Options::kOk;
    if (!options.allowMissing) {
        // The child is running at this point, so it is stopped before the run is given up.
        synthcell->stop(ChildFailure::kStopTimeoutMs);
        return messages.fail(Options::kPluginFailed, reason + "; nothing was written (--allow-missing renders anyway)");
    }
    messages.warn(reason);
    return Options::kOk;
}

void SynthRender::printReady() const
{
    // With --json the standard output is kept for the report that finish prints.
    if (options.json)
        return;
    std::printf("synthcell ready in %.2f s: %zu event(s), %lld blocks of %d frames at %.0f Hz\n", startSeconds,
        timeline.eventCount(), static_cast<long long>(totalBlocks), options.blockSize, options.sampleRate);
    printTempo();
    // The class is unknown for a VST2 plug-in or a bundle that listed none, and then gets no line.
    if (!instrumentClass)
        return;
    std::printf("class: %s", instrumentClass->describe().c_str());
    if (classCount > 1)
        std::printf(", one of the %zu in the bundle (--class chooses another)", classCount);
    std::printf("\n");
}

void SynthRender::printTempo() const
{
    const TickClock& map = timeline.tempoMap();
    std::printf("tempo: %g BPM in %s", map.firstTempo(), TransportOptions::describe(map.firstSignature()).c_str());
    // The first tempo and signature are already printed, so the counts appear only when something
    // changes later.
    if (map.tempoChanges() != 0 || map.signatureChanges() != 0)
        std::printf(
            ", then %zu tempo change(s) and %zu time signature change(s)", map.tempoChanges(), map.signatureChanges());
    std::printf("\n");
}

int SynthRender::render()
{
    // The total is in frames, not blocks, to match what InstrumentRender passes to update: 1875
    // blocks of 256 make 480000.
    RenderProgress progress(totalBlocks * options.blockSize, options.sampleRate);
    InstrumentRender instrument(
        *synthcell, timeline, wav, progress, restore, { totalBlocks, options.blockSize, options.sampleRate });
    RecoveryLoop loop(failures, recoveries, progress);
    const std::int64_t renderNs = platform::monotonicNs();
    // The loop calls renderOn and, after a lost child, relaunch, until the render is done or
    // cannot go on.
    const RecoveryLoop::End end = loop.run(instrument);
    if (end != RecoveryLoop::End::done) {
        // A failed write is told while the progress line is still up.
        if (instrument.failed() != InstrumentRender::Failure::output)
            progress.finish();
        return renderFailure(instrument, end);
    }
    progress.finish();
    // Measured around the whole loop, so relaunches count as render time too.
    renderSeconds = (platform::monotonicNs() - renderNs) / 1e9;
    peak = instrument.peak();
    return Options::kOk;
}

int SynthRender::renderFailure(const InstrumentRender& instrument, RecoveryLoop::End end)
{
    // Has to be tested first: a failed relaunch leaves failed() as the last renderOn set it, which
    // would point to the instrument instead of the relaunch.
    if (end == RecoveryLoop::End::relaunchFailed) {
        // Text here means that the state could not be written to its file; without it, synthcell
        // itself did not start.
        if (!instrument.stateProblem().empty())
            return messages.fail(
                Options::kOutputFailed, "the instrument's state for the relaunch: " + instrument.stateProblem());
        return startFailure();
    }
    if (instrument.failed() == InstrumentRender::Failure::output)
        return messages.fail(Options::kOutputFailed, wav.error());
    // An interrupt can also arrive while a block is being rendered. failed() then names the
    // instrument, and only cancelled() shows the true cause.
    if (instrument.failed() == InstrumentRender::Failure::interrupted || synthcell->cancelled())
        return failures.interrupted(*synthcell);
    std::string text = "rendering stopped: " + synthcell->errorText();
    // Added only when the loop ended over a lost child, where the recoveries matter.
    if (end == RecoveryLoop::End::lost)
        text += recoveries.noneLeft();
    // A synthcell that ended or let the timeout pass is not waited for again.
    return failures.renderFailure(*synthcell, Options::kHostFailed, text, { logs->err() });
}

// The order matters: read the state, stop synthcell, commit the audio, save the state, and print
// the JSON last, so that the report appears only when everything before it has worked.
int SynthRender::finish()
{
    // Taken while synthcell is still there; the summary, the saved file and the report all use
    // this one copy.
    const std::optional<std::string> state = synthcell->client().publishedState();
    if (!options.json)
        printSummary(state);
    const std::optional<int> exit = synthcell->stop(ChildFailure::kStopTimeoutMs);
    // No exit code at all counts as a failure, like any code but 0. The method leaves before
    // commit, so the render is not put in place.
    if (!exit || *exit != 0) {
        // fail's result is not returned at once, because the log's tail is to follow the message.
        messages.fail(Options::kHostFailed,
            "synthcell did not stop cleanly (exit code " + (exit ? std::to_string(*exit) : std::string("none")) + ")");
        failures.showLogTail(logs->err());
        return Options::kHostFailed;
    }
    // The audio first: a state file that cannot be written must not cost the render.
    std::string error;
    if (!wav.commit(error))
        return messages.fail(Options::kOutputFailed, error);
    if (!options.json)
        std::printf("wrote %s\n", options.outputPath.c_str());
    // Given before printJson, which puts the messages gathered so far into the report.
    if (const std::string clip = wav.clipWarning(); !clip.empty())
        messages.warn(clip);
    if (int code = saveState(state); code != Options::kOk)
        return code;
    if (options.json)
        printJson(state);
    return Options::kOk;
}

void SynthRender::printSummary(const std::optional<std::string>& state) const
{
    // Counts whole blocks, the rounded tail included: 1875 blocks of 256 at 48000 Hz are 10 s.
    const double audioSeconds = static_cast<double>(totalBlocks) * options.blockSize / options.sampleRate;
    std::printf("rendered %.2f s of audio in %.2f s (%llu blocks from synthcell, %llu silent), peak %.3f\n",
        audioSeconds, renderSeconds, static_cast<unsigned long long>(synthcell->renderedBlocks()),
        static_cast<unsigned long long>(synthcell->silentBlocks()), peak);
    // Shown only when events did not fit their block; InstrumentRender has warned of the first
    // such case by then.
    if (const std::uint64_t late = synthcell->lateEvents(); late != 0)
        std::printf("events moved to the start of a later block: %llu\n", static_cast<unsigned long long>(late));
    if (recoveries.enabled())
        std::printf("%s\n", recoveries.summary().c_str());
    std::printf("published state: %zu bytes\n", state ? state->size() : std::size_t { 0 });
}

// Writes to the file that prepare opened, and does nothing unless a path to save to was given.
int SynthRender::saveState(const std::optional<std::string>& state)
{
    if (options.saveStatePath.empty())
        return Options::kOk;
    // Asking for a state that was never published fails the run, though the audio is already
    // committed by now.
    if (!state)
        return messages.fail(Options::kOutputFailed, "the instrument published no state to save");
    if (!stateFile.write(state->data(), state->size()))
        return messages.fail(Options::kOutputFailed, stateFile.failure());
    std::string error;
    // The state counts as saved only after this commit; the write before it is not enough.
    if (!stateFile.commit(error))
        return messages.fail(Options::kOutputFailed, error);
    if (!options.json)
        std::printf("wrote %s\n", options.saveStatePath.c_str());
    return Options::kOk;
}

void SynthRender::printJson(const std::optional<std::string>& state) const
{
    const double audioSeconds = static_cast<double>(totalBlocks) * options.blockSize / options.sampleRate;
    JsonReport report;
    report.text("plugin", options.pluginPath);
    // These two fields are missing altogether, not empty, when the class is not known.
    if (instrumentClass)
        report.text("class_name", instrumentClass->name).text("class_id", instrumentClass->classId);
    // "speed" is seconds of audio for each second of rendering: 10 s made in 2 s gives 5, and 0
    // stands in when no time was measured, to avoid a division by zero. "state_bytes" is 0 both
    // for an empty state and for none.
    report.text("output", options.outputPath)
        .integer("events", static_cast<std::int64_t>(timeline.eventCount()))
        .integer("blocks", totalBlocks)
        .integer("blocks_rendered", static_cast<std::int64_t>(synthcell->renderedBlocks()))
        .integer("blocks_silent", static_cast<std::int64_t>(synthcell->silentBlocks()))
        .integer("events_late", static_cast<std::int64_t>(synthcell->lateEvents()))
        .integer("block_size", options.blockSize)
        .number("sample_rate", options.sampleRate)
        .number("tempo", timeline.tempoMap().firstTempo())
        .integer("tempo_changes", static_cast<std::int64_t>(timeline.tempoMap().tempoChanges()))
        .text("time_signature", TransportOptions::describe(timeline.tempoMap().firstSignature()))
        .integer("time_signature_changes", static_cast<std::int64_t>(timeline.tempoMap().signatureChanges()))
        .number("audio_seconds", audioSeconds)
        .number("render_seconds", renderSeconds)
        .number("speed", renderSeconds > 0 ? audioSeconds / renderSeconds : 0.0)
        .number("startup_seconds", startSeconds)
        .number("peak", peak)
        .integer("clipped_samples", wav.clippedSamples())
        .integer("state_bytes", state ? static_cast<std::int64_t>(state->size()) : 0)
        .text("saved_state", options.saveStatePath);
    // The recovery fields appear only in runs that allow recoveries.
    if (recoveries.enabled())
        recoveries.addTo(report);
    messages.addTo(report);
    std::printf("%s\n", report.str().c_str());
}
