#pragma once

#include "tidewell/FxJobFile.h"

#include <optional>
#include <string>

/// Reads the chain of an existing rackrunner job file.
class JobFileReader {
public:
    /// The job's sample rate, block size and chain, or none with the reason in
    /// `error`. Like rackrunner, it skips chain elements that are not objects
    /// and takes "bypass" only when it is the literal true.
    static std::optional<tidewell::FxJobFile> read(const std::string& path, std::string& error);
};
