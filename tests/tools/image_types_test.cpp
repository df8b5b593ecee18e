// zekhost's table of the types it names against ImageIO's own descriptors:
// the facts the platform's API cannot be asked (short name, extensions, many
// images, loop count, camera metadata) must say what the format's descriptor says, and every
// writable format has a row.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "common/codec.h"
#include "zekhost/image_types.h"

namespace {

bool ListsExtension(const zekio::FormatDescriptor& format, std::string_view extension) {
  return std::any_of(format.extensions.begin(), format.extensions.end(),
                     [&](const char* e) { return e != nullptr && extension == e; });
}

const zekio::FormatDescriptor* WritableFormat(std::string_view uti) {
  for (const zekio::EncoderDescriptor* e : zekio::AllEncoders()) {
    if (uti == e->format->uti) return e->format;
  }
  return nullptr;
}

TEST(ImageTypes, EveryRowSaysWhatTheFormatsDescriptorSays) {
  for (const zekhost::KnownType& row : zekhost::KnownTypes()) {
    SCOPED_TRACE(std::string(row.uti));
    const zekio::FormatDescriptor* format = WritableFormat(row.uti);
    ASSERT_NE(format, nullptr) << "no writer for a type zekhost names";
    EXPECT_EQ(row.short_name, format->short_name);
    ASSERT_FALSE(row.extension.empty());
    EXPECT_EQ(row.extension.substr(1), format->extensions[0]) << "the usual extension comes first";
    for (std::string_view alias : row.aliases) {
      if (!alias.empty()) {
        EXPECT_TRUE(ListsExtension(*format, alias)) << alias;
      }
    }
    EXPECT_EQ(row.holds_many, format->many_images);
    EXPECT_EQ(row.loop_count, format->stores.loop_count);
    EXPECT_EQ(row.metadata, format->metadata != zekio::MetadataHome::None);
  }
}

TEST(ImageTypes, EveryWritableFormatHasARow) {
  for (const zekio::EncoderDescriptor* e : zekio::AllEncoders()) {
    SCOPED_TRACE(e->format->uti);
    auto by_uti = zekhost::TypeForName(e->format->uti);
    ASSERT_TRUE(by_uti);
    EXPECT_EQ(by_uti->short_name, e->format->short_name);
    auto by_name = zekhost::TypeForName(e->format->short_name);
    ASSERT_TRUE(by_name);
    EXPECT_EQ(by_name->uti, e->format->uti);
  }
}

}  // namespace
