/*
 * Repeats renderOn() until the output is complete, the failure is not a lost helper, or no
 * relaunch is possible.
 */
#include "tools/common/RecoveryLoop.h"

#include <string>

RecoveryLoop::RecoveryLoop(const ChildFailure& failures, RenderRecoveries& recoveries, RenderProgress& progress)
    : failures(failures)
    , recoveries(recoveries)
    , progress(progress)
{ }

RecoveryLoop::End RecoveryLoop::run(Render& render)
{
    for (;;) {
        if (render.renderOn())
            return End::done;
        if (!render.childLost())
            return End::failed;
        if (!recoveries.left())
            return End::lost;
        progress.finish();
        // The frame and the cause are taken before relaunch() replaces the lost child they
        // describe.
        const std::int64_t frame = render.outputFrame();
        const std::string what = failures.loss(render.child());
        failures.tool().say(recoveries.record(what, recoveries.at(frame), frame));
        if (!render.relaunch())
            return End::relaunchFailed;
    }
}
