// synthrender: renders a standard MIDI file through a VST3 instrument that
// synthcell hosts out of process, the same way the workstation's engine drives it.
#include "common/Base64.h"
#include "tidewell/SynthCellClient.h"
#include "tidewell/SynthCellRenderer.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/ProcessWatch.h"
#include "synthcell/host/InstrumentProtocol.h"
#include "tools/common/JsonReport.h"
#include "tools/common/LogTail.h"
#include "tools/common/OutputCheck.h"
#include "tools/common/OutputWav.h"
#include "tools/common/PluginByName.h"
#include "tools/common/RenderProgress.h"
#include "tools/common/RenderRecoveries.h"
#include "tools/common/ToolMessages.h"
#include "tools/common/WholeFileWriter.h"
#include "tools/scan/BundleClasses.h"
#include "tools/scan/ProbeRunner.h"
#include "tools/synthrender/DemoPhrase.h"
#include "tools/synthrender/InstrumentCheck.h"
#include "tools/synthrender/MidiTimeline.h"
#include "tools/synthrender/SynthRenderOptions.h"
#include "tools/synthrender/SynthcellLocator.h"

#include "TidewellVersion.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

using namespace tidewell;

namespace {

using Options = SynthRenderOptions;

ToolMessages messages("synthrender");

int complain(int code, const std::string& text)
{
    return messages.fail(code, code == Options::kBadCommandLine ? text + " (try --help)" : text);
}

/// synthcell's two streams: the files --log names, or temporary files that
/// are removed at the end.
struct LogFiles {
    juce::File out;
    juce::File err;
    bool temporary = false;

    explicit LogFiles(const std::string& path)
    {
        if (!path.empty()) {
            out = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(path.c_str()));
            err = out.getSiblingFile(out.getFileName() + ".err");
            return;
        }
        const juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory);
        const juce::String stem = "synthrender-" + juce::String(platform::currentProcessId());
        out = folder.getNonexistentChildFile(stem + "-out", ".log", false);
        err = folder.getNonexistentChildFile(stem + "-err", ".log", false);
        temporary = true;
    }

    ~LogFiles()
    {
        if (temporary) {
            out.deleteFile();
            err.deleteFile();
        }
    }

    LogFiles(const LogFiles&) = delete;
    LogFiles& operator=(const LogFiles&) = delete;
};

// The last lines of one of synthcell's streams, to show why it failed.
void showLogTail(const LogFiles& logs, const juce::File& log)
{
    LogTail::show("synthrender", "synthcell", log, logs.temporary, 12);
}

constexpr std::int64_t kMaxPresetBytes = 64 * 1024 * 1024;
constexpr int kProbeTimeoutMs = 30000; ///< the longest a bundle without module info may take to tell its classes
constexpr int kLostStopTimeoutMs = 1000; ///< a synthcell that died or hung: killed after this
constexpr int kHungStopTimeoutMs = 0; ///< a render that failed on a lost synthcell ends it at once

juce::File resolve(const std::string& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(path.c_str()));
}

/// Why the preset file cannot be used; empty when it holds Base64 text.
std::string presetFileProblem(const std::string& path)
{
    const juce::File file = resolve(path);
    if (!file.existsAsFile())
        return "cannot open the preset file " + path;
    if (file.getSize() > kMaxPresetBytes)
        return "the preset file " + path + " is too large to be a preset";
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData(bytes))
        return "cannot read the preset file " + path;
    std::string state;
    if (!decodeBase64(std::string_view(static_cast<const char*>(bytes.getData()), bytes.getSize()), state))
        return "the preset file " + path + " is not a preset (not Base64 text)";
    if (state.empty())
        return "the preset file " + path + " is empty";
    return {};
}

/// Why OUTPUT must not be written; empty when it may be.
std::string outputProblem(const Options& options)
{
    if (options.force)
        return {};
    std::string refusal
        = OutputCheck::refusal(options.outputPath, { options.midiPath, options.presetPath, options.pluginPath });
    return refusal.empty() ? refusal : refusal + " (--force writes it anyway)";
}

