/*
 * Finds the tags a user asks for and writes them as table rows. ParseTagList() splits the request,
 * and ResolveTagColumns() settles over all images together which dictionary each name belongs to,
 * so every row has the same columns. FindTag() then fetches one image's node for a column,
 * CellText() turns it into plain text, and CsvRow() or TsvRow() joins and escapes the cells.
 */
#include "tag_select.h"

#include <algorithm>
#include <set>

#include "cli.h"
#include "composite.h"
#include "json_writer.h"
#include "number_text.h"

namespace zekhost {

namespace {

// The order matters for output: when several dictionaries hold a name, its columns appear in this
// sequence.
constexpr const char* kOrder[] = {"{Exif}", "{TIFF}", "{GPS}", "{ExifAux}", "{IPTC}", "{PNG}", "{GIF}",
                                  "{JFIF}", "{HEICS}", "{WebP}", "{8BIM}", "{DNG}", "{CIFF}", "{Raw}"};

// The image's dictionaries in the search order.
std::vector<std::string> SearchOrder(std::span<const Node* const> images) {
  std::vector<std::string> order(std::begin(kOrder), std::end(kOrder));
  // A set, so a dictionary found in several images is listed once and the extra ones come out
  // sorted by name, whatever order the images are in.
  std::set<std::string> others;
  for (const Node* image : images) {
    for (const auto& [k, v] : image->entries) {
      if (v.kind == Node::Kind::kDictionary && k != kCompositeGroup &&
          std::find(order.begin(), order.end(), k) == order.end()) {
        others.insert(k);
      }
    }
  }
  order.insert(order.end(), others.begin(), others.end());
  // zekhost's own answers come after everything the file holds.
  order.push_back(kCompositeGroup);
  return order;
}

}  // namespace

const std::span<const char* const> kTagDictionaryOrder(kOrder);

// Empty names are refused wherever they stand: "", "A,,B" and "A," all throw. Spaces are kept as
// part of the name.
std::vector<std::string> ParseTagList(const std::string& text) {
  std::vector<std::string> names;
  size_t start = 0;
  while (true) {
    size_t end = text.find(',', start);
    std::string name = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (name.empty()) throw UsageError("-t needs key names separated by commas, as in -t DateTimeOriginal,Model");
    names.push_back(name);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return names;
}

// Tries the forms in turn: a name with its dictionary, a top-level key, then a search through the
// dictionaries. A column holds its heading, the dictionary ("" for the top level) and the key.
std::vector<TagColumn> ResolveTagColumns(const std::vector<std::string>& asked, std::span<const Node* const> images) {
  std::vector<TagColumn> columns;
  const std::vector<std::string> order = SearchOrder(images);
  for (const std::string& name : asked) {
    size_t dot = name.find("}.");
    if (!name.empty() && name.front() == '{' && dot != std::string::npos) {
      // "{Exif}.DateTimeOriginal" splits into "{Exif}" and "DateTimeOriginal": dot is the place of
      // the closing brace, which stays with the dictionary, and the period is dropped. The images
      // are not consulted, so the column exists even if none has the key.
      columns.push_back({name, name.substr(0, dot + 1), name.substr(dot + 2)});
      continue;
    }
    if (const std::string group = std::string(kCompositeGroup) + "."; name.rfind(group, 0) == 0) {
      columns.push_back({name, kCompositeGroup, name.substr(group.size())});
      continue;
    }
    // One image with the key at the top level is enough, and dictionaries holding the same name
    // are then not searched.
    bool top = std::any_of(images.begin(), images.end(), [&](const Node* image) { return image->Find(name) != nullptr; });
    if (top) {
      columns.push_back({name, "", name});
      continue;
    }
    std::vector<std::string> holders;
    for (const std::string& dict : order) {
      bool held = std::any_of(images.begin(), images.end(), [&](const Node* image) {
        const Node* d = image->Find(dict);
        return d != nullptr && d->kind == Node::Kind::kDictionary && d->Find(name) != nullptr;
      });
      if (held) holders.push_back(dict);
    }
    if (holders.empty()) {
      // A name found nowhere still gets a column, so it shows up in the table; FindTag() looks for
      // it at the top level.
      columns.push_back({name, "", name});
    } else if (holders.size() == 1) {
      columns.push_back({name, holders[0], name});
    } else {
      // A name held by several dictionaries gets one column for each, with the dictionary in the
      // heading to tell them apart: X in {Exif} and {TIFF} gives "{Exif}.X" and "{TIFF}.X".
      for (const std::string& dict : holders) columns.push_back({dict + "." + name, dict, name});
    }
  }
  return columns;
}

// Returns nullptr when the image lacks the dictionary or the key, or when the entry of that name
// is not a dictionary. The result points into image and lives no longer than it does.
const Node* FindTag(const Node& image, const TagColumn& column) {
  if (column.dictionary.empty()) return image.Find(column.key);
  const Node* dict = image.Find(column.dictionary);
  if (dict == nullptr || dict->kind != Node::Kind::kDictionary) return nullptr;
  return dict->Find(column.key);
}

std::string CellText(const Node& node) {
  switch (node.kind) {
    case Node::Kind::kNull: return "";
    case Node::Kind::kBool: return node.boolean ? "true" : "false";
    case Node::Kind::kInt: return std::to_string(node.integer);
    case Node::Kind::kDouble: return NumberText(node.number);
    case Node::Kind::kString:
    case Node::Kind::kDate:
    case Node::Kind::kFile: return node.text;
    case Node::Kind::kArray: {
      std::string out;
      // Calls itself for each item, so nested arrays come out flat: [[1, 2], 3] gives "1, 2, 3".
      for (size_t i = 0; i < node.items.size(); ++i) out += (i ? ", " : "") + CellText(node.items[i]);
      return out;
    }
    // Kinds without a plain form, such as dictionaries, are written as JSON.
    default: {
      std::string out;
      AppendJson(out, node);
      return out;
    }
  }
}

std::string CsvRow(const std::vector<std::string>& cells) {
  std::string out;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i) out += ',';
    const std::string& c = cells[i];
    // Besides commas, quotes and line breaks, a space at either end calls for quotes, since some
    // readers trim bare cells. The test for empty comes first because front() and back() need a
    // character.
    if (c.find_first_of(",\"\r\n") == std::string::npos && (c.empty() || (c.front() != ' ' && c.back() != ' '))) {
      out += c;
      continue;
    }
    out += '"';
    for (char ch : c) {
      // A quote inside a quoted cell is doubled: a"b becomes "a""b".
      if (ch == '"') out += '"';
      out += ch;
    }
    out += '"';
  }
  return out + "\r\n";
}

// Tabs and line breaks are written as escapes, so a row is one line and a tab only ever separates
// cells. The backslash is escaped too, which keeps a literal \t in the data distinct from a real
// tab.
std::string TsvRow(const std::vector<std::string>& cells) {
  std::string out;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i) out += '\t';
    for (char ch : cells[i]) {
      switch (ch) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\\': out += "\\\\"; break;
        default: out += ch;
      }
    }
  }
  return out + "\n";
}

}  // namespace zekhost
