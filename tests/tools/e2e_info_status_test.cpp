// info shows what a source can tell even when it cannot tell all: a file cut
// short still shows its header and camera metadata, with its status and one
// line on stderr; bytes no reader recognises are "not a format"; the JSON
// status is null where no source was made.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "e2e_support.h"

namespace {

using testjson::Json;

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

struct StatusCase {
  const char* name;
  std::string bytes;        // the file's content; empty: no file (a folder for "dir")
  int exit_code;
  const char* status;       // JSON status, nullptr for null
  const char* error_tail;   // the stderr line after "zekhost: FILE: ", "" for none
  bool shows_make;          // the image properties carry {TIFF} Make
};

TEST(InfoStatus, WhatEachKindOfFileShows) {
  const std::string dir = e2e::TempDir("info-status");
  ASSERT_EQ(e2e::Zekhost({"sample", dir + "/camera.jpg", "--size", "320x200"}).exit_code, 0);
  const std::string whole = e2e::ReadFile(dir + "/camera.jpg");
  ASSERT_GT(whole.size(), 4000u);
  const StatusCase cases[] = {
      {"whole.jpg", whole, 0, "complete", "", true},
      {"cut.jpg", whole.substr(0, whole.size() / 2), 1, "unexpected end of file",
       "cannot read image (unexpected end of file); showing what could be read", true},
      {"notes.txt", "not an image at all, just words\n", 1, "invalid data", "not a format zekhost can read", false},
      {"absent.jpg", "", 1, nullptr, "No such file or directory", false},
  };
  std::vector<std::string> args = {"info", "--json"};
  for (const auto& c : cases) {
    if (!c.bytes.empty()) WriteBytes(dir + "/" + c.name, c.bytes);
    args.push_back(dir + "/" + c.name);
  }
  // Each alone: exit status and the one line.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::Run r = e2e::Zekhost({"info", dir + "/" + c.name});
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    if (*c.error_tail) {
      EXPECT_EQ(r.err, "zekhost: " + dir + "/" + c.name + ": " + c.error_tail + "\n");
    } else {
      EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(r.out.find("ZEK Optics") != std::string::npos, c.shows_make) << r.out;
  }
  // Together as JSON.
  e2e::Run r = e2e::Zekhost(args);
  EXPECT_EQ(r.exit_code, 1);
  auto doc = testjson::Parse(r.out);
  ASSERT_TRUE(doc) << r.out;
  ASSERT_EQ(doc->items.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const StatusCase& c = cases[i];
    const Json& entry = doc->items[i];
    SCOPED_TRACE(c.name);
    const Json* status = entry.Get("status");
    ASSERT_NE(status, nullptr);
    if (c.status) {
      EXPECT_EQ(status->text, c.status);
    } else {
      EXPECT_EQ(status->kind, Json::Kind::kNull);
    }
    const Json* images = entry.Get("images");
    if (c.shows_make) {
      ASSERT_TRUE(images && !images->items.empty());
      EXPECT_EQ(images->items[0].At({"{TIFF}", "Make"})->text, "ZEK Optics");
      EXPECT_EQ(images->items[0].Get("PixelWidth")->number, 320);
    } else {
      EXPECT_EQ(images, nullptr);
      EXPECT_NE(entry.Get("error"), nullptr);
    }
  }
}

TEST(InfoStatus, AFolderHasNoSourceAndANullStatus) {
  const std::string dir = e2e::TempDir("info-folder");
  e2e::Run r = e2e::Zekhost({"info", "--json", dir});
  EXPECT_EQ(r.exit_code, 1);
  auto doc = testjson::Parse(r.out);
  ASSERT_TRUE(doc && doc->items.size() == 1) << r.out;
  EXPECT_EQ(doc->items[0].Get("status")->kind, Json::Kind::kNull);
  EXPECT_EQ(doc->items[0].Get("error")->text, "Is a directory");
}

}  // namespace

namespace {

// The short side a thumbnail of `w`x`h` at most `side` long should have:
// from the stored size, rounded to nearest.
int ExpectedShort(int w, int h, int side) {
  const int longer = std::max(w, h), shorter = std::min(w, h);
  return static_cast<int>((static_cast<long>(shorter) * side * 2 + longer) / (2L * longer));
}

TEST(Thumbnails, TheShortSideFollowsTheStoredSizeNotAReducedDecode) {
  const std::string dir = e2e::TempDir("thumb-fit");
  // Sides not divisible by 8, so a DCT-scaled decode rounds them.
  const std::pair<int, int> sizes[] = {{1001, 667}, {999, 333}, {1203, 805}, {667, 1001}};
  for (const auto& [w, h] : sizes) {
    const std::string name = std::to_string(w) + "x" + std::to_string(h);
    const std::string jpeg = dir + "/" + name + ".jpg", webp = dir + "/" + name + ".webp";
    ASSERT_EQ(e2e::Zekhost({"sample", jpeg, "--size", name}).exit_code, 0);
    ASSERT_EQ(e2e::Zekhost({"convert", jpeg, webp}).exit_code, 0);
    for (const std::string& in : {jpeg, webp}) {
      for (int side : {64, 100, 256}) {
        SCOPED_TRACE(in + " at " + std::to_string(side));
        const std::string out = dir + "/t.png";
        e2e::Run r = e2e::Zekhost({"thumb", in, out, "--size", std::to_string(side), "--force"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        auto got = e2e::HeaderSize(e2e::ReadFile(out));
        ASSERT_TRUE(got);
        const int expected_short = ExpectedShort(w, h, side);
        EXPECT_EQ(*got, w >= h ? std::make_pair(side, expected_short) : std::make_pair(expected_short, side));
      }
    }
  }
}

}  // namespace
