/*
 * Tells from the moduleinfo.json of a VST3 bundle whether its audio classes are instruments or
 * effects. read finds the bundle and loads the file, and parse picks out the class objects and
 * keeps one flag per audio class, in file order. The two kind queries answer from those flags
 * alone. The scan works on the text itself and builds no JSON tree.
 */
#include "engine/Vst3ModuleInfo.h"

#include "platform/FileSystem.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace tidewell {

namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t kMaxInfoBytes = 4 * 1024 * 1024;

/// The bundle folder that holds `path`, or `path` itself.
fs::path bundleOf(const fs::path& path)
{
    // Climbs towards the root, so /p/A.vst3/Contents/x86_64-linux/A.so gives /p/A.vst3. A root is
    // its own parent and a relative path runs out to empty; both end the loop.
    for (fs::path at = path; !at.empty() && at != at.parent_path(); at = at.parent_path()) {
        if (at.extension() == ".vst3")
            return at;
    }
    return path;
}

/// The end of the string that starts at `at` (a double quote), or npos.
std::size_t stringEnd(std::string_view text, std::size_t at)
{
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        // The character after a backslash is skipped unread, so an escaped quote does not end the
        // string.
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            return i;
    }
    return std::string_view::npos;
}

/// The objects of the array that starts at `open` ("["), each with its braces.
std::vector<std::string_view> arrayObjects(std::string_view text, std::size_t open)
{
    std::vector<std::string_view> objects;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = open; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            // Jumping over whole strings keeps brackets inside them from changing the depth. An
            // unterminated string ends the scan with the objects found so far.
            i = stringEnd(text, i);
            if (i == std::string_view::npos)
                break;
        } else if (c == '[' || c == '{') {
            // Depth 1 is the array, depth 2 its direct elements: in [{"a":[1]},{}] the inner list
            // reaches depth 3 and two objects come out.
            if (++depth == 2 && c == '{')
                start = i;
        } else if (c == ']' || c == '}') {
            if (depth == 2 && c == '}')
                objects.push_back(text.substr(start, i + 1 - start));
            if (--depth == 0)
                break;
        }
    }
    return objects;
}

/// The text after `"key"` and its colon, or empty.
std::string_view valueOf(std::string_view object, std::string_view key)
{
    const std::string needle = "\"" + std::string(key) + "\"";
    std::size_t at = object.find(needle);
    if (at == std::string_view::npos)
        return {};
    at = object.find_first_not_of(" \t\r\n", at + needle.size());
    if (at == std::string_view::npos || object[at] != ':')
        return {};
    at = object.find_first_not_of(" \t\r\n", at + 1);
    return at == std::string_view::npos ? std::string_view() : object.substr(at);
}

bool categoryIsAudio(std::string_view object)
{
    constexpr std::string_view kAudio = "\"Audio Module Class\"";
    return valueOf(object, "Category").starts_with(kAudio);
}

bool namesInstrument(std::string_view object)
{
    std::string_view list = valueOf(object, "Sub Categories");
    if (!list.starts_with('['))
        return false;
    // Cuts at the list's first closing bracket, so text of a later key does not count as a
    // sub-category.
    list = list.substr(0, list.find(']'));
    return list.find("Instrument") != std::string_view::npos;
}

} // namespace

std::optional<Vst3ModuleInfo> Vst3ModuleInfo::read(const std::string& path)
{
    const fs::path file = bundleOf(platform::filePath(path)) / "Contents" / "Resources" / "moduleinfo.json";
    std::error_code error;
    const std::uintmax_t size = fs::file_size(file, error);
    // A missing file sets the error; the size limit bounds what is read into memory below.
    if (error || size > kMaxInfoBytes)
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parse(text);
}

std::optional<Vst3ModuleInfo> Vst3ModuleInfo::parse(std::string_view text)
{
    const std::string_view list = valueOf(text, "Classes");
    if (!list.starts_with('['))
        return std::nullopt;
    Vst3ModuleInfo info;
    for (std::string_view object : arrayObjects(list, 0)) {
        // Classes of another category add no flag, so a list without audio classes gives an empty
        // info, not nullopt.
        if (categoryIsAudio(object))
            info.instruments.push_back(namesInstrument(object));
    }
    return info;
}

Vst3ModuleInfo::Kind Vst3ModuleInfo::firstClassKind() const
{
    if (instruments.empty())
        return Kind::unknown;
    // For the flags {false, true} this answers effect, while instrumentHostKind answers
    // instrument.
    return instruments.front() ? Kind::instrument : Kind::effect;
}

Vst3ModuleInfo::Kind Vst3ModuleInfo::instrumentHostKind() const
{
    if (instruments.empty())
        return Kind::unknown;
    return std::ranges::find(instruments, true) != instruments.end() ? Kind::instrument : Kind::effect;
}

} // namespace tidewell
