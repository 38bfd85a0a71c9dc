#pragma once

#include "tools/common/ChildFailure.h"
#include "tools/common/HelperChild.h"
#include "tools/common/RenderProgress.h"
#include "tools/common/RenderRecoveries.h"

#include <cstdint>

/// An offline render that outlives its helper program: when the program dies
/// or stops answering and a relaunch is left, the loop says what happened
/// ("TOOL: rackrunner ended by signal 11 at 1.20 s; relaunched (1 of 2),
/// rendering on from 1.20 s"), has the render relaunch it and renders on
/// from the first frame not yet written.
class RecoveryLoop {
public:
    /// What one tool's render does between the relaunches.
    class Render {
    public:
        virtual ~Render() = default;
        /// Renders on from where the output stands; true once all is written.
        virtual bool renderOn() = 0;
        /// Whether the last renderOn() failed because the helper was lost.
        virtual bool childLost() const = 0;
        virtual HelperChild& child() = 0;
        /// The output frames written so far: where a relaunch renders on from.
        virtual std::int64_t outputFrame() const = 0;
        /// Starts a new helper in place of the lost one, ready to render on;
        /// false when that failed (the render says why afterwards).
        virtual bool relaunch() = 0;
    };

    enum class End {
        done, ///< all was written
        failed, ///< renderOn() failed, the helper not lost
        lost, ///< the helper was lost with no relaunch left
        relaunchFailed, ///< relaunch() failed
    };

    RecoveryLoop(const ChildFailure& failures, RenderRecoveries& recoveries, RenderProgress& progress);

    End run(Render& render);

private:
    const ChildFailure& failures;
    RenderRecoveries& recoveries;
    RenderProgress& progress;
};
