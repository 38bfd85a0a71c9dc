#pragma once

#include "tools/scan/PluginInfo.h"

#include <string>

/// Loads a VST2 library by its entry point, opens the effect and reads its
/// names, channels, latency and parameter count. Runs in the probe child.
class Vst2Probe {
public:
    static bool run(const std::string& path, PluginInfo& info, std::string& error);
};
