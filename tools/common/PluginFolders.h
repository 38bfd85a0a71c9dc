#pragma once

#include <optional>
#include <string>
#include <vector>

/// Where plug-ins are looked for: the folders named by VST3_PATH and VST_PATH
/// (separated like PATH), then the system's standard VST3 and VST2 folders.
class PluginFolders {
public:
    struct Candidate {
        std::string path;
        std::string format; ///< "vst3" or "vst2"
    };

    static std::vector<std::string> vst3Folders();
    static std::vector<std::string> vst2Folders();

    /// Every VST3 bundle and VST2 library in those folders, sorted, once each.
    static std::vector<Candidate> candidates();

    /// Every VST3 bundle and VST2 library in `folder` and below it, sorted.
    static std::vector<Candidate> candidatesIn(const std::string& folder);

    /// The format a path given by the user names: a ".vst3" bundle or a VST2
    /// library (".so", or ".dll" on Windows); none otherwise.
    static std::optional<Candidate> classify(const std::string& path);
};
