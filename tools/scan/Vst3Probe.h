#pragma once

#include "tools/scan/PluginInfo.h"

#include <string>
#include <vector>

/// Loads a VST3 bundle through JUCE, instantiates each of its classes and
/// prepares it at 48 kHz and 256 frames to read its latency. Runs in the
/// probe child: a plug-in that crashes here takes only the child down.
class Vst3Probe {
public:
    /// The bundle's classes; false with `error` set when it holds none.
    static bool run(const std::string& path, std::vector<PluginInfo>& found, std::string& error);
};
