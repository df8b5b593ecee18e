// Sources made from files: what is not a regular file is refused at once,
// and a file that shrinks after the source was made reads as an error.
#include "support.h"

#include <zek_test/scratch.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

namespace zektest {
namespace {

namespace fs = std::filesystem;
using FileInputTest = SourceTest;

// Opens scratch files as image sources by URL and checks what comes back for special files, for a
// file cut short behind an open source, and for an ordinary one. Each test takes its own directory
// from FreshDir, builds paths in it, passes them through FileURL and removes the directory at its
// end. The two tests that decode drop their source before that removal.
CFRef<CFURLRef> FileURL(const std::string& path) {
  return CFRef<CFURLRef>::Adopt(CFURLCreateFromFileSystemRepresentation(
      nullptr, reinterpret_cast<const UInt8*>(path.c_str()), static_cast<CFIndex>(path.size()), false));
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

fs::path FreshDir(const std::string& name) {
  // The process id keeps test runs going on at the same time out of each other's directories.
  const fs::path root = fs::temp_directory_path() / ("zek-file-input-" + std::to_string(getpid()));
  // A failed ASSERT returns before the test's own remove_all, so the root is registered for
  // removal too.
  zektest::RemoveAtExit(root.string());
  fs::path dir = root / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

TEST_F(FileInputTest, NonRegularFilesAreRefusedWithoutWaiting) {
  const fs::path dir = FreshDir("special");
  const std::string fifo = (dir / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO for reading waits for a writer, /dev/null reads as empty, and /dev/zero never
  // ends.
  for (const std::string& path : {fifo, std::string("/dev/null"), std::string("/dev/zero"), dir.string()}) {
    SCOPED_TRACE(path);
    auto url = FileURL(path);
    // The call runs on its own thread so that this one can time out. The future's destructor waits
    // for that thread, so a stuck open has to be released before moving on.
    auto made = std::async(std::launch::async, [&] { return CGImageSourceCreateWithURL(url.get(), nullptr); });
    if (made.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // The watchdog: a writer releases a reader stuck opening the FIFO.
      const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      ADD_FAILURE() << "opening blocked";
      CGImageSourceRef late = made.get();
      if (late != nullptr) CFRelease(late);
      // With O_NONBLOCK the open fails instead of waiting when no reader has the FIFO open, so
      // writer may be -1.
      if (writer >= 0) ::close(writer);
      continue;
    }
    CGImageSourceRef source = made.get();
    EXPECT_EQ(source, nullptr);
    if (source != nullptr) CFRelease(source);
  }
  fs::remove_all(dir);
}

TEST_F(FileInputTest, AFileThatShrinksAfterOpeningGivesAReadError) {
  const fs::path dir = FreshDir("shrink");
  const std::string path = (dir / "picture.png").string();
  const std::vector<uint8_t> png = EncodePng(Quadrants(300, 200));
  WriteFileBytes(path, png);
  auto source = SourceRef::Adopt(CGImageSourceCreateWithURL(FileURL(path).get(), nullptr));
  ASSERT_TRUE(source);
  ASSERT_EQ(CGImageSourceGetCount(source.get()), 1u);
  // 40 bytes keep the PNG signature and header chunk (8 + 25 = 33) but no whole chunk of pixel
  // data.
  ASSERT_EQ(::truncate(path.c_str(), 40), 0);
  EXPECT_EQ(CGImageSourceGetStatus(source.get()), kCGImageStatusUnexpectedEOF);
  EXPECT_EQ(CGImageSourceGetStatusAtIndex(source.get(), 0), kCGImageStatusUnexpectedEOF);
  EXPECT_FALSE(ImageRef::Adopt(CGImageSourceCreateImageAtIndex(source.get(), 0, nullptr)));
  auto options = Options({{kCGImageSourceCreateThumbnailFromImageAlways, kCFBooleanTrue}});
  EXPECT_FALSE(ImageRef::Adopt(CGImageSourceCreateThumbnailAtIndex(source.get(), 0, options.get())));
  source = SourceRef();
  fs::remove_all(dir);
}

TEST_F(FileInputTest, AMappedFileReadsLikeItsBytes) {
  const fs::path dir = FreshDir("mapped");
  const std::string path = (dir / "picture.png").string();
  const Pixels pixels = Quadrants(64, 48);
  WriteFileBytes(path, EncodePng(pixels));
  auto source = SourceRef::Adopt(CGImageSourceCreateWithURL(FileURL(path).get(), nullptr));
  ASSERT_TRUE(source);
  auto image = ImageRef::Adopt(CGImageSourceCreateImageAtIndex(source.get(), 0, nullptr));
  ASSERT_TRUE(image);
  // PNG is lossless, so the bytes must be equal; four channels are asked for to line up with the
  // RGBA read back.
  EXPECT_EQ(ReadRGBA(image.get()).data, Quadrants(64, 48, 4).data);
  image = ImageRef();
  source = SourceRef();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace zektest
