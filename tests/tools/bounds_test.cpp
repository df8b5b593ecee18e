// Hostile files that declare far more than they hold, and legitimate large
// ones: every command gives a clean result (an image or a one-line error,
// never a signal or a hang) within the memory bound, measured as the child
// zekhost's peak RSS. Times are the benchmark's business, not asserted here.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "e2e_support.h"
#include "hostile_files.h"
#include "measured_run.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Runs zekhost commands on generated files and judges each run by its exit code, signal, stderr
// and peak memory. The first test walks kCases: it makes a folder, lets the case write its input
// there, turns each command word into an argument list with Arguments and hands that to
// RunMeasured. What counts as a pass comes from the Expect value beside the command. The second
// test needs no table: it puts a FIFO ahead of a regular file and checks that the batch gets past
// it.
constexpr bool kMeasuresMemory = false;  // the sanitizers' shadow memory is not the program's
#else
constexpr bool kMeasuresMemory = true;
#endif
// This is 256 MiB. A 16384 x 16384 image at 4 bytes a pixel takes 1 GiB, so decoding one whole
// breaks the bound.
constexpr long kPeakBoundKiB = 256 * 1024;

// CleanResult: an image or a one-line error; OrTooLarge: an image or the
// one-line refusal of a file whose data cannot back what it declares.
enum class Expect { Success, CleanResult, OrTooLarge };

// One input file and the commands to run on it, in order. The make function must write the file at
// the path it is given, which already ends in the extension. A row that leaves out the last field
// gets the common memory bound.
struct Case {
  const char* name;
  std::function<void(const std::string& path)> make;
  const char* extension;
  std::vector<std::pair<std::string, Expect>> commands;  // "info", "thumb", "convert:png", ...
  long peak_bound_kib = kPeakBoundKiB;
};

// Writes a small valid PNG, then extends it with a hole to 3221225472 bytes, which takes hardly
// any disk space where the file system supports sparse files. The operand is made off64_t before
// the shift because 3 << 30 does not fit a 32-bit int.
void Sparse3GB(const std::string& path) {
  WriteFile(path, FlatPng(64, 64));
  ASSERT_EQ(::truncate64(path.c_str(), off64_t{3} << 30), 0);
}

// Sizes are picked against the memory bound. At 4 bytes a pixel, one 8192 x 8192 canvas is already
// 256 MiB, and 24 frames of 2048 x 2048 come to 384 MiB, so that conversion cannot keep every
// decoded frame at once. When adding a row, use Success only if the file's data really back the
// size it declares.
const Case kCases[] = {
    {"gif screen 16384 with one dot", [](const std::string& p) { WriteFile(p, GifWithDotFrames(16384, 16384, 1)); },
     ".gif", {{"info", Expect::Success}, {"thumb", Expect::Success}, {"convert:png", Expect::OrTooLarge},
              {"convert:gif", Expect::OrTooLarge}}},
    {"gif screen 8192 with 400 dots", [](const std::string& p) { WriteFile(p, GifWithDotFrames(8192, 8192, 400)); },
     ".gif", {{"info", Expect::Success}, {"thumb", Expect::Success}, {"convert:gif", Expect::OrTooLarge},
              {"convert:tiff", Expect::OrTooLarge}}},
    {"gif of 24 full frames of 2048", [](const std::string& p) { WriteFile(p, GifFullFrames(2048, 2048, 24)); },
     ".gif", {{"convert:tiff", Expect::Success}}},
    // An animation is encoded a frame at a time: a few 4 MiB canvases at
    // once, never all 16 of them.
    {"gif of 16 full frames of 1024", [](const std::string& p) { WriteFile(p, GifFullFrames(1024, 1024, 16)); },
     ".gif", {{"convert:gif", Expect::Success}, {"convert:webp", Expect::Success}}, 64 * 1024},
    {"webp canvas 16384 with 3 small frames", [](const std::string& p) { WriteFile(p, WebPWithSmallFrames(16384, 16384, 3)); },
     ".webp", {{"info", Expect::Success}, {"thumb", Expect::OrTooLarge}, {"convert:png", Expect::OrTooLarge}}},
    {"tiff declaring 16384 over 64 bytes", [](const std::string& p) { WriteFile(p, TiffDeclaring(16384, 16384)); },
     ".tif", {{"info", Expect::CleanResult}, {"thumb", Expect::OrTooLarge}, {"convert:png", Expect::OrTooLarge}}},
    {"rle bmp 16384 ending at once", [](const std::string& p) { WriteFile(p, RleBmpEndingAtOnce(16384, 16384)); },
     ".bmp", {{"info", Expect::Success}, {"thumb", Expect::OrTooLarge}, {"convert:png", Expect::OrTooLarge}}},
    {"jpeg of 16x16 declaring 16384", [](const std::string& p) { WriteFile(p, JpegDeclaring(16384, 16384)); },
     ".jpg", {{"info", Expect::Success}, {"thumb", Expect::OrTooLarge}, {"convert:png", Expect::OrTooLarge}}},
    {"png declaring 16384 over four rows", [](const std::string& p) { WriteFile(p, PngDeclaring(16384, 16384)); },
     ".png", {{"info", Expect::Success}, {"thumb", Expect::OrTooLarge}, {"convert:bmp", Expect::OrTooLarge}}},
    {"png with 2000 text bombs", [](const std::string& p) { WriteFile(p, PngWithTextBombs(2000)); },
     ".png", {{"info", Expect::Success}, {"thumb", Expect::Success}}},
    // A 32-bit process cannot map 3 GB: there it is a clean refusal.
    {"sparse 3 GB file", Sparse3GB, ".png",
     {{"info", sizeof(void*) >= 8 ? Expect::Success : Expect::CleanResult},
      {"thumb", sizeof(void*) >= 8 ? Expect::Success : Expect::CleanResult}}},
    {"flat bmp 8192 x 6144 (144 MiB)", [](const std::string& p) { WriteFile(p, FlatBmp(8192, 6144)); },
     ".bmp", {{"info", Expect::Success}, {"thumb", Expect::Success}}},
    {"flat png 16384", [](const std::string& p) { WriteFile(p, FlatPng(16384, 16384)); },
     ".png", {{"info", Expect::Success}, {"thumb", Expect::Success}}},
    {"flat interlaced png 16384", [](const std::string& p) { WriteFile(p, FlatInterlacedPng(16384, 16384)); },
     ".png", {{"info", Expect::Success}, {"thumb", Expect::Success}}},
    {"flat rle bmp 16384", [](const std::string& p) { WriteFile(p, FlatRleBmp(16384, 16384)); },
     ".bmp", {{"info", Expect::Success}, {"thumb", Expect::Success}}},
    {"flat grey tiff 16384 in strips", [](const std::string& p) { WriteFile(p, FlatTiff(16384, 16384)); },
     ".tif", {{"info", Expect::Success}, {"thumb", Expect::Success}}},
};

