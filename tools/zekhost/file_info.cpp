/*
 * Reads one file through the session into a FileInfo and turns that into the dictionary that is
 * printed or put on the contact sheet. ReadInfo does all the calls on the source; InfoNode only
 * arranges what was read. Both stop early on an error that is not `partial`, and these two tests
 * must agree, or InfoNode would present properties that were never read.
 */
#include "file_info.h"

#include "base64.h"
#include "composite.h"
#include "json_writer.h"

namespace zekhost {

FileInfo ReadInfo(Session& session, const InputPath& input) {
  FileInfo info{input.path, OpenSource(session, input.path), {}, 0, input.page, {}};
  if (!info.opened.error.empty() && !info.opened.partial) return info;
  int32_t end = info.opened.count;
  if (input.page) {
    // Pages count from 0, so a file of 3 images accepts 0 to 2. Clearing `partial` makes InfoNode
    // report only the error, even when the headers could be read.
    if (*input.page >= info.opened.count) {
      info.opened.error = NoImageAt(*input.page, info.opened.count);
      info.opened.partial = false;
      return info;
    }
    info.first = *input.page;
    // The loop's end is exclusive: page 2 gives the range 2 to 3, one image.
    end = info.first + 1;
  }
  const zekrt::ObjectRef& src = info.opened.source;
  info.properties = NodeFromHost(session.rt(), session.Call(src, "Properties").value);
  for (int32_t i = info.first; i < end; ++i) {
    info.images.push_back(NodeFromHost(session.rt(), session.Call(src, "PropertiesAtIndex", {zekrt::Value::Int32(i)}).value));
  }
  return info;
}

Node InfoNode(const FileInfo& info) {
  Node n;
  n.kind = Node::Kind::kDictionary;
  n.entries.emplace_back("file", Node::String(info.file));
  // A name in no UTF-8 prints with U+FFFD above; its bytes are kept beside.
  if (!IsValidUtf8(info.file)) {
    Node bytes;
    bytes.kind = Node::Kind::kDictionary;
    bytes.entries.emplace_back("$bytes", Node::String(Base64Encode(info.file)));
    n.entries.emplace_back("file_bytes", std::move(bytes));
  }
  n.entries.emplace_back("type", info.opened.type);
  n.entries.emplace_back("count", Node::Int(info.opened.count));
  if (info.page) n.entries.emplace_back("page", Node::Int(*info.page));
  n.entries.emplace_back("status", info.opened.made ? Node::String(StatusName(info.opened.status)) : Node::Null());
  if (!info.opened.error.empty() && !info.opened.partial) {
    n.entries.emplace_back("error", Node::String(info.opened.error));
    return n;
  }
  n.entries.emplace_back("properties", info.properties);
  Node images;
  images.kind = Node::Kind::kArray;
  images.items = info.images;
  n.entries.emplace_back("images", std::move(images));
  // zekhost's own answers, one per image, beside what the file holds.
  Node composite;
  composite.kind = Node::Kind::kArray;
  // One item is added per image, even if it holds nothing, because the sheet's script pairs
  // composite[i] with images[i].
  for (const Node& image : info.images) composite.items.push_back(CompositeOf(image));
  n.entries.emplace_back(kCompositeGroup, std::move(composite));
  return n;
}

}  // namespace zekhost
