#include "rackrunner/editors/GuiEventTimer.h"

namespace {

constexpr int kIntervalMs = 15;

} // namespace

GuiEventTimer::GuiEventTimer() { startTimer(kIntervalMs); }

GuiEventTimer::~GuiEventTimer() { stopTimer(); }

void GuiEventTimer::timerCallback() { pump.dispatchQueued(); }
