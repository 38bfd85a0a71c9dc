#pragma once

#include "tools/scan/PluginInfo.h"

#include <cstdint>
#include <string>

/// Loads a VST2 library by its entry point, opens the effect and reads its
/// names, channels, latency and parameter count. Runs in the probe child.
class Vst2Probe {
public:
    static bool run(const std::string& path, PluginInfo& info, std::string& error);

    /// The vendor version as hosts show it: up to 9999 digit by digit
    /// (1200 is 1.2.0.0), above that byte by byte (65792 = 0x010100 is 1.1.0).
    static std::string versionText(std::int64_t version);
};
