/*
 * Turns the argument list into a SynthRenderOptions, or into no value and a reason in error. parse
 * walks the arguments once, left to right: switches set a member, other words that start with "--"
 * take the next argument as their value through takeValue, and the rest are collected as file
 * names. What depends on several arguments together is left to withFiles after the walk, so
 * options and files may be mixed in any order. Paths are stored as given, neither opened nor
 * checked.
 */
#include "tools/synthrender/SynthRenderOptions.h"

#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// The defaults and ranges in this text are copies of the member initialisers in SynthRenderOptions
// and the checks in takeValue, so changing one of those, such as the block limit of 256, means
// changing this text too.
const char kUsage[] = R"(usage: synthrender [options] PLUGIN MIDI OUTPUT.wav
       synthrender --make-phrase FILE.mid

Renders the standard MIDI file MIDI through the VST3 instrument PLUGIN (a VST2
library with --vst2), hosted out of process by synthcell, and writes the sound
to OUTPUT.wav (stereo). The instrument is told the file's tempo map and time
signatures (120 BPM in 4/4 until the first), playing from position 0.

options:
  --vst2                PLUGIN is a VST2 library instead of a VST3 bundle
  --class NAME|ID       the class of a VST3 bundle that holds several, by
                        name or class id (tidewell-scan PLUGIN lists them;
                        default: its first instrument class)
  --preset FILE         start the instrument with this preset file (the
                        Base64 state text that synthcell publishes); a missing,
                        empty or non-Base64 file is refused before starting
  --save-state FILE     after rendering, write the instrument's published
                        state to FILE (a preset file for --preset); FILE is
                        checked before rendering, and OUTPUT is written first
  --sr RATE, --rate RATE  sample rate in Hz (default 48000)
  --block N             frames per block, 1 to 256 (default 256)
  --tail SECONDS        keep rendering this long after the last event, 0 to
                        600 (default 2)
  --tempo BPM           play at this constant tempo, in quarter notes per
                        minute, above 0 and at most 10000, instead of the MIDI
                        file's tempo map (the notes move with it)
  --time-signature N/D  tell the instrument this time signature instead of
                        the file's: N from 1 to 64, D one of 1, 2, 4, 8, 16, 32
                        and 64
  --bits 16|24|32       WAV sample format; 32 is floating point (default 24;
                        samples that clip in 16 or 24 bits are counted and
                        reported)
  --synthcell PATH      the synthcell program (default: the one built beside
                        synthrender, <build>/synthcell/synthcell)
  --log FILE            write synthcell's output to FILE and its error stream
                        to FILE.err (default: a temporary file, shown on failure)
  --recover N           when synthcell dies or stops answering during the
                        render, relaunch it up to N times with the
                        instrument's last published state and render on from
                        the first block not yet written, the held notes
                        struck again (default 0: the render fails)
  --allow-missing       render even when PLUGIN is an effect, not an instrument
  --force               write OUTPUT even when it is an input file (or a link
                        to one) or a MIDI file
  --make-phrase FILE    write the bundled demo phrase as a MIDI file and exit
  --json                print the final report as one JSON object on standard
                        output (blocks, speed, peak, clipped samples, state size,
                        tempo)
  -h, --help            show this text
  --version             show the version

exit codes:
  0  rendered
  1  bad command line
  2  the MIDI file or the preset file cannot be read
  3  synthcell failed to start, died or stopped answering
  4  the output or the state file cannot be written, or OUTPUT is an input
     or a MIDI file (without --force)
  5  the plug-in did not load, or it is not an instrument (without
     --allow-missing)
  70  an unexpected internal error (the message says which)
  130  interrupted (Ctrl-C or a termination request); nothing is left behind

Ctrl-C stops synthcell and removes the partial output, the log files and the
exchange block.
)";

// Reads the whole of text as one number. strtod stops at the first character it cannot use, so end
// has to reach the terminator: "48k" stops at the k and is refused. value is overwritten even
// then, so it counts only after a true result.
bool number(std::string_view text, double& value)
{
    std::string copy(text);
    char* end = nullptr;
    value = std::strtod(copy.c_str(), &end);
    // With empty text strtod converts nothing and end already points at the terminator, so
    // emptiness needs its own test.
    return !copy.empty() && end != nullptr && *end == '\0';
}

