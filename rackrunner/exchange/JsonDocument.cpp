#include "rackrunner/exchange/JsonDocument.h"

#include <cstdlib>
#include <public.sdk/source/vst/moduleinfo/json.h>

namespace {

// Tokenises strings as the parser does, so a bracket inside a string never
// counts and the depth found is the deepest the parser could reach.
bool nestsDeeperThan(std::string_view text, int limit) noexcept
{
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

} // namespace

JsonDocument::JsonDocument(std::string_view text)
{
    if (nestsDeeperThan(text, kMaxDepth))
        return;
    // The parser can look a few bytes past the end of its input when the text
    // stops in the middle of a number; a copy padded with NULs keeps those
    // reads inside our own memory, and a NUL never continues a token.
    std::string padded(text);
    padded.append(16, '\0');
    value = json_parse_ex(padded.data(), text.size(), json_parse_flags_default, nullptr, nullptr, nullptr);
}

JsonDocument::~JsonDocument() { std::free(value); }

json_value_s* JsonDocument::firstMember(json_object_s* object, std::string_view name) noexcept
{
    if (object == nullptr)
        return nullptr;
    for (auto* element = object->start; element != nullptr; element = element->next) {
        if (std::string_view(element->name->string, element->name->string_size) == name)
            return element->value;
    }
    return nullptr;
}

bool JsonDocument::asString(json_value_s* value, std::string& out)
{
    auto* string = value != nullptr ? json_value_as_string(value) : nullptr;
    if (string == nullptr)
        return false;
    out.assign(string->string, string->string_size);
    return true;
}

bool JsonDocument::numberText(json_value_s* value, std::string& out)
{
    auto* number = value != nullptr ? json_value_as_number(value) : nullptr;
    if (number == nullptr)
        return false;
    out.assign(number->number, number->number_size);
    return true;
}
