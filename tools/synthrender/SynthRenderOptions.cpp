#include "tools/synthrender/SynthRenderOptions.h"

#include <cstdlib>
#include <string_view>
#include <vector>

const char* SynthRenderOptions::usage()
{
    return R"(usage: synthrender [options] PLUGIN MIDI OUTPUT.wav
       synthrender --make-phrase FILE.mid

Renders the standard MIDI file MIDI through the VST3 instrument PLUGIN (a VST2
library with --vst2), hosted out of process by synthcell, and writes the sound
to OUTPUT.wav (stereo).

options:
  --vst2                PLUGIN is a VST2 library instead of a VST3 bundle
  --preset FILE         start the instrument with this preset file (the
                        Base64 state text that synthcell publishes)
  --save-state FILE     after rendering, write the instrument's published
                        state to FILE (a preset file for --preset)
  --sr RATE             sample rate in Hz (default 48000)
  --block N             frames per block, 1 to 256 (default 256)
  --tail SECONDS        keep rendering this long after the last event (default 2)
  --bits 16|24|32       WAV sample format; 32 is floating point (default 24)
  --synthcell PATH      the synthcell program (default: the one built beside
                        synthrender, <build>/synthcell/synthcell)
  --log FILE            write synthcell's output to FILE and its error stream
                        to FILE.err (default: a temporary file, shown on failure)
  --make-phrase FILE    write the bundled demo phrase as a MIDI file and exit
  --help                show this text

exit codes:
  0  rendered
  1  bad command line
  2  the MIDI file cannot be read
  3  synthcell failed to start, died or stopped answering
  4  the output or the state file cannot be written
)";
}

namespace {

bool number(std::string_view text, double& value)
{
    std::string copy(text);
    char* end = nullptr;
    value = std::strtod(copy.c_str(), &end);
    return !copy.empty() && end != nullptr && *end == '\0';
}

} // namespace

std::optional<SynthRenderOptions> SynthRenderOptions::parse(int argc, const char* const* argv, std::string& error)
{
    SynthRenderOptions options;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string_view option = argv[i];
        if (option == "--help" || option == "-h") {
            options.help = true;
            return options;
        }
        if (option == "--vst2") {
            options.vst2 = true;
            continue;
        }
        if (option.starts_with("--")) {
            if (i + 1 >= argc) {
                error = std::string(option) + " needs a value";
                return std::nullopt;
            }
            std::string_view text = argv[++i];
            double value = 0;
            if (option == "--preset")
                options.presetPath = text;
            else if (option == "--save-state")
                options.saveStatePath = text;
            else if (option == "--synthcell")
                options.synthcellPath = text;
            else if (option == "--log")
                options.logPath = text;
            else if (option == "--make-phrase")
                options.phrasePath = text;
            else if (option == "--sr" && number(text, value) && value >= 8000 && value <= 384000)
                options.sampleRate = value;
            else if (option == "--block" && number(text, value) && value >= 1 && value <= 256 && value == int(value))
                options.blockSize = static_cast<int>(value);
            else if (option == "--tail" && number(text, value) && value >= 0 && value <= 600)
                options.tailSeconds = value;
            else if (option == "--bits" && number(text, value) && (value == 16 || value == 24 || value == 32))
                options.bits = static_cast<int>(value);
            else {
                error = "bad option or value: " + std::string(option) + " " + std::string(text);
                return std::nullopt;
            }
            continue;
        }
        positional.emplace_back(option);
    }
    if (!options.phrasePath.empty())
        return options;
    if (positional.size() != 3) {
        error = "expected PLUGIN MIDI OUTPUT.wav";
        return std::nullopt;
    }
    options.pluginPath = positional[0];
    options.midiPath = positional[1];
    options.outputPath = positional[2];
    return options;
}
