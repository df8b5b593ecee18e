// info -t: names resolved over the images' dictionaries, and table rows quoted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zekhost/cli.h"
#include "zekhost/tag_select.h"

using zekhost::Node;

namespace {

Node Dict(std::vector<std::pair<std::string, Node>> entries) {
  Node n;
  n.kind = Node::Kind::kDictionary;
  n.entries = std::move(entries);
  return n;
}

// Writes the columns as name=dictionary:key with spaces between; nothing before the colon means
// the top level.
std::string Names(const std::vector<zekhost::TagColumn>& columns) {
  std::string out;
  for (const auto& c : columns) out += (out.empty() ? "" : " ") + c.name + "=" + c.dictionary + ":" + c.key;
  return out;
}

// A bare name found at the top level stops there, so Orientation gives one column although {TIFF}
// has it too. Otherwise each dictionary that holds the name gives a column, and with more than one
// the headings carry the dictionary's name. Model lists {Exif} before {TIFF}, although the image
// holds them the other way round. A name found nowhere still gets its column.
TEST(TagColumns, TopLevelFirstThenTheFixedOrder) {
  // Two images: the second alone has a {PNG} Gamma and a {GIF} one.
  Node first = Dict({{"PixelWidth", Node::Int(4)},
                     {"Orientation", Node::Int(1)},
                     {"{TIFF}", Dict({{"Orientation", Node::Int(1)}, {"Model", Node::String("M")}})},
                     {"{Exif}", Dict({{"FNumber", Node::Double(5.6)}, {"Model", Node::String("exif")}})}});
  Node second = Dict({{"{PNG}", Dict({{"Gamma", Node::Double(0.45)}})},
                      {"{GIF}", Dict({{"Gamma", Node::Double(1)}})},
                      {"{Zed}", Dict({{"Own", Node::Int(1)}})}});
  const Node* images[] = {&first, &second};
  const struct {
    const char* asked;
    const char* columns;
  } cases[] = {
      {"PixelWidth", "PixelWidth=:PixelWidth"},
      {"Orientation", "Orientation=:Orientation"},
      {"FNumber", "FNumber={Exif}:FNumber"},
      {"{TIFF}.Orientation", "{TIFF}.Orientation={TIFF}:Orientation"},
      {"Model", "{Exif}.Model={Exif}:Model {TIFF}.Model={TIFF}:Model"},
      {"Gamma", "{PNG}.Gamma={PNG}:Gamma {GIF}.Gamma={GIF}:Gamma"},
      {"Own", "Own={Zed}:Own"},
      {"Missing", "Missing=:Missing"},
      {"{TIFF}", "{TIFF}=:{TIFF}"},  // a whole dictionary, as JSON
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    EXPECT_EQ(Names(zekhost::ResolveTagColumns(zekhost::ParseTagList(c.asked), images)), c.columns);
  }
  // The columns are shared by all images, so an image without the tag yields null from FindTag:
  // the first has no {PNG} dictionary.
  auto columns = zekhost::ResolveTagColumns({"Gamma"}, images);
  ASSERT_EQ(columns.size(), 2u);
  EXPECT_EQ(zekhost::FindTag(first, columns[0]), nullptr);
  ASSERT_NE(zekhost::FindTag(second, columns[1]), nullptr);
  EXPECT_EQ(zekhost::CellText(*zekhost::FindTag(second, columns[1])), "1");
}

TEST(TagColumns, AnEmptyNameIsAUsageMistake) {
  // The empty text counts as one empty name, not as an empty list.
  for (const char* text : {"", ",", "Model,", ",Model", "Make,,Model"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(zekhost::ParseTagList(text), zekhost::UsageError);
  }
  EXPECT_EQ(zekhost::ParseTagList("Make,{Exif}.FNumber").size(), 2u);
}

// CSV quotes a cell that holds a comma, a quote or a line break, or has spaces at its ends, and
// doubles the quotes inside; a tab needs nothing. TSV does not quote but writes line breaks, tabs
// and backslashes as escapes, so a row stays on one line. Rows end in CR LF for CSV and in LF for
// TSV.
TEST(TableRows, CsvQuotesAndTsvEscapes) {
  const struct {
    std::vector<std::string> cells;
    const char* csv;
    const char* tsv;
  } cases[] = {
      {{"a.jpg", "Sample One"}, "a.jpg,Sample One\r\n", "a.jpg\tSample One\n"},
      {{"a,b.jpg", ""}, "\"a,b.jpg\",\r\n", "a,b.jpg\t\n"},
      {{"say \"hi\"", "x"}, "\"say \"\"hi\"\"\",x\r\n", "say \"hi\"\tx\n"},
      {{"two\nlines", "tab\there"}, "\"two\nlines\",tab\there\r\n", "two\\nlines\ttab\\there\n"},
      {{" padded ", "back\\slash"}, "\" padded \",back\\slash\r\n", " padded \tback\\\\slash\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.csv);
    EXPECT_EQ(zekhost::CsvRow(c.cells), c.csv);
    EXPECT_EQ(zekhost::TsvRow(c.cells), c.tsv);
  }
}

// An array's items are joined by a comma and a space, so such a cell gets quoted in CSV. A widened
// float prints at its own precision, and a null value gives an empty cell.
TEST(TableRows, CellsOfArraysAndNumbers) {
  Node iso;
  iso.kind = Node::Kind::kArray;
  iso.items = {Node::Int(200), Node::Int(400)};
  EXPECT_EQ(zekhost::CellText(iso), "200, 400");
  EXPECT_EQ(zekhost::CellText(Node::Double(static_cast<double>(0.1f))), "0.1");
  EXPECT_EQ(zekhost::CellText(Node::Null()), "");
}

}  // namespace
