/*
 * Loads a job file and picks its settings out of the text in two ways. The numbers and the text of
 * the chain array are found by plain text search, which needs no valid JSON around them; the
 * transport block name and the chain's entries go through the strict JsonDocument. The chain takes
 * two steps: extractFxChain cuts the array out, and parseFxChainEntries parses that piece alone.
 * No state is shared between calls, and a setting that is absent or unusable comes back as a
 * default, an empty value or none.
 */
#include "rackrunner/exchange/JobReader.h"

#include "rackrunner/exchange/FxProtocol.h"
#include "rackrunner/exchange/JsonDocument.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <public.sdk/source/vst/moduleinfo/json.h>

std::string readFileBytes(const std::string& path) noexcept
{
    // A folder opens on some systems and fails only as it is read; a stream
    // would throw there, so the read is checked by hand.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return {};
    std::string bytes;
    bool whole = false;
    try {
        char chunk[16384];
        std::size_t got = 0;
        bool fits = true;
        while (fits && (got = std::fread(chunk, 1, sizeof chunk, file)) != 0) {
            // Checked before the append, so `bytes` never outgrows the limit; a file of exactly
            // kMaxJobBytes still passes.
            fits = bytes.size() + got <= kMaxJobBytes;
            if (fits)
                bytes.append(chunk, got);
        }
        // fread returns 0 both at the end and on an error; only ferror, asked before fclose, tells
        // them apart. After a bad_alloc `whole` stays false, so a partial text is never returned.
        whole = fits && std::ferror(file) == 0;
    } catch (const std::bad_alloc&) { }
    std::fclose(file);
    if (!whole)
        return {};
    return bytes;
}

double readJsonNumber(std::string_view text, std::string_view key, double defaultValue)
{
    // With its quotes the key matches only as a whole: "rate" is not found inside "sample_rate".
    std::string needle = "\"";
    needle += key;
    needle += '"';
    std::size_t at = text.find(needle);
    if (at == std::string_view::npos)
        return defaultValue;
    at += needle.size();
    while (at < text.size() && std::string_view(": \t\r\n").find(text[at]) != std::string_view::npos)
        ++at;
    std::size_t end = at;
    while (end < text.size() && std::string_view("0123456789.-+eE").find(text[end]) != std::string_view::npos)
        ++end;
    if (end == at)
        return defaultValue;
    // strtod needs a terminating NUL, which a string_view does not promise. It reads the longest
    // valid start, so "1.5-2" gives 1.5, while a lone "-" leaves `stop` at the beginning.
    std::string run(text.substr(at, end - at));
    char* stop = nullptr;
    errno = 0;
    double value = std::strtod(run.c_str(), &stop);
    // A range error is out of range both ways: an overflow and an underflow
    // (1e-400 would otherwise read as 0).
    if (stop == run.c_str() || errno == ERANGE)
        return defaultValue;
    return value;
}

unsigned jobSampleRate(std::string_view text)
{
    double rate = readJsonNumber(text, fxprotocol::kJobSampleRate, 44100);
    // The integer part; values outside what the exchange block can carry are
    // clamped rather than converted with undefined behaviour.
    rate = std::clamp(std::trunc(rate), 0.0, 4294967295.0);
    return static_cast<unsigned>(rate);
}

unsigned jobBlockSize(std::string_view text)
{
    double block = readJsonNumber(text, fxprotocol::kJobBlockSize, 256);
    // 1000 becomes 256, 10 becomes 32 and 100.9 ends as 100. A NaN passes through both calls in
    // this argument order, so it is caught before the cast, which would be undefined for it.
    block = std::max(std::min(block, 256.0), 32.0);
    return std::isnan(block) ? 256u : static_cast<unsigned>(block);
}

bool jobOffline(std::string_view text)
{
    double offline = readJsonNumber(text, fxprotocol::kJobOffline, 0);
    return !std::isnan(offline) && offline != 0;
}

namespace {

bool blockNameCharacter(char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
        || std::string_view("-_.\\").find(c) != std::string_view::npos;
}

} // namespace

std::optional<std::string> jobTransportBlock(std::string_view text)
{
    // A job that never names the key is not parsed for it.
    std::string needle(1, '"');
    needle.append(fxprotocol::kJobTransportBlock).append(1, '"');
    if (text.find(needle) == std::string_view::npos)
        return std::nullopt;
    JsonDocument document(text);
    // A text that parses but whose top level is not an object also gives a null root here.
    auto* root = document.root() != nullptr ? json_value_as_object(document.root()) : nullptr;
    if (root == nullptr)
        return std::string(); // a job that does not parse cannot say which block it names
    json_value_s* value = JsonDocument::firstMember(root, fxprotocol::kJobTransportBlock);
    // The quoted key was in the text, but only deeper down or as a value.
    if (value == nullptr)
        return std::nullopt;
    std::string name;
    // asString must run first, as it fills `name` for the other two tests.
    if (!JsonDocument::asString(value, name) || name.size() > kMaxTransportBlockName
        || !std::all_of(name.begin(), name.end(), blockNameCharacter))
        name.clear();
    return name;
}

std::string extractFxChain(std::string_view text)
{
    std::string quotedKey(1, '"');
    quotedKey.append(fxprotocol::kJobChain).append(1, '"');
    std::size_t key = text.find(quotedKey);
    if (key == std::string_view::npos)
        return {};
    std::size_t open = text.find('[', key);
    if (open == std::string_view::npos)
        return {};
    // The scan starts on the opening bracket, so depth is at least 1 from then on. In "[[1],[2]]"
    // it goes 1, 2, 1, 2, 1, and the last bracket closes the array; a text that ends earlier gives
    // an empty result.
    int depth = 0;
    for (std::size_t i = open; i < text.size(); ++i) {
        if (text[i] == '[') {
            ++depth;
        } else if (text[i] == ']') {
            if (depth == 1)
                return std::string(text.substr(open, i - open + 1));
            --depth;
        }
    }
    return {};
}

namespace {

FxChainEntry entryFromObject(json_object_s* object)
{
    // asString leaves its target alone on failure, so a missing or non-string member keeps the
    // entry's initial value.
    FxChainEntry entry;
    JsonDocument::asString(JsonDocument::firstMember(object, fxprotocol::kSlotType), entry.type);
    JsonDocument::asString(JsonDocument::firstMember(object, fxprotocol::kSlotPath), entry.path);
    JsonDocument::asString(JsonDocument::firstMember(object, fxprotocol::kSlotPreset), entry.presetB64);
    json_value_s* bypass = JsonDocument::firstMember(object, fxprotocol::kSlotBypass);
    // Only the JSON literal true counts; 1 or "true" does not.
    entry.bypass = bypass != nullptr && json_value_is_true(bypass);
    JsonDocument::asString(JsonDocument::firstMember(object, fxprotocol::kSlotClass), entry.pluginClass);
    return entry;
}

} // namespace

std::vector<FxChainEntry> parseFxChainEntries(std::string_view arrayText)
{
    std::vector<FxChainEntry> entries;
    if (arrayText.empty())
        return entries;
    // Must outlive the loop: the elements belong to its tree, while the entries hold copies.
    JsonDocument document(arrayText);
    auto* array = document.root() != nullptr ? json_value_as_array(document.root()) : nullptr;
    if (array == nullptr)
        return entries;
    for (auto* element = array->start; element != nullptr; element = element->next) {
        if (auto* object = json_value_as_object(element->value))
            entries.push_back(entryFromObject(object));
    }
    return entries;
}
