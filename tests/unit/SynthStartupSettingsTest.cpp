/*
 * Checks how command-line options become startup settings. Each test passes a list of arguments
 * through a helper that puts a program name in front, then compares the resulting fields. Together
 * the tests cover the defaults, the order of options and the treatment of odd or absent values.
 */
#include "synthcell/host/StartupSettings.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

StartupSettings parse(std::vector<const char*> args)
{
    // The parser gets the program name first, as from main. No null pointer follows the last
    // argument here, so it must stop by the count.
    args.insert(args.begin(), "synthcell");
    return StartupSettings::parse(static_cast<int>(args.size()), args.data());
}

} // namespace

TEST(SynthStartupSettings, DefaultsWithoutOptions)
{
    auto settings = parse({});
    EXPECT_TRUE(settings.shmName.empty());
    EXPECT_TRUE(settings.pluginPath.empty());
    EXPECT_EQ(settings.format, tidewell::PluginFormat::vst3);
    EXPECT_FALSE(settings.offline);
    EXPECT_FALSE(settings.openExisting);
    EXPECT_EQ(settings.channel, 0u);
    EXPECT_EQ(settings.sampleRate, 44100.0);
    EXPECT_EQ(settings.blockSize, 256u);
    EXPECT_EQ(settings.parentPid, 0u);
    EXPECT_TRUE(settings.presetFile.empty());
}

TEST(SynthStartupSettings, ScansOptionsInAnyOrder)
{
    // The parent id is given in hexadecimal, 0x1F40 = 8000, and stray is passed over because it is
    // no option.
    auto settings = parse({ "--open", "--channel", "3", "--path", "a.vst3", "--vst2", "--sr", "48000.6", "--block",
        "128", "--shm", "blk", "--presetfile", "p.b64", "--parent", "0x1F40", "--channel", "5", "stray", "--offline",
        "--class", "mda Piano" });
    EXPECT_EQ(settings.shmName, "blk");
    EXPECT_EQ(settings.pluginPath, "a.vst3");
    EXPECT_EQ(settings.format, tidewell::PluginFormat::vst2);
    EXPECT_TRUE(settings.offline);
    EXPECT_TRUE(settings.openExisting);
    EXPECT_EQ(settings.channel, 5u); // the later one wins
    EXPECT_DOUBLE_EQ(settings.sampleRate, 48000.6);
    EXPECT_EQ(settings.blockSize, 128u);
    EXPECT_EQ(settings.parentPid, 8000u);
    EXPECT_EQ(settings.presetFile, "p.b64");
    EXPECT_EQ(settings.pluginClass, "mda Piano");
}

TEST(SynthStartupSettings, ValuesAreTakenAsTheyAre)
{
    struct Case {
        std::vector<const char*> args;
        std::string shm;
        std::string path;
        std::uint32_t parent;
        std::uint32_t block;
    };
    // Numbers follow the C prefixes: 017 is 1*8 + 7 = 15. For the block size, -1 wraps to the
    // largest 32-bit value and 12x gives the digits before the letter, 12.
    const Case cases[] = {
        { { "--shm", "--path" }, "--path", "", 0, 256 }, // a value is never an option
        { { "--path", "x", "--shm" }, "", "x", 0, 256 }, // the last argument has no value
        { { "--parent", "017" }, "", "", 15, 256 }, // octal
        { { "--parent", "pid" }, "", "", 0, 256 }, // not a number
        { { "--block", "-1" }, "", "", 0, 0xffffffffu }, { { "--block", "12x" }, "", "", 0, 12 },
        { { "--SHM", "x" }, "", "", 0, 256 }, // case matters
    };
    for (const auto& c : cases) {
        auto settings = parse(c.args);
        EXPECT_EQ(settings.shmName, c.shm);
        EXPECT_EQ(settings.pluginPath, c.path);
        EXPECT_EQ(settings.parentPid, c.parent);
        EXPECT_EQ(settings.blockSize, c.block);
    }
}
