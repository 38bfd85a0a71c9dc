#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct json_value_s;
struct json_object_s;

/// A strictly parsed JSON text (standard JSON only: no comments, trailing
/// commas, single quotes, unquoted keys, hexadecimal, infinite or NaN numbers,
/// nothing but white space after the value).
class JsonDocument {
public:
    /// Deepest nesting of arrays and objects accepted. The parser recurses once
    /// per level, so deeper texts are refused before parsing.
    static constexpr int kMaxDepth = 32;

    /// Parses `text`. The root is null when the text does not parse or nests
    /// deeper than kMaxDepth.
    explicit JsonDocument(std::string_view text);
    ~JsonDocument();
    JsonDocument(const JsonDocument&) = delete;
    JsonDocument& operator=(const JsonDocument&) = delete;

    json_value_s* root() const noexcept { return value; }

    /// The value of the first member of `object` named exactly `name`, or null.
    static json_value_s* firstMember(json_object_s* object, std::string_view name) noexcept;

    /// The string held by `value`, or none when it is not a string.
    static bool asString(json_value_s* value, std::string& out);

    /// The text of the number held by `value`, or false when it is not a number.
    static bool numberText(json_value_s* value, std::string& out);

private:
    json_value_s* value = nullptr;
};
