// The time stamp of a log line, taken at its first character: a line that is
// finished later, on the clock, keeps the stamp of its beginning.
#include "rackrunner/shell/PfxBuf.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <thread>

namespace {

TEST(PfxBuf, StampIsTakenAtTheFirstCharacterOfTheLine)
{
    std::stringstream sink;
    std::int64_t constructed = platform::monotonicNs();
    PfxBuf buffer(sink.rdbuf());
    std::ostream out(&buffer);
    out << "begun";
    std::int64_t begun = platform::monotonicNs();
    // The line ends 50 ms later, waited for on the clock itself.
    while (platform::monotonicNs() - begun < 50'000'000)
        std::this_thread::yield();
    out << " ended" << std::endl;
    std::smatch match;
    std::string text = sink.str();
    ASSERT_TRUE(std::regex_match(text, match, std::regex("\\[p=\\d+ t=(\\d+)\\] begun ended\n"))) << text;
    EXPECT_LE(std::stoll(match[1]), (begun - constructed) / 1'000'000);
}

} // namespace
