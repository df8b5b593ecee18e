// JSON and tree text of Nodes: escaping, numbers, the host's special forms,
// layout; base64.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "json_reader.h"
#include "zekhost/base64.h"
#include "zekhost/json_writer.h"
#include "zekhost/tree_writer.h"

using zekhost::Node;

namespace {

// One row of the escaping table; std::string fields let an input hold a NUL byte.
struct EscapeCase {
  const char* name;
  std::string in;
  std::string out;  // the JSON literal
};

// U+FFFD, the replacement character, in UTF-8.
const std::string kFFFD = "\xEF\xBF\xBD";

// Broken UTF-8 gives one replacement for each stretch that could have begun a valid sequence. E2
// 82 before an x is such a beginning, so the two bytes become one replacement and the x survives.
// No valid sequence begins with C0, ED A0 or F4 90, so there each byte is replaced by itself: two,
// three and four replacements.
TEST(JsonString, EscapesAndRepairs) {
  const EscapeCase cases[] = {
      {"plain", "Canon", "\"Canon\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"named controls", "\n\t\r\b\f", "\"\\n\\t\\r\\b\\f\""},
      {"other controls and DEL", std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
      {"NUL inside", std::string("a\0b", 3), "\"a\\u0000b\""},
      {"valid two, three, four byte forms", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      {"lone continuation byte", "a\x80z", "\"a" + kFFFD + "z\""},
      {"byte never in UTF-8", "\xFF", "\"" + kFFFD + "\""},
      {"truncated sequence then ASCII", "\xE2\x82x", "\"" + kFFFD + "x\""},
      {"truncated at the end", "a\xC3", "\"a" + kFFFD + "\""},
      {"overlong form, one per byte", "\xC0\xAF", "\"" + kFFFD + kFFFD + "\""},
      {"encoded surrogate", "\xED\xA0\x80", "\"" + kFFFD + kFFFD + kFFFD + "\""},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "\"" + kFFFD + kFFFD + kFFFD + kFFFD + "\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(zekhost::JsonString(c.in), c.out);
    // And a strict reader takes it back.
    std::string error;
    // The reader gets the expected literal, so a table row that is not valid JSON fails too.
    auto back = testjson::Parse(c.out, &error);
    ASSERT_TRUE(back) << error;
  }
}

// Both the exact text and the exact value read back are checked; 5e-324 is the smallest double
// above zero.
TEST(JsonNumbers, ShortestTextThatReadsBackEqual) {
  const std::pair<double, const char*> cases[] = {
      {0.1, "0.1"}, {5.6, "5.6"}, {72.0, "72"}, {0.004, "0.004"}, {-0.5, "-0.5"},
      {1e300, "1e+300"}, {5e-324, "5e-324"}, {0.013333333333333334, "0.013333333333333334"},
  };
  for (const auto& [value, text] : cases) {
    std::string json = zekhost::ToJson(Node::Double(value), -1);
    EXPECT_EQ(json, text);
    EXPECT_EQ(std::strtod(json.c_str(), nullptr), value) << json;
  }
  // JSON has no infinities or NaN.
  EXPECT_EQ(zekhost::ToJson(Node::Double(std::numeric_limits<double>::infinity()), -1), "null");
  EXPECT_EQ(zekhost::ToJson(Node::Double(std::nan("")), -1), "null");
  // The smallest int64 has no positive counterpart, so a writer that negated it before printing
  // the digits would overflow.
  EXPECT_EQ(zekhost::ToJson(Node::Int(INT64_MIN), -1), "-9223372036854775808");
}

// Entries are a list of pairs, not a map, and the expected texts below rely on their order being
// kept.
Node Dict(std::vector<std::pair<std::string, Node>> entries) {
  Node n;
  n.kind = Node::Kind::kDictionary;
  n.entries = std::move(entries);
  return n;
}

Node List(std::vector<Node> items) {
  Node n;
  n.kind = Node::Kind::kArray;
  n.items = std::move(items);
  return n;
}

// For the kinds whose value is plain text, here dates and file paths.
Node Special(Node::Kind kind, std::string text) {
  Node n;
  n.kind = kind;
  n.text = std::move(text);
  return n;
}

// Sets just the size, which is what both writers print of an image.
Node Image(int64_t w, int64_t h) {
  Node n;
  n.kind = Node::Kind::kImage;
  n.width = w;
  n.height = h;
  return n;
}

// Kinds that JSON lacks become an object with one key that starts with $, while nil and booleans
// use JSON's own words. The -1 puts the whole document on one line. The data is five bytes, the
// NUL included: 89 50 4E gives iVBO, and the remaining 47 00 gives RwA=.
TEST(JsonDocument, HostKindsTakeTheirTaggedForms) {
  Node doc = Dict({
      {"data", Node::Data(std::string("\x89PNG\0", 5))},
      {"date", Special(Node::Kind::kDate, "2008-10-22T16:28:39Z")},
      {"file", Special(Node::Kind::kFile, "/tmp/a \"b\".jpg")},
      {"image", Image(640, 480)},
      {"object", Node::Object("CFSetZEK")},
      {"nil", Node::Null()},
      {"yes", Node::Bool(true)},
  });
  EXPECT_EQ(zekhost::ToJson(doc, -1),
            "{\"data\": {\"$data\": \"iVBORwA=\"}, \"date\": {\"$date\": \"2008-10-22T16:28:39Z\"}, "
            "\"file\": {\"$file\": \"/tmp/a \\\"b\\\".jpg\"}, \"image\": {\"$image\": {\"width\": 640, \"height\": 480}}, "
            "\"object\": {\"$object\": \"CFSetZEK\"}, \"nil\": null, \"yes\": true}");
}

// With 0 in place of -1 the text is spread over lines, two spaces a level. An array of plain
// numbers stays on one line, as [100] does, but the dictionary in "frames" puts each item of that
// array on its own line, the 2 as well. An empty dictionary stays {}.
TEST(JsonDocument, LaysOutNestedLevelsAndReadsBack) {
  Node doc = List({Dict({
      {"{Exif}", Dict({{"ISOSpeedRatings", List({Node::Int(100)})}, {"FNumber", Node::Double(5.6)}})},
      {"empty", Dict({})},
      {"frames", List({Dict({{"DelayTime", Node::Double(0.1)}}), Node::Int(2)})},
  })});
  std::string json = zekhost::ToJson(doc, 0);
  EXPECT_EQ(json,
            "[\n"
            "  {\n"
            "    \"{Exif}\": {\n"
            "      \"ISOSpeedRatings\": [100],\n"
            "      \"FNumber\": 5.6\n"
            "    },\n"
            "    \"empty\": {},\n"
            "    \"frames\": [\n"
            "      {\n"
            "        \"DelayTime\": 0.1\n"
            "      },\n"
            "      2\n"
            "    ]\n"
            "  }\n"
            "]");
  std::string error;
  auto back = testjson::Parse(json, &error);
  ASSERT_TRUE(back) << error;
  // At follows the keys inward from the array's first item, one dictionary for each key.
  EXPECT_EQ(back->items[0].At({"{Exif}", "FNumber"})->number, 5.6);
}

// In the tree text, data shows just its byte count, an array of numbers stays on one line, and a
// dictionary inside an array is headed by its index. Keys are repaired like JSON strings: the FF
// in the last key becomes U+FFFD.
TEST(Tree, IndentsDictionariesAndBracketsArrays) {
  Node doc = Dict({
      {"PixelWidth", Node::Int(640)},
      {"{TIFF}", Dict({{"Make", Node::String("NIKON")}, {"Orientation", Node::Int(1)}})},
      {"ISOSpeedRatings", List({Node::Int(64), Node::Int(0)})},
      {"MakerNote", Node::Data(std::string(12, 'x'))},
      {"Thumb", Image(160, 120)},
      {"Frames", List({Dict({{"DelayTime", Node::Double(0.5)}})})},
      {"bad\xFFkey", Node::Null()},
  });
  std::string out;
  // The 2 is the starting indent in spaces. Each level adds two, so DelayTime, inside item [0] of
  // Frames, sits at six.
  zekhost::AppendTreeEntries(out, doc, 2);
  EXPECT_EQ(out,
            "  PixelWidth: 640\n"
            "  {TIFF}:\n"
            "    Make: \"NIKON\"\n"
            "    Orientation: 1\n"
            "  ISOSpeedRatings: [64, 0]\n"
            "  MakerNote: <12 bytes>\n"
            "  Thumb: image 160x120\n"
            "  Frames: [\n"
            "    [0]:\n"
            "      DelayTime: 0.5\n"
            "  ]\n"
            "  bad\xEF\xBF\xBDkey: nil\n");
}

// Lengths from zero to six cover each remainder by three: one byte left over ends in ==, two end
// in =. FF FE 00 gives //4A, which needs the standard alphabet's slash and a zero byte that does
// not end the input.
TEST(Base64, MatchesTheStandardVectors) {
  const std::pair<std::string, const char*> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xFF\xFE\x00", 3), "//4A"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(zekhost::Base64Encode(in), out);
}

}  // namespace
