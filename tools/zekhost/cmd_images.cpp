// zekhost thumb and convert: one input to one output, or several inputs into
// a folder (-o DIR) with a progress bar; a file that fails is reported and
// the batch goes on.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "commands.h"
#include "image_types.h"
#include "imageio_limits.h"
#include "output_safety.h"
#include "progress.h"
#include "quality_option.h"
#include "source_files.h"
#include "value_model.h"

namespace zekhost {

namespace fs = std::filesystem;

namespace {

constexpr long kDefaultThumbSize = 256;

// What a job gives when Finalize said no; RunJobs tells why.
constexpr std::string_view kCommitFailed = "\x01finalize";

struct Job {
  std::string input;
  std::string output;
};

struct Plan {
  std::vector<Job> jobs;
  ImageType type;
  bool batch = false;
  bool force = false;  // an existing file, or an earlier output of the batch, may be replaced
  std::string folder;
};

// "jpeg, png, ...": the short names zekhost knows.
std::string ShortNames() {
  std::string names;
  for (const KnownType& t : KnownTypes()) names += (names.empty() ? "" : ", ") + std::string(t.short_name);
  return names;
}

// The plugin says which types it writes (its build may lack a library);
// asking for another is a usage mistake, found before any file is touched.
void RequireWritable(Session& s, const ImageType& type) {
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

// The output type: --type, else OUT's extension (single), else the default.
Plan MakePlan(const Args& args, const char* command, const std::optional<ImageType>& batch_default) {
  Plan plan;
  std::optional<ImageType> type;
  if (auto name = args.Get("--type")) {
    type = TypeForName(*name);
    if (!type) throw UsageError("unknown type '" + *name + "' (a type identifier such as public.png, or " + ShortNames() + ")");
  }
  auto folder = args.Get("-o");
  // -o small.jpg names a file: the type's extension says so, and a folder
  // of that name would be made silently (an existing folder stays one).
  if (folder && TypeForPath(*folder) && !fs::is_directory(*folder)) {
    if (args.positionals.size() != 1) {
      throw UsageError("-o " + *folder + " names a file (an image extension); give one FILE, or -o a folder");
    }
    if (!type) type = TypeForPath(*folder);
    plan.jobs.push_back({args.positionals[0], *folder});
  } else if (folder) {
    if (args.positionals.empty()) throw UsageError(std::string(command) + " -o DIR needs at least one FILE");
    if (!type) type = batch_default;
    if (!type) throw UsageError(std::string(command) + " -o DIR needs --type");
    plan.batch = true;
    plan.folder = *folder;
    // Two inputs of one name clash; the guard fails the second rather than
    // inventing a name the user did not ask for.
    for (const auto& input : args.positionals) {
      std::string name = fs::path(input).stem().string() + type->extension;
      plan.jobs.push_back({input, (fs::path(*folder) / name).string()});
    }
  } else {
    if (args.positionals.size() != 2) {
      throw UsageError(std::string(command) + " needs FILE OUT, or FILE... -o DIR");
    }
    const std::string& out = args.positionals[1];
    if (!type) type = TypeForPath(out);
    if (!type) throw UsageError("cannot tell the type of " + out + " from its extension; give --type");
    plan.jobs.push_back({args.positionals[0], out});
  }
  plan.type = *type;
  plan.force = args.Has("--force");
  return plan;
}

// Runs `work` over the jobs; returns 1 when any failed. `work` gives "" or
// the failure's text, may set `done` to what to tell of a success on stdout
// and `note` to a line for stderr.
int RunJobs(const Plan& plan,
            const std::function<std::string(const Job&, const OutputGuard& guard, std::string& done,
                                            std::string& note)>& work) {
  if (plan.batch) {
    std::error_code ec;
    fs::create_directories(plan.folder, ec);
    if (ec) {
      ReportFileError(plan.folder, "cannot make the folder (" + ec.message() + ")");
      return 1;
    }
  }
  Progress progress(plan.batch ? plan.jobs.size() : 0, plan.batch && isatty(2));
  std::vector<std::string> inputs;
  for (const auto& job : plan.jobs) inputs.push_back(job.input);
  InputFiles input_files(inputs);
  OutputGuard guard(input_files, plan.force);
  size_t failed = 0, finished = 0;
  for (const auto& job : plan.jobs) {
    std::string done, note;
    // Checked before the destination is made; a failed write leaves nothing
    // behind (the destination commits whole or not at all), so nothing is
    // removed afterwards.
    std::string error = guard.Claim(job.input, job.output);
    if (error.empty()) error = work(job, guard, done, note);
    if (error == kCommitFailed) {
      std::string appeared = guard.AppearedMeanwhile(job.output);
      error = appeared.empty() ? "cannot write " + plan.type.uti : appeared;
    }
    if (!error.empty()) {
      ++failed;
      progress.Note("zekhost: " + job.input + ": " + error);
    } else {
      if (!note.empty()) progress.Note("zekhost: " + job.input + ": " + note);
      if (!plan.batch) std::printf("%s\n", done.c_str());
    }
    progress.Done(++finished);
  }
  if (plan.batch) {
    std::printf("%zu of %zu files written to %s\n", plan.jobs.size() - failed, plan.jobs.size(), plan.folder.c_str());
  }
  return failed ? 1 : 0;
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

// A destination writing `count` images of `type` into `path`, or the error.
// A destination made for an existing path replaces it, one made for a free
// path never does; so a file that appeared since the guard's check is looked
// for after the destination is made, and the destination then dropped unused.
Outcome CreateDestination(Session& s, const OutputGuard& guard, bool force, const std::string& path,
                          const ImageType& type, int32_t count) {
  Outcome made =
      s.Shared(kDestinationClass, "CreateWithFile", {s.File(path), s.Text(type.uti), zekrt::Value::Int32(count)});
  if (made.ok() && made.value.kind() != zekrt::Value::Kind::kObject) made.error = "cannot write " + type.uti;
  if (std::string appeared = guard.AppearedMeanwhile(path); made.ok() && !appeared.empty() && !force) {
    return {{}, appeared};
  }
  return made;
}

std::string Finalize(Session& s, const zekrt::ObjectRef& destination, bool background) {
  Outcome done = s.Call(destination, background ? "FinalizeMT" : "Finalize");
  if (!done.ok()) return done.error;
  if (done.value.kind() != zekrt::Value::Kind::kBoolean || !done.value.boolean()) return std::string(kCommitFailed);
  return "";
}

std::string SizeText(Session& s, const zekrt::Value& image) {
  Node n = NodeFromHost(s.rt(), image);
  return std::to_string(n.width) + "x" + std::to_string(n.height);
}

}  // namespace

BatchPlan PlanBatch(const Args& args, const char* command) {
  Plan plan = MakePlan(args, command, std::string(command) == "thumb" ? TypeForName("jpeg") : std::nullopt);
  BatchPlan batch{{}, plan.folder};
  for (const Job& job : plan.jobs) batch.jobs.emplace_back(job.input, job.output);
  return batch;
}

int RunThumb(Session* session, const Args& args) {
  Session& s = *session;
  Plan plan = MakePlan(args, "thumb", TypeForName("jpeg"));
  RequireWritable(s, plan.type);
  long size = args.Integer("--size", kDefaultThumbSize, 1, 65535);
  zekrt::Value properties = QualityProperties(s, args);
  // Upright, at most `size` pixels on the long side: the embedded thumbnail
  // when it is that large (no decode of the full image), else from the image.
  auto options_with = [&](const char* from_image) {
    return s.Dictionary({
        {s.Key("kCGImageSourceCreateThumbnailWithTransform"), zekrt::Value::Boolean(true)},
        {s.Key(from_image), zekrt::Value::Boolean(true)},
        {s.Key("kCGImageSourceThumbnailMaxPixelSize"), zekrt::Value::Int32(static_cast<int32_t>(size))},
    });
  };
  zekrt::Value embedded_first = options_with("kCGImageSourceCreateThumbnailFromImageIfAbsent");
  zekrt::Value from_image = options_with("kCGImageSourceCreateThumbnailFromImageAlways");
  auto long_side = [&](const zekrt::Value& image) {
    Node n = NodeFromHost(s.rt(), image);
    return std::max(n.width, n.height);
  };
  return RunJobs(plan, [&](const Job& job, const OutputGuard& guard, std::string& done, std::string& /*note*/) -> std::string {
    OpenedSource opened = OpenSource(s, job.input);
    if (!opened.error.empty()) return opened.error;
    Outcome dest = CreateDestination(s, guard, plan.force, job.output, plan.type, 1);
    if (!dest.ok()) return dest.error;
    Outcome thumb = s.Call(opened.source, "CreateThumbnailAtIndex", {zekrt::Value::Int32(0), embedded_first});
    if (thumb.ok() && (thumb.value.is_nil() || long_side(thumb.value) < size)) {
      thumb = s.Call(opened.source, "CreateThumbnailAtIndex", {zekrt::Value::Int32(0), from_image});
    }
    if (!thumb.ok()) return thumb.error;
    if (thumb.value.is_nil()) return WhyNoImage(s, opened.source, 0, "cannot make a thumbnail");
    Outcome added = s.Call(dest.value.object(), "AddImage", {thumb.value, properties});
    if (!added.ok()) return added.error;
    std::string error = Finalize(s, dest.value.object(), false);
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
    OpenedSource opened = OpenSource(s, job.input);
    if (!opened.error.empty()) return opened.error;
    int32_t count = plan.type.holds_many ? opened.count : 1;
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
    for (int32_t i = 0; i < count; ++i) {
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
    std::string error = Finalize(s, d, background);
    if (error == kCommitFailed) {
      for (int32_t i = 0; i < count; ++i) {
        if (std::string why = WhyNoImage(s, opened.source, i, ""); !why.empty()) return why;
      }
    }
    if (!error.empty()) return error;
    done = "wrote " + job.output + " (" + std::to_string(count) + (count == 1 ? " image, " : " images, ") +
           plan.type.uti + ")";
    if (count < opened.count) {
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
