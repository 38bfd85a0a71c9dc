#pragma once
// Fuzz input as a command line: arguments separated by NUL bytes, after a
// program name, in an array exactly argc long (no terminating null), so a
// scan that reads past the last argument is caught.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CommandLineArgs {
public:
    static constexpr std::size_t kMaxArguments = 64;

    CommandLineArgs(const std::uint8_t* data, std::size_t size)
    {
        words.emplace_back("prog");
        std::string_view rest(reinterpret_cast<const char*>(data), size);
        while (!rest.empty() && words.size() < kMaxArguments) {
            std::size_t end = rest.find('\0');
            words.emplace_back(rest.substr(0, end));
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        }
    }

    /// The arguments with `before` in front and `after` behind them.
    CommandLineArgs with(std::vector<std::string> before, std::vector<std::string> after) const
    {
        CommandLineArgs line = *this;
        line.words.insert(line.words.begin() + 1, before.begin(), before.end());
        line.words.insert(line.words.end(), after.begin(), after.end());
        return line;
    }

    int argc() const { return static_cast<int>(words.size()); }

    /// A fresh argv for one scan; it lives as long as the returned pointer.
    std::unique_ptr<const char* []> argv() const {
        auto pointers = std::make_unique<const char*[]>(words.size());
        for (std::size_t i = 0; i < words.size(); ++i)
            pointers[i] = words[i].c_str();
        return pointers;
    }

    /// True when `value` is one of the arguments after the program name.
    bool holds(const std::string& value) const
    {
        for (std::size_t i = 1; i < words.size(); ++i) {
            if (words[i] == value)
                return true;
        }
        return false;
    }

    std::vector<std::string> words;
};
