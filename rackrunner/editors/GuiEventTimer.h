#pragma once

#include "platform/GuiEventPump.h"

#include <juce_events/juce_events.h>

/// A short timer on the GUI thread that hands the toolkit the window-system
/// events its own calls have already read but left undispatched (see
/// platform::GuiEventPump). Lives between initialiseJuce_GUI and
/// shutdownJuce_GUI.
class GuiEventTimer : private juce::Timer {
public:
    GuiEventTimer();
    ~GuiEventTimer() override;
    GuiEventTimer(const GuiEventTimer&) = delete;
    GuiEventTimer& operator=(const GuiEventTimer&) = delete;

    /// Runs the timer only while an editor window exists: without one there
    /// is nothing to hand over, and the GUI thread can sleep undisturbed.
    void follow(bool windowsExist);

private:
    void timerCallback() override;

    platform::GuiEventPump pump;
};
