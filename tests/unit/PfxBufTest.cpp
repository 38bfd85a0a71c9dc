#include "rackrunner/shell/PfxBuf.h"

#include "platform/Clock.h"

#include <functional>
#include <future>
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
    std::int64_t constructed = platform::monotonicNs();
    PfxBuf buffer(sink.rdbuf());
    std::ostream out(&buffer);
    out << "first" << std::endl;
    std::int64_t written = platform::monotonicNs();
    std::smatch match;
    std::string text = sink.str();
    ASSERT_TRUE(std::regex_search(text, match, std::regex("^\\[p=(\\d+) t=(\\d+)\\] first\n$")));
    EXPECT_EQ(std::stoul(match[1]), static_cast<unsigned long>(getpid()));
    // Counted from the buffer's making: no more than had passed by the time the line was written.
    EXPECT_LE(std::stoll(match[2]), (written - constructed) / 1'000'000);
}

TEST(PfxBuf, InstallRestoresTheErrorStream)
{
    std::streambuf* before = std::cerr.rdbuf();
    {
        PfxBufInstall install;
        EXPECT_NE(std::cerr.rdbuf(), before);
    }
    EXPECT_EQ(std::cerr.rdbuf(), before);
    EXPECT_TRUE(std::cerr.flags() & std::ios_base::unitbuf);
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

// The error stream flushes after every insertion; installed, a line built
// from several insertions still comes out whole.
TEST(PfxBuf, LinesOfTheInstalledErrorStreamStayWholeAcrossThreads)
{
    std::stringstream sink;
    std::streambuf* original = std::cerr.rdbuf(sink.rdbuf());
    {
        PfxBufInstall install;
        std::vector<std::thread> writers;
        for (int t = 0; t < 4; ++t)
            writers.emplace_back([t] {
                for (int i = 0; i < 200; ++i)
                    std::cerr << "thread" << t << " line " << i << '\n';
            });
        for (auto& writer : writers)
            writer.join();
    }
    std::cerr.rdbuf(original);
    std::istringstream lines(sink.str());
    std::string line;
    int count = 0;
    for (; std::getline(lines, line); ++count)
        EXPECT_TRUE(std::regex_match(line, std::regex("\\[p=\\d+ t=\\d+\\] thread\\d line \\d+"))) << line;
    EXPECT_EQ(count, 800);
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

// What a thread holds of a line goes on when it flushes and when it ends;
// a line that another thread writes meanwhile ends the open one first, and
// the rest of that comes as a line of its own.
TEST(PfxBuf, FlushingAndEndingThreadsHandOnWhatTheyHold)
{
    std::stringstream sink;
    PfxBuf buffer(sink.rdbuf());
    std::ostream out(&buffer);
    out << "half" << std::flush;
    EXPECT_EQ(masked(sink.str()), "<P>half");
    std::thread([&buffer] { std::ostream(&buffer) << "other line\n"; }).join();
    std::thread([&buffer] { std::ostream(&buffer) << "last words of a thread"; }).join();
    EXPECT_EQ(masked(sink.str()), "<P>half\n<P>other line\n<P>last words of a thread");
    out << " and the rest\n";
    EXPECT_EQ(masked(sink.str()), "<P>half\n<P>other line\n<P>last words of a thread\n<P> and the rest\n");
}

// For an exit that ends no threads: every thread's unfinished line goes on.
TEST(PfxBuf, FlushAllThreadsHandsOnTheLinesOfThreadsStillRunning)
{
    std::stringstream sink;
    PfxBuf buffer(sink.rdbuf());
    std::promise<void> written;
    std::promise<void> release;
    std::thread writer([&] {
        std::ostream(&buffer) << "stuck mid-line";
        written.set_value();
        release.get_future().wait();
    });
    written.get_future().wait();
    EXPECT_EQ(sink.str(), "");
    buffer.flushAllThreads();
    EXPECT_EQ(masked(sink.str()), "<P>stuck mid-line");
    release.set_value();
    writer.join();
    EXPECT_EQ(masked(sink.str()), "<P>stuck mid-line");
}

} // namespace
