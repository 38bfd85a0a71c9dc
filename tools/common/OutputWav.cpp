/*
 * Writes a stereo WAV by way of a temporary file. open() must succeed first; write() then measures
 * each block and passes it to the writer, and commit() flushes, closes and only then swaps the
 * file into place. Without commit() the target keeps its old content.
 */
#include "tools/common/OutputWav.h"

#include <cmath>
#include <cstdio>

bool OutputWav::open(const std::string& path, double sampleRate, int bits, std::string& error)
{
    target = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(path.c_str()));
    if (target.isDirectory()) {
        error = path + " is a folder";
        return false;
    }
    target.getParentDirectory().createDirectory();
    temporary = std::make_unique<juce::TemporaryFile>(target);
    std::unique_ptr<juce::FileOutputStream> stream = temporary->getFile().createOutputStream();
    if (stream == nullptr || stream->failedToOpen()) {
        error = "cannot write " + path;
        return false;
    }
    juce::WavAudioFormat wav;
    writer.reset(wav.createWriterFor(stream.get(), sampleRate, 2, bits, {}, 0));
    if (writer == nullptr) {
        error = "cannot write a " + std::to_string(bits) + "-bit WAV file at this sample rate";
        return false;
    }
    // Release comes only after the writer exists: when none was made, as for an unsupported bit
    // depth, the stream is still deleted by its own pointer.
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
    if (writer == nullptr || !writer->flush()) {
        error = "cannot finish " + target.getFullPathName().toStdString();
        return false;
    }
    writer.reset(); // closes the stream and finishes the header
    if (!temporary->overwriteTargetFileWithTemporary()) {
        error = "cannot replace " + target.getFullPathName().toStdString();
        return false;
    }
    return true;
}

void OutputWav::measure(const float* samples, int frames) noexcept
{
    // 32-bit output is floating point and holds values beyond 1.0, so only the other depths count
    // clipping. A frame too loud in both channels adds two.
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
    // Some sample was above 1.0 here, so the level is positive: a peak of 2.0 reads as +6.0 dBFS.
    std::snprintf(text, sizeof text,
        "%lld samples clipped in the %d-bit output (peak %+.1f dBFS); --bits 32 keeps them",
        static_cast<long long>(clipped), bitsPerSample, 20.0 * std::log10(largest));
    return text;
}