// Turns a command word into zekhost's arguments. For "convert:png" the colon is at 7, so the type
// is the text from 8 on, "png", and it is passed only as the extension of the output name. A word
// without a colon would be taken whole, since npos + 1 is 0.
std::vector<std::string> Arguments(const std::string& command, const std::string& input, const std::string& dir) {
  if (command == "info") return {"info", "--json", input};
  if (command == "thumb") return {"thumb", input, dir + "/thumb.png", "--size", "256"};
  const std::string type = command.substr(command.find(':') + 1);
  return {"convert", input, dir + "/converted." + type};
}

// The checks are EXPECTs, so one bad run does not hide the results of the others; the two traces
// name the case and the command in a failure.
TEST(BoundsTest, HostileAndLargeFilesGiveACleanResultWithinTheMemoryBound) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string dir = TempDir("bounds");
    const std::string input = dir + "/input" + c.extension;
    c.make(input);
    for (const auto& [command, expect] : c.commands) {
      SCOPED_TRACE(command);
      MeasuredRun run = RunMeasured(Arguments(command, input, dir));
      // Printed for passing runs too, so a peak creeping towards its bound can be seen before it
      // fails.
      std::printf("%-36s %-12s exit %d  peak %6ld MiB  %.2f s\n", c.name, command.c_str(), run.exit_code,
                  run.peak_rss_kib / 1024, run.seconds);
      EXPECT_FALSE(run.hung);
      EXPECT_EQ(run.signal, 0) << run.err;
      if (expect == Expect::Success) {
        EXPECT_EQ(run.exit_code, 0) << run.err;
      } else {
        EXPECT_TRUE(run.exit_code == 0 || run.exit_code == 1) << run.err;
        if (run.exit_code == 1) {
          // The first newline has to be the last character: in "bad\n" it is at 3 and the size is
          // 4. Text with a second line fails.
          EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
        }
        // An exit code of 0 also satisfies OrTooLarge; the wording matters only once the command
        // has refused. CleanResult accepts any one-line message.
        if (run.exit_code == 1 && expect == Expect::OrTooLarge) {
          EXPECT_NE(run.err.find("cannot read image (too large for its data)"), std::string::npos) << run.err;
        }
      }
      if (kMeasuresMemory) {
        EXPECT_LE(run.peak_rss_kib, c.peak_bound_kib);
      }
    }
    // Removed after each case, so that the large inputs do not pile up on the disk.
    fs::remove_all(dir);
  }
}

// Opening a FIFO for reading normally blocks until a writer opens it, and nothing here ever does,
// so a command that simply opens its inputs would wait forever.
TEST(BoundsTest, AFifoInABatchIsRefusedAndTheBatchGoesOn) {
  const std::string dir = TempDir("fifo");
  const std::string fifo = dir + "/pipe.png", good = dir + "/good.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  WriteFile(good, FlatPng(32, 32));
  MeasuredOptions watched;
  watched.watchdog_seconds = 20;  // only catches a hang
  // Only the first list spells out its type; the loop's element type is deduced from it, and the
  // other two braced lists convert to it.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"info", fifo, good}, {"thumb", fifo, good, "-o", dir + "/thumbs"},
        {"convert", fifo, good, "-o", dir + "/converted", "--type", "png"}}) {
    SCOPED_TRACE(args[0]);
    MeasuredRun run = RunMeasured(args, watched);
    // Stops the test at the first hang, so the remaining commands do not each wait for the
    // watchdog as well.
    ASSERT_FALSE(run.hung) << "opening the FIFO blocked";
    // One refused input makes the whole batch exit with 1, even though the other file was fine.
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_NE(run.err.find(fifo + ": "), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(good), std::string::npos) << "the regular file after it is read: " << run.err;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace e2e
