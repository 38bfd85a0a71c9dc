/*
 * Builds a JSON object as text. The public adders encode their value and hand it to field(), which
 * appends it to `body` with its quoted key and returns the report, so calls can be chained. str()
 * only wraps `body` in braces, so it can be called at any point, and objects() uses it to nest
 * whole reports. Repeated keys are not detected.
 */
#include "tools/common/JsonReport.h"

#include <cmath>
#include <cstdio>

JsonReport& JsonReport::field(const std::string& key, const std::string& json)
{
    if (!body.empty())
        body += ',';
    body += quoted(key) + ':' + json;
    return *this;
}

JsonReport& JsonReport::text(const std::string& key, const std::string& value) { return field(key, quoted(value)); }

JsonReport& JsonReport::number(const std::string& key, double value)
{
    // JSON has no notation for NaN or infinity.
    if (!std::isfinite(value))
        return field(key, "null");
    char digits[32];
    // Keeps six significant digits: 1234567 becomes 1.23457e+06. Exact counts belong in integer().
    std::snprintf(digits, sizeof digits, "%.6g", value);
    return field(key, digits);
}

JsonReport& JsonReport::integer(const std::string& key, std::int64_t value)
{
    return field(key, std::to_string(value));
}

JsonReport& JsonReport::flag(const std::string& key, bool value) { return field(key, value ? "true" : "false"); }

JsonReport& JsonReport::texts(const std::string& key, const std::vector<std::string>& values)
{
    std::string json = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i != 0)
            json += ',';
        json += quoted(values[i]);
    }
    return field(key, json + "]");
}

JsonReport& JsonReport::objects(const std::string& key, const std::vector<JsonReport>& values)
{
    std::string json = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            json += ',';
        json += values[i].str();
    }
    return field(key, json + "]");
}

std::string JsonReport::str() const { return '{' + body + '}'; }

std::string JsonReport::quoted(const std::string& value)
{
    std::string out = "\"";
    for (unsigned char c : value) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + '"';
}
