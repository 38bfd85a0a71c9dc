#pragma once

#include <string>

/// Finds the synthcell program beside the running tool: in its own folder
/// (an installed layout) or in the build tree's synthcell folder.
struct SynthcellLocator {
    /// The full path, or empty when there is none.
    static std::string find();
};
