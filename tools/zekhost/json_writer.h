// JSON text of Nodes: objects keep the dictionaries' order, strings are
// escaped (control characters as escapes, invalid UTF-8 as U+FFFD), numbers
// use the shortest text that reads back equal. The host's special kinds take
// one-key objects: {"$data": base64}, {"$date": ...}, {"$file": path},
// {"$image": {"width", "height"}}, {"$object": class}.
#ifndef ZEKHOST_JSON_WRITER_H
#define ZEKHOST_JSON_WRITER_H

#include <string>
#include <string_view>

#include "value_model.h"

namespace zekhost {

// `text` as a JSON string literal, quotes included.
std::string JsonString(std::string_view text);

// Appends `node` to `out`. With indent >= 0 the text is laid out on lines,
// nested levels two spaces deeper than `indent`; with indent < 0 on one line.
void AppendJson(std::string& out, const Node& node, int indent = 0);

std::string ToJson(const Node& node, int indent = 0);

// Whether `text` is well-formed UTF-8 throughout.
bool IsValidUtf8(std::string_view text);

// Appends `text` with invalid UTF-8 sequences replaced by U+FFFD, each
// maximal invalid subpart once (the Unicode recommendation).
void AppendValidUtf8(std::string& out, std::string_view text);

}  // namespace zekhost

#endif
