#include "rackrunner/editors/GuiEventTimer.h"

#include "platform/GuiEventPump.h"

namespace {

constexpr int kIntervalMs = 15;

} // namespace

GuiEventTimer::GuiEventTimer() { startTimer(kIntervalMs); }

GuiEventTimer::~GuiEventTimer() { stopTimer(); }

void GuiEventTimer::timerCallback() { platform::dispatchQueuedGuiEvents(); }
