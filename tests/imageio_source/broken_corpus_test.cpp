// The corpus's broken and hostile files through every entry point: statuses
// or nil, never a crash, a hang or a leak.
#include "support.h"

#include <dirent.h>

namespace zektest {
namespace {

using BrokenCorpusTest = SourceTest;

TEST_F(BrokenCorpusTest, CorpusBrokenFilesFailCleanly) {
  DIR* dir = opendir((CorpusFile("broken")).c_str());
  ASSERT_NE(dir, nullptr);
  int files = 0;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name[0] == '.' || name.find(".json") != std::string::npos || name.find(".tsv") != std::string::npos) continue;
    SCOPED_TRACE(name);
    auto source = SourceFromBytes(ReadFileBytes(CorpusFile("broken/") + name));
    ASSERT_TRUE(source);
    ExerciseEveryEntryPoint(source.get());
    ++files;
  }
  closedir(dir);
  EXPECT_GT(files, 5);
}

TEST_F(BrokenCorpusTest, KnownBrokenFilesReportWhatTheyAre) {
  // A JPEG cut mid-scan: typed, one image, the end missing; the image
  // decodes as far as the data goes.
  auto jpeg = SourceFromBytes(ReadFileBytes(CorpusFile("broken/jpeg_truncated.jpg")));
  EXPECT_EQ(StringValue(CGImageSourceGetType(jpeg.get())), "public.jpeg");
  EXPECT_EQ(CGImageSourceGetCount(jpeg.get()), 1u);
  EXPECT_EQ(CGImageSourceGetStatus(jpeg.get()), kCGImageStatusUnexpectedEOF);
  EXPECT_TRUE(ImageRef::Adopt(CGImageSourceCreateImageAtIndex(jpeg.get(), 0, nullptr)));
  // A damaged PNG signature is not a PNG at all.
  auto bad_signature = SourceFromBytes(ReadFileBytes(CorpusFile("broken/png_xcrn0g04_bad_signature_cr.png")));
  EXPECT_EQ(CGImageSourceGetType(bad_signature.get()), nullptr);
  EXPECT_EQ(CGImageSourceGetStatus(bad_signature.get()), kCGImageStatusInvalidData);
  // The zTXt bomb is dropped, the 1x1 image still reads.
  auto bomb = SourceFromBytes(ReadFileBytes(CorpusFile("broken/png_ztxt_decompression_bomb.png")));
  auto props = CFRef<CFDictionaryRef>::Adopt(CGImageSourceCopyPropertiesAtIndex(bomb.get(), 0, nullptr));
  EXPECT_EQ(IntValue(props.get(), kCGImagePropertyPixelWidth), 1);
  EXPECT_TRUE(ImageRef::Adopt(CGImageSourceCreateImageAtIndex(bomb.get(), 0, nullptr)));
}

}  // namespace
}  // namespace zektest
