#pragma once

#include <string>

/// Finds the rackrunner program that was built or installed with fxrender.
class RackrunnerLocator {
public:
    /// The first existing candidate beside fxrender's own executable: its own
    /// folder, then <build>/rackrunner/ from <build>/tools/fxrender/. Empty
    /// when there is none.
    static std::string find();
};
