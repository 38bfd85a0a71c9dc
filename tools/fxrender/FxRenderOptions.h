#pragma once

#include "tools/common/TransportOptions.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

/// The command line of fxrender.
struct FxRenderOptions {
    static constexpr int kOk = 0;
    static constexpr int kBadCommandLine = 1;
    static constexpr int kInputUnreadable = 2;
    static constexpr int kBridgeFailed = 3;
    static constexpr int kOutputFailed = 4;
    static constexpr int kPluginFailed = 5;
    static constexpr int kInternalError = 70;
    static constexpr int kInterrupted = 130;

    enum class Mode { render, testSignal, help };

    Mode mode = Mode::render;
    std::string inputPath;
    std::string outputPath;
    std::vector<std::string> plugins;
    std::string jobPath;
    std::string rackrunnerPath; ///< empty: look next to fxrender
    std::string logPath; ///< empty: a temporary log, shown on failure
    std::string saveStatePath; ///< where the chain with every slot's state goes after the render
    std::uint32_t blockSize = 256;
    std::uint32_t sampleRate = 0; ///< 0: the input's rate
    int recover = 0; ///< relaunches of rackrunner allowed during the render
    int bits = 0; ///< 0: the input's sample format (24 for the test signal)
    double tailSeconds = 0.0;
    double signalSeconds = 0.0;
    bool keepLatency = false;
    bool allowMissing = false; ///< render even when a slot has no working plug-in
    bool force = false; ///< write OUTPUT even when it is an input or a MIDI file
    bool json = false; ///< the final report as one JSON object on standard output
    std::vector<std::pair<int, std::string>> presets; ///< slot, Base64 text
    std::vector<std::pair<int, std::string>> classes; ///< slot, class name or id
    std::vector<int> bypassed;
    TransportOptions transport; ///< the tempo and time signature of the whole render

    /// The options from `args` (without the program name), or none with the
    /// reason in `error`.
    static std::optional<FxRenderOptions> parse(const std::vector<std::string>& args, std::string& error);

    static const char* const kHelp;
};
