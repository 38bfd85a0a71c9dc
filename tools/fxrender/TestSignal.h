#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/// A stereo test signal that exercises gain, delay and limiting: a quiet low
/// sweep under short plucked tones that alternate between the channels, with
/// a loud burst every few seconds.
class TestSignal {
public:
    static juce::AudioBuffer<float> make(double sampleRate, double seconds);
};
