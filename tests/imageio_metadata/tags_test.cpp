// The tag table itself: every source is a key exiv2 knows, every row names
// an ImageIO key, and no ImageIO key is written from two places at once.
#include "test_support.h"

#include "metadata/exiv2_glue.h"
#include "metadata/tags.h"

#include <set>

namespace zekio::meta::testing {
namespace {

TEST(TagTableTest, EverySourceIsAKnownExiv2Key) {
  InitializeOnce();
  for (const TagRow& row : AllTags()) {
    SCOPED_TRACE(row.source);
    std::string source = row.source;
    if (source.rfind("Exif.", 0) == 0) {
      Exiv2::ExifKey key(source);
      EXPECT_EQ(key.key(), source);
      EXPECT_NE(key.tagName().substr(0, 2), "0x");
    } else if (source.rfind("Iptc.", 0) == 0) {
      Exiv2::IptcKey key(source);
      EXPECT_EQ(key.key(), source);
    } else {
      ASSERT_EQ(source.rfind("Xmp.", 0), 0u);
      EXPECT_NO_THROW(Exiv2::XmpKey key(source));
    }
    EXPECT_NE(KeyOf(row), nullptr);
    if (row.dict != Dict::Top) {
      EXPECT_NE(DictKey(row.dict), nullptr);
    }
    EXPECT_FALSE(TagsForSource(row.source).empty());
  }
}

TEST(TagTableTest, EachWrittenKeyHasOneSourcePerStore) {
  std::set<std::tuple<int, std::string, char>> seen;
  for (const TagRow& row : AllTags()) {
    if (row.access != Access::RW) continue;
    std::string key = *StringValue(KeyOf(row));
    char store = row.source[0];
    EXPECT_TRUE(seen.emplace(static_cast<int>(row.dict), key, store).second)
        << key << " is written from two rows";
  }
}

}  // namespace
}  // namespace zekio::meta::testing
