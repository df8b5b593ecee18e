// A plain tree of what the plugin handed back, read once from host values so
// that printing (tree or JSON) needs no runtime and can be tested alone.
#ifndef ZEKHOST_VALUE_MODEL_H
#define ZEKHOST_VALUE_MODEL_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "zekrt/Runtime.h"

namespace zekhost {

struct Node {
  enum class Kind {
    kNull,        // nil
    kBool,        // boolean
    kInt,         // 32- or 64-bit integer
    kDouble,      // single or double
    kString,      // text, UTF-8 bytes as stored (may be invalid)
    kData,        // a byte string in no text encoding, or a MemoryBlock
    kDate,        // text "YYYY-MM-DDTHH:MM:SSZ"
    kFile,        // a folder item's path
    kImage,       // a CGImageZEK: width and height
    kObject,      // any other wrapper object: its class name in text
    kArray,
    kDictionary,
  };

  Kind kind = Kind::kNull;
  bool boolean = false;
  int64_t integer = 0;
  double number = 0;
  std::string text;
  int64_t width = 0, height = 0;
  std::vector<Node> items;                            // kArray
  std::vector<std::pair<std::string, Node>> entries;  // kDictionary, in insertion order

  static Node Null() { return Node(); }
  static Node Bool(bool v);
  static Node Int(int64_t v);
  static Node Double(double v);
  static Node String(std::string v);
  static Node Data(std::string bytes);
  static Node Object(std::string class_name);

  bool is_scalar() const noexcept { return kind != Kind::kArray && kind != Kind::kDictionary; }
  // The entry under `key` of a dictionary, or nullptr.
  const Node* Find(std::string_view key) const;
};

// Reads one host value (variant boxes opened, dictionaries and arrays
// walked) into a Node. Holds no host reference afterwards.
Node NodeFromHost(const zekrt::Runtime& rt, const zekrt::Value& value);

// The text a dictionary key prints as: a string key as itself, a number as
// its shortest decimal text (maker-note dictionaries use numbers as keys).
std::string KeyText(const Node& key);

}  // namespace zekhost

#endif  // ZEKHOST_VALUE_MODEL_H