/// The member an option without a value switches on, or null.
bool* switchFor(std::string_view option, SynthRenderOptions& options)
{
    // A further on/off option needs a row here and its help text; --vst2 is handled in parse
    // because it sets an enum, not a bool.
    const std::pair<std::string_view, bool SynthRenderOptions::*> switches[]
        = { { "--allow-missing", &SynthRenderOptions::allowMissing }, { "--force", &SynthRenderOptions::force },
              { "--json", &SynthRenderOptions::json } };
    for (const auto& [name, member] : switches) {
        if (option == name)
            return &(options.*member);
    }
    return nullptr;
}

/// Takes the value `text` of `option`; false with the reason in `error`
/// when the option is unknown or the value is out of its range.
bool takeValue(std::string_view option, std::string_view text, SynthRenderOptions& options, std::string& error)
{
    std::string problem;
    // True means that the option belongs to the transport options, not that its value was good;
    // the empty problem is what tells success.
    if (options.transport.take(option, text, problem)) {
        error = problem;
        return problem.empty();
    }
    // Each numeric branch tests name, number and range in one condition, so a bad value matches no
    // branch and drops to the errors at the end: --bits 20 gives "bad option or value: --bits 20".
    // NaN fails as well, since its comparisons are false. The range test stands before int(value)
    // so that the conversion stays within an int; --block 128.5 is in range but differs from 128
    // and is refused.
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
    else if (option == "--class" && !text.empty())
        options.pluginClass = text;
    else if ((option == "--sr" || option == "--rate") && number(text, value) && value >= 8000 && value <= 384000)
        options.sampleRate = value;
    else if (option == "--block" && number(text, value) && value >= 1 && value <= 256 && value == int(value))
        options.blockSize = static_cast<int>(value);
    else if (option == "--tail" && number(text, value) && value >= 0 && value <= 600)
        options.tailSeconds = value;
    else if (option == "--recover" && number(text, value) && value >= 0 && value <= 100 && value == int(value))
        options.recover = static_cast<int>(value);
    else if (option == "--bits" && number(text, value) && (value == 16 || value == 24 || value == 32))
        options.bits = static_cast<int>(value);
    else if (option == "--tail") {
        error = "--tail takes 0 to 600 seconds, not " + std::string(text);
        return false;
    } else {
        error = "bad option or value: " + std::string(option) + " " + std::string(text);
        return false;
    }
    return true;
}

/// The files of the command line, once every option is taken.
std::optional<SynthRenderOptions> withFiles(
    SynthRenderOptions options, const std::vector<std::string>& positional, std::string& error)
{
    // --make-phrase needs none of the three files, so this return comes before the count, and file
    // names given with it are ignored.
    if (!options.phrasePath.empty())
        return options;
    if (positional.size() != 3) {
        error = "expected PLUGIN MIDI OUTPUT.wav";
        return std::nullopt;
    }
    // Tested after the walk because --class may come before --vst2.
    if (options.format == tidewell::PluginFormat::vst2 && !options.pluginClass.empty()) {
        error = "--class chooses among the classes of a VST3 bundle; a VST2 library has one";
        return std::nullopt;
    }
    options.pluginPath = positional[0];
    options.midiPath = positional[1];
    options.outputPath = positional[2];
    return options;
}

} // namespace

const char* SynthRenderOptions::usage() { return kUsage; }

std::optional<SynthRenderOptions> SynthRenderOptions::parse(int argc, const char* const* argv, std::string& error)
{
    SynthRenderOptions options;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string_view option = argv[i];
        // Help ends the parse at once: later arguments are not read and no files are required, but
        // an error in an earlier argument has already been returned.
        if (option == "--help" || option == "-h") {
            options.help = true;
            return options;
        }
        if (option == "--vst2") {
            options.format = tidewell::PluginFormat::vst2;
            continue;
        }
        if (bool* flag = switchFor(option, options)) {
            *flag = true;
            continue;
        }
        if (option.starts_with("--")) {
            if (i + 1 >= argc) {
                error = std::string(option) + " needs a value";
                return std::nullopt;
            }
            // The next argument is the value whatever it looks like, so --log --json names a log
            // file "--json" and leaves that switch off. The increment keeps the value from being
            // read again as an option or a file.
            if (!takeValue(option, argv[++i], options, error))
                return std::nullopt;
            continue;
        }
        if (option == "-") {
            error = "'-' is not supported: give a file name (no standard input or output)";
            return std::nullopt;
        }
        // Other words with a single dash, such as -x, land here as file names too.
        positional.emplace_back(option);
    }
    return withFiles(std::move(options), positional, error);
}
