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

TEST_F(DescCacheFile, BadFilesGiveAnEmptyList)
{
    descCacheFile().getParentDirectory().createDirectory();
    for (const char* text : { "{\"path\":\"a\"}", "[{\"path\":\"a\",\"name\":\"b\"},]", "not json" }) {
        descCacheFile().replaceWithText(text);
        EXPECT_TRUE(loadDescCache().empty()) << text;
    }
}

TEST_F(DescCacheFile, DropsElementsWithoutPathOrNameAndKeepsFirstKeys)
{
    descCacheFile().getParentDirectory().createDirectory();
    descCacheFile().replaceWithText(R"([1, {"path":"p","name":""}, {"name":"n"},
        {"name":"x","path":"p2","path":"p3","mtime":"5","unique_id":12.9,"extra":[1]}])");
    auto loaded = loadDescCache();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].path, "p2");
    EXPECT_EQ(loaded[0].mtime, 0);
    EXPECT_EQ(loaded[0].uniqueId, 12);
}

} // namespace
