/*
 * Calls dispatchQueued about every 15 ms while windows exist; the isTimerRunning check keeps
 * repeated follow(true) calls from restarting the countdown.
 */
#include "rackrunner/editors/GuiEventTimer.h"

namespace {

constexpr int kIntervalMs = 15;

} // namespace

GuiEventTimer::GuiEventTimer() = default;

void GuiEventTimer::follow(bool windowsExist)
{
    if (windowsExist && !isTimerRunning())
        startTimer(kIntervalMs);
    else if (!windowsExist && isTimerRunning())
        stopTimer();
}

GuiEventTimer::~GuiEventTimer() { stopTimer(); }

void GuiEventTimer::timerCallback() { pump.dispatchQueued(); }
