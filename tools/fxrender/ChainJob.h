#pragma once

#include "tidewell/FxJobFile.h"
#include "tools/common/ToolMessages.h"
#include "tools/fxrender/FxRenderOptions.h"

/// The chain fxrender renders: the job file's, then the plug-ins of the
/// command line, with the presets, classes and bypass flags applied.
class ChainJob {
public:
    /// Builds the chain into `job`; kOk, or the exit code of the failure
    /// reported through `messages`.
    static int build(const FxRenderOptions& options, tidewell::FxJobFile& job, ToolMessages& messages);

private:
    static int readJobFile(const std::string& path, tidewell::FxJobFile& job, ToolMessages& messages);
    static int applyPresets(const FxRenderOptions& options, tidewell::FxJobFile& job, ToolMessages& messages);
    static int applyClassesAndBypass(const FxRenderOptions& options, tidewell::FxJobFile& job, ToolMessages& messages);
};
