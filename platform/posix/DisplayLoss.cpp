#include "platform/DisplayLoss.h"

#include <X11/Xlib.h>

#include <atomic>

namespace platform {

namespace {

std::atomic<DisplayLossHandler> lossHandler { nullptr };

// Xlib ends the process with exit code 1 when this returns, which the
// handler does not let happen.
int answerIoError(Display*)
{
    if (DisplayLossHandler handler = lossHandler.load())
        handler();
    return 0;
}

} // namespace

void onDisplayLoss(DisplayLossHandler handler) noexcept
{
    lossHandler = handler;
    XSetIOErrorHandler(handler != nullptr ? answerIoError : nullptr);
}

} // namespace platform
