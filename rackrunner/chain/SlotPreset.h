#pragma once

#include <cstddef>
#include <juce_audio_processors/juce_audio_processors.h>
#include <string>

/// Decodes `presetB64` and gives it to a freshly created instance: first as a
/// .vstpreset image, otherwise as JUCE plug-in state. Text that does not
/// decode, or decodes to nothing, is not applied. GUI thread.
void applySlotPreset(juce::AudioPluginInstance& instance, const std::string& presetB64, std::size_t slot);
