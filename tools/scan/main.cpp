// tidewell-scan: lists the VST3 and VST2 plug-ins in the standard folders
// (or the paths given), each scanned in a child process of its own.
#include "tools/common/PluginFolders.h"
#include "tools/scan/PluginInfo.h"
#include "tools/scan/ProbeRunner.h"

#include "platform/ErrorMode.h"
#include "platform/ExecutablePath.h"

#include "TidewellVersion.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr int kUsageError = 2;
constexpr int kDefaultTimeoutMs = 10000;

const char kHelp[] = R"(Usage: tidewell-scan [options] [PLUGIN ...]
Lists VST3 bundles and VST2 libraries with their kind, vendor, version,
channels, latency (at 48 kHz, 256 frames) and parameter count. Without
PLUGIN it searches VST3_PATH and VST_PATH (separated like PATH), then the
standard folders. Each plug-in is loaded in a child process of its own, so one
that crashes or hangs is reported as "crashed" or "timeout".

Options:
  --json          print a JSON array instead of one line per plug-in
  --timeout MS    longest time one plug-in may take (default 10000)
  -h, --help      this text
  --version       the version

Exit codes: 0 the scan ran (whatever it found), 2 usage error.
)";

struct Options {
    bool json = false;
    int timeoutMs = kDefaultTimeoutMs;
    std::vector<std::string> paths;
};

int usageError(const std::string& message)
{
    std::cerr << "tidewell-scan: " << message << " (try --help)" << std::endl;
    return kUsageError;
}

bool positiveInt(const char* text, int& value)
{
    char* end = nullptr;
    long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || parsed < 1 || parsed > 3'600'000)
        return false;
    value = static_cast<int>(parsed);
    return true;
}

int scan(const Options& options)
{
    std::vector<PluginFolders::Candidate> candidates;
    if (options.paths.empty()) {
        candidates = PluginFolders::candidates();
    } else {
        for (const auto& path : options.paths) {
            auto candidate = PluginFolders::classify(path);
            if (!candidate)
                return usageError(path + " is neither a .vst3 bundle nor a VST2 library");
            candidates.push_back(*candidate);
        }
    }
    ProbeRunner runner(platform::executablePath(), options.timeoutMs);
    std::vector<PluginInfo> found;
    for (const auto& candidate : candidates) {
        for (const auto& info : runner.scan(candidate)) {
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

int main(int argc, char** argv)
{
    // The probes load plug-ins; a loader's dialog would stop an unattended scan.
    platform::suppressErrorDialogs();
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
            if (i + 1 >= argc || !positiveInt(argv[++i], options.timeoutMs))
                return usageError("--timeout needs a number of milliseconds");
        } else if (arg == "-") {
            return usageError("'-' is not a plug-in; give a path");
        } else if (!arg.empty() && arg[0] == '-') {
            return usageError("unknown option " + arg);
        } else {
            options.paths.push_back(arg);
        }
    }
    return scan(options);
}
