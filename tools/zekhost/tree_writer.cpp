/*
 * Renders a Node tree as indented text, appended to one string the caller owns. AppendTreeEntries
 * hands each pair of a dictionary to AppendTreeEntry, which either goes back to it for a filled
 * dictionary, calls itself for the elements of a mixed array, or ends the line with TreeScalar. No
 * state is kept beyond that string and the indent passed down, so the depth of recursion is that
 * of the tree.
 */
#include "tree_writer.h"

#include <cmath>

#include "json_writer.h"
#include "number_text.h"

namespace zekhost {

namespace {

// An empty array counts as flat, so it prints as [] beside its label.
bool Flat(const Node& array) {
  for (const auto& item : array.items) {
    if (!item.is_scalar()) return false;
  }
  return true;
}

void Pad(std::string& out, int indent) { out.append(static_cast<size_t>(indent), ' '); }

}  // namespace

std::string TreeScalar(const Node& node) {
  switch (node.kind) {
    case Node::Kind::kNull: return "nil";
    case Node::Kind::kBool: return node.boolean ? "true" : "false";
    case Node::Kind::kInt: return std::to_string(node.integer);
    // Infinities print as "nan" too.
    case Node::Kind::kDouble: return std::isfinite(node.number) ? NumberText(node.number) : "nan";
    case Node::Kind::kString: return JsonString(node.text);
    case Node::Kind::kData: return "<" + std::to_string(node.text.size()) + " bytes>";
    case Node::Kind::kDate: return node.text;
    case Node::Kind::kFile: return "file " + JsonString(node.text);
    case Node::Kind::kImage: return "image " + std::to_string(node.width) + "x" + std::to_string(node.height);
    case Node::Kind::kObject: return "<" + node.text + ">";
    case Node::Kind::kArray: {
      std::string s = "[";
      for (size_t i = 0; i < node.items.size(); ++i) {
        if (i) s += ", ";
        // AppendTreeEntry sends only flat arrays here, so "..." appears only when TreeScalar is
        // called directly on an array with nested containers.
        s += node.items[i].is_scalar() ? TreeScalar(node.items[i]) : "...";
      }
      return s + "]";
    }
    case Node::Kind::kDictionary: return node.entries.empty() ? "{}" : "{...}";
  }
  return "?";
}

void AppendTreeEntry(std::string& out, std::string_view label, const Node& node, int indent) {
  Pad(out, indent);
  std::string shown;
  AppendValidUtf8(shown, label);
  out += shown;
  out += ':';
  if (node.kind == Node::Kind::kDictionary && !node.entries.empty()) {
    out += '\n';
    AppendTreeEntries(out, node, indent + 2);
  } else if (node.kind == Node::Kind::kArray && !Flat(node)) {
    out += " [\n";
    for (size_t i = 0; i < node.items.size(); ++i) {
      // Elements take their index as label: 1 and [2, 3] become "[0]: 1" and "[1]: [2, 3]", two
      // spaces deeper.
      AppendTreeEntry(out, "[" + std::to_string(i) + "]", node.items[i], indent + 2);
    }
    Pad(out, indent);
    out += "]\n";
  } else {
    out += ' ';
    out += TreeScalar(node);
    out += '\n';
  }
}

void AppendTreeEntries(std::string& out, const Node& dictionary, int indent) {
  for (const auto& [key, value] : dictionary.entries) AppendTreeEntry(out, key, value, indent);
}

}  // namespace zekhost
