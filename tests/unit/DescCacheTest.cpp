/*
 * Checks the cache file from both sides: the exact text that saveDescCache writes, and what
 * loadDescCache makes of text it did not write. Most tests save a list and then compare the file
 * or the reloaded entries with it. The tests for foreign text put it at descCacheFile()
 * themselves, and create the parent directory first because no save has run before them.
 */
#include "rackrunner/chain/DescCache.h"

#include "TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

class DescCacheFile : public ::testing::Test {
protected:
    fixtures::TempHome home;
};

TEST_F(DescCacheFile, WritesOneObjectPerLineWithCrLf)
{
    // An id of -1 is expected as its unsigned 32-bit value, 2^32 - 1 = 4294967295, so the numbers
    // in the file are not the signed ones of the entry.
    saveDescCache({ { "C:\\Plugins\\A.vst3", 1700000000123, "A \"quoted\"", -1, 7 }, { "/b.vst3", 0, "B", 5, 0 } });
    std::string text = fixtures::readText(descCacheFile().getFullPathName().toStdString());
    EXPECT_EQ(text,
        "[\r\n"
        "  {\"path\":\"C:\\\\Plugins\\\\A.vst3\",\"mtime\":1700000000123,\"name\":\"A \\\"quoted\\\"\","
        "\"unique_id\":4294967295,\"deprecated_uid\":7},\r\n"
        "  {\"path\":\"/b.vst3\",\"mtime\":0,\"name\":\"B\",\"unique_id\":5,\"deprecated_uid\":0}\r\n"
        "]\r\n");
}

TEST_F(DescCacheFile, RoundTripsEscapesAndNegativeIds)
{
    std::vector<DescCacheEntry> list { { "a\\b\"c", -3, "n\"\\", -1, -2 } };
    saveDescCache(list);
    auto loaded = loadDescCache();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].path, list[0].path);
    EXPECT_EQ(loaded[0].mtime, -3);
    EXPECT_EQ(loaded[0].name, list[0].name);
    EXPECT_EQ(loaded[0].uniqueId, -1);
    EXPECT_EQ(loaded[0].deprecatedUid, -2);
}

TEST_F(DescCacheFile, ControlCharactersAreEscapedAndKeepTheFileReadable)
{
    // The second path holds a zero byte, so its length of 12 is given: without it the string would
    // end after ".vst3" and lose the "x".
    std::vector<DescCacheEntry> list { { "/plug\tins/A.vst3", 1, "A", 1, 0 },
        { std::string("/b\x01\x1f\n.vst3\0x", 12), 2, "B\r", 2, 0 } };
    saveDescCache(list);
    std::string text = fixtures::readText(descCacheFile().getFullPathName().toStdString());
    EXPECT_NE(text.find(R"("path":"/plug\u0009ins/A.vst3")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("path":"/b\u0001\u001f\u000a.vst3\u0000x")"), std::string::npos) << text;
    auto loaded = loadDescCache();
    ASSERT_EQ(loaded.size(), 2u) << text;
    EXPECT_EQ(loaded[0].path, list[0].path);
    EXPECT_EQ(loaded[1].path, list[1].path);
    EXPECT_EQ(loaded[1].name, "B\r");
}

TEST_F(DescCacheFile, BadFilesGiveAnEmptyList)
{
    descCacheFile().getParentDirectory().createDirectory();
    // 1,000,001 arrays inside each other, correctly closed: the reader must refuse the depth
    // instead of running out of stack.
    std::string deep = "[" + std::string(1'000'000, '[') + std::string(1'000'000, ']') + "]";
    // One trailing comma is enough to lose the whole list, including the complete element before
    // it.
    for (std::string text : { std::string("{\"path\":\"a\"}"), std::string("[{\"path\":\"a\",\"name\":\"b\"},]"),
             std::string("not json"), deep }) {
        descCacheFile().replaceWithText(text);
        EXPECT_TRUE(loadDescCache().empty()) << text.substr(0, 40);
    }
}

TEST_F(DescCacheFile, DropsElementsWithoutPathOrNameAndKeepsFirstKeys)
{
    descCacheFile().getParentDirectory().createDirectory();
    // An empty name counts as a missing one. In the surviving element the first "path" wins, the
    // text "5" gives mtime 0 rather than 5, 12.9 is cut to 12, and the unknown "extra" is skipped.
    descCacheFile().replaceWithText(R"([1, {"path":"p","name":""}, {"name":"n"},
        {"name":"x","path":"p2","path":"p3","mtime":"5","unique_id":12.9,"extra":[1]}])");
    auto loaded = loadDescCache();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].path, "p2");
    EXPECT_EQ(loaded[0].mtime, 0);
    EXPECT_EQ(loaded[0].uniqueId, 12);
}

} // namespace
