// zekhost report DIR... -o OUT: a contact sheet of the folders' images, as a
// self-contained folder (index.html and thumbs/). Each file is read as
// `info` reads it and its thumbnail made as `thumb` makes it; a file that
// fails is shown as broken with its error and the sheet goes on.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "commands.h"
#include "contact_sheet.h"
#include "file_info.h"
#include "image_types.h"
#include "input_paths.h"
#include "output_safety.h"
#include "progress.h"
#include "thumbnails.h"

namespace zekhost {

namespace fs = std::filesystem;

namespace {

constexpr long kDefaultSheetThumbSize = 256;
constexpr const char* kNotAFormat = "not a format zekhost can read";

struct Input {
  InputPath path;
  std::string shown;  // on the card: below a folder, the folder's name and the path inside it
  bool found_in_folder = false;
};

// The files named, and the files below the folders named, walked as -r
// walks them (name order, hidden files and the output folder left out).
std::vector<Input> CollectInputs(const Args& args, const fs::path& output) {
  Args walk;
  walk.options["--recursive"] = "";
  std::vector<Input> inputs;
  std::error_code ec;
  for (const std::string& word : args.positionals) {
    const bool folder = fs::is_directory(word, ec);
    const fs::path top = fs::path(word).lexically_normal();
    const fs::path label = top.has_filename() ? top.filename() : top.parent_path().filename();
    for (InputPath& in : ListInputs({word}, folder ? walk : Args{}, output.string()).inputs) {
      std::string shown = folder ? (label / fs::path(in.path).lexically_relative(top)).string() : in.shown;
      inputs.push_back({std::move(in), std::move(shown), folder});
    }
  }
  return inputs;
}

// "0007.jpg" for the 7th file of 1000 or fewer: names that never clash.
std::string ThumbName(size_t index, size_t total, const ImageType& type) {
  const size_t digits = std::max<size_t>(4, std::to_string(total).size());
  std::string number = std::to_string(index + 1);
  return std::string(digits - std::min(digits, number.size()), '0') + number + type.extension;
}

// Writes `thumb` into `path` as `thumb` writes its outputs: a destination
// made only where the guard allowed, and a file that appeared meanwhile left
// alone.
std::string WriteThumbnail(Session& s, const OutputGuard& guard, bool force, const zekrt::Value& thumb,
                           const std::string& path, const ImageType& type) {
  Outcome dest = s.Shared(kDestinationClass, "CreateWithFile", {s.File(path), s.Text(type.uti), zekrt::Value::Int32(1)});
  if (!dest.ok()) return dest.error;
  if (dest.value.kind() != zekrt::Value::Kind::kObject) return "cannot write " + path;
  if (std::string appeared = guard.AppearedMeanwhile(path); !appeared.empty() && !force) return appeared;
  Outcome added = s.Call(dest.value.object(), "AddImage", {thumb, zekrt::Value()});
  if (!added.ok()) return added.error;
  Outcome done = s.Call(dest.value.object(), "Finalize");
  if (!done.ok()) return done.error;
  if (done.value.kind() == zekrt::Value::Kind::kBoolean && done.value.boolean()) return "";
  std::string appeared = guard.AppearedMeanwhile(path);
  if (!appeared.empty()) return appeared;
  std::string reason = WriteFailureReason(path, errno);
  return "cannot write " + path + (reason.empty() ? "" : " (" + reason + ")");
}

}  // namespace

int RunReport(Session* session, const Args& args) {
  Session& s = *session;
  auto out = args.Get("-o");
  if (!out) throw UsageError("report needs -o DIR, the folder to write the sheet into");
  if (args.positionals.empty()) throw UsageError("report needs at least one DIR or FILE");
  const bool force = args.Has("--force");
  const long size = args.Integer("--size", kDefaultSheetThumbSize, 16, 4096);
  const ImageType type = *TypeForName("jpeg");
  const fs::path folder(*out);
  const fs::path thumbs = folder / "thumbs";
  const std::string page = (folder / "index.html").string();

  std::vector<Input> inputs = CollectInputs(args, folder);
  std::vector<std::string> input_paths;
  for (const Input& in : inputs) input_paths.push_back(in.path.path);
  InputFiles input_files(input_paths);
  OutputGuard guard(input_files, force);
  // The page first: a sheet that would not be written makes no thumbnails.
  if (std::string refused = guard.Claim("the sheet", page); !refused.empty()) {
    std::fprintf(stderr, "zekhost: %s\n", refused.c_str());
    return 1;
  }
  std::error_code ec;
  fs::create_directories(thumbs, ec);
  if (ec) {
    ReportFileError(thumbs.string(), "cannot make the folder (" + ec.message() + ")");
    return 1;
  }

  const ThumbnailOptions thumbnail = MakeThumbnailOptions(s, size);
  Progress progress(inputs.size(), isatty(STDERR_FILENO) == 1);
  std::vector<SheetEntry> entries;
  size_t broken = 0, skipped = 0, done = 0;
  for (size_t i = 0; i < inputs.size(); ++i) {
    const Input& in = inputs[i];
    SheetEntry entry;
    entry.name = in.shown;
    {
      FileInfo info = ReadInfo(s, in.path);
      const std::string& file = in.path.path;
      // What a folder holds beside its images (sidecars, notes) is not a
      // broken image; a file named so, or named on the command line, is.
      if (in.found_in_folder && info.opened.error == kNotAFormat && !TypeForPath(file)) {
        ++skipped;
        progress.Done(++done);
        continue;
      }
      entry.error = info.opened.error;
      if (info.opened.error.empty() || info.opened.partial) {
        const std::string name = ThumbName(i, inputs.size(), type);
        const std::string path = (thumbs / name).string();
        std::string why = guard.Claim(file, path);
        if (why.empty()) {
          Outcome thumb = UprightThumbnail(s, info.opened.source, info.first, thumbnail);
          why = thumb.ok() ? WriteThumbnail(s, guard, force, thumb.value, path, type) : thumb.error;
        }
        if (why.empty()) {
          entry.thumb = "thumbs/" + name;
        } else if (entry.error.empty()) {
          entry.error = why;
        }
      }
      entry.info = InfoNode(info);
    }
    if (!entry.error.empty()) {
      ++broken;
      progress.Note("zekhost: " + in.shown + ": " + entry.error);
    }
    entries.push_back(std::move(entry));
    progress.Done(++done);
  }

  std::string title;
  for (const std::string& p : args.positionals) title += (title.empty() ? "" : ", ") + p;
  std::string error = WriteWholeFile(page, ContactSheetHtml(entries, title), force);
  if (!error.empty()) {
    std::fprintf(stderr, "zekhost: %s\n", error.c_str());
    return 1;
  }
  std::string summary = std::to_string(entries.size()) + (entries.size() == 1 ? " file" : " files");
  if (broken) summary += " (" + std::to_string(broken) + " broken)";
  if (skipped) summary += ", " + std::to_string(skipped) + " other files left out";
  std::printf("%s on the sheet %s\n", summary.c_str(), page.c_str());
  return broken ? 1 : 0;
}

}  // namespace zekhost
