// Every example in README.md is run. A code block is either a file the suite
// builds and runs (`<!-- example: PATH -->` before it: the README shows the
// file verbatim), or is run by the script or test a `<!-- run by: PATH -->`
// before it names, or is run here: the tool commands ("$ " lines, each
// followed by what it prints, "…" standing for any text) and the screenshot
// commands, from a stand-in of the repository root whose build folder is
// this build's.
#include "TestEnvironment.h"
#include "ToolRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kSource = TIDEWELL_SOURCE_DIR;
#ifdef TIDEWELL_SANITIZED
constexpr bool kSanitized = true; // a crash ends the sanitized programs by SIGABRT
#else
constexpr bool kSanitized = false;
#endif

struct Block {
    std::size_t line = 0; ///< README line of its first line, from 1
    std::string marker; ///< "example: PATH", "run by: PATH", or empty
    std::vector<std::string> lines; ///< without the block's indentation
};

std::vector<std::string> linesOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool blank(const std::string& line) { return line.find_first_not_of(' ') == std::string::npos; }

std::size_t indentOf(const std::string& line) { return blank(line) ? 0 : line.find_first_not_of(' '); }

/// The fenced blocks and the indented ones (four columns beyond the text
/// they are in: a list item's text is indented by two).
std::vector<Block> blocksOf(const std::vector<std::string>& text)
{
    static const std::regex comment(R"(^<!-- (example|run by): (\S+) -->$)");
    std::vector<Block> blocks;
    std::string marker;
    std::size_t context = 0;
    bool afterBlank = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::string& line = text[i];
        if (line.starts_with("```")) {
            Block block { i + 1, marker, {} };
            for (++i; i < text.size() && !text[i].starts_with("```"); ++i)
                block.lines.push_back(text[i]);
            blocks.push_back(block);
            marker.clear();
            afterBlank = false;
            continue;
        }
        if (blank(line)) {
            afterBlank = true;
            continue;
        }
        if (afterBlank && indentOf(line) >= context + 4) {
            Block block { i + 1, marker, {} };
            for (; i < text.size() && (blank(text[i]) || indentOf(text[i]) >= context + 4); ++i)
                block.lines.push_back(blank(text[i]) ? "" : text[i].substr(context + 4));
            while (!block.lines.empty() && block.lines.back().empty())
                block.lines.pop_back();
            --i;
            blocks.push_back(block);
            marker.clear();
            continue;
        }
        std::smatch found;
        marker = std::regex_match(line, found, comment) ? found[1].str() + ": " + found[2].str() : "";
        context = line.starts_with("- ") || line.starts_with("  ") ? 2 : 0;
        afterBlank = false;
    }
    return blocks;
}

std::vector<Block> readmeBlocks() { return blocksOf(linesOf(kSource / "README.md")); }

bool isToolBlock(const Block& block) { return !block.lines.empty() && block.lines.front().starts_with("$ "); }

