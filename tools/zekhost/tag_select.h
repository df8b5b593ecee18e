// info -t KEY[,KEY...]: the entries asked for, found by the platform's key
// texts, and --csv / --tsv tables of them.
#ifndef ZEKHOST_TAG_SELECT_H
#define ZEKHOST_TAG_SELECT_H

#include <span>
#include <string>
#include <vector>

#include "value_model.h"

namespace zekhost {

// Where a bare name is looked for after the image's top level, in this
// order; any other dictionary follows by name, and zekhost's composite
// group (an entry named kCompositeGroup in the image node) comes last.
extern const std::span<const char* const> kTagDictionaryOrder;

// "DateTimeOriginal,{Exif}.FNumber" -> its names; throws UsageError for an empty one.
std::vector<std::string> ParseTagList(const std::string& text);

struct TagColumn {
  std::string name;        // as printed: "PixelWidth", "{Exif}.FNumber"
  std::string dictionary;  // "" for the top level
  std::string key;
};

// The columns for `asked` over every image ("composite.Key" names the
// composite group): a bare name found at the top
// level is that entry; otherwise the first dictionary in the order that
// holds it, and every dictionary when several do, each column then named
// "{Dict}.Key". A name found nowhere keeps one empty column.
std::vector<TagColumn> ResolveTagColumns(const std::vector<std::string>& asked, std::span<const Node* const> images);

// The entry of `column` in one image's properties, or nullptr.
const Node* FindTag(const Node& image, const TagColumn& column);

// One cell's text: scalars as info prints them, arrays joined with ", ".
std::string CellText(const Node& node);

// A row of a table, quoted as CSV (RFC 4180) or escaped as TSV (\t \n \\).
std::string CsvRow(const std::vector<std::string>& cells);
std::string TsvRow(const std::vector<std::string>& cells);

}  // namespace zekhost

#endif  // ZEKHOST_TAG_SELECT_H
