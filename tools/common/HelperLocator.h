#pragma once

#include <string>

/// Finds a helper program (rackrunner, synthcell) that was built or installed
/// with the running tool.
class HelperLocator {
public:
    /// The first existing `program` (its name without the system's suffix)
    /// beside the tool's own executable: in its own folder (an installed
    /// layout), then in <build>/PROGRAM/ from <build>/tools/TOOL/, then in a
    /// sibling folder PROGRAM. Empty when there is none.
    static std::string find(const std::string& program);
};
