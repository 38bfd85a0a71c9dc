// synthrender: renders a standard MIDI file through a VST3 instrument that
// synthcell hosts out of process, the same way the workstation's engine drives it.
#include "engine/SynthCellClient.h"
#include "engine/SynthCellRenderer.h"
#include "platform/Clock.h"
#include "tools/common/OutputWav.h"
#include "tools/synthrender/DemoPhrase.h"
#include "tools/synthrender/MidiTimeline.h"
#include "tools/synthrender/RenderProgress.h"
#include "tools/synthrender/SynthRenderOptions.h"
#include "tools/synthrender/SynthcellLocator.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using Options = SynthRenderOptions;

int complain(int code, const std::string& text)
{
    std::fprintf(stderr, "synthrender: %s\n", text.c_str());
    return code;
}

// The last lines of synthcell's error stream, to show why it failed.
void showLogTail(const juce::File& log)
{
    juce::StringArray lines;
    log.readLines(lines);
    lines.removeEmptyStrings();
    int first = std::max(0, lines.size() - 12);
    if (lines.isEmpty())
        return;
    std::fprintf(stderr, "synthrender: last lines of synthcell's log (%s):\n", log.getFullPathName().toRawUTF8());
    for (int i = first; i < lines.size(); ++i)
        std::fprintf(stderr, "  %s\n", lines[i].toRawUTF8());
}

struct LogFiles {
    juce::File out;
    juce::File err;
    std::unique_ptr<juce::TemporaryFile> temporaryOut;
    std::unique_ptr<juce::TemporaryFile> temporaryErr;

    explicit LogFiles(const std::string& path)
    {
        if (!path.empty()) {
            out = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(path.c_str()));
            err = out.getSiblingFile(out.getFileName() + ".err");
            return;
        }
        temporaryOut = std::make_unique<juce::TemporaryFile>(".log");
        temporaryErr = std::make_unique<juce::TemporaryFile>(".err");
        out = temporaryOut->getFile();
        err = temporaryErr->getFile();
    }
};

bool writeState(const std::string& path, const std::string& state)
{
    juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(path.c_str()));
    return file.replaceWithData(state.data(), state.size());
}

int render(const Options& options)
{
    MidiTimeline timeline;
    std::string error;
    if (!timeline.load(options.midiPath, options.sampleRate, options.blockSize, error))
        return complain(Options::kMidiUnreadable, error);

    const std::string synthcell = options.synthcellPath.empty() ? SynthcellLocator::find() : options.synthcellPath;
    if (synthcell.empty())
        return complain(Options::kHostFailed, "cannot find synthcell beside synthrender; give it with --synthcell");

    OutputWav wav;
    if (!wav.open(options.outputPath, options.sampleRate, options.bits, error))
        return complain(Options::kOutputFailed, error);

    LogFiles logs(options.logPath);
    SynthCellClient client;
    SynthCellClient::Settings settings;
    settings.synthcellPath = synthcell;
    settings.pluginPath = options.pluginPath;
    settings.vst2 = options.vst2;
    settings.sampleRate = options.sampleRate;
    settings.blockSize = static_cast<std::uint32_t>(options.blockSize);
    settings.presetFile = options.presetPath;
    settings.stdoutPath = logs.out.getFullPathName().toStdString();
    settings.stderrPath = logs.err.getFullPathName().toStdString();

    const std::int64_t startNs = platform::monotonicNs();
    SynthCellRenderer renderer(client);
    if (!client.start(settings) || !renderer.begin()) {
        complain(Options::kHostFailed, "synthcell did not start: " + client.errorText());
        showLogTail(logs.out);
        showLogTail(logs.err);
        return Options::kHostFailed;
    }
    const double startSeconds = (platform::monotonicNs() - startNs) / 1e9;
    const auto tailBlocks
        = static_cast<std::int64_t>(std::ceil(options.tailSeconds * options.sampleRate / options.blockSize));
    const std::int64_t totalBlocks = timeline.blockCount() + tailBlocks;
    std::printf("synthcell ready in %.2f s: %zu event(s), %lld blocks of %d frames at %.0f Hz\n", startSeconds,
        timeline.eventCount(), static_cast<long long>(totalBlocks), options.blockSize, options.sampleRate);

    std::vector<float> left(static_cast<std::size_t>(options.blockSize));
    std::vector<float> right(static_cast<std::size_t>(options.blockSize));
    RenderProgress progress(totalBlocks);
    const std::int64_t renderNs = platform::monotonicNs();
    float peak = 0.0f;
    for (std::int64_t index = 0; index < totalBlocks; ++index) {
        if (!renderer.renderBlock(timeline.eventsOfBlock(index), left.data(), right.data())) {
            progress.finish();
            complain(Options::kHostFailed, "rendering stopped: " + client.errorText());
            showLogTail(logs.err);
            return Options::kHostFailed;
        }
        for (int i = 0; i < options.blockSize; ++i)
            peak = std::max({ peak, std::fabs(left[i]), std::fabs(right[i]) });
        if (!wav.write(left.data(), right.data(), options.blockSize))
            return complain(Options::kOutputFailed, "cannot write " + options.outputPath);
        progress.update(index + 1);
    }
    progress.finish();
    const double renderSeconds = (platform::monotonicNs() - renderNs) / 1e9;
    const double audioSeconds = static_cast<double>(totalBlocks) * options.blockSize / options.sampleRate;
    std::printf("rendered %.2f s of audio in %.2f s (%llu blocks from synthcell, %llu silent), peak %.3f\n",
        audioSeconds, renderSeconds, static_cast<unsigned long long>(renderer.renderedCount()),
        static_cast<unsigned long long>(renderer.silentCount()), peak);

    auto state = client.publishedState();
    std::printf("published state: %zu bytes\n", state ? state->size() : std::size_t { 0 });
    if (!options.saveStatePath.empty()) {
        if (!state)
            return complain(Options::kOutputFailed, "the instrument published no state to save");
        if (!writeState(options.saveStatePath, *state))
            return complain(Options::kOutputFailed, "cannot write " + options.saveStatePath);
    }

    auto exit = client.stop(5000);
    if (!exit || *exit != 0) {
        complain(Options::kHostFailed,
            "synthcell did not stop cleanly (exit code " + (exit ? std::to_string(*exit) : std::string("none")) + ")");
        showLogTail(logs.err);
        return Options::kHostFailed;
    }
    if (!wav.commit(error))
        return complain(Options::kOutputFailed, error);
    std::printf("wrote %s\n", options.outputPath.c_str());
    return Options::kOk;
}

} // namespace

int main(int argc, char** argv)
{
    std::string error;
    auto options = Options::parse(argc, argv, error);
    if (!options) {
        std::fprintf(stderr, "synthrender: %s\n\n%s", error.c_str(), Options::usage());
        return Options::kBadCommandLine;
    }
    if (options->help) {
        std::printf("%s", Options::usage());
        return Options::kOk;
    }
    if (!options->phrasePath.empty()) {
        if (!DemoPhrase::write(options->phrasePath))
            return complain(Options::kOutputFailed, "cannot write " + options->phrasePath);
        std::printf("wrote %s\n", options->phrasePath.c_str());
        return Options::kOk;
    }
    return render(*options);
}
