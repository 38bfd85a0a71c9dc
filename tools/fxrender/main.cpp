// fxrender: renders a WAV file through a chain of VST3 effects hosted by
// rackrunner, the same way the workstation's engine drives it.

#include "platform/Console.h"
#include "tools/common/OutputCheck.h"
#include "tools/common/OutputWav.h"
#include "tools/common/ToolMessages.h"
#include "tools/common/UserPath.h"
#include "tools/fxrender/FxRender.h"
#include "tools/fxrender/FxRenderOptions.h"
#include "tools/fxrender/TestSignal.h"
#include "tools/scan/ProbeRunner.h"

#include "TidewellVersion.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdio>
#include <string_view>

namespace {

using Options = FxRenderOptions;

// Bits per sample of the test signal when the options leave `bits` at 0.
constexpr int kTestSignalBits = 24;

ToolMessages messages("fxrender", Options::kBadCommandLine);

// Writes the generated signal in place of a render. Each failing step returns kOutputFailed at
// once, so the result line at the end appears only after commit() has succeeded.
int makeTestSignal(const Options& options)
{
    constexpr double kRate = 48000.0;
    const juce::AudioBuffer<float> signal = TestSignal::make(kRate, options.signalSeconds);
    OutputWav output;
    std::string error;
    // Without --force, a refusal ends the run here, before the output is opened.
    if (!options.force) {
        if (std::string refusal = OutputCheck::refusal(options.outputPath, {}); !refusal.empty())
            return messages.fail(Options::kOutputFailed, refusal + " (--force writes it anyway)");
    }
    if (!output.open(options.outputPath, kRate, options.bits != 0 ? options.bits : kTestSignalBits, error))
        return messages.fail(Options::kOutputFailed, error);
    // A name warning does not stop the run; the signal is still written.
    if (const std::string name = OutputCheck::nameWarning(options.outputPath); !name.empty())
        messages.warn(name);
    if (!output.write(signal.getReadPointer(0), signal.getReadPointer(1), signal.getNumSamples()))
        return messages.fail(Options::kOutputFailed, output.error());
    if (!output.commit(error))
        return messages.fail(Options::kOutputFailed, error);
    // The rate in this text is written out by hand, so it has to change together with kRate.
    std::printf("test signal: %s (%.1f s, 48000 Hz, stereo)\n",
        UserPath::resolve(options.outputPath).getFullPathName().toRawUTF8(), options.signalSeconds);
    return Options::kOk;
}

// Matches --probe and --version by exact argument count before Options::parse() sees the command
// line; whatever is left is parsed and dispatched by mode.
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
    // Comes after the --probe branch, so a probe child runs without this call and without the line
    // buffering set above.
    platform::catchInterrupts();
    std::string error;
    // `argv + 1` drops the program name; no result means a bad command line, with the reason in
    // `error`.
    const auto options = Options::parse(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options)
        return messages.fail(Options::kBadCommandLine, error);
    switch (options->mode) {
    case Options::Mode::help:
        std::fputs(Options::kHelp, stdout);
        return Options::kOk;
    case Options::Mode::testSignal:
        return makeTestSignal(*options);
    // Leaves the switch for the render below, the one mode that needs FxRender.
    case Options::Mode::render:
        break;
    }
    return FxRender(*options, messages).run();
}

} // namespace

int main(int argc, char** argv) { return messages.run(argc, argv, Options::kInternalError, runTool); }
