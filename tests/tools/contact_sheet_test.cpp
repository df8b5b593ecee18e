// The contact sheet's words under each card and its embedded data.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "zekhost/card_words.h"
#include "zekhost/contact_sheet.h"

using zekhost::Node;

namespace {

// Builds metadata trees by hand and checks the words and the HTML that zekhost draws from them.
// Dict and Array make the Node trees, and Gps nests two dictionaries to give an image its
// position. The trees go straight to the card's text functions, or into a SheetEntry whose info
// ends up in the page or in the entry's own node.
Node Dict(std::vector<std::pair<std::string, Node>> entries) {
  Node n;
  n.kind = Node::Kind::kDictionary;
  n.entries = std::move(entries);
  return n;
}

Node Array(std::vector<Node> items) {
  Node n;
  n.kind = Node::Kind::kArray;
  n.items = std::move(items);
  return n;
}

Node Gps(double lat, const char* lat_ref, double lon, const char* lon_ref) {
  return Dict({{"{GPS}", Dict({{"Latitude", Node::Double(lat)},
                               {"LatitudeRef", Node::String(lat_ref)},
                               {"Longitude", Node::Double(lon)},
                               {"LongitudeRef", Node::String(lon_ref)}})}});
}

TEST(CardWords, CameraLensAndExposure) {
  // LensModel stands in both dictionaries with different values, so the lens check shows that
  // {ExifAux} wins over {Exif}. The model already begins with the make, which must not be
  // repeated.
  Node photo = Dict({{"{TIFF}", Dict({{"Make", Node::String("Canon")}, {"Model", Node::String("Canon EOS 5D")}})},
                     {"{ExifAux}", Dict({{"LensModel", Node::String("EF50mm f/1.8")}})},
                     {"{Exif}", Dict({{"ExposureTime", Node::Double(0.004)},
                                      {"FNumber", Node::Double(5.6)},
                                      {"ISOSpeedRatings", Array({Node::Int(200)})},
                                      {"FocalLength", Node::Double(50)},
                                      {"LensModel", Node::String("other")}})}});
  EXPECT_EQ(zekhost::CameraText(photo), "Canon EOS 5D");
  EXPECT_EQ(zekhost::LensText(photo), "EF50mm f/1.8");
  // 0.004 s prints as a fraction because 1 / 0.004 = 250, and the ISO number comes out of its
  // array.
  EXPECT_EQ(zekhost::ExposureText(photo), "1/250 s  f/5.6  ISO 200  50 mm");
  // Here the model lacks the make, so the two are joined, and the lens falls back to {Exif}.
  Node other = Dict({{"{TIFF}", Dict({{"Make", Node::String("ZEK Optics")}, {"Model", Node::String("Sample One")}})},
                     {"{Exif}", Dict({{"ExposureTime", Node::Double(2)}, {"LensModel", Node::String("Zoom")}})}});
  EXPECT_EQ(zekhost::CameraText(other), "ZEK Optics Sample One");
  EXPECT_EQ(zekhost::LensText(other), "Zoom");
  EXPECT_EQ(zekhost::ExposureText(other), "2 s");
  EXPECT_EQ(zekhost::ExposureText(Dict({})), "");
}

TEST(ContactSheet, EmbeddedDataCannotEndItsScriptElement) {
  zekhost::SheetEntry entry;
  // An HTML parser ends a script element at the first closing tag, even inside a JSON string.
  entry.name = "</script><script>alert(1)</script>&.jpg";
  entry.error = "not a format zekhost can read";
  entry.info = Dict({{"file", Node::String(entry.name)}});
  const std::string html = zekhost::ContactSheetHtml({entry}, "<b>folder</b>");
  const size_t data = html.find("id=\"sheet-data\">");
  ASSERT_NE(data, std::string::npos);
  // With an unescaped name this search would stop inside the name, and the escaped text expected
  // below would be missing from the cut.
  const size_t end = html.find("</script>", data);
  const std::string json = html.substr(data, end - data);
  EXPECT_EQ(json.find("alert(1)</"), std::string::npos);
  EXPECT_NE(json.find("\\u003c/script\\u003e\\u003cscript\\u003ealert(1)"), std::string::npos) << json;
  EXPECT_NE(html.find("<title>&lt;b&gt;folder&lt;/b&gt;</title>"), std::string::npos);
  // Nothing from the network: no URL with a scheme or a protocol-relative one.
  for (const char* remote : {"http:", "https:", "src=\"//", "href=\"//"}) {
    EXPECT_EQ(html.find(remote), std::string::npos) << remote;
  }
}

TEST(ContactSheet, EntryCarriesTheCardFieldsFromTheFirstImage) {
  zekhost::SheetEntry entry;
  entry.name = "a.jpg";
  entry.thumb = "thumbs/0001.jpg";
  Node image = Gps(46.5, "N", 6.5, "W");
  image.entries.emplace_back("PixelWidth", Node::Int(640));
  image.entries.emplace_back("PixelHeight", Node::Int(480));
  // Orientation 6 is a quarter turn, so the stored 640 x 480 is shown as 480 x 640.
  image.entries.emplace_back("Orientation", Node::Int(6));
  entry.info = Dict({{"file", Node::String("a.jpg")}, {"images", Array({image})}});
  Node n = zekhost::SheetEntryNode(entry);
  EXPECT_EQ(n.Find("thumb")->text, "thumbs/0001.jpg");
  // No error was set, yet the member is present and null.
  EXPECT_EQ(n.Find("error")->kind, Node::Kind::kNull);
  EXPECT_EQ(n.Find("size")->text, "480 x 640");
  ASSERT_EQ(n.Find("gps")->kind, Node::Kind::kArray);
  // Longitude is the second item, and west makes it negative: 6.5 W becomes -6.5.
  EXPECT_DOUBLE_EQ(n.Find("gps")->items[1].number, -6.5);
  EXPECT_EQ(n.Find("date")->kind, Node::Kind::kNull);
  EXPECT_EQ(n.Find("info")->Find("file")->text, "a.jpg");
}

}  // namespace
