/*
 * Judges an output path before a WAV file is written to it. refusal() returns the reason to stop
 * and nameWarning() a milder remark; an empty string from either means no objection. Both only
 * inspect names and existing files, and change nothing.
 */
#include "tools/common/OutputCheck.h"

#include "platform/FileSystem.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

namespace fs = std::filesystem;

bool sameFile(const std::string& a, const std::string& b)
{
    std::error_code error;
    // Compares the files themselves, so a link or another spelling of the path still matches. An
    // error, as when the output doesn't exist yet, counts as different.
    return fs::equivalent(platform::filePath(a), platform::filePath(b), error) && !error;
}

std::string lowerExtension(const fs::path& path)
{
    std::string extension = path.extension().string();
    std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return std::tolower(c); });
    return extension;
}

bool hasMidiName(const fs::path& path)
{
    const std::string extension = lowerExtension(path);
    return extension == ".mid" || extension == ".midi" || extension == ".smf";
}

bool hasMidiContent(const std::string& path)
{
    char head[4] = {};
    std::ifstream file(platform::filePath(path), std::ios::binary);
    // A missing file or one under four bytes fails the read and is not taken for MIDI.
    return file.read(head, sizeof head) && std::string(head, sizeof head) == "MThd";
}

} // namespace

std::string OutputCheck::refusal(const std::string& output, const std::vector<std::string>& inputs)
{
    for (const std::string& input : inputs) {
        if (!input.empty() && sameFile(output, input))
            return output + " is the input " + input + "; writing it would destroy the input";
    }
    // Either sign is enough: a new song.mid is refused by name, an existing MIDI file called
    // song.wav by content.
    if (hasMidiName(platform::filePath(output)) || hasMidiContent(output))
        return output + " is a MIDI file; the output is a WAV file";
    return {};
}

std::string OutputCheck::nameWarning(const std::string& output)
{
    const std::string extension = lowerExtension(platform::filePath(output));
    if (extension == ".wav" || extension == ".wave")
        return {};
    return output + " is written as a WAV file, whatever its name says";
}
