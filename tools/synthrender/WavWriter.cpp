/*
 * Streams stereo float blocks into a temporary file and moves it over the target at the end. The
 * calls go open, then write for each block, then commit. Without a successful commit the target
 * keeps its former content, and the temporary file is deleted along with this object.
 */
#include "tools/synthrender/WavWriter.h"

bool WavWriter::open(const std::string& path, double sampleRate, int bits, std::string& error)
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
    // 32 bits are written as floating point samples.
    juce::WavAudioFormat wav;
    // On a null result the stream still belongs to the unique_ptr, which is why it is released
    // only after that test.
    writer.reset(wav.createWriterFor(stream.get(), sampleRate, 2, bits, {}, 0));
    if (writer == nullptr) {
        error = "cannot write a " + std::to_string(bits) + "-bit WAV file at this sample rate";
        return false;
    }
    stream.release(); // the writer owns the stream now
    return true;
}

bool WavWriter::write(const float* left, const float* right, int frames)
{
    const float* channels[] = { left, right };
    return writer != nullptr && writer->writeFromFloatArrays(channels, 2, frames);
}

bool WavWriter::commit(std::string& error)
{
    if (writer == nullptr || !writer->flush()) {
        error = "cannot finish " + target.getFullPathName().toStdString();
        return false;
    }
    // Closes the file before it is moved, since some platforms refuse to rename an open file.
    writer.reset();
    if (!temporary->overwriteTargetFileWithTemporary()) {
        error = "cannot replace " + target.getFullPathName().toStdString();
        return false;
    }
    return true;
}
