// Every reproducer under fuzz/regressions/ goes through both fuzz targets'
// work and leaves no CF object alive.
#include <gtest/gtest.h>
#include <zek_test/files.h>
#include <zek_test/leak_checked_test.h>

#include <filesystem>

#include "fuzz_bodies.h"

namespace {

namespace fs = std::filesystem;
using FuzzRegressions = zektest::LeakCheckedTest;

TEST_F(FuzzRegressions, EveryReproducerRunsCleanThroughBothTargets) {
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(ZEK_FUZZ_REGRESSIONS_DIR)) {
    if (!entry.is_regular_file() || entry.path().filename() == "README.md") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const std::vector<uint8_t> bytes = zektest::ReadFileBytes(entry.path().string());
    FuzzImageSource(bytes.data(), bytes.size());
    FuzzDestination(bytes.data(), bytes.size());
    ++files;
  }
  EXPECT_GT(files, 0u) << "no reproducers in " << ZEK_FUZZ_REGRESSIONS_DIR;
}

}  // namespace
