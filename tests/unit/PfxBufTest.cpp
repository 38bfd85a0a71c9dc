#include "rackrunner/shell/PfxBuf.h"

#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Replaces the time stamps so whole outputs can be compared.
std::string masked(const std::string& text)
{
    return std::regex_replace(text, std::regex("\\[p=\\d+ t=\\d+\\] "), "<P>");
}

TEST(PfxBuf, PrefixesEachLineAtItsFirstCharacter)
{
    std::stringstream sink;
    PfxBuf buffer(sink.rdbuf());
    std::ostream out(&buffer);
    out << "a\nb\n\n";
    out << "open";
    out << " continued\n";
    out.put('x');
    out.put('\n');
    out.flush();
    EXPECT_EQ(masked(sink.str()), "<P>a\n<P>b\n\n<P>open continued\n<P>x\n");
}

TEST(PfxBuf, PrefixCarriesProcessIdAndStartsNearZero)
{
    std::stringstream sink;
    PfxBuf buffer(sink.rdbuf());
    std::ostream out(&buffer);
    out << "first" << std::endl;
    std::smatch match;
    std::string text = sink.str();
    ASSERT_TRUE(std::regex_search(text, match, std::regex("^\\[p=(\\d+) t=(\\d+)\\] first\n$")));
    EXPECT_EQ(std::stoul(match[1]), static_cast<unsigned long>(getpid()));
    EXPECT_LT(std::stol(match[2]), 1000);
}

TEST(PfxBuf, InstallRestoresTheErrorStream)
{
    std::streambuf* before = std::cerr.rdbuf();
    {
        PfxBufInstall install;
        EXPECT_NE(std::cerr.rdbuf(), before);
    }
    EXPECT_EQ(std::cerr.rdbuf(), before);
}

/// Four threads each write 200 lines through one buffer with `writeLines`;
/// every line that comes out is whole, with its one prefix, and matches
/// `text` after it.
void expectWholeLinesFromFourThreads(const std::function<void(PfxBuf&, int)>& writeLines, const std::string& text)
{
    std::stringstream sink;
    PfxBuf buffer(sink.rdbuf());
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&writeLines, &buffer, t] { writeLines(buffer, t); });
    for (auto& writer : writers)
        writer.join();
    std::istringstream lines(sink.str());
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        EXPECT_TRUE(std::regex_match(line, std::regex("\\[p=\\d+ t=\\d+\\] " + text))) << line;
        ++count;
    }
    EXPECT_EQ(count, 800);
}

TEST(PfxBuf, WholeWritesFromManyThreadsStayIntact)
{
    expectWholeLinesFromFourThreads(
        [](PfxBuf& buffer, int t) {
            std::string line = "thread" + std::to_string(t) + " says hello\n";
            for (int i = 0; i < 200; ++i)
                buffer.sputn(line.data(), static_cast<std::streamsize>(line.size()));
        },
        "thread\\d says hello");
}

// Lines that threads build from many small writes, as the log lines of a
// stream are, come out whole, each with its one prefix.
TEST(PfxBuf, LinesBuiltFromManyWritesStayWholeAcrossThreads)
{
    expectWholeLinesFromFourThreads(
        [](PfxBuf& buffer, int t) {
            std::ostream out(&buffer);
            for (int i = 0; i < 200; ++i)
                out << "thread" << t << " line " << i << " of " << 200 << std::endl;
        },
        "thread\\d line \\d+ of 200");
}

// A line longer than the gathering buffer goes on in pieces, prefixed once;
// an unfinished line goes on when the buffer is destroyed.
TEST(PfxBuf, LongAndUnfinishedLinesAreKept)
{
    std::stringstream sink;
    const std::string longLine(3000, 'x');
    {
        PfxBuf buffer(sink.rdbuf());
        std::ostream out(&buffer);
        out << longLine << "\nlast words";
    }
    EXPECT_EQ(masked(sink.str()), "<P>" + longLine + "\n<P>last words");
}

} // namespace