/// Why `plugin` did not load, as far as the tool can tell; synthcell's log says more.
std::string loadFailure(const std::string& plugin)
{
    if (!resolve(plugin).exists())
        return "the plug-in did not load: " + plugin + " does not exist";
    return "the plug-in did not load: synthcell could not load " + plugin;
}

int startFailure(SynthCellClient& client, const LogFiles& logs, const std::string& plugin)
{
    if (client.error() == SynthCellClient::Error::cancelled)
        return complain(Options::kInterrupted, "interrupted; nothing was written");
    const bool notLoaded = client.error() == SynthCellClient::Error::childExited
        && client.exitCode() == instrumentprotocol::kExitNotLoaded;
    const int code = notLoaded ? Options::kPluginFailed : Options::kHostFailed;
    complain(code, notLoaded ? loadFailure(plugin) : "synthcell did not start: " + client.errorText());
    showLogTail(logs, logs.out);
    showLogTail(logs, logs.err);
    return code;
}

/// synthcell ended or stopped answering during the render: a relaunch may help.
bool recoverable(const SynthCellClient& client)
{
    return client.error() == SynthCellClient::Error::childExited || client.error() == SynthCellClient::Error::timeout;
}

/// Takes the last state a synthcell that died or hung published into
/// `state`, stops it (killing it after a short bound) and says what happened
/// to it: "synthcell ended by signal 11".
std::string childLoss(SynthCellClient& client, std::optional<std::string>& state)
{
    const bool hung = client.error() == SynthCellClient::Error::timeout;
    const std::string reason = client.errorText();
    state = client.publishedState();
    const std::optional<int> exit = client.stop(kLostStopTimeoutMs);
    if (hung)
        return "synthcell stopped answering (" + reason + ")";
    return exit ? client.child().exitText : reason;
}

/// The instrument's state for a relaunched synthcell, in a temporary file
/// removed at the end.
class StateFile {
public:
    StateFile() = default;
    ~StateFile() { file.deleteFile(); }
    StateFile(const StateFile&) = delete;
    StateFile& operator=(const StateFile&) = delete;

    bool write(const std::string& state, std::string& error)
    {
        if (file == juce::File())
            file = juce::File::getSpecialLocation(juce::File::tempDirectory)
                       .getNonexistentChildFile(
                           "synthrender-" + juce::String(platform::currentProcessId()) + "-state", ".preset", false);
        return WholeFileWriter::writeAll(path(), state, error);
    }
    std::string path() const { return file.getFullPathName().toStdString(); }

private:
    juce::File file;
};

