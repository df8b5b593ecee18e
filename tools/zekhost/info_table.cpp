// info -t KEY,... [--csv | --tsv]: the entries asked for, one row per image.
// Every file is read before the first row: the columns depend on them all.
#include <cstdio>

#include "commands.h"
#include "composite.h"
#include "human_values.h"
#include "input_paths.h"
#include "source_files.h"
#include "tag_select.h"

namespace zekhost {

namespace {

// One line of output to come. It holds its own copy of the image's properties, so the opened
// source need not outlive the reading loop.
struct ImageRow {
  std::string file;
  int32_t index = 0;
  int32_t count = 0;
  Node properties;
};

}  // namespace

int RunInfoSelected(Session* session, const Args& args) {
  if (args.positionals.empty()) throw UsageError("info needs at least one FILE");
  const bool csv = args.Has("--csv"), tsv = args.Has("--tsv");
  // Conflicting options are refused before any file is opened, so a usage error comes without
  // partial output.
  if (csv && tsv) throw UsageError("--csv and --tsv do not go together");
  if (args.Has("--json")) throw UsageError("-t, --csv and --tsv do not go with --json");
  auto tags = args.Get("--tags");
  if (!tags) throw UsageError(std::string(csv ? "--csv" : "--tsv") + " needs -t KEY[,KEY...]");
  const std::vector<std::string> asked = ParseTagList(*tags);

  const InputList inputs = ListInputs(args.positionals, args);
  // A failure sets the exit status to 1 but does not end the run; the other files still get their
  // rows.
  int status = inputs.failed ? 1 : 0;
  std::vector<ImageRow> rows;
  for (const auto& input : inputs.inputs) {
    const std::string& path = input.path;
    OpenedSource opened = OpenSource(*session, path);
    if (!opened.error.empty()) {
      ReportFileError(input.shown, opened.error + (opened.partial ? "; showing what could be read" : ""));
      status = 1;
      // A partly readable file is reported and still gives rows for the images it has.
      if (!opened.partial) continue;
    }
    int32_t first = 0, end = opened.count;
    if (input.page) {
      if (*input.page >= opened.count) {
        ReportFileError(input.shown, NoImageAt(*input.page, opened.count));
        status = 1;
        continue;
      }
      first = *input.page;
      end = first + 1;
    }
    for (int32_t i = first; i < end; ++i) {
      zekrt::Value v = session->Call(opened.source, "PropertiesAtIndex", {zekrt::Value::Int32(i)}).value;
      Node properties = NodeFromHost(session->rt(), v);
      // The composite group is asked for as if it were one more dictionary.
      Node composite = CompositeOf(properties);
      // Added before the columns are resolved, so that composite.GPSLatitude is found like any
      // other key. MakeHuman below rewrites only {Exif} and leaves this group as it is.
      properties.entries.emplace_back(kCompositeGroup, std::move(composite));
      if (args.Has("--human")) MakeHuman(properties);
      rows.push_back({path, i, opened.count, std::move(properties)});
    }
  }
  std::vector<const Node*> images;
  // These pointers lead into `rows`, so nothing may be added to it from here on: a reallocation
  // would leave them dangling.
  for (const auto& row : rows) images.push_back(&row.properties);
  const std::vector<TagColumn> columns = ResolveTagColumns(asked, images);

  std::string out;
  // Output is gathered and written in blocks: the loop below calls this after a row once more than
  // 65536 bytes are waiting, and the last call writes the rest.
  auto flush = [&] {
    std::fwrite(out.data(), 1, out.size(), stdout);
    out.clear();
  };
  if (csv || tsv) {
    std::vector<std::string> header{"file"};
    for (const auto& c : columns) header.push_back(c.name);
    out += csv ? CsvRow(header) : TsvRow(header);
  }
  for (const auto& row : rows) {
    // The index is shown by the file's own image count, not by how many were asked for: page 2
    // alone of a 3-image file still reads "name[2]".
    std::string file = row.count > 1 ? row.file + "[" + std::to_string(row.index) + "]" : row.file;
    if (csv || tsv) {
      std::vector<std::string> cells{file};
      for (const auto& c : columns) {
        const Node* n = FindTag(row.properties, c);
        // A missing entry still takes a cell, which keeps later values under their headings. The
        // plain listing below has no columns to keep and leaves the entry out.
        cells.push_back(n ? CellText(*n) : "");
      }
      out += csv ? CsvRow(cells) : TsvRow(cells);
    } else {
      out += file + "\n";
      for (const auto& c : columns) {
        if (const Node* n = FindTag(row.properties, c)) out += "  " + c.name + ": " + CellText(*n) + "\n";
      }
    }
    if (out.size() > (1u << 16)) flush();
  }
  flush();
  return status;
}

}  // namespace zekhost
