/*
 * Reads a VST3 bundle's moduleinfo.json and tells whether its audio classes are instruments or
 * effects. The text is scanned with a few string searches instead of a full JSON parser: the class
 * array is cut into objects, and from each audio class the name, the id and the instrument mark
 * are kept in file order. The kind queries then work on those lists alone and answer unknown when
 * they hold nothing that fits.
 */
#include "tidewell/Vst3ModuleInfo.h"

#include "common/Vst3ClassChoice.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace tidewell {

namespace {

namespace fs = std::filesystem;

// Four MiB; a larger file is refused before any of it is read.
constexpr std::uintmax_t kMaxInfoBytes = 4 * 1024 * 1024;

/// The bundle folder that holds `path`, or `path` itself.
fs::path bundleOf(const fs::path& path)
{
    // Climbs from the path itself, so a library deep inside a bundle leads to the bundle folder,
    // and the innermost .vst3 wins. The root is its own parent, which ends the loop.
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
        // The character after a backslash is skipped, so an escaped quote does not end the string.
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
        // Strings are jumped over whole, so brackets inside them do not change the depth. One that
        // never closes ends the scan, and the objects found so far are kept.
        if (c == '"') {
            i = stringEnd(text, i);
            if (i == std::string_view::npos)
                break;
        } else if (c == '[' || c == '{') {
            // Depth 1 is the array itself and depth 2 its direct members; deeper objects stay
            // inside theirs. So [{"a":{}},{}] gives two objects, not three.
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
    // Takes the first occurrence at any depth and does not look further when no colon follows it.
    // The result runs on to the end of the object, so callers test how it begins.
    std::string needle = "\"";
    needle += key;
    needle += '"';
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
    // The closing quote is included, so a longer category that starts the same does not match.
    constexpr std::string_view kAudio = "\"Audio Module Class\"";
    return valueOf(object, "Category").starts_with(kAudio);
}

bool namesInstrument(std::string_view object)
{
    std::string_view list = valueOf(object, "Sub Categories");
    if (!list.starts_with('['))
        return false;
    // Cut at the end of the list, so that the word in a later field does not count.
    list = list.substr(0, list.find(']'));
    return list.find("Instrument") != std::string_view::npos;
}

/// The string value of `key`, its escapes decoded; empty when it is no string.
std::string stringOf(std::string_view object, std::string_view key)
{
    const std::string_view value = valueOf(object, key);
    if (!value.starts_with('"'))
        return {};
    const std::size_t end = stringEnd(value, 0);
    if (end == std::string_view::npos)
        return {};
    std::string text;
    for (std::size_t i = 1; i < end; ++i) {
        if (value[i] != '\\') {
            text += value[i];
            continue;
        }
        // Cannot run past the closing quote: stringEnd skips escaped characters too, so a
        // backslash before it always has a partner.
        const char escaped = value[++i];
        if (escaped == 'u' && i + 4 < end) {
            // Names are UTF-8 already; a \u escape is kept only below 128.
            const unsigned long code = std::strtoul(std::string(value.substr(i + 1, 4)).c_str(), nullptr, 16);
            text += code < 0x80 ? static_cast<char>(code) : '?';
            i += 4;
        } else {
            text += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
        }
    }
    return text;
}

} // namespace

std::optional<Vst3ModuleInfo> Vst3ModuleInfo::read(const std::string& path)
{
    const fs::path file = bundleOf(platform::filePath(path)) / "Contents" / "Resources" / "moduleinfo.json";
    std::error_code error;
    // With the error_code a missing file gives an empty result instead of an exception.
    const std::uintmax_t size = fs::file_size(file, error);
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
        if (!categoryIsAudio(object))
            continue;
        // Both lists grow together, so an index means the same class in each. The strings are
        // copies, so the result does not depend on the text that was parsed.
        info.instruments.push_back(namesInstrument(object));
        info.classes.push_back({ stringOf(object, "Name"), stringOf(object, "CID"), info.instruments.back() });
    }
    // A class list without audio classes still gives a result, with empty lists, and the kind
    // queries then answer unknown.
    return info;
}

Vst3ModuleInfo::Kind Vst3ModuleInfo::firstClassKind() const
{
    if (instruments.empty())
        return Kind::unknown;
    return instruments.front() ? Kind::instrument : Kind::effect;
}

Vst3ModuleInfo::Kind Vst3ModuleInfo::instrumentHostKind() const
{
    if (instruments.empty())
        return Kind::unknown;
    // One instrument anywhere is enough here, whereas firstClassKind looks at the first class
    // only: for an effect followed by an instrument they give different answers.
    return std::ranges::find(instruments, true) != instruments.end() ? Kind::instrument : Kind::effect;
}

Vst3ModuleInfo::Kind Vst3ModuleInfo::chosenClassKind(std::string_view choice) const
{
    if (choice.empty())
        return firstClassKind();
    for (const AudioClass& audioClass : classes) {
        if (Vst3ClassChoice::matches(choice, audioClass.name, audioClass.classId))
            return audioClass.instrument ? Kind::instrument : Kind::effect;
    }
    // A choice that matches no class is unknown; it does not fall back to the first class.
    return Kind::unknown;
}

} // namespace tidewell
