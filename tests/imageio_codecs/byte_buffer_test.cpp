// Mapped files: the bytes are the file's, and reading past the end of a
// file that shrank under the mapping yields zeros and a failed buffer, not
// a bus error.
#include "test_support.h"

#include "common/byte_buffer.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace codectest {
namespace {

namespace fs = std::filesystem;

// `size` bytes of a pattern that no page of zeros matches.
std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  return bytes;
}

TEST(ByteBufferTest, AMappedFileHoldsTheFileBytes) {
  const std::string path = WriteTemp("whole", Pattern(3 * 4096 + 5));
  std::string error;
  zekio::Bytes bytes = zekio::MapFile(path.c_str(), &error);
  ASSERT_TRUE(bytes) << error;
  ASSERT_EQ(bytes->size(), 3u * 4096 + 5);
  EXPECT_EQ(std::vector<uint8_t>(bytes->begin(), bytes->end()), ReadFileBytes(path));
  EXPECT_TRUE(bytes->Intact());
  fs::remove(path);
}

TEST(ByteBufferTest, ReadingPastTheEndOfAShrunkFileGivesZerosAndAFailedBuffer) {
  const size_t size = 64 * 4096;
  const std::string path = WriteTemp("shrinks", Pattern(size));
  std::string error;
  zekio::Bytes bytes = zekio::MapFile(path.c_str(), &error);
  ASSERT_TRUE(bytes) << error;
  ASSERT_EQ(::truncate(path.c_str(), 4096), 0);
  // Touch the vanished pages directly, as a decoder in the middle of its work would.
  const volatile uint8_t* data = bytes->data();
  unsigned sum = 0;
  for (size_t at = 4096; at < size; at += 4096) sum += data[at];
  sum += data[size - 1];
  EXPECT_EQ(sum, 0u);
  EXPECT_EQ(data[1], 7 + 1) << "the part still in the file reads as before";
  EXPECT_FALSE(bytes->Intact());
  fs::remove(path);
}

TEST(ByteBufferTest, AShrunkFileIsNoticedBeforeItIsRead) {
  const std::string path = WriteTemp("noticed", Pattern(8 * 4096));
  std::string error;
  zekio::Bytes bytes = zekio::MapFile(path.c_str(), &error);
  ASSERT_TRUE(bytes) << error;
  ASSERT_EQ(::truncate(path.c_str(), 100), 0);
  EXPECT_FALSE(bytes->Intact());
  EXPECT_EQ(bytes->data()[8 * 4096 - 1], 0);
  fs::remove(path);
}

TEST(ByteBufferTest, OnlyRegularFilesAreMapped) {
  std::string error;
  EXPECT_FALSE(zekio::MapFile("/dev/zero", &error));
  EXPECT_EQ(error, "not a regular file");
  EXPECT_FALSE(zekio::MapFile(fs::temp_directory_path().c_str(), &error));
  EXPECT_FALSE(zekio::MapFile("/nonexistent/file", &error));
  zekio::Bytes empty = zekio::MapFile(WriteTemp("empty", Pattern(0)).c_str(), &error);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace codectest
