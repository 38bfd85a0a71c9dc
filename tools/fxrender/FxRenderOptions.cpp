/*
 * Turns the argument list into one options struct or one error text. The parser hands out
 * arguments through a small cursor: words that start with two dashes go to the option takers, the
 * rest are collected as file names and sorted out at the end. The takers are asked in turn (flags,
 * paths, numbers, slots, transport, test signal); each answers whether the option is its own and
 * reports a refused value separately, so a bad value is not mistaken for an unknown option. The
 * first error ends the parse, and the half-filled struct is dropped.
 */
#include "tools/fxrender/FxRenderOptions.h"

#include "common/Base64.h"

#include <charconv>
#include <cstdlib>

// The limits in this text are written by hand and repeat the checks in the takers below, so a
// changed range has to be changed in both places. The raw literal ends at the first closing
// parenthesis followed by a double quote, so the text cannot contain that pair.
const char* const FxRenderOptions::kHelp = R"(usage: fxrender [options] INPUT.wav OUTPUT.wav [PLUGIN.vst3 ...]
       fxrender --make-test-signal OUTPUT.wav SECONDS

Renders INPUT through a chain of VST3 effects hosted by rackrunner and writes
OUTPUT as a stereo WAV file. The chain is the job file's chain (--job) followed
by the plug-ins given on the command line, in order; slots count from 0. A
job file must name at least one plug-in; with neither a job nor a plug-in the
audio passes through. Mono input is duplicated to both channels. The chain's
latency is removed, so the output lines up with the input. The output keeps
the input's sample format (--bits changes it); an input cut short is
rendered as far as it goes, with a warning.

options:
  --job FILE            take the chain from a rackrunner job file
  --rackrunner PATH     the rackrunner program (default: the one built beside
                        fxrender, <build>/rackrunner/rackrunner)
  --block N             frames per block, 1 to 256 (default 256)
  --rate HZ, --sr HZ    sample rate the chain runs at and the output carries
                        (default: the input's; the audio is not resampled)
  --preset SLOT=B64     give slot SLOT this Base64 preset or state (checked
                        before rendering: text that is not Base64 is refused)
  --bypass SLOT         pass slot SLOT through unprocessed
  --class SLOT=NAME|ID  load this class of slot SLOT's bundle when it holds
                        several, by name or class id (tidewell-scan lists
                        them; default: its first); a job file's slot takes
                        it as "class"
  --bits 16|24|32       output sample format; 32 is floating point (default:
                        the input's, so a floating-point input stays floating
                        point; samples that clip in 16 or 24 bits are counted
                        and reported)
  --tail SECONDS        render this much silence after the input (default 0)
  --tempo BPM           the tempo the plug-ins are told, in quarter notes per
                        minute, above 0 and at most 10000 (default 120); a
                        tempo-synced effect follows it
  --time-signature N/D  the time signature they are told: N from 1 to 64, D
                        one of 1, 2, 4, 8, 16, 32 and 64 (default 4/4); the
                        render plays from position 0
  --keep-latency        do not remove the chain's latency
  --allow-missing       render even when a slot's plug-in did not load or is
                        an instrument (that slot passes the audio through)
  --force               write OUTPUT even when it is the input file (or a
                        link to it) or a MIDI file
  --log FILE            write rackrunner's log to FILE (default: a temporary
                        file, shown when rendering fails)
  --recover N           when rackrunner dies or stops answering during the
                        render, relaunch it with the job up to N times and
                        render on from the first frame not yet written
                        (default 0: the render fails)
  --make-test-signal OUTPUT.wav SECONDS
                        write a 48 kHz stereo test signal and exit
  --save-state FILE     after the render, write the chain as a job file with
                        each slot's plug-in state (usable again with --job)
  --json                print the final report as one JSON object on standard
                        output (slots, latencies, speed, peak, clipped samples,
                        tempo)
  -h, --help            show this text
  --version             show the version

exit codes:
  0  rendered
  1  bad command line
  2  input file or job file unreadable
  3  rackrunner failed to start, died or stopped answering
  4  output file not writable, or it is the input (without --force)
  5  a plug-in did not load or is not an effect (without --allow-missing)
  70  an unexpected internal error (the message says which)
  130  interrupted (Ctrl-C or a termination request); nothing is left behind

Ctrl-C stops rackrunner and removes the partial output, the job and log
files and the exchange block.
)";

