// zekhost info FILE...: type, image count, status, the container properties
// and each image's properties, as a tree or as one JSON document.
#include <cstdio>

#include "base64.h"
#include "commands.h"
#include "composite.h"
#include "file_info.h"
#include "human_values.h"
#include "input_paths.h"
#include "json_writer.h"
#include "source_files.h"
#include "tree_writer.h"

namespace zekhost {

namespace {

void AppendTree(std::string& out, const FileInfo& info, bool human) {
  out += info.file + "\n";
  AppendTreeEntry(out, "type", info.opened.type, 2);
  AppendTreeEntry(out, "count", Node::Int(info.opened.count), 2);
  out += "  status: " + StatusName(info.opened.status) + " (" + std::to_string(info.opened.status) + ")\n";
  AppendTreeEntry(out, "properties", info.properties, 2);
  for (size_t at = 0; at < info.images.size(); ++at) {
    // The images vector starts at the first image that was read, not at image 0: with info.first
    // 3, the element at 0 is labelled "image 3".
    const size_t i = at + static_cast<size_t>(info.first);
    if (human) {
      // MakeHuman changes the node in place, so it gets a copy; the composite values below are
      // still worked out from the stored ones.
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
    // A file that fails sets the exit status to 1 but does not end the loop, so the files after it
    // are still shown.
    if (info.opened.partial) {
      // What the headers tell is shown; the one line says it is not all.
      ReportFileError(path, info.opened.error + "; showing what could be read");
      status = 1;
    } else if (!info.opened.error.empty()) {
      ReportFileError(path, info.opened.error);
      status = 1;
    }
    // In JSON a file that could not be read still gets its element; the tree form leaves it out.
    if (json) {
      out += first ? "\n  " : ",\n  ";
      AppendJson(out, InfoNode(info), 2);
    } else if (info.opened.error.empty() || info.opened.partial) {
      if (!first) out += "\n";
      AppendTree(out, info, human);
    } else {
      // Skips the update of first, so a failed file at the start causes no blank line before the
      // first tree shown.
      continue;
    }
    first = false;
    // Keep memory flat over large batches.
    if (out.size() > (1u << 16)) {
      // Separators depend on first and not on whether out is empty, so the buffer can be emptied
      // between files.
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  // With no element written this closes to "[]"; otherwise the bracket goes on its own line.
  if (json) out += first ? "]\n" : "\n]\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return status;
}

}  // namespace zekhost
