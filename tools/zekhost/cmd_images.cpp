// zekhost thumb and convert: one input to one output, or several inputs into
// a folder (-o DIR) with a progress bar; a file that fails is reported and
// the batch goes on.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "commands.h"
#include "image_types.h"
#include "imageio_limits.h"
#include "thumbnails.h"
#include "input_paths.h"
#include "output_names.h"
#include "output_safety.h"
#include "progress.h"
#include "quality_option.h"
#include "source_files.h"
#include "value_model.h"

namespace zekhost {

namespace fs = std::filesystem;

namespace {

constexpr long kDefaultThumbSize = 256;

// What a job gives when Finalize said no, followed by the errno it left;
// RunJobs tells why.
constexpr std::string_view kCommitFailed = "\x01finalize:";

struct Job {
  InputPath input;
  std::string output;  // "-": standard output
};

struct Plan {
  std::vector<Job> jobs;
  ImageType type;
  bool batch = false;
  bool force = false;  // an existing file, or an earlier output of the batch, may be replaced
  std::string folder;  // -o DIR, or the template, as the summary names it
  bool walk_failed = false;
};

// "jpeg, png, ...": the short names zekhost knows.
std::string ShortNames() {
  std::string names;
  for (const KnownType& t : KnownTypes()) names += (names.empty() ? "" : ", ") + std::string(t.short_name);
  return names;
}

// The plugin says which types it writes (its build may lack a library);
// asking for another is a usage mistake, found before any file is touched.
// An in-memory destination of the type answers for that type alone: the
// full list would load every optional codec library (milliseconds per
// process), so it is asked only to say what is writable instead.
void RequireWritable(Session& s, const ImageType& type) {
  Outcome probe = s.Shared(kDestinationClass, "CreateWithData", {s.Text(type.uti), zekrt::Value::Int32(1)});
  if (probe.ok() && probe.value.kind() == zekrt::Value::Kind::kObject) return;
  Outcome listed = s.Shared(kDestinationClass, "TypeIdentifiers");
  if (!listed.ok()) throw UsageError("cannot ask the plugin which types it writes: " + listed.error);
  Node types = NodeFromHost(s.rt(), listed.value);
  std::string writable;
  for (const Node& item : types.items) {
    if (item.text == type.uti) return;
    writable += (writable.empty() ? "" : ", ") + item.text;
  }
  throw UsageError("the plugin does not write " + type.uti + " (it writes " + writable + ")");
}

// The output type: --type, else OUT's (or the template's) extension, else
// the default for a folder.
Plan MakePlan(const Args& args, const char* command, const std::optional<ImageType>& batch_default) {
  Plan plan;
  std::optional<ImageType> type;
  if (auto name = args.Get("--type")) {
    type = TypeForName(*name);
    if (!type) throw UsageError("unknown type '" + *name + "' (a type identifier such as public.png, or " + ShortNames() + ")");
  }
  std::vector<std::string> words = args.positionals;
  auto out = args.Get("-o");
  if (!out) {
    if (words.size() != 2) throw UsageError(std::string(command) + " needs FILE OUT, or FILE... -o DIR");
    out = words.back();
    words.pop_back();
    if (*out != kStandardStream && !type) type = TypeForPath(*out);
    if (!type && *out != kStandardStream) {
      throw UsageError("cannot tell the type of " + *out + " from its extension; give --type");
    }
  }
  if (words.empty()) throw UsageError(std::string(command) + " -o needs at least one FILE");
  const bool to_stdout = *out == kStandardStream;
  // Only -o takes a template: OUT is a name as it stands (a worker is given
  // its expanded names that way).
  const bool pattern = args.Has("-o") && IsOutputTemplate(*out);
  // -o small.jpg names a file: the type's extension says so, and a folder
  // of that name would be made silently (an existing folder stays one).
  const bool one_file = to_stdout || (!pattern && !args.Has("-o")) ||
                        (!pattern && TypeForPath(*out) && !fs::is_directory(*out));
  const bool folder = !to_stdout && !pattern && !one_file;
  InputList inputs = ListInputs(words, args, folder ? *out : pattern ? OutputTemplateFolder(*out) : "");
  plan.walk_failed = inputs.failed;
  if (one_file) {
    if (inputs.inputs.size() != 1) {
      if (to_stdout) throw UsageError("standard output (-) takes one FILE's image");
      throw UsageError("-o " + *out + " names a file (an image extension); give one FILE, or -o a folder");
    }
    if (to_stdout && !type) throw UsageError("writing to standard output (-) needs --type");
    if (!type) type = TypeForPath(*out);
    plan.jobs.push_back({inputs.inputs[0], *out});
  } else {
    if (!type && pattern) type = TypeForPath(*out);
    if (!type) type = batch_default;
    if (!type) throw UsageError(std::string(command) + " -o DIR needs --type");
    plan.batch = true;
    plan.folder = *out;
    // Two inputs of one name clash; the guard fails the second rather than
    // inventing a name the user did not ask for.
    for (size_t i = 0; i < inputs.inputs.size(); ++i) {
      const InputPath& in = inputs.inputs[i];
      plan.jobs.push_back({in, pattern ? ExpandOutputTemplate(*out, in, i) : NameInFolder(*out, in, *type)});
    }
  }
  plan.type = *type;
  plan.force = args.Has("--force");
  return plan;
}

// "cannot write OUT (the system's reason)", or with no reason to tell the type.
std::string CannotWrite(const std::string& path, const ImageType& type, int write_errno) {
  std::string reason = path == kStandardStream ? "" : WriteFailureReason(path, write_errno);
  return reason.empty() ? "cannot write " + path + " as " + type.uti : "cannot write " + path + " (" + reason + ")";
}

// Runs `work` over the jobs; returns 1 when any failed. `work` gives "" or
// the failure's text, may set `done` to what to tell of a success on stdout
// and `note` to a line for stderr.
int RunJobs(const Plan& plan,
            const std::function<std::string(const Job&, const OutputGuard& guard, std::string& done,
                                            std::string& note)>& work) {
  Progress progress(plan.batch ? plan.jobs.size() : 0, plan.batch && isatty(2));
  std::vector<std::string> inputs;
  for (const auto& job : plan.jobs) inputs.push_back(job.input.path);
  InputFiles input_files(inputs);
  OutputGuard guard(input_files, plan.force);
  size_t failed = 0, finished = 0;
  for (const auto& job : plan.jobs) {
    std::string done, note;
    const bool to_stdout = job.output == kStandardStream;
    // Checked before the destination is made; a failed write leaves nothing
    // behind (the destination commits whole or not at all), so nothing is
    // removed afterwards.
    std::string error;
    if (to_stdout && isatty(STDOUT_FILENO)) error = "standard output is a terminal; image bytes are not written there";
    if (error.empty() && !to_stdout) error = guard.Claim(job.input.path, job.output);
    // A batch makes the folders its names ask for (-o DIR, -r, templates).
    if (error.empty() && plan.batch) error = MakeFolderFor(job.output);
    if (error.empty()) error = work(job, guard, done, note);
    if (error.rfind(kCommitFailed, 0) == 0) {
      const int write_errno = std::atoi(error.c_str() + kCommitFailed.size());
      std::string appeared = to_stdout ? "" : guard.AppearedMeanwhile(job.output);
      error = !appeared.empty() ? appeared : CannotWrite(job.output, plan.type, write_errno);
    }
    if (!error.empty()) {
      ++failed;
      progress.Note("zekhost: " + job.input.shown + ": " + error);
    } else {
      if (!note.empty()) progress.Note("zekhost: " + job.input.shown + ": " + note);
      // Standard output carries the image: the report goes nowhere.
      if (!plan.batch && !to_stdout) std::printf("%s\n", done.c_str());
    }
    progress.Done(++finished);
  }
  if (plan.batch) {
    // The bar's line is cleared first, so the summary starts a clean line.
    progress.Finish();
    std::printf("%zu of %zu files written %s %s\n", plan.jobs.size() - failed, plan.jobs.size(),
                IsOutputTemplate(plan.folder) ? "as" : "to", plan.folder.c_str());
  }
  return failed || plan.walk_failed ? 1 : 0;
}

// The camera metadata of the source's first image that a type without a
// place for it leaves out ("{Exif}, {GPS}"), or "".
std::string MetadataLeftOut(Session& s, const zekrt::ObjectRef& source) {
  Outcome props = s.Call(source, "PropertiesAtIndex", {zekrt::Value::Int32(0)});
  if (!props.ok() || props.value.kind() != zekrt::Value::Kind::kObject) return "";
  std::string names;
  for (const char* key : {"kCGImagePropertyExifDictionary", "kCGImagePropertyGPSDictionary",
                          "kCGImagePropertyIPTCDictionary", "kCGImagePropertyTIFFDictionary"}) {
    const zekrt::Value& k = s.Key(key);
    if (k.is_nil()) continue;
    Node value = NodeFromHost(s.rt(), s.rt().DictionaryLookup(props.value.object().get(), k));
    if (value.kind != Node::Kind::kDictionary || value.entries.empty()) continue;
    Node name = NodeFromHost(s.rt(), k);
    if (!names.empty()) names += ", ";
    names += name.text;
  }
  return names;
}

zekrt::Value QualityProperties(Session& s, const Args& args) {
  auto quality = QualityOption(args);
  if (!quality) return {};
  return s.Dictionary({{s.Key("kCGImageDestinationLossyCompressionQuality"), zekrt::Value::Double(*quality)}});
}

// A destination writing `count` images of `type` into `path` (into memory
// for standard output), or the error. A destination made for an existing
// path replaces it, one made for a free path never does; so a file that
// appeared since the guard's check is looked for after the destination is
// made, and the destination then dropped unused.
Outcome CreateDestination(Session& s, const OutputGuard& guard, bool force, const std::string& path,
                          const ImageType& type, int32_t count) {
  const bool to_stdout = path == kStandardStream;
  errno = 0;
  Outcome made = to_stdout ? s.Shared(kDestinationClass, "CreateWithData", {s.Text(type.uti), zekrt::Value::Int32(count)})
                           : s.Shared(kDestinationClass, "CreateWithFile",
                                      {s.File(path), s.Text(type.uti), zekrt::Value::Int32(count)});
  if (made.ok() && made.value.kind() != zekrt::Value::Kind::kObject) made.error = CannotWrite(path, type, errno);
  if (to_stdout) return made;
  if (std::string appeared = guard.AppearedMeanwhile(path); made.ok() && !appeared.empty() && !force) {
    return {{}, appeared};
  }
  return made;
}

// "" when the destination is complete (and, for standard output, its bytes
// written there); kCommitFailed and the errno the write left when not.
std::string Finalize(Session& s, const zekrt::ObjectRef& destination, bool background, const std::string& path) {
  errno = 0;
  Outcome done = s.Call(destination, background ? "FinalizeMT" : "Finalize");
  const int write_errno = errno;
  if (!done.ok()) return done.error;
  if (done.value.kind() != zekrt::Value::Kind::kBoolean || !done.value.boolean()) {
    return std::string(kCommitFailed) + std::to_string(write_errno);
  }
  if (path != kStandardStream) return "";
  Outcome data = s.Call(destination, "Data");
  if (!data.ok()) return data.error;
  const Node bytes = NodeFromHost(s.rt(), data.value);
  if (std::fwrite(bytes.text.data(), 1, bytes.text.size(), stdout) != bytes.text.size() || std::fflush(stdout) != 0) {
    return "cannot write standard output (" + ErrnoText(errno) + ")";
  }
  return "";
}

// The images of `opened` a job takes: --page N or FILE[N] one, else from
// the first up to `most`; "" or why not.
std::string ImagesToTake(const OpenedSource& opened, const InputPath& input, int32_t most, int32_t& first,
                         int32_t& count) {
  first = 0;
  count = std::min(most, opened.count);
  if (!input.page) return "";
  if (*input.page >= opened.count) return NoImageAt(*input.page, opened.count);
  first = *input.page;
  count = 1;
  return "";
}

std::string SizeText(Session& s, const zekrt::Value& image) {
  Node n = NodeFromHost(s.rt(), image);
  return std::to_string(n.width) + "x" + std::to_string(n.height);
}

}  // namespace

ThumbnailOptions MakeThumbnailOptions(Session& s, long size) {
  // Upright, at most `size` pixels on the long side: the embedded thumbnail
  // when it is that large (no decode of the full image), else from the image.
  auto options_with = [&](const char* from_image) {
    return s.Dictionary({
        {s.Key("kCGImageSourceCreateThumbnailWithTransform"), zekrt::Value::Boolean(true)},
        {s.Key(from_image), zekrt::Value::Boolean(true)},
        {s.Key("kCGImageSourceThumbnailMaxPixelSize"), zekrt::Value::Int32(static_cast<int32_t>(size))},
    });
  };
  return {options_with("kCGImageSourceCreateThumbnailFromImageIfAbsent"),
          options_with("kCGImageSourceCreateThumbnailFromImageAlways"), size};
}

Outcome UprightThumbnail(Session& s, const zekrt::ObjectRef& source, int32_t index, const ThumbnailOptions& options) {
  auto long_side = [&](const zekrt::Value& image) {
    Node n = NodeFromHost(s.rt(), image);
    return std::max(n.width, n.height);
  };
  Outcome thumb = s.Call(source, "CreateThumbnailAtIndex", {zekrt::Value::Int32(index), options.embedded_first});
  if (thumb.ok() && (thumb.value.is_nil() || long_side(thumb.value) < options.size)) {
    thumb = s.Call(source, "CreateThumbnailAtIndex", {zekrt::Value::Int32(index), options.from_image});
  }
  if (thumb.ok() && thumb.value.is_nil()) thumb.error = WhyNoImage(s, source, index, "cannot make a thumbnail");
  return thumb;
}

BatchPlan PlanBatch(const Args& args, const char* command) {
  Plan plan = MakePlan(args, command, std::string(command) == "thumb" ? TypeForName("jpeg") : std::nullopt);
  BatchPlan batch{{}, plan.folder, plan.walk_failed};
  for (const Job& job : plan.jobs) batch.jobs.emplace_back(job.input.shown, job.output);
  return batch;
}

int RunThumb(Session* session, const Args& args) {
  Session& s = *session;
  Plan plan = MakePlan(args, "thumb", TypeForName("jpeg"));
  RequireWritable(s, plan.type);
  long size = args.Integer("--size", kDefaultThumbSize, 1, 65535);
  zekrt::Value properties = QualityProperties(s, args);
  const ThumbnailOptions thumbnail = MakeThumbnailOptions(s, size);
  return RunJobs(plan, [&](const Job& job, const OutputGuard& guard, std::string& done, std::string& /*note*/) -> std::string {
    OpenedSource opened = OpenSource(s, job.input.path);
    if (!opened.error.empty()) return opened.error;
    int32_t index = 0, count = 0;
    if (std::string why = ImagesToTake(opened, job.input, 1, index, count); !why.empty()) return why;
    Outcome dest = CreateDestination(s, guard, plan.force, job.output, plan.type, 1);
    if (!dest.ok()) return dest.error;
    Outcome thumb = UprightThumbnail(s, opened.source, index, thumbnail);
    if (!thumb.ok()) return thumb.error;
    Outcome added = s.Call(dest.value.object(), "AddImage", {thumb.value, properties});
    if (!added.ok()) return added.error;
    std::string error = Finalize(s, dest.value.object(), false, job.output);
    if (error.empty()) done = "wrote " + job.output + " (" + SizeText(s, thumb.value) + ", " + plan.type.uti + ")";
    return error;
  });
}

int RunConvert(Session* session, const Args& args) {
  Session& s = *session;
  Plan plan = MakePlan(args, "convert", std::nullopt);
  RequireWritable(s, plan.type);
  bool strip = args.Has("--strip");
  bool background = args.Has("--background");
  zekrt::Value quality = QualityProperties(s, args);
  auto quality_value = QualityOption(args);
  return RunJobs(plan, [&](const Job& job, const OutputGuard& guard, std::string& done, std::string& note) -> std::string {
    OpenedSource opened = OpenSource(s, job.input.path);
    if (!opened.error.empty()) return opened.error;
    int32_t first = 0, count = 0;
    if (std::string why = ImagesToTake(opened, job.input, plan.type.holds_many ? opened.count : 1, first, count);
        !why.empty()) {
      return why;
    }
    Outcome dest = CreateDestination(s, guard, plan.force, job.output, plan.type, count);
    if (!dest.ok()) return dest.error;
    const zekrt::ObjectRef& d = dest.value.object();
    // The container's own properties (an animation's loop count) go along,
    // --strip or not: they tell how to play the images, not about the user.
    Outcome container = s.Call(opened.source, "Properties");
    if (container.ok() && container.value.kind() == zekrt::Value::Kind::kObject) {
      Outcome set = s.Call(d, "SetProperties", {container.value});
      if (!set.ok()) return set.error;
    }
    for (int32_t i = first; i < first + count; ++i) {
      zekrt::Value index = zekrt::Value::Int32(i);
      Outcome added;
      if (strip) {
        // A new image with no metadata but its orientation, so it still shows upright.
        Outcome image = s.Call(opened.source, "CreateImageAtIndex", {index});
        if (!image.ok()) return image.error;
        if (image.value.is_nil()) return WhyNoImage(s, opened.source, i, "cannot decode image " + std::to_string(i));
        Outcome props = s.Call(opened.source, "PropertiesAtIndex", {index});
        const zekrt::Value& orientation_key = s.Key("kCGImagePropertyOrientation");
        zekrt::Value orientation;
        if (props.ok() && props.value.kind() == zekrt::Value::Kind::kObject && !orientation_key.is_nil()) {
          orientation = s.rt().DictionaryLookup(props.value.object().get(), orientation_key);
        }
        zekrt::Value kept = s.Dictionary({
            {orientation.is_nil() ? zekrt::Value() : orientation_key, orientation},
            {quality_value ? s.Key("kCGImageDestinationLossyCompressionQuality") : zekrt::Value(),
             quality_value ? zekrt::Value::Double(*quality_value) : zekrt::Value()},
        });
        added = s.Call(d, "AddImage", {image.value, kept});
      } else {
        added = s.Call(d, "AddImageFromSource", {opened.source, index, quality});
      }
      if (!added.ok()) return added.error;
    }
    std::string error = Finalize(s, d, background, job.output);
    if (error.rfind(kCommitFailed, 0) == 0) {
      for (int32_t i = first; i < first + count; ++i) {
        if (std::string why = WhyNoImage(s, opened.source, i, ""); !why.empty()) return why;
      }
    }
    if (!error.empty()) return error;
    done = "wrote " + job.output + " (" + std::to_string(count) + (count == 1 ? " image, " : " images, ") +
           plan.type.uti + ")";
    if (count < opened.count && !job.input.page) {
      done += "; " + plan.type.uti + " holds one image, " + std::to_string(opened.count - count) + " left out";
    }
    if (!strip && !plan.type.metadata) {
      // Dropped as the platform drops it, but never silently.
      std::string left_out = MetadataLeftOut(s, opened.source);
      if (!left_out.empty()) note = plan.type.uti + " cannot hold " + left_out + "; left out";
    }
    if (strip) {
      // Stripping cannot leave the pixels as they were: say so.
      note = "the pixels were decoded and encoded again (--strip writes new images without the metadata)";
    }
    return "";
  });
}

}  // namespace zekhost
