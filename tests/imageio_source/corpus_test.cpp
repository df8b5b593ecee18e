// Every corpus file of the readable formats: count, type and per-image
// pixel size against the reference (INDEX.tsv, from an independent tool).
#include "support.h"

#include <fstream>
#include <map>
#include <sstream>

namespace zektest {
namespace {

struct Row {
  std::string path;
  std::string width, height;
  int frames = 0;
};

std::vector<Row> ReadIndex(const std::string& corpus, const std::string& folder) {
  std::vector<Row> rows;
  std::ifstream in(corpus + "/INDEX.tsv");
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::vector<std::string> cols;
    std::stringstream ss(line);
    std::string col;
    while (std::getline(ss, col, '\t')) cols.push_back(col);
    if (cols.size() < 5 || cols[0].rfind(folder + "/", 0) != 0) continue;
    rows.push_back({cols[0], cols[2], cols[3], std::atoi(cols[4].c_str())});
  }
  return rows;
}

// Where we differ from the reference tool, checked by hand.
struct Exception {
  const char* path;
  int count;              // what we report
  uint32_t width, height;  // of image 0, when count > 0
  const char* reason;
};
const Exception kExceptions[] = {
    {"jpeg/dnl_marker_height0.jpg", 0, 0, 0,
     "height comes from a DNL marker, which libjpeg cannot read: invalid data"},
    {"jpeg/precision_12bit.jpg", 0, 0, 0, "12-bit samples; the 8-bit libjpeg cannot decode them: invalid data"},
    {"tiff/grey_float32.tiff", 1, 128, 128, "the reference tool cannot read 32-bit float; size from exiftool IFD0"},
    {"tiff/photoshop_layers_adobe_deflate.tif", 1, 278, 374,
     "the reference tool counts Photoshop layers as frames; the file has one IFD"},
};

const Exception* FindException(const std::string& path) {
  for (const Exception& e : kExceptions) {
    if (path == e.path) return &e;
  }
  return nullptr;
}

bool Readable(const char* uti) {
  auto list = CFRef<CFArrayRef>::Adopt(CGImageSourceCopyTypeIdentifiers());
  for (CFIndex i = 0; i < CFArrayGetCount(list.get()); ++i) {
    if (StringValue(CFArrayGetValueAtIndex(list.get(), i)) == uti) return true;
  }
  return false;
}

class CorpusTest : public SourceTest {
 protected:
  void CheckFolder(const std::string& folder, const char* uti) {
    const std::string corpus = CorpusDir();
    if (!CorpusPresent()) GTEST_SKIP() << "corpus not found at " << CorpusDir();
    if (!Readable(uti)) GTEST_SKIP() << uti << " has no decoder in this build";
    const auto rows = ReadIndex(corpus, folder);
    ASSERT_FALSE(rows.empty());
    for (const Row& row : rows) {
      SCOPED_TRACE(row.path);
      auto source = SourceFromBytes(ReadFileBytes(corpus + "/" + row.path));
      ASSERT_TRUE(source);
      EXPECT_EQ(StringValue(CGImageSourceGetType(source.get())), uti);
      const Exception* e = FindException(row.path);
      const int expected_count = e ? e->count : row.frames;
      EXPECT_EQ(static_cast<int>(CGImageSourceGetCount(source.get())), expected_count);
      if (expected_count == 0) continue;
      EXPECT_EQ(CGImageSourceGetStatus(source.get()), kCGImageStatusComplete);
      auto props = CFRef<CFDictionaryRef>::Adopt(CGImageSourceCopyPropertiesAtIndex(source.get(), 0, nullptr));
      ASSERT_TRUE(props);
      const int64_t width = e ? e->width : std::atoll(row.width.c_str());
      const int64_t height = e ? e->height : std::atoll(row.height.c_str());
      EXPECT_EQ(IntValue(props.get(), kCGImagePropertyPixelWidth), width);
      EXPECT_EQ(IntValue(props.get(), kCGImagePropertyPixelHeight), height);
      // The decoded image agrees with the properties.
      ImageRef image = ImageRef::Adopt(CGImageSourceCreateImageAtIndex(source.get(), 0, nullptr));
      ASSERT_TRUE(image);
      EXPECT_EQ(static_cast<int64_t>(CGImageGetWidth(image.get())), width);
      EXPECT_EQ(static_cast<int64_t>(CGImageGetHeight(image.get())), height);
    }
  }
};

TEST_F(CorpusTest, Jpeg) { CheckFolder("jpeg", "public.jpeg"); }
TEST_F(CorpusTest, Png) { CheckFolder("png", "public.png"); }
TEST_F(CorpusTest, Gif) { CheckFolder("gif", "com.compuserve.gif"); }
TEST_F(CorpusTest, Tiff) { CheckFolder("tiff", "public.tiff"); }
TEST_F(CorpusTest, WebP) { CheckFolder("webp", "org.webmproject.webp"); }
TEST_F(CorpusTest, Bmp) { CheckFolder("bmp", "com.microsoft.bmp"); }

}  // namespace
}  // namespace zektest
