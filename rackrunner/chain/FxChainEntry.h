#pragma once

#include <string>

/// One element of the job's effect chain.
struct FxChainEntry {
    std::string type; ///< plug-in format word; "vst3" and "vst" are built
    std::string path; ///< plug-in file or bundle path, UTF-8
    std::string presetB64; ///< Base64 preset or state to apply, may be empty
    bool bypass = false; ///< the slot is left out of the graph
    /// The class of a bundle with several, by name or class id ("class");
    /// empty: the bundle's first class.
    std::string pluginClass {};
};
