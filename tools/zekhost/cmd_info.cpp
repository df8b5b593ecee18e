// zekhost info FILE...: type, image count, status, the container properties
// and each image's properties, as a tree or as one JSON document.
#include <cstdio>

#include "base64.h"
#include "commands.h"
#include "composite.h"
#include "human_values.h"
#include "input_paths.h"
#include "json_writer.h"
#include "source_files.h"
#include "tree_writer.h"

namespace zekhost {

namespace {

struct FileInfo {
  std::string file;
  OpenedSource opened;
  Node properties;
  int32_t first = 0;  // the index of images[0]
  std::optional<int32_t> page;
  std::vector<Node> images;
};

FileInfo ReadInfo(Session& session, const InputPath& input) {
  FileInfo info{input.path, OpenSource(session, input.path), {}, 0, input.page, {}};
  if (!info.opened.error.empty() && !info.opened.partial) return info;
  int32_t end = info.opened.count;
  if (input.page) {
    if (*input.page >= info.opened.count) {
      info.opened.error = NoImageAt(*input.page, info.opened.count);
      info.opened.partial = false;
      return info;
    }
    info.first = *input.page;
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
  for (const Node& image : info.images) composite.items.push_back(CompositeOf(image));
  n.entries.emplace_back(kCompositeGroup, std::move(composite));
  return n;
}

void AppendTree(std::string& out, const FileInfo& info, bool human) {
  out += info.file + "\n";
  AppendTreeEntry(out, "type", info.opened.type, 2);
  AppendTreeEntry(out, "count", Node::Int(info.opened.count), 2);
  out += "  status: " + StatusName(info.opened.status) + " (" + std::to_string(info.opened.status) + ")\n";
  AppendTreeEntry(out, "properties", info.properties, 2);
  for (size_t at = 0; at < info.images.size(); ++at) {
    const size_t i = at + static_cast<size_t>(info.first);
    if (human) {
      Node readable = info.images[at];
      MakeHuman(readable);
      AppendTreeEntry(out, "image " + std::to_string(i), readable, 2);
    } else {
      AppendTreeEntry(out, "image " + std::to_string(i), info.images[at], 2);
    }
    AppendTreeEntry(out, std::string(kCompositeGroup) + " " + std::to_string(i), CompositeOf(info.images[at]), 2);
  }
}

}  // namespace

int RunInfo(Session* session, const Args& args) {
  if (args.Has("--tags") || args.Has("--csv") || args.Has("--tsv")) return RunInfoSelected(session, args);
  if (args.positionals.empty()) throw UsageError("info needs at least one FILE");
  const InputList inputs = ListInputs(args.positionals, args);
  bool json = args.Has("--json");
  const bool human = args.Has("--human");
  if (json && human) throw UsageError("--human does not go with --json (JSON keeps the values as stored)");
  int status = inputs.failed ? 1 : 0;
  std::string out;
  if (json) out += "[";
  bool first = true;
  for (const auto& input : inputs.inputs) {
    const std::string& path = input.shown;
    FileInfo info = ReadInfo(*session, input);
    if (info.opened.partial) {
      // What the headers tell is shown; the one line says it is not all.
      ReportFileError(path, info.opened.error + "; showing what could be read");
      status = 1;
    } else if (!info.opened.error.empty()) {
      ReportFileError(path, info.opened.error);
      status = 1;
    }
    if (json) {
      out += first ? "\n  " : ",\n  ";
      AppendJson(out, InfoNode(info), 2);
    } else if (info.opened.error.empty() || info.opened.partial) {
      if (!first) out += "\n";
      AppendTree(out, info, human);
    } else {
      continue;
    }
    first = false;
    // Keep memory flat over large batches.
    if (out.size() > (1u << 16)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  if (json) out += first ? "]\n" : "\n]\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return status;
}

}  // namespace zekhost