bool isScreenshotBlock(const Block& block)
{
    return !block.lines.empty() && block.lines.front().starts_with("TIDEWELL_EDITOR_SCREENSHOT=");
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

/// A regular expression for a shown text: literal, with "…" for any text.
std::string patternOf(const std::string& shown, const std::string& any = ".*")
{
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    std::string pattern;
    std::size_t from = 0;
    for (std::size_t at = shown.find("…");; at = shown.find("…", from)) {
        pattern += std::regex_replace(shown.substr(from, at - from), special, R"(\$&)");
        if (at == std::string::npos)
            return pattern;
        pattern += any;
        from = at + std::string("…").size();
    }
}

/// The key-value pairs of a shown JSON object whose value is no array or object.
std::vector<std::string> jsonPairsOf(const std::string& json)
{
    static const std::regex pair(R"xx("[a-z_]+":("([^"\\]|\\.)*"|[^,\[\]{}"]+))xx");
    std::vector<std::string> pairs;
    for (auto it = std::sregex_iterator(json.begin(), json.end(), pair); it != std::sregex_iterator(); ++it)
        pairs.push_back(it->str());
    return pairs;
}

/// Whether `actual` has a line like each line of `shown`, in any order (the
/// two streams come apart, and a tool may say more than the README does). A
/// shown JSON object matches when the actual one has each of its pairs.
std::string mismatch(const std::vector<std::string>& shown, const std::vector<std::string>& actual)
{
    for (const std::string& line : shown) {
        std::vector<std::regex> wanted;
        if (line.starts_with("{")) {
            for (const std::string& pair : jsonPairsOf(line))
                wanted.emplace_back(patternOf(pair, R"([^,\]}]*)"));
        }
        auto matches = [&](const std::string& candidate) {
            if (wanted.empty())
                return std::regex_match(candidate, std::regex(patternOf(line)));
            return std::ranges::all_of(
                wanted, [&](const std::regex& pair) { return std::regex_search(candidate, pair); });
        };
        if (std::ranges::none_of(actual, matches))
            return "no line like: " + line;
    }
    return {};
}

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', from)) {
        lines.push_back(text.substr(from, at - from));
        from = at + 1;
    }
    if (from < text.size())
        lines.push_back(text.substr(from));
    return lines;
}

/// A folder that stands for the repository root: `build` is this build, and
/// `docs` an empty folder for what the commands write there. HOME is private,
/// so "~/.cache/tidewell-hosts" in a command is this build's cache.
class Readme : public ::testing::Test {
protected:
    Readme()
    {
        fs::create_directory_symlink(TIDEWELL_BUILD_DIR, dir.path() / "build");
        fs::create_directory(dir.path() / "docs");
    }

    fixtures::ToolRun::Result run(const std::string& command)
    {
        const std::string line = replaced(command, "~/.cache/tidewell-hosts", TIDEWELL_CACHE_DIR);
        return fixtures::ToolRun::run("/bin/sh", { "-c", "cd '" + dir.path().string() + "' && " + line }, 300000);
    }

    fixtures::TempDir dir;
    fixtures::TempHome home;
};

} // namespace

TEST(ReadmeBlocks, AreTheExampleFilesVerbatimOrRunBySomethingNamed)
{
    std::map<std::string, int> shown;
    for (const Block& block : readmeBlocks()) {
        SCOPED_TRACE("README.md:" + std::to_string(block.line));
        if (block.marker.starts_with("example: ")) {
            const std::string path = block.marker.substr(9);
            ++shown[path];
            ASSERT_TRUE(fs::exists(kSource / path)) << path;
            EXPECT_EQ(block.lines, linesOf(kSource / path)) << "the README does not show " << path << " as it is";
        } else if (block.marker.starts_with("run by: ")) {
            EXPECT_TRUE(fs::exists(kSource / block.marker.substr(8))) << block.marker;
        } else {
            EXPECT_TRUE(isToolBlock(block) || isScreenshotBlock(block))
                << "a block that is neither an example file nor run: " << block.lines.front();
        }
    }
    for (const auto& entry : fs::directory_iterator(kSource / "docs" / "examples")) {
        const std::string path = "docs/examples/" + entry.path().filename().string();
        EXPECT_EQ(shown[path], 1) << path << " is shown " << shown[path] << " times";
    }
}

// The parser itself, on the README's kinds of block.
TEST(ReadmeBlocks, AreFoundFencedIndentedAndInListItems)
{
    const std::vector<std::string> text { "Text:", "", "    $ tool", "    out", "", "- item", "  more", "",
        "      $ nested", "", "<!-- example: a.c -->", "```c", "int x;", "```", "  not a block" };
    const auto blocks = blocksOf(text);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].lines, (std::vector<std::string> { "$ tool", "out" }));
    EXPECT_EQ(blocks[1].lines, (std::vector<std::string> { "$ nested" }));
    EXPECT_EQ(blocks[2].marker, "example: a.c");
    EXPECT_EQ(blocks[2].lines, (std::vector<std::string> { "int x;" }));
    EXPECT_EQ(mismatch({ "a … c", R"({"k":…,"s":"x"})" }, { "a b c", "extra", R"({"s":"x","n":[1],"k":2.5})" }), "");
    EXPECT_NE(mismatch({ "a … c" }, { "a b d" }), "");
    EXPECT_NE(mismatch({ R"({"s":"x"})" }, { R"({"s":"y"})" }), "");
}

// In the README's order, so a later command may use what an earlier wrote.
TEST_F(Readme, ToolCommandsPrintWhatTheReadmeShows)
{
    int commands = 0;
    for (const Block& block : readmeBlocks()) {
        if (!isToolBlock(block))
            continue;
        for (std::size_t i = 0; i < block.lines.size();) {
            const std::string command = block.lines[i].substr(2);
            std::vector<std::string> shown;
            for (++i; i < block.lines.size() && !block.lines[i].starts_with("$ "); ++i)
                shown.push_back(kSanitized ? replaced(block.lines[i], "signal 11", "signal …") : block.lines[i]);
            SCOPED_TRACE("README.md:" + std::to_string(block.line) + ": " + command);
            const auto result = run(command);
            ++commands;
            ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
            std::vector<std::string> actual = splitLines(result.out);
            for (const std::string& line : splitLines(result.err))
                actual.push_back(line);
            EXPECT_EQ(mismatch(shown, actual), "") << result.out << result.err;
        }
    }
    EXPECT_GE(commands, 4);
}

TEST_F(Readme, ScreenshotCommandsWriteTheirPicturesFromTheRepositoryRoot)
{
    static const std::regex picture(R"(TIDEWELL_EDITOR_SCREENSHOT=\$PWD/(\S+))");
    int pictures = 0;
    for (const Block& block : readmeBlocks()) {
        if (!isScreenshotBlock(block))
            continue;
        std::string command;
        for (const std::string& line : block.lines) {
            command += line;
            if (!command.empty() && command.back() == '\\') {
                command.pop_back();
                continue;
            }
            SCOPED_TRACE("README.md:" + std::to_string(block.line) + ": " + command);
            std::smatch found;
            ASSERT_TRUE(std::regex_search(command, found, picture)) << "a picture outside the root";
            const auto result = run(command);
            EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
            std::ifstream png(dir.path() / found[1].str(), std::ios::binary);
            char signature[4] = {};
            png.read(signature, 4);
            EXPECT_EQ(std::string(signature + 1, 3), "PNG") << found[1].str() << " not written";
            ++pictures;
            command.clear();
        }
    }
    EXPECT_EQ(pictures, 3);
}
