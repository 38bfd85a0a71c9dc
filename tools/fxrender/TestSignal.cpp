#include "tools/fxrender/TestSignal.h"

#include <cmath>

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kNoteSeconds = 0.5;
constexpr double kNotes[] = { 220.0, 277.18, 329.63, 440.0, 329.63, 277.18, 246.94, 293.66 };

// A sine-and-overtone pluck with a fast attack and an exponential decay.
double pluck(double t, double frequency)
{
    const double envelope = std::min(t * 400.0, 1.0) * std::exp(-t * 6.0);
    const double phase = kTwoPi * frequency * t;
    return envelope * (0.7 * std::sin(phase) + 0.2 * std::sin(2.0 * phase) + 0.1 * std::sin(3.0 * phase));
}

} // namespace

juce::AudioBuffer<float> TestSignal::make(double sampleRate, double seconds)
{
    const int frames = static_cast<int>(std::ceil(sampleRate * seconds));
    juce::AudioBuffer<float> buffer(2, frames);
    float* left = buffer.getWritePointer(0);
    float* right = buffer.getWritePointer(1);
    double sweepPhase = 0.0;
    for (int i = 0; i < frames; ++i) {
        const double t = i / sampleRate;
        const double sweepFrequency = 40.0 + 160.0 * (0.5 - 0.5 * std::cos(kTwoPi * t / 8.0));
        sweepPhase += kTwoPi * sweepFrequency / sampleRate;
        const double sweep = 0.08 * std::sin(sweepPhase);

        const auto note = static_cast<int>(t / kNoteSeconds);
        const double noteTime = t - note * kNoteSeconds;
        // Every eighth note is a loud burst, for the limiter to work on.
        const double level = (note % 8 == 7) ? 1.6 : 0.45;
        const double tone = level * pluck(noteTime, kNotes[note % 8]);
        const bool onLeft = note % 2 == 0;
        left[i] = static_cast<float>(sweep + (onLeft ? tone : 0.3 * tone));
        right[i] = static_cast<float>(sweep + (onLeft ? 0.3 * tone : tone));
    }
    // Keep the file itself within full scale; the bursts still hit hard.
    const float peak = buffer.getMagnitude(0, frames);
    if (peak > 0.98f)
        buffer.applyGain(0.98f / peak);
    return buffer;
}