namespace {

// Succeeds when the whole text is one number that fits the type. from_chars takes no leading
// blanks and no plus sign, and for an unsigned type no minus sign either, so "-1" fails for a
// block size. With "48000Hz" it stops at the H, `rest` differs from `end`, and the result is false
// although `value` already holds 48000. Empty and overflowing text fail through the error code.
template <typename Number> bool toNumber(const std::string& text, Number& value)
{
    const char* end = text.data() + text.size();
    auto [rest, code] = std::from_chars(text.data(), end, value);
    return code == std::errc() && rest == end;
}

// Takes a fraction such as "2.5" and requires strtod to stop at the very end of the text, so
// "2.5s" is refused. The range test also refuses what strtod accepts as words: "nan" fails the
// comparison with 0 and "inf" the one with a million. Zero passes; a caller that needs more than
// zero tests for it.
bool toSeconds(const std::string& text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end == text.c_str() + text.size() && value >= 0.0 && value < 1e6;
}

// A forward cursor over the arguments, shared by the main loop and the option parser so that an
// option can consume the words after it. It holds references, so the argument list and the error
// string must outlive it.
class Scanner {
public:
    Scanner(const std::vector<std::string>& args, std::string& error)
        : args(args)
        , error(error)
    { }

    bool done() const { return index >= args.size(); }
    // There is no bounds check here: done() must have returned false just before. The reference
    // points into the argument list, not into the cursor, so it stays valid while later words are
    // taken.
    const std::string& next() { return args[index++]; }

    // The next word is taken as it stands, even when it starts with dashes: "--log --json" makes
    // "--json" the log path.
    bool value(const std::string& option, std::string& out)
    {
        if (done()) {
            error = option + " needs a value";
            return false;
        }
        out = next();
        return true;
    }

    // Returns false so that a caller can record the reason and fail in one return statement.
    bool bad(const std::string& text)
    {
        error = text;
        return false;
    }

private:
    const std::vector<std::string>& args;
    std::string& error;
    std::size_t index = 0;
};

// Slots run from 0 to 4095. The number is signed, so "-1" parses and it is the lower bound that
// refuses it.
bool parseSlot(const std::string& text, int& slot) { return toNumber(text, slot) && slot >= 0 && slot < 4096; }

/// An option without a value; false when `option` is none.
bool takeFlag(const std::string& option, FxRenderOptions& options)
{
    // Help is a mode rather than a bool member, so it cannot be a row of the table below.
    if (option == "--help" || option == "-h") {
        options.mode = FxRenderOptions::Mode::help;
        return true;
    }
    // Each row pairs an option name with a pointer to the member it sets; a new on/off option
    // needs its member and a row here.
    const std::pair<const char*, bool FxRenderOptions::*> flags[]
        = { { "--keep-latency", &FxRenderOptions::keepLatency }, { "--allow-missing", &FxRenderOptions::allowMissing },
              { "--force", &FxRenderOptions::force }, { "--json", &FxRenderOptions::json } };
    for (const auto& [name, member] : flags) {
        if (option == name) {
            options.*member = true;
            return true;
        }
    }
    return false;
}

/// An option that takes a path; false when `option` is none.
bool takePath(const std::string& option, const std::string& text, FxRenderOptions& options)
{
    // The same kind of table as for the flags, with string members. The text is stored unchecked;
    // whether the path can be used is not decided here.
    const std::pair<const char*, std::string FxRenderOptions::*> paths[]
        = { { "--job", &FxRenderOptions::jobPath }, { "--rackrunner", &FxRenderOptions::rackrunnerPath },
              { "--log", &FxRenderOptions::logPath }, { "--save-state", &FxRenderOptions::saveStatePath } };
    for (const auto& [name, member] : paths) {
        if (option == name) {
            options.*member = text;
            return true;
        }
    }
    return false;
}

/// An option that takes a number; false when `option` is none. A value it
/// does not take leaves the reason in `problem`.
bool takeNumber(const std::string& option, const std::string& text, FxRenderOptions& options, std::string& problem)
{
    // A number is parsed straight into its member, so a refused value may already be stored. That
    // does no harm, because any text in `problem` makes the whole parse return nothing. The && and
    // || order matters: the range is tested after the conversion has succeeded.
    if (option == "--recover") {
        if (!toNumber(text, options.recover) || options.recover < 0 || options.recover > 100)
            problem = "--recover takes 0 to 100 relaunches";
    } else if (option == "--block") {
        if (!toNumber(text, options.blockSize) || options.blockSize < 1 || options.blockSize > 256)
            problem = "--block takes 1 to 256 frames";
    } else if (option == "--rate" || option == "--sr") {
        // The lower limit keeps 0 out of reach of the user, so that 0 can go on meaning the
        // input's own rate. The list of sample sizes does the same for `bits`.
        if (!toNumber(text, options.sampleRate) || options.sampleRate < 1000 || options.sampleRate > 768000)
            problem = "--rate takes a sample rate in Hz, 1000 to 768000";
    } else if (option == "--bits") {
        if (!toNumber(text, options.bits) || (options.bits != 16 && options.bits != 24 && options.bits != 32))
            problem = "--bits takes 16, 24 or 32";
    } else if (option == "--tail") {
        if (!toSeconds(text, options.tailSeconds))
            problem = "--tail takes a number of seconds";
    } else {
        return false;
    }
    return true;
}

/// An option that names a slot (--bypass SLOT, --preset SLOT=B64, --class
/// SLOT=NAME); false when `option` is none. A value it does not take leaves
/// the reason in `problem`.
bool takeSlotOption(const std::string& option, const std::string& text, FxRenderOptions& options, std::string& problem)
{
    // The split is at the first equals sign, because Base64 padding and class names may contain
    // more of them: "1=QUI=" gives slot 1 and the text "QUI=".
    const auto equals = text.find('=');
    int slot = 0;
    if (option == "--bypass") {
        if (!parseSlot(text, slot))
            problem = "--bypass takes a slot number";
        else
            options.bypassed.push_back(slot);
    } else if (option == "--preset") {
        std::string bytes;
        // The test for a missing equals sign must come first. The position would be npos, and
        // adding 1 to it wraps to 0, so the whole text would pass for the part after the sign.
        if (equals == std::string::npos || !parseSlot(text.substr(0, equals), slot))
            problem = "--preset takes SLOT=BASE64";
        else if (!decodeBase64(text.substr(equals + 1), bytes) || bytes.empty())
            problem = "--preset " + text.substr(0, equals) + ": the preset is not Base64 text";
        else
            options.presets.emplace_back(slot, text.substr(equals + 1));
    } else if (option == "--class") {
        // The last condition refuses an empty name: in "2=" the sign is at 1 and the size is 2.
        if (equals == std::string::npos || !parseSlot(text.substr(0, equals), slot) || equals + 1 == text.size())
            problem = "--class takes SLOT=NAME or SLOT=ID";
        else
            options.classes.emplace_back(slot, text.substr(equals + 1));
    } else {
        return false;
    }
    return true;
}

// Handles one option together with the values it consumes from the cursor. False means that the
// reason is already in the cursor's error string.
bool parseOption(Scanner& in, const std::string& option, FxRenderOptions& options)
{
    if (takeFlag(option, options))
        return true;
    // Flags have been ruled out by now, so a value is fetched before it is known who takes it. An
    // unknown option in last place is therefore reported as needing a value.
    std::string text;
    if (!in.value(option, text))
        return false;
    std::string problem;
    if (takePath(option, text, options))
        return true;
    // The chain stops at the first taker that claims the option, so `problem` can hold that
    // taker's complaint and no other. An empty `problem` means the value was accepted.
    if (takeNumber(option, text, options, problem) || takeSlotOption(option, text, options, problem)
        || options.transport.take(option, text, problem))
        return problem.empty() || in.bad(problem);
    // This option takes two values: the first is already in `text`, the second is fetched here.
    // Zero seconds is refused although the shared conversion lets it through for the tail.
    if (option == "--make-test-signal") {
        options.mode = FxRenderOptions::Mode::testSignal;
        options.outputPath = text;
        std::string seconds;
        if (!in.value(option, seconds) || !toSeconds(seconds, options.signalSeconds) || options.signalSeconds <= 0)
            return in.bad("--make-test-signal takes OUTPUT.wav and a positive number of seconds");
        return true;
    }
    return in.bad("unknown option " + option);
}

} // namespace

