#pragma once

#include <string>
#include <vector>

/// What a scan learnt about one plug-in (one class of a VST3 module, or one
/// VST2 library), or why it learnt nothing.
struct PluginInfo {
    std::string path;
    std::string format; ///< "vst3" or "vst2"
    std::string status = "ok"; ///< "ok", "failed", "crashed" or "timeout"
    std::string detail; ///< why, when the status is not "ok"
    std::string name;
    std::string vendor;
    std::string version;
    std::string kind; ///< "effect" or "instrument"
    int inputs = 0;
    int outputs = 0;
    int latency = 0; ///< samples, at 48 kHz and 256-frame blocks
    int parameters = 0;
    std::string classId; ///< a VST3 class's id, 32 hexadecimal digits; empty when unknown

    /// One line of the probe's output: the fields separated by tabs.
    std::string toRecord() const;
    /// The plug-in of a probe record; false when the line is not one.
    static bool fromRecord(const std::string& line, PluginInfo& info);

    std::string toJson() const;
    std::string toText() const;
};

/// A JSON array of `plugins`, one object per line.
std::string toJsonArray(const std::vector<PluginInfo>& plugins);
