/*
 * Opens an audio file through JUCE's readers and then checks the result against the bytes of the
 * file. When no usable reader comes back, the file is opened again and its WAV chunks are walked
 * to find a reason worth telling the user. When one does, the same walk finds where the samples
 * start, and the reader's length is cut to what the file can hold. The WAV walk expects a stream
 * at its start; the AIFF walk rewinds by itself, so it can follow on the same stream.
 */
#include "tools/fxrender/InputAudio.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

namespace {

/// What the chunks of a WAV file say about its audio.
struct WavLayout {
    int formatTag = 0; ///< 1 integer PCM, 3 floating point (an extensible file's sub-format)
    int channels = 0;
    int bits = 0;
    std::int64_t dataStart = -1; ///< the file offset of the first sample; -1 without a data chunk
};

// The last byte is the most significant, so the loop runs backwards: 44 AC 00 00 in hex gives
// 0xAC44, which is 44100. At most four bytes fit the result.
std::uint32_t littleEndian(const std::uint8_t* bytes, int count)
{
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

std::uint32_t bigEndian(const std::uint8_t* bytes, int count)
{
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | bytes[i];
    return value;
}

/// The file offset of the first sample of an AIFF or AIFF-C file; none for
/// any other file or one without a sound data chunk.
std::optional<std::int64_t> aiffDataStart(juce::InputStream& in)
{
    // The rewind is needed because the WAV walk has already moved this stream.
    std::uint8_t head[12];
    if (!in.setPosition(0) || in.read(head, 12) != 12 || std::memcmp(head, "FORM", 4) != 0
        || (std::memcmp(head + 8, "AIFF", 4) != 0 && std::memcmp(head + 8, "AIFC", 4) != 0))
        return std::nullopt;
    for (std::int64_t at = 12; in.setPosition(at);) {
        std::uint8_t chunk[12];
        if (in.read(chunk, 12) != 12)
            break;
        const std::uint32_t size = bigEndian(chunk + 4, 4);
        // The sound chunk has an 8-byte header and two 4-byte fields before its data, hence 16.
        // The first field is an offset to the first sample and is added: a chunk at 54 with offset
        // 0 has its samples at 70.
        if (std::memcmp(chunk, "SSND", 4) == 0)
            return at + 16 + bigEndian(chunk + 8, 4); // after the offset and block size fields
        // Chunks are padded to an even length and the size leaves the pad byte out, so a size of 5
        // moves on by 14. The sum is 64-bit because a size near 4 GB would overflow otherwise.
        at += 8 + static_cast<std::int64_t>(size) + (size & 1);
    }
    return std::nullopt;
}

/// The layout of a RIFF or RF64 WAVE file; none for any other file.
std::optional<WavLayout> readWavLayout(juce::InputStream& in)
{
    std::uint8_t head[12];
    if (in.read(head, 12) != 12 || (std::memcmp(head, "RIFF", 4) != 0 && std::memcmp(head, "RF64", 4) != 0)
        || std::memcmp(head + 8, "WAVE", 4) != 0)
        return std::nullopt;
    WavLayout layout;
    for (std::int64_t at = 12; in.setPosition(at);) {
        std::uint8_t chunk[8];
        if (in.read(chunk, 8) != 8)
            break;
        const std::uint32_t size = littleEndian(chunk + 4, 4);
        // The walk ends here without using the chunk's size, which an RF64 file does not keep in
        // this 32-bit field. The format chunk comes before the data in a WAV file, so it has been
        // seen by now.
        if (std::memcmp(chunk, "data", 4) == 0) {
            layout.dataStart = at + 8;
            break;
        }
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // 26 bytes reach just far enough into an extensible format chunk: its sub-format id
            // starts at byte 24, and the first two bytes of that are the real format tag. A plain
            // chunk is shorter, and a read of fewer than 16 bytes leaves the layout at zero.
            std::uint8_t format[26] = {};
            const int got = in.read(format, static_cast<int>(std::min<std::uint32_t>(size, sizeof format)));
            if (got >= 16) {
                layout.formatTag = static_cast<int>(littleEndian(format, 2));
                layout.channels = static_cast<int>(littleEndian(format + 2, 2));
                layout.bits = static_cast<int>(littleEndian(format + 14, 2));
            }
            if (layout.formatTag == 0xFFFE && got >= 26)
                layout.formatTag = static_cast<int>(littleEndian(format + 24, 2));
        }
        at += 8 + static_cast<std::int64_t>(size) + (size & 1);
    }
    return layout;
}

/// Why JUCE's readers refused a file that opens.
std::string refusalOf(const juce::File& file, const std::string& path)
{
    juce::FileInputStream in(file);
    if (in.failedToOpen())
        return "cannot read " + path + ": " + in.getStatus().getErrorMessage().toStdString();
    const std::optional<WavLayout> wav = readWavLayout(in);
    if (!wav)
        return path + " is not a WAV or AIFF file";
    const std::string kinds = "fxrender reads 8-, 16-, 24- and 32-bit integer and 32-bit floating-point WAV files";
    // Floating point is tested before the general sample size, so a 64-bit floating-point file is
    // named as such.
    if (wav->formatTag == 3 && wav->bits != 32)
        return path + " is a " + std::to_string(wav->bits) + "-bit floating-point WAV file; " + kinds;
    if (wav->formatTag != 1 && wav->formatTag != 3)
        return path + " holds compressed audio (WAV format " + std::to_string(wav->formatTag) + "); " + kinds;
    if (wav->bits != 8 && wav->bits != 16 && wav->bits != 24 && wav->bits != 32)
        return path + " has " + std::to_string(wav->bits) + "-bit samples; " + kinds;
    if (wav->dataStart < 0)
        return path + " is a WAV file without audio (no data chunk)";
    return "cannot read audio from " + path + " (a damaged WAV file)";
}

/// The whole frames that follow the start of the sample data in the file.
std::int64_t framesHeld(const juce::File& file, const juce::AudioFormatReader& reader)
{
    juce::FileInputStream in(file);
    if (in.failedToOpen())
        return reader.lengthInSamples;
    std::optional<std::int64_t> dataStart;
    if (const std::optional<WavLayout> wav = readWavLayout(in); wav && wav->dataStart >= 0)
        dataStart = wav->dataStart;
    else
        dataStart = aiffDataStart(in);
    const std::int64_t frameBytes = static_cast<std::int64_t>(reader.numChannels) * (reader.bitsPerSample / 8);
    if (!dataStart || frameBytes <= 0)
        return reader.lengthInSamples; // no layout to check: its reader is trusted
    return std::max<std::int64_t>(0, file.getSize() - *dataStart) / frameBytes;
}

} // namespace

std::unique_ptr<juce::AudioFormatReader> InputAudio::open(
    const std::string& path, std::string& error, std::string& warning)
{
    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(path.c_str()));
    // A folder is tested first because existsAsFile() is false for it too, and the message would
    // then say that nothing is there.
    if (file.isDirectory()) {
        error = path + " is a folder";
        return nullptr;
    }
    if (!file.existsAsFile()) {
        error = "cannot read " + path + ": no such file";
        return nullptr;
    }
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    // A reader without channels or a sample rate is refused like a missing one, as the render
    // could not use it.
    if (reader == nullptr || reader->numChannels < 1 || reader->sampleRate <= 0) {
        error = refusalOf(file, path);
        return nullptr;
    }
    const std::int64_t held = framesHeld(file, *reader);
    if (held < reader->lengthInSamples) {
        warning = path + " is cut short: its header claims " + std::to_string(reader->lengthInSamples)
            + " frames, the file holds " + std::to_string(held) + "; only those are rendered";
        // Lowering the reader's own length makes code that goes by it, such as the offline render,
        // stop at the real end. It can become 0, and the reader is still returned.
        reader->lengthInSamples = held;
    }
    return reader;
}
