#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// JUCE 8 paints its windows with Direct2D, and paints nothing where Direct2D
// has no device (no usable GPU, Wine's null driver). There a window is put on
// JUCE's software renderer instead.
void useSoftwareRendererWithoutDirect2D(juce::Component& window);
