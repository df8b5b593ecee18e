// Every corpus file of the readable formats: count, type and per-image
// pixel size against the reference (INDEX.tsv, from an independent tool), as
// corrected by the expectations table.
#include "support.h"

#include <zek_test/expectations.h>

#include <cstdlib>

namespace zektest {
namespace {

// Asks the library itself which types it reads, so the answer follows the decoders present in this
// build.
bool Readable(const char* uti) {
  auto list = CFRef<CFArrayRef>::Adopt(CGImageSourceCopyTypeIdentifiers());
  for (CFIndex i = 0; i < CFArrayGetCount(list.get()); ++i) {
    if (StringValue(CFArrayGetValueAtIndex(list.get(), i)) == uti) return true;
  }
  return false;
}

class CorpusTest : public SourceTest {
 protected:
  // Walks the index, not the directory, so a file without an index row goes untested. A failed
  // ASSERT leaves this function and with it the rest of the folder.
  void CheckFolder(const std::string& folder, const char* uti) {
    ASSERT_TRUE(Readable(uti)) << uti << " has no decoder in this build";
    size_t files = 0;
    for (auto& row : CorpusIndex()) {
      const std::string& path = row["path"];
      // Finding the prefix at position 0 means that the path starts with it. The added slash keeps
      // a folder such as png from matching a longer name that begins the same way.
      if (path.rfind(folder + "/", 0) != 0) continue;
      SCOPED_TRACE(path);
      ++files;
      auto source = SourceFromBytes(ReadFileBytes(CorpusFile(path)));
      ASSERT_TRUE(source);
      EXPECT_EQ(StringValue(CGImageSourceGetType(source.get())), ExpectedValue(path, "type", uti));
      // The index value is the fallback where the expectations table has no correction. It has to
      // be numeric, since std::stoi throws otherwise.
      const int count = std::stoi(ExpectedValue(path, "count", row["frames"]));
      EXPECT_EQ(static_cast<int>(CGImageSourceGetCount(source.get())), count);
      // With no image expected, there is no complete status, size or pixel data to compare.
      if (count == 0) continue;
      EXPECT_EQ(CGImageSourceGetStatus(source.get()), kCGImageStatusComplete);
      // Sizes are compared for image 0; later frames are covered by the count alone.
      auto props = CFRef<CFDictionaryRef>::Adopt(CGImageSourceCopyPropertiesAtIndex(source.get(), 0, nullptr));
      ASSERT_TRUE(props);
      const int64_t width = std::atoll(ExpectedValue(path, "width", row["width"]).c_str());
      const int64_t height = std::atoll(ExpectedValue(path, "height", row["height"]).c_str());
      EXPECT_EQ(IntValue(props.get(), kCGImagePropertyPixelWidth), width);
      EXPECT_EQ(IntValue(props.get(), kCGImagePropertyPixelHeight), height);
      // The decoded image agrees with the properties.
      ImageRef image = ImageRef::Adopt(CGImageSourceCreateImageAtIndex(source.get(), 0, nullptr));
      ASSERT_TRUE(image);
      EXPECT_EQ(static_cast<int64_t>(CGImageGetWidth(image.get())), width);
      EXPECT_EQ(static_cast<int64_t>(CGImageGetHeight(image.get())), height);
    }
    // A renamed folder or an empty index would otherwise pass with nothing checked.
    EXPECT_GT(files, 0u) << "no " << folder << "/ file in the index";
  }
};

TEST_F(CorpusTest, Jpeg) { CheckFolder("jpeg", "public.jpeg"); }
TEST_F(CorpusTest, Png) { CheckFolder("png", "public.png"); }
TEST_F(CorpusTest, Gif) { CheckFolder("gif", "com.compuserve.gif"); }
TEST_F(CorpusTest, Tiff) { CheckFolder("tiff", "public.tiff"); }
TEST_F(CorpusTest, WebP) { CheckFolder("webp", "org.webmproject.webp"); }
TEST_F(CorpusTest, Bmp) { CheckFolder("bmp", "com.microsoft.bmp"); }

// The table itself: each row names corpus files, and where it corrects an
// index column, the reference value it gives is the index's.
TEST(Expectations, EveryRowNamesCorpusFilesAndTheIndexValueItCorrects) {
  const auto index = CorpusIndex();
  // Pairs a property with its index column, as the names can differ: count is stored under frames.
  // A row for another property, such as type, has no column here and its reference is not
  // compared.
  const std::pair<const char*, const char*> index_columns[] = {{"count", "frames"}, {"width", "width"}, {"height", "height"}};
  for (const Expectation& row : Expectations()) {
    SCOPED_TRACE(row.file + " " + row.property);
    EXPECT_FALSE(row.why.empty());
    size_t matched = 0;
    for (const auto& entry : index) {
      const std::string& path = entry.at("path");
      // The row's file may be a pattern. With flags 0 an asterisk also matches a slash, so one row
      // can reach into subfolders.
      if (fnmatch(row.file.c_str(), path.c_str(), 0) != 0) continue;
      ++matched;
      for (const auto& [property, column] : index_columns) {
        if (row.property == property) {
          // A row that matches several files must give a reference that holds for each of them.
          EXPECT_EQ(row.reference, entry.at(column)) << path;
        }
      }
    }
    EXPECT_GT(matched, 0u) << "names no file of the index";
  }
}

}  // namespace
}  // namespace zektest
