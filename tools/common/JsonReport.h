#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// The final report of a render tool as one JSON object, built field by
/// field in the order given.
class JsonReport {
public:
    JsonReport& text(const std::string& key, const std::string& value);
    JsonReport& number(const std::string& key, double value);
    JsonReport& integer(const std::string& key, std::int64_t value);
    JsonReport& flag(const std::string& key, bool value);
    /// An array of strings.
    JsonReport& texts(const std::string& key, const std::vector<std::string>& values);
    /// An array of objects, each already a JsonReport.
    JsonReport& objects(const std::string& key, const std::vector<JsonReport>& values);

    /// The object, on one line.
    std::string str() const;

    static std::string quoted(const std::string& value);

private:
    JsonReport& field(const std::string& key, const std::string& json);

    std::string body;
};
