/*
 * Connects JUCE's WAV writer to the whole-file writer, so a render becomes a stereo file that
 * takes its final name only when commit() succeeds. Float blocks pass from write() through the
 * JUCE writer and WholeFileStream into the file, and are measured for peak and clipping on the
 * way. Call open() first; without it write() and commit() fail.
 */
#include "tools/common/OutputWav.h"

#include <cmath>
#include <cstdio>

namespace {

/// The stream JUCE's WAV writer writes through: every byte goes to the
/// whole-file writer, whose checks see every failure.
class WholeFileStream : public juce::OutputStream {
public:
    explicit WholeFileStream(WholeFileWriter& file)
        : file(file)
    { }

    // Nothing to do: the bytes may stay in the file's buffer until it fills, seeks or commits.
    void flush() override { }
    bool setPosition(juce::int64 position) override
    {
        return position >= 0 && file.seek(static_cast<std::uint64_t>(position));
    }
    juce::int64 getPosition() override { return static_cast<juce::int64>(file.position()); }
    bool write(const void* data, std::size_t bytes) override { return file.write(data, bytes); }

private:
    WholeFileWriter& file;
};

} // namespace

bool OutputWav::open(const std::string& path, double sampleRate, int bits, std::string& error)
{
    if (!file.open(path, error))
        return false;
    auto stream = std::make_unique<WholeFileStream>(file);
    juce::WavAudioFormat wav;
    writer.reset(wav.createWriterFor(stream.get(), sampleRate, 2, bits, {}, 0));
    // On failure the writer has not taken the stream, so `stream` still frees it here.
    if (writer == nullptr) {
        file.abandon();
        error = "cannot write a " + std::to_string(bits) + "-bit WAV file at this sample rate";
        return false;
    }
    stream.release(); // the writer owns the stream now
    bitsPerSample = bits;
    return true;
}

bool OutputWav::write(const float* left, const float* right, int frames)
{
    const float* channels[] = { left, right };
    measure(left, frames);
    measure(right, frames);
    return writer != nullptr && writer->writeFromFloatArrays(channels, 2, frames);
}

bool OutputWav::commit(std::string& error)
{
    if (writer == nullptr) {
        error = "cannot write " + file.targetPath() + ": the file was not opened";
        return false;
    }
    // Must precede file.commit(): destroying the writer seeks back into the header, and commit()
    // closes the file.
    writer.reset(); // writes the header's sizes
    return file.commit(error);
}
void OutputWav::measure(const float* samples, int frames) noexcept
{
    // JUCE writes 32-bit WAV as floats, which hold values above 1.0, so only other depths count
    // clipped samples.
    const bool integer = bitsPerSample != 32;
    for (int i = 0; i < frames; ++i) {
        const float magnitude = std::fabs(samples[i]);
        largest = std::max(largest, magnitude);
        if (integer && magnitude > 1.0f)
            ++clipped;
    }
}

std::string OutputWav::clipWarning() const
{
    if (clipped == 0)
        return {};
    char text[200];
    // A clipped sample is above 1.0, so the logarithm is positive: a peak of 2.0 prints +6.0 dBFS.
    std::snprintf(text, sizeof text,
        "%lld samples clipped in the %d-bit output (peak %+.1f dBFS); --bits 32 keeps them",
        static_cast<long long>(clipped), bitsPerSample, 20.0 * std::log10(largest));
    return text;
}
