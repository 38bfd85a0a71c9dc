#pragma once

#include "tidewell/FxBridgeClient.h"
#include "tidewell/FxJobFile.h"
#include "tools/common/JsonReport.h"
#include "tools/common/OutputWav.h"
#include "tools/fxrender/ChainClasses.h"

#include <cstddef>

/// What fxrender tells of the chain that rackrunner built: a line per slot
/// with its latency, the slots without a working plug-in, and the slots of
/// the final report.
class ChainReport {
public:
    static void printLatencies(const tidewell::FxBridgeClient& client, const tidewell::FxJobFile& job,
        const ChainClasses& classes, double sampleRate);
    /// Reports every slot without a working plug-in, as warnings when they
    /// are `allowed`, else as errors; the count of them.
    static std::size_t reportFailedSlots(const tidewell::FxBridgeClient& client, bool allowed);
    /// The slots, latencies and levels of a finished render.
    static JsonReport of(const tidewell::FxBridgeClient& client, const tidewell::FxJobFile& job,
        const ChainClasses& classes, const OutputWav& output);

private:
    static const char* stateName(tidewell::FxSlotStatus::State state);
};
