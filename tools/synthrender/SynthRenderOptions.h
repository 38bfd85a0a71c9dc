#pragma once

#include "tidewell/PluginFormat.h"
#include "tools/common/TransportOptions.h"

#include <optional>
#include <string>

/// The command line of synthrender.
struct SynthRenderOptions {
    static constexpr int kOk = 0;
    static constexpr int kBadCommandLine = 1;
    static constexpr int kMidiUnreadable = 2;
    static constexpr int kHostFailed = 3;
    static constexpr int kOutputFailed = 4;
    static constexpr int kPluginFailed = 5;
    static constexpr int kInternalError = 70;
    static constexpr int kInterrupted = 130;

    std::string pluginPath;
    std::string midiPath;
    std::string outputPath;
    std::string presetPath;
    std::string saveStatePath;
    std::string synthcellPath;
    std::string logPath;
    std::string phrasePath; ///< --make-phrase: write the demo phrase and stop
    std::string pluginClass; ///< --class: a VST3 bundle's class by name or id; empty: synthcell's choice
    double sampleRate = 48000.0;
    int blockSize = 256;
    double tailSeconds = 2.0;
    int bits = 24;
    int recover = 0; ///< relaunches of synthcell allowed during the render
    TransportOptions transport; ///< a constant tempo or time signature in place of the MIDI file's
    tidewell::PluginFormat format = tidewell::PluginFormat::vst3; ///< --vst2: PLUGIN is a VST2 library
    bool allowMissing = false; ///< render with a plug-in that is not an instrument
    bool force = false; ///< write OUTPUT even when it is an input or a MIDI file
    bool json = false; ///< the final report as one JSON object on standard output
    bool help = false;

    static const char* usage();

    /// The options, or none with the reason in `error`.
    static std::optional<SynthRenderOptions> parse(int argc, const char* const* argv, std::string& error);
};
