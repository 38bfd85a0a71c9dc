#pragma once

#include "tidewell/PluginFormat.h"

#include <cstdint>
#include <string>

/// The settings of one synthcell run, filled from its command line.
struct StartupSettings {
    static constexpr const char* kUsage
        = "usage: synthcell --shm <name> --path <vst> [--vst2] [--channel n] [--sr rate] "
          "[--block n] [--parent pid] [--open]\n";

    std::string shmName;
    std::string pluginPath;
    tidewell::PluginFormat format = tidewell::PluginFormat::vst3; ///< "--vst2": a VST2 library
    bool offline = false; ///< "--offline": the engine renders offline; the plug-in is told so
    std::uint32_t channel = 0;
    double sampleRate = 44100.0;
    std::uint32_t blockSize = 256;
    std::uint32_t parentPid = 0;
    bool openExisting = false;
    std::string presetFile;
    /// "--class": the class of a VST3 bundle with several, by name or class
    /// id; empty: the first instrument class. A VST2 library has one.
    std::string pluginClass;

    /// Scans arguments 1 to argc-1. An option with a value takes the next
    /// argument whatever it looks like; as the last argument it is ignored.
    /// Unknown arguments are ignored and a later option replaces an earlier one.
    static StartupSettings parse(int argc, const char* const* argv);
};
