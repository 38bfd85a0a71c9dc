// tidewell-scan: lists the VST3 and VST2 plug-ins in the standard folders
// (or the paths given), each scanned in a child process of its own.
#include "tools/common/PluginByName.h"
#include "tools/common/PluginFolders.h"
#include "tools/scan/PluginInfo.h"
#include "tools/scan/ProbeRunner.h"

#include "platform/ErrorMode.h"
#include "platform/ExecutablePath.h"

#include "TidewellVersion.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <juce_core/juce_core.h>
#include <optional>
#include <string>
#include <vector>

namespace {

// This value and the next are promised in kHelp's exit code list, so a change here needs one
// there.
constexpr int kUsageError = 2;
constexpr int kInternalError = 70;
// One plug-in's limit, not the whole scan's; kHelp repeats the number in its text and has to
// follow it.
constexpr int kDefaultTimeoutMs = 10000;

const char kHelp[] = R"(Usage: tidewell-scan [options] [PLUGIN|FOLDER ...]
Lists VST3 bundles and VST2 libraries with their kind, vendor, version,
channels, latency (at 48 kHz, 256 frames) and parameter count. A FOLDER is
searched for plug-ins, and below it. Without arguments it searches VST3_PATH
and VST_PATH (separated like PATH), then the standard folders. Each plug-in is
loaded in a child process of its own, so one that crashes or hangs is
reported as "crashed" or "timeout"; an argument that is no plug-in is
reported as "failed", and the scan goes on.

A VST3 bundle gives one line per class, with its class id (32 hexadecimal
digits); fxrender and synthrender take a class by that id or its name with
--class.

A VST2 plug-in's version is one number: up to 9999 it is read digit by digit
(1200 is 1.2.0.0), above that byte by byte (65792, 0x010100, is 1.1.0).

Options:
  --json          print a JSON array instead of one line per plug-in
  --timeout MS    longest time one plug-in may take (default 10000)
  -h, --help      this text
  --version       the version

Exit codes: 0 the scan ran (whatever it found), 2 usage error.
Exit code 70: an unexpected internal error (the message says which).
)";

struct Options {
    bool json = false;
    int timeoutMs = kDefaultTimeoutMs;
    std::vector<std::string> paths;
};

// Hands back the exit code, so that runScan can report and leave in one return statement.
int usageError(const std::string& message)
{
    std::cerr << "tidewell-scan: " << message << " (try --help)" << std::endl;
    return kUsageError;
}

// Accepts a whole decimal number from 1 to 3,600,000 (one hour in milliseconds) and leaves `value`
// as it was otherwise. "250" gives 250; "", "10s" and "0" are refused. A number too long for
// strtol comes back as its largest value and fails the upper bound.
bool positiveInt(const char* text, int& value)
{
    char* end = nullptr;
    long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || parsed < 1 || parsed > 3'600'000)
        return false;
    value = static_cast<int>(parsed);
    return true;
}

/// What one argument names: a plug-in, the plug-ins of a folder, or nothing
/// to scan (then `problem` says why, and the scan goes on with the others).
std::vector<PluginFolders::Candidate> candidatesOf(const std::string& argument, std::optional<PluginInfo>& problem)
{
    const std::string path = PluginByName::absolute(argument);
    // Classified ahead of the folder test, because a VST3 bundle can itself be a directory and
    // would otherwise be searched like a folder.
    if (auto candidate = PluginFolders::classify(path))
        return { *candidate };
    if (juce::File(juce::String::fromUTF8(path.c_str())).isDirectory())
        return PluginFolders::candidatesIn(path);
    // The refusal takes the shape of a scan result, so it is printed and listed as JSON in the
    // same way as a plug-in's.
    PluginInfo info;
    info.path = path;
    info.format = "unknown";
    info.status = "failed";
    info.detail = "neither a .vst3 bundle, a VST2 library nor a folder";
    problem = info;
    return {};
}

int scan(const Options& options)
{
    // Each entry holds either a candidate to probe or a finished problem. Both go in one list, so
    // the results keep the order of the arguments.
    std::vector<std::pair<PluginFolders::Candidate, std::optional<PluginInfo>>> work;
    if (options.paths.empty()) {
        for (const auto& candidate : PluginFolders::candidates())
            work.emplace_back(candidate, std::nullopt);
    } else {
        for (const auto& path : options.paths) {
            std::optional<PluginInfo> problem;
            for (const auto& candidate : candidatesOf(path, problem))
                work.emplace_back(candidate, std::nullopt);
            // The candidate beside a problem is a blank placeholder; the loop below never hands it
            // to the runner.
            if (problem)
                work.emplace_back(PluginFolders::Candidate {}, problem);
        }
    }
    // The children run this same program; runScan's --probe branch is their side of it.
    ProbeRunner runner(platform::executablePath(), options.timeoutMs);
    std::vector<PluginInfo> found;
    for (const auto& [candidate, problem] : work) {
        // A problem stands for its own single result, while a probed candidate can give several,
        // one for each class of a VST3 bundle.
        for (const auto& info : problem ? std::vector<PluginInfo> { *problem } : runner.scan(candidate)) {
            // Text goes out and is flushed plug-in by plug-in, so a long scan shows its results as
            // they come. JSON waits for the full list, since it is a single array.
            if (!options.json)
                std::cout << info.toText() << std::endl;
            found.push_back(info);
        }
    }
    if (options.json)
        std::cout << toJsonArray(found) << std::endl;
    return 0;
}

} // namespace

int runScan(int argc, char** argv)
{
    // The probes load plug-ins; a loader's dialog would stop an unattended scan.
    platform::suppressErrorDialogs();
    // Tested before the option loop, which would refuse --probe as unknown. Exactly two values
    // must follow it; with another count the arguments fall through to that refusal.
    if (argc == 4 && std::strcmp(argv[1], "--probe") == 0)
        return ProbeRunner::probe(argv[2], argv[3]);
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::cout << kHelp;
            return 0;
        }
        if (arg == "--version") {
            std::cout << "tidewell-scan " << TIDEWELL_VERSION << std::endl;
            return 0;
        }
        if (arg == "--json") {
            options.json = true;
        } else if (arg == "--timeout") {
            // The bounds test comes first, so argv[++i] is read only when a value follows; the
            // increment also keeps the loop from taking that value for a path.
            if (i + 1 >= argc || !positiveInt(argv[++i], options.timeoutMs))
                return usageError("--timeout needs a number of milliseconds");
        } else if (arg == "-") {
            // Needs its own test before the general one, which would call it an unknown option.
            return usageError("'-' is not a plug-in; give a path");
        } else if (!arg.empty() && arg[0] == '-') {
            return usageError("unknown option " + arg);
        } else {
            options.paths.push_back(arg);
        }
    }
    return scan(options);
}

int main(int argc, char** argv)
{
    // Both handlers fall through to the return at the end, so an escaped exception still gives a
    // message and exit code 70.
    try {
        return runScan(argc, argv);
    } catch (const std::exception& failure) {
        std::cerr << "tidewell-scan: unexpected error: " << failure.what() << std::endl;
    } catch (...) {
        std::cerr << "tidewell-scan: unexpected error" << std::endl;
    }
    return kInternalError;
}
