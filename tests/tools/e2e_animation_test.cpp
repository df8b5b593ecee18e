// zekhost convert between the animated types: every frame is carried over,
// and what the output holds is read back by libwebp's own demuxer.
#include <gtest/gtest.h>
#include <webp/demux.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "gif_fixture.h"

namespace {

constexpr int kFrames = 5;
using e2e::WriteAnimatedGif;

TEST(ConvertAnimation, AGifBecomesAWebPWithEveryFrame) {
  std::string dir = e2e::TempDir("animation");
  std::string gif = dir + "/anim.gif", webp = dir + "/out.webp";
  ASSERT_TRUE(WriteAnimatedGif(gif, kFrames));

  e2e::Run r = e2e::Zekhost({"convert", gif, webp});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("5 images"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("left out"), std::string::npos) << r.out;

  std::string bytes = e2e::ReadFile(webp);
  WebPData data{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
  WebPDemuxer* demux = WebPDemux(&data);
  ASSERT_NE(demux, nullptr) << "not a WebP file";
  EXPECT_EQ(WebPDemuxGetI(demux, WEBP_FF_FRAME_COUNT), static_cast<uint32_t>(kFrames));
  EXPECT_NE(WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS) & ANIMATION_FLAG, 0u);
  EXPECT_EQ(WebPDemuxGetI(demux, WEBP_FF_LOOP_COUNT), 0u) << "loops forever, as the GIF does";
  WebPDemuxDelete(demux);
}

// A single-image type still gets the first frame, and says what it left out.
TEST(ConvertAnimation, ABmpGetsTheFirstFrameAndSaysSo) {
  std::string dir = e2e::TempDir("animation-bmp");
  std::string gif = dir + "/anim.gif", bmp = dir + "/first.bmp";
  ASSERT_TRUE(WriteAnimatedGif(gif, kFrames));
  e2e::Run r = e2e::Zekhost({"convert", gif, bmp});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("4 left out"), std::string::npos) << r.out;
}

// A type the plugin does not write is refused before any file is made.
TEST(ConvertAnimation, ATypeThePluginDoesNotWriteIsAUsageMistake) {
  std::string dir = e2e::TempDir("animation-unwritable");
  std::string gif = dir + "/anim.gif";
  ASSERT_TRUE(WriteAnimatedGif(gif, 2));
  e2e::Run r = e2e::Zekhost({"convert", gif, dir + "/out.img", "--type", "org.example.unwritten"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("does not write org.example.unwritten"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir + "/out.img"));
}

// The GIF's delay is a single-precision number: printed as 0.1, as written.
TEST(InfoAnimation, TheDelayPrintsAtItsOwnPrecision) {
  std::string dir = e2e::TempDir("animation-delay");
  std::string gif = dir + "/anim.gif";
  ASSERT_TRUE(WriteAnimatedGif(gif, 2));
  for (const char* format : {"--json", ""}) {
    SCOPED_TRACE(format);
    std::vector<std::string> args = {"info", gif};
    if (*format) args.insert(args.begin() + 1, format);
    e2e::Run r = e2e::Zekhost(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("DelayTime"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("0.10000000149011612"), std::string::npos) << r.out;
    EXPECT_TRUE(r.out.find("\"DelayTime\": 0.1,") != std::string::npos ||
                r.out.find("\"DelayTime\": 0.1\n") != std::string::npos ||
                r.out.find("DelayTime: 0.1\n") != std::string::npos)
        << r.out;
  }
}

}  // namespace
