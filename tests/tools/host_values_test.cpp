// Host values, as the plugin hands them back, read into Nodes: every kind of
// the info --json mapping, made with the host runtime itself.
#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/ZEKCFTestSupport.h>
#include <CoreGraphics/CoreGraphics.h>
#include <gtest/gtest.h>

#include <memory>

#include "zekhost/json_writer.h"
#include "zekhost/sample_picture.h"
#include "zekhost/value_model.h"
#include "zekrt/Runtime.h"

using zekhost::Node;
using zekrt::Value;

namespace {

// Gives each test a fresh runtime and checks afterwards that nothing leaked, neither host objects
// nor CoreFoundation ones.
class HostValues : public ::testing::Test {
 protected:
  void SetUp() override {
    // Counted before the runtime exists, so that objects the runtime makes for itself must be gone
    // again as well.
    cf_before_ = ZEKCFGetLiveObjectCount();
    auto made = zekrt::Runtime::Create();
    ASSERT_TRUE(made) << made.error();
    rt_ = std::move(*made);
  }
  void TearDown() override {
    // The runtime has to be asked before it is destroyed, while the CoreFoundation count is
    // compared only after that. The test's own Values are locals and have been released by then.
    EXPECT_EQ(rt_->LeakReport(), "");
    rt_.reset();
    EXPECT_EQ(ZEKCFGetLiveObjectCount(), cf_before_);
  }
  Value Str(std::string_view bytes, uint32_t encoding = kREALEncodingUTF8) {
    return Value(rt_->MakeString(bytes, encoding));
  }

  std::unique_ptr<zekrt::Runtime> rt_;
  CFIndex cf_before_ = 0;
};

TEST_F(HostValues, ScalarsByKindAndEncoding) {
  struct Case {
    const char* name;
    Value value;
    Node::Kind kind;
    std::string json;
  };
  // Low byte first: 0041 is A, 00E9 is é, and the surrogate pair D83D DE00 is the emoji. The
  // length is given because the text contains zero bytes.
  const std::string utf16("\x41\x00\xE9\x00\x3D\xD8\x00\xDE", 8);  // "Aé😀" in machine order
  // Each row holds a host value, the kind of Node it must become and its exact JSON. Data comes
  // out as base64: the bytes 00 01 FF give "AAH/".
  Case cases[] = {
      {"nil", Value(), Node::Kind::kNull, "null"},
      {"int32", Value::Int32(-7), Node::Kind::kInt, "-7"},
      {"int64", Value::Int64(int64_t{1} << 40), Node::Kind::kInt, "1099511627776"},
      {"single", Value::Single(0.5f), Node::Kind::kDouble, "0.5"},
      {"double", Value::Double(1.0 / 3), Node::Kind::kDouble, "0.3333333333333333"},
      {"boolean", Value::Boolean(false), Node::Kind::kBool, "false"},
      {"UTF-8 string", Str("caf\xC3\xA9"), Node::Kind::kString, "\"caf\xC3\xA9\""},
      {"ASCII byte string is text", Str("0230", kREALEncodingASCII), Node::Kind::kString, "\"0230\""},
      {"raw bytes are data", Str(std::string("\x00\x01\xFF", 3), kREALEncodingRawBytes), Node::Kind::kData,
       "{\"$data\": \"AAH/\"}"},
      {"UTF-16 is transcoded", Str(utf16, kREALEncodingUTF16), Node::Kind::kString,
       "\"A\xC3\xA9\xF0\x9F\x98\x80\""},
      {"MacRoman is transcoded", Str("\x8E", kREALEncodingMacRoman), Node::Kind::kString, "\"\xC3\xA9\""},
      {"invalid UTF-8 is repaired on output", Str("a\xFF"), Node::Kind::kString, "\"a\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Node n = zekhost::NodeFromHost(*rt_, c.value);
    EXPECT_EQ(n.kind, c.kind);
    EXPECT_EQ(zekhost::ToJson(n, -1), c.json);
    // The same value inside a variant box reads the same.
    if (!c.value.is_nil()) {
      Value boxed(rt_->MakeVariant(c.value));
      EXPECT_EQ(zekhost::ToJson(zekhost::NodeFromHost(*rt_, boxed), -1), c.json);
    }
  }
}

TEST_F(HostValues, DictionariesArraysAndObjects) {
  auto iso = rt_->MakeArray(kREALTypeInt32, {Value::Int32(100), Value::Int32(0)});
  ASSERT_TRUE(iso) << iso.error();
  Value exif(rt_->MakeDictionary({{Str("ISOSpeedRatings"), Value(*iso)}, {Str("FNumber"), Value::Double(5.6)}}));
  // Keys that are not strings, to show that they are written as JSON strings: 1 becomes "1" and
  // 2.5 becomes "2.5".
  Value maker(rt_->MakeDictionary({{Value::Int32(1), Str("one")}, {Value::Double(2.5), Value()}}));

  CGImageRef picture = zekhost::CreateSamplePicture(40, 30);
  ASSERT_NE(picture, nullptr);
  // The test therefore must not release the picture itself; a reference lost or released twice
  // would upset the live count in TearDown.
  Value image(rt_->MakeSibling("CGImageZEK", picture));  // adopts our reference
  // A set has no JSON form of its own here, so it stands for the objects that are reported by
  // class name only.
  CFSetRef set = CFSetCreate(nullptr, nullptr, 0, &kCFTypeSetCallBacks);
  Value wrapper(rt_->MakeSibling("CFSetZEK", set));

  // One entry for each remaining kind. The expected text lists them in the order of insertion, so
  // the order is checked too, and the file path need not exist to be reported.
  Value top(rt_->MakeDictionary({
      {Str("{Exif}"), exif},
      {Str("{MakerApple}"), maker},
      {Str("When"), Value(rt_->MakeDate(2008, 10, 22, 16, 28, 39))},
      {Str("Where"), Value(rt_->MakeFolderItem("/tmp/no such dir/a.jpg"))},
      {Str("Block"), Value(rt_->MakeMemoryBlock(std::string("\x01\x02", 2)))},
      {Str("Thumbnail"), image},
      {Str("Set"), wrapper},
      {Str("Nothing"), Value()},
  }));
  Node n = zekhost::NodeFromHost(*rt_, top);
  EXPECT_EQ(zekhost::ToJson(n, -1),
            "{\"{Exif}\": {\"ISOSpeedRatings\": [100, 0], \"FNumber\": 5.6}, "
            "\"{MakerApple}\": {\"1\": \"one\", \"2.5\": null}, "
            "\"When\": {\"$date\": \"2008-10-22T16:28:39Z\"}, "
            "\"Where\": {\"$file\": \"/tmp/no such dir/a.jpg\"}, "
            "\"Block\": {\"$data\": \"AQI=\"}, "
            "\"Thumbnail\": {\"$image\": {\"width\": 40, \"height\": 30}}, "
            "\"Set\": {\"$object\": \"CFSetZEK\"}, "
            "\"Nothing\": null}");
}

TEST_F(HostValues, ArrayOfDictionariesKeepsOrderAndNilElements) {
  Value frame(rt_->MakeDictionary({{Str("DelayTime"), Value::Double(0.1)}}));
  // The nil in the middle must stay as null; dropping it would move "x" to another index.
  auto frames = rt_->MakeArray(kREALTypeObject, {frame, Value(), Str("x")});
  ASSERT_TRUE(frames) << frames.error();
  Node n = zekhost::NodeFromHost(*rt_, Value(*frames));
  EXPECT_EQ(zekhost::ToJson(n, -1), "[{\"DelayTime\": 0.1}, null, \"x\"]");
}

}  // namespace
