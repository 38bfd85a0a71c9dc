/*
 * Remembers VST3 plug-in descriptions between runs, so that a file whose modification time is
 * unchanged need not be scanned again. The first use loads the JSON file into a list; lookup
 * answers from that list or scans and appends, and saveIfChanged writes the whole list back. A
 * missing or unreadable file just means an empty list and new scans. lookupClass goes past the
 * list in both directions.
 */
#include "rackrunner/chain/DescCache.h"

#include "common/Vst3ClassChoice.h"

#include "rackrunner/exchange/JsonDocument.h"

#include "platform/FileSystem.h"

#include <cstdlib>
#include <public.sdk/source/vst/moduleinfo/json.h>

namespace {

// Control characters are written as \u00XX: raw, they would make the whole
// file invalid JSON and lose every entry at the next load.
std::string escaped(const std::string& text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Compared as unsigned: where char is signed, the bytes of a multi-byte UTF-8 character
        // are negative and would pass for control characters.
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20) {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xf];
            continue;
        }
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out;
}

std::int64_t leadingInt64(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

// Ids stand in the file as unsigned 32-bit numbers and come back to the same signed value: -1 is
// written as 4294967295 and read as -1.
std::int32_t leadingUint32AsInt32(const std::string& text)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 10)));
}

// A member that is missing or of the wrong type leaves its field at the default; loadDescCache
// then drops entries without a path or a name.
DescCacheEntry entryFromObject(json_object_s* object)
{
    DescCacheEntry entry;
    std::string number;
    JsonDocument::asString(JsonDocument::firstMember(object, "path"), entry.path);
    JsonDocument::asString(JsonDocument::firstMember(object, "name"), entry.name);
    if (JsonDocument::numberText(JsonDocument::firstMember(object, "mtime"), number))
        entry.mtime = leadingInt64(number);
    if (JsonDocument::numberText(JsonDocument::firstMember(object, "unique_id"), number))
        entry.uniqueId = leadingUint32AsInt32(number);
    if (JsonDocument::numberText(JsonDocument::firstMember(object, "deprecated_uid"), number))
        entry.deprecatedUid = leadingUint32AsInt32(number);
    return entry;
}

std::int64_t modificationTime(const std::string& path)
{
    return juce::File(juce::String::fromUTF8(path.c_str())).getLastModificationTime().toMilliseconds();
}

} // namespace

juce::File descCacheFile()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("TidewellDAW")
        .getChildFile("juce_vst3_desc_cache.json");
}

std::vector<DescCacheEntry> loadDescCache()
{
    std::vector<DescCacheEntry> list;
    juce::File file = descCacheFile();
    if (!file.existsAsFile())
        return list;
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData(bytes))
        return list;
    JsonDocument document(std::string_view(static_cast<const char*>(bytes.getData()), bytes.getSize()));
    auto* array = document.root() != nullptr ? json_value_as_array(document.root()) : nullptr;
    if (array == nullptr)
        return list;
    for (auto* element = array->start; element != nullptr; element = element->next) {
        // An element that is not an object is skipped alone, so the other entries survive it.
        auto* object = json_value_as_object(element->value);
        if (object == nullptr)
            continue;
        DescCacheEntry entry = entryFromObject(object);
        if (!entry.path.empty() && !entry.name.empty())
            list.push_back(std::move(entry));
    }
    return list;
}

std::string descCacheText(const std::vector<DescCacheEntry>& list)
{
    std::string text = "[\n";
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& entry = list[i];
        if (i > 0)
            text += ",\n";
        text += "  {\"path\":\"" + escaped(entry.path) + "\",\"mtime\":" + std::to_string(entry.mtime) + ",\"name\":\""
            + escaped(entry.name) + "\",\"unique_id\":" + std::to_string(static_cast<std::uint32_t>(entry.uniqueId))
            + ",\"deprecated_uid\":" + std::to_string(static_cast<std::uint32_t>(entry.deprecatedUid)) + "}";
    }
    text += "\n]\n";
    return text;
}

void saveDescCache(const std::vector<DescCacheEntry>& list)
{
    juce::File file = descCacheFile();
    juce::File folder = file.getParentDirectory();
    if (!folder.isDirectory() && !folder.createDirectory())
        return;
    // The text has "\n" line ends; the last argument of the write below turns them into "\r\n" in
    // the file.
    std::string text = descCacheText(list);
    // The text is UTF-8 already; writing it as 8-bit keeps the bytes as they are.
    file.replaceWithText(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())), false, false, "\r\n");
}

DescCache& DescCache::instance()
{
    static DescCache cache; // loaded once, thread-safely, on first use
    return cache;
}

DescCache::DescCache()
    : list(loadDescCache())
{ }

std::optional<juce::PluginDescription> DescCache::lookup(const std::string& path)
{
    // Taken before the scan: if the file changes while it is being scanned, the entry keeps the
    // older time and the next lookup scans again.
    std::int64_t mtime = modificationTime(path);
    for (const auto& entry : list) {
        // Both must match. A file that has changed gets a further entry, while its old one stays
        // in the list and no longer fits.
        if (entry.path == path && entry.mtime == mtime) {
            // Only the remembered fields are filled in; the others keep JUCE's defaults, unlike
            // the full description that a scan returns.
            juce::PluginDescription description;
            description.name = juce::String::fromUTF8(entry.name.c_str());
            description.pluginFormatName = "VST3";
            description.fileOrIdentifier = juce::String::fromUTF8(entry.path.c_str());
            description.uniqueId = entry.uniqueId;
            description.deprecatedUid = entry.deprecatedUid;
            return description;
        }
    }
    // Counted before the result is known, so failed scans count too. They are not remembered: a
    // file without a description is scanned at every lookup.
    ++scans;
    juce::OwnedArray<juce::PluginDescription> found;
    juce::VST3PluginFormat format;
    format.findAllTypesForFile(found, juce::String::fromUTF8(platform::pluginLoadPath(path).c_str()));
    if (found.isEmpty())
        return std::nullopt;
    const juce::PluginDescription& first = *found.getFirst();
    // Stored under the path the caller gave, not the load path used for the scan, because later
    // lookups compare with the caller's path.
    list.push_back({ path, mtime, first.name.toStdString(), first.uniqueId, first.deprecatedUid });
    changed = true;
    return first;
}

std::optional<juce::PluginDescription> DescCache::lookupClass(const std::string& path, const std::string& choice)
{
    ++scans;
    juce::OwnedArray<juce::PluginDescription> found;
    juce::VST3PluginFormat format;
    format.findAllTypesForFile(found, juce::String::fromUTF8(platform::pluginLoadPath(path).c_str()));
    const std::optional<std::int32_t> uniqueId = Vst3ClassChoice::juceUniqueId(choice);
    // The first class in scan order that fits by id or by name wins; a choice that yields no id is
    // compared by name alone.
    for (const juce::PluginDescription* description : found) {
        if ((uniqueId && description->uniqueId == *uniqueId)
            || Vst3ClassChoice::matches(choice, description->name.toStdString(), {}))
            return *description;
    }
    return std::nullopt;
}

void DescCache::saveIfChanged()
{
    if (!changed)
        return;
    // saveDescCache reports no result, so the flag is cleared whether or not the file was written;
    // the list in memory stays whole and goes out in full after the next append.
    changed = false;
    saveDescCache(list);
}