std::optional<FxRenderOptions> FxRenderOptions::parse(const std::vector<std::string>& args, std::string& error)
{
    FxRenderOptions options;
    std::vector<std::string> positional;
    Scanner in(args, error);
    while (!in.done()) {
        const std::string& arg = in.next();
        // The short form is tested by itself because the general test below asks for two dashes.
        if (arg == "-h") {
            options.mode = Mode::help;
        } else if (arg == "-") {
            error = "'-' is not supported: give a file name (no standard input or output)";
            return std::nullopt;
        } else if (arg.size() > 2 && arg.starts_with("--")) {
            if (!parseOption(in, arg, options))
                return std::nullopt;
        } else
            positional.push_back(arg);
    }
    // Help returns before the file names are counted, so it works without INPUT and OUTPUT. The
    // loop has run to its end by then, so a bad option before or after it is still an error.
    if (options.mode == Mode::help)
        return options;
    // The output path came with the option itself, so any loose word is a mistake here.
    if (options.mode == Mode::testSignal) {
        if (!positional.empty()) {
            error = "--make-test-signal takes no other files";
            return std::nullopt;
        }
        return options;
    }
    if (positional.size() < 2) {
        error = "INPUT and OUTPUT are needed";
        return std::nullopt;
    }
    options.inputPath = positional[0];
    options.outputPath = positional[1];
    // With exactly two file names the range is empty and no plug-in is added; further names keep
    // their command-line order, which is the order of the chain.
    options.plugins.assign(positional.begin() + 2, positional.end());
    return options;
}