int render(const Options& options)
{
    if (std::string problem = outputProblem(options); !problem.empty())
        return complain(Options::kOutputFailed, problem);
    // The state file is made before the render, so a path that cannot be
    // written costs no render, and written after the audio.
    WholeFileWriter stateFile;
    std::string error;
    if (!options.saveStatePath.empty() && !stateFile.open(options.saveStatePath, error))
        return complain(Options::kOutputFailed, error);
    MidiTimeline timeline;
    if (!timeline.load(options.midiPath, options.sampleRate, options.blockSize, error))
        return complain(Options::kMidiUnreadable, error);
    if (!options.presetPath.empty()) {
        if (std::string problem = presetFileProblem(options.presetPath); !problem.empty())
            return complain(Options::kMidiUnreadable, problem);
    }

    // The class synthcell is to load, for the kind check and the report.
    std::optional<BundleClass> instrumentClass;
    std::size_t classCount = 0;
    if (options.format == tidewell::PluginFormat::vst3) {
        const std::vector<BundleClass> classes = BundleClasses::of(options.pluginPath, kProbeTimeoutMs);
        classCount = classes.size();
        const BundleClass* chosen = BundleClasses::forInstrumentHost(classes, options.pluginClass);
        if (chosen == nullptr && !classes.empty())
            return complain(Options::kPluginFailed,
                "no class \"" + options.pluginClass + "\" in " + options.pluginPath + " (tidewell-scan "
                    + options.pluginPath + " lists its classes)");
        if (chosen != nullptr)
            instrumentClass = *chosen;
    }
    // Known before the start: an effect costs no synthcell.
    if (std::string reason = instrumentClass
            ? InstrumentCheck::notAnInstrument(options.pluginPath, *instrumentClass, options.pluginClass)
            : std::string();
        !reason.empty()) {
        if (!options.allowMissing)
            return complain(Options::kPluginFailed, reason + "; nothing was written (--allow-missing renders anyway)");
        std::fprintf(stderr, "synthrender: warning: %s\n", reason.c_str());
    }

    const std::string synthcell = options.synthcellPath.empty() ? SynthcellLocator::find() : options.synthcellPath;
    if (synthcell.empty())
        return complain(Options::kHostFailed, "cannot find synthcell beside synthrender; give it with --synthcell");

    OutputWav wav;
    if (!wav.open(options.outputPath, options.sampleRate, options.bits, error))
        return complain(Options::kOutputFailed, error);
    if (const std::string name = OutputCheck::nameWarning(options.outputPath); !name.empty())
        messages.warn(name);

    LogFiles logs(options.logPath);
    SynthCellClient::Settings settings;
    settings.synthcellPath = synthcell;
    settings.pluginPath = options.pluginPath;
    settings.offline = true; // the plug-in may take its non-real-time paths
    settings.format = options.format;
    settings.sampleRate = options.sampleRate;
    settings.blockSize = static_cast<std::uint32_t>(options.blockSize);
    settings.presetFile = options.presetPath;
    settings.pluginClass = options.pluginClass;
    settings.stdoutPath = logs.out.getFullPathName().toStdString();
    settings.stderrPath = logs.err.getFullPathName().toStdString();
    settings.cancel = &platform::interruptFlag();

    const std::int64_t startNs = platform::monotonicNs();
    auto cell = std::make_unique<SynthCellClient>();
    auto blockRenderer = std::make_unique<SynthCellRenderer>(*cell);
    SynthCellClient* client = cell.get();
    SynthCellRenderer* renderer = blockRenderer.get();
    if (!client->start(settings) || !renderer->begin())
        return startFailure(*client, logs, settings.pluginPath);
    if (std::string reason = instrumentClass ? std::string()
                                             : InstrumentCheck::notAnInstrument(options.pluginPath, options.format,
                                                 logs.out.loadFileAsString().toStdString());
        !reason.empty()) {
        if (!options.allowMissing) {
            client->stop(5000);
            return complain(Options::kPluginFailed, reason + "; nothing was written (--allow-missing renders anyway)");
        }
        messages.warn(reason);
    }
    const double startSeconds = (platform::monotonicNs() - startNs) / 1e9;
    const auto tailBlocks
        = static_cast<std::int64_t>(std::ceil(options.tailSeconds * options.sampleRate / options.blockSize));
    const std::int64_t totalBlocks = timeline.blockCount() + tailBlocks;
    if (!options.json)
        std::printf("synthcell ready in %.2f s: %zu event(s), %lld blocks of %d frames at %.0f Hz\n", startSeconds,
            timeline.eventCount(), static_cast<long long>(totalBlocks), options.blockSize, options.sampleRate);
    if (!options.json && instrumentClass) {
        std::printf("class: %s", instrumentClass->describe().c_str());
        if (classCount > 1)
            std::printf(", one of the %zu in the bundle (--class chooses another)", classCount);
        std::printf("\n");
    }

    std::vector<float> left(static_cast<std::size_t>(options.blockSize));
    std::vector<float> right(static_cast<std::size_t>(options.blockSize));
    RenderProgress progress(totalBlocks * options.blockSize, options.sampleRate);
    RenderRecoveries recoveries(options.recover, options.sampleRate);
    StateFile restore;
    std::vector<tidewell::MidiEvent> resumed; ///< a relaunched instrument's first events
    std::uint64_t renderedBefore = 0; ///< blocks counted by the renderers of earlier children
    std::uint64_t silentBefore = 0;
    std::uint64_t lateBefore = 0;
    bool warnedLate = false;
    const std::int64_t renderNs = platform::monotonicNs();
    float peak = 0.0f;
    for (std::int64_t index = 0; index < totalBlocks;) {
        if (platform::interruptFlag().load(std::memory_order_relaxed)) {
            progress.finish();
            client->stop(5000);
            return complain(Options::kInterrupted, "interrupted; nothing was written");
        }
        std::span<const tidewell::MidiEvent> events = timeline.eventsOfBlock(index);
        if (!resumed.empty()) {
            resumed.insert(resumed.end(), events.begin(), events.end());
            events = resumed;
        }
        if (!renderer->renderBlock(events, left.data(), right.data())) {
            progress.finish();
            if (client->error() == SynthCellClient::Error::cancelled) {
                client->stop(5000);
                return complain(Options::kInterrupted, "interrupted; nothing was written");
            }
            if (recoverable(*client) && recoveries.left()) {
                const std::int64_t frame = index * options.blockSize;
                std::optional<std::string> state;
                const std::string what = childLoss(*client, state);
                std::fprintf(stderr, "synthrender: %s\n", recoveries.record(what, recoveries.at(frame), frame).c_str());
                if (state && !state->empty()) {
                    if (!restore.write(*state, error))
                        return complain(Options::kOutputFailed, "the instrument's state for the relaunch: " + error);
                    settings.presetFile = restore.path();
                }
                renderedBefore += renderer->renderedCount();
                silentBefore += renderer->silentCount();
                lateBefore += renderer->lateEventCount();
                blockRenderer.reset();
                cell = std::make_unique<SynthCellClient>();
                blockRenderer = std::make_unique<SynthCellRenderer>(*cell);
                client = cell.get();
                renderer = blockRenderer.get();
                if (!client->start(settings) || !renderer->begin())
                    return startFailure(*client, logs, settings.pluginPath);
                resumed = timeline.notesHeldAt(index);
                continue;
            }
            std::string text = "rendering stopped: " + client->errorText();
            if (recoverable(*client) && recoveries.enabled())
                text += "; no relaunch left (" + std::to_string(recoveries.used()) + " made)";
            // A synthcell that ended or let the timeout pass is not waited for again.
            client->stop(recoverable(*client) ? kHungStopTimeoutMs : 5000);
            complain(Options::kHostFailed, text);
            showLogTail(logs, logs.err);
            return Options::kHostFailed;
        }
        resumed.clear();
        if (lateBefore + renderer->lateEventCount() != 0 && !warnedLate) {
            warnedLate = true;
            std::fprintf(stderr,
                "synthrender: warning: more than %zu events in the block at %.3f s; the rest take effect at the "
                "start of the next block (counted in the report)\n",
                static_cast<std::size_t>(tidewell::kMidiEventsPerBlock),
                static_cast<double>(index) * options.blockSize / options.sampleRate);
        }
        for (int i = 0; i < options.blockSize; ++i)
            peak = std::max({ peak, std::fabs(left[i]), std::fabs(right[i]) });
        if (!wav.write(left.data(), right.data(), options.blockSize))
            return complain(Options::kOutputFailed, wav.error());
        ++index;
        progress.update(index * options.blockSize);
    }
    progress.finish();
    const double renderSeconds = (platform::monotonicNs() - renderNs) / 1e9;
    const double audioSeconds = static_cast<double>(totalBlocks) * options.blockSize / options.sampleRate;
    const std::uint64_t renderedBlocks = renderedBefore + renderer->renderedCount();
    const std::uint64_t silentBlocks = silentBefore + renderer->silentCount();
    const std::uint64_t lateEvents = lateBefore + renderer->lateEventCount();
    auto state = client->publishedState();
    if (!options.json) {
        std::printf("rendered %.2f s of audio in %.2f s (%llu blocks from synthcell, %llu silent), peak %.3f\n",
            audioSeconds, renderSeconds, static_cast<unsigned long long>(renderedBlocks),
            static_cast<unsigned long long>(silentBlocks), peak);
        if (lateEvents != 0)
            std::printf(
                "events moved to the start of a later block: %llu\n", static_cast<unsigned long long>(lateEvents));
        if (recoveries.enabled())
            std::printf("%s\n", recoveries.summary().c_str());
        std::printf("published state: %zu bytes\n", state ? state->size() : std::size_t { 0 });
    }

    auto exit = client->stop(5000);
    if (!exit || *exit != 0) {
        complain(Options::kHostFailed,
            "synthcell did not stop cleanly (exit code " + (exit ? std::to_string(*exit) : std::string("none")) + ")");
        showLogTail(logs, logs.err);
        return Options::kHostFailed;
    }
    // The audio first: a state file that cannot be written must not cost the render.
    if (!wav.commit(error))
        return complain(Options::kOutputFailed, error);
    if (!options.json)
        std::printf("wrote %s\n", options.outputPath.c_str());
    if (const std::string clip = wav.clipWarning(); !clip.empty())
        messages.warn(clip);
    if (!options.saveStatePath.empty()) {
        if (!state)
            return complain(Options::kOutputFailed, "the instrument published no state to save");
        if (!stateFile.write(state->data(), state->size()))
            return complain(Options::kOutputFailed, stateFile.failure());
        if (!stateFile.commit(error))
            return complain(Options::kOutputFailed, error);
        if (!options.json)
            std::printf("wrote %s\n", options.saveStatePath.c_str());
    }
    if (options.json) {
        JsonReport report;
        report.text("plugin", options.pluginPath);
        if (instrumentClass)
            report.text("class_name", instrumentClass->name).text("class_id", instrumentClass->classId);
        report.text("output", options.outputPath)
            .integer("events", static_cast<std::int64_t>(timeline.eventCount()))
            .integer("blocks", totalBlocks)
            .integer("blocks_rendered", static_cast<std::int64_t>(renderedBlocks))
            .integer("blocks_silent", static_cast<std::int64_t>(silentBlocks))
            .integer("events_late", static_cast<std::int64_t>(lateEvents))
            .integer("block_size", options.blockSize)
            .number("sample_rate", options.sampleRate)
            .number("audio_seconds", audioSeconds)
            .number("render_seconds", renderSeconds)
            .number("speed", renderSeconds > 0 ? audioSeconds / renderSeconds : 0.0)
            .number("startup_seconds", startSeconds)
            .number("peak", peak)
            .integer("clipped_samples", wav.clippedSamples())
            .integer("state_bytes", state ? static_cast<std::int64_t>(state->size()) : 0)
            .text("saved_state", options.saveStatePath);
        if (recoveries.enabled())
            recoveries.addTo(report);
        messages.addTo(report);
        std::printf("%s\n", report.str().c_str());
    }
    return Options::kOk;
}

int runTool(int argc, char** argv)
{
    // A bundle without module info is asked for its classes in a child: this program.
    if (argc == 4 && std::string_view(argv[1]) == "--probe")
        return ProbeRunner::probe(argv[2], argv[3]);
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::printf("synthrender %s\n", TIDEWELL_VERSION);
        return 0;
    }
    // Each result line goes out as it is written, also into a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    platform::catchInterrupts();
    std::string error;
    auto options = Options::parse(argc, argv, error);
    if (!options)
        return complain(Options::kBadCommandLine, error);
    options->pluginPath = PluginByName::resolve(options->pluginPath, std::string(tidewell::formatName(options->format)));
    if (options->help) {
        std::printf("%s", Options::usage());
        return Options::kOk;
    }
    if (!options->phrasePath.empty()) {
        if (!DemoPhrase::write(options->phrasePath, error))
            return complain(Options::kOutputFailed, error);
        std::printf("wrote %s\n", options->phrasePath.c_str());
        return Options::kOk;
    }
    return render(*options);
}

} // namespace

int main(int argc, char** argv) { return messages.run(argc, argv, Options::kInternalError, runTool); }
