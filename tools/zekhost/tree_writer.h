// The indented text form of Nodes that `zekhost info` prints: one "key: value"
// line per entry, nested dictionaries indented two spaces deeper, arrays of
// scalars in brackets on one line, other arrays in brackets over lines.
#ifndef ZEKHOST_TREE_WRITER_H
#define ZEKHOST_TREE_WRITER_H

#include <string>

#include "value_model.h"

namespace zekhost {

// One scalar as it shows in the tree: strings quoted and escaped, numbers in
// their shortest form, dates and paths as text, byte strings by their size.
std::string TreeScalar(const Node& node);

// Appends "label: value" (a scalar or a one-line array) or "label:" followed
// by the nested lines, at `indent` spaces.
void AppendTreeEntry(std::string& out, std::string_view label, const Node& node, int indent);

// Appends every entry of a dictionary node at `indent` spaces.
void AppendTreeEntries(std::string& out, const Node& dictionary, int indent);

}  // namespace zekhost

#endif
