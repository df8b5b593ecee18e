// What users ask of zekhost day to day: ./zek run from any folder, numbers
// printed at their own precision, the entries asked for as tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "zek_test/oracle.h"

namespace {

namespace fs = std::filesystem;

void WriteExecutable(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
  fs::permissions(path, fs::perms::owner_all);
}

// A copy of ./zek beside a build folder whose zekhost only says where it
// stands and what it was given, with a cmake that builds nothing: the
// script's own steps, none of the build's.
struct ScriptCopy {
  // root holds the script and its build folder; bin goes first on PATH, so its cmake is found
  // before an installed one.
  fs::path root, bin;
};

ScriptCopy MakeScriptCopy(const std::string& name) {
  fs::path base = e2e::TempDir(name);
  ScriptCopy copy{base / "repo", base / "bin"};
  fs::create_directories(copy.root / "build");
  fs::copy_file(fs::path(ZEK_SOURCE_DIR) / "zek", copy.root / "zek");
  // An empty build.ninja and a small cache file give the folder the two files that a configured
  // CMake tree for Ninja has.
  std::ofstream(copy.root / "build" / "build.ninja") << "";
  std::ofstream(copy.root / "build" / "CMakeCache.txt") << "ZEK_WERROR:BOOL=ON\n";
  // The shell's printf repeats its format for each argument, so the folder and every argument get
  // a line of their own: "info rel/photo.jpg" gives three lines.
  WriteExecutable(copy.root / "build" / "tools" / "zekhost", "#!/bin/sh\nprintf '%s\\n' \"$PWD\" \"$@\"\n");
  WriteExecutable(copy.bin / "cmake", "#!/bin/sh\nexit 0\n");
  return copy;
}

// Reads the command's output to its end before pclose collects the status, which is the raw wait
// status: 0 means a normal exit with 0. If popen fails, the result is empty and *status keeps the
// caller's value.
std::string RunShell(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  size_t n = 0;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  *status = pclose(pipe);
  return out;
}

// An empty script stands for the absolute path of the copied ./zek.
struct ZekCase {
  const char* name;
  const char* stand_in;  // below the copy's base folder
  const char* script;    // how the caller names ./zek from there
  const char* args;
  const char* out;       // "" for help: checked apart
};

TEST(ZekScript, KeepsTheCallersFolderAndPrintsOnlyHelp) {
  ScriptCopy copy = MakeScriptCopy("zek-script");
  fs::path base = copy.root.parent_path();
  fs::create_directories(base / "photos" / "rel");
  const std::string photos = (base / "photos").string();
  const ZekCase cases[] = {
      {"a relative path from another folder", "photos", "../repo/zek", "info rel/photo.jpg",
       "\ninfo\nrel/photo.jpg\n"},
      {"an absolute script path", "photos/rel", "", "thumb photo.jpg -o small.jpg",
       "/rel\nthumb\nphoto.jpg\n-o\nsmall.jpg\n"},
      {"help from the repository", "repo", "./zek", "help", ""},
      {"help from elsewhere", "photos", "../repo/zek", "help", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string script = *c.script ? c.script : (copy.root / "zek").string();
    // The PATH setting holds for this one command only. Stderr is folded into the output, so a
    // stray message from the script would also break the exact comparison below.
    std::string command = "cd '" + (base / c.stand_in).string() + "' && PATH='" + copy.bin.string() +
                          "':\"$PATH\" " + script + " " + c.args + " 2>&1";
    // Starts as a failure, because RunShell leaves it alone when no pipe opens.
    int status = -1;
    std::string out = RunShell(command, &status);
    EXPECT_EQ(status, 0) << out;
    if (*c.out) {
      // Cuts the folder back to the length of the photos path, and the expected text supplies the
      // rest: for photos/rel the cut leaves ".../photos" and the case adds "/rel" before the
      // newline.
      EXPECT_EQ(out, (base / c.stand_in).string().substr(0, photos.size()) + c.out) << out;
    } else {
      // rfind with position 0 can match only at the very start, which makes it a prefix test.
      EXPECT_EQ(out.rfind("The project's one entry point", 0), 0u) << out;
      EXPECT_NE(out.find("./zek test"), std::string::npos) << out;
      // Fragments of shell code in the output would mean that the help ran on past its text into
      // the script itself.
      for (const char* code : {"set -", "ROOT=", "$(", "sed ", "awk "}) {
        EXPECT_EQ(out.find(code), std::string::npos) << "shell code in the help: " << code << "\n" << out;
      }
    }
  }
}

// The sample's GPS position (46 31' 10.92" N, 6 37' 56.28" E) reads back
// as the decimals it was written from, in the JSON and the tree alike.
TEST(NumberPrecision, GpsDegreesAsTheirDecimals) {
  std::string dir = e2e::TempDir("gps-text");
  std::string photo = dir + "/sample.jpg";
  ASSERT_EQ(e2e::Zekhost({"sample", photo}).exit_code, 0);
  const struct {
    const char* format;
    const char* latitude;
    const char* longitude;
  } cases[] = {
      {"--json", "\"Latitude\": 46.5197", "\"Longitude\": 6.6323"},
      {"", "Latitude: 46.5197", "Longitude: 6.6323"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    std::vector<std::string> args = {"info", photo};
    // The option goes between the command and the file; for the tree format there is none, as an
    // empty argument would count as one more word.
    if (*c.format) args.insert(args.begin() + 1, c.format);
    e2e::Run r = e2e::Zekhost(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    for (const char* text : {c.latitude, c.longitude}) {
      size_t at = r.out.find(text);
      ASSERT_NE(at, std::string::npos) << r.out;
      // The search alone would also accept 46.51970000000001, since that begins with the same
      // digits. The next character must therefore end the number: a comma or newline in JSON, a
      // newline in the tree.
      char next = r.out[at + std::string(text).size()];
      EXPECT_TRUE(next == ',' || next == '\n') << "digits after " << text << ": " << r.out.substr(at, 40);
    }
  }
}

// info -t over two samples (one a PNG, which holds no lens or camera Exif
// of its own beyond what the sample writes), a missing file among them.
TEST(InfoTags, AnswersAsTablesAndTrees) {
  std::string dir = e2e::TempDir("info-tags");
  // The comma in the second name forces the CSV writer to put that field in quotes.
  const std::string a = dir + "/a.jpg", b = dir + "/b, copy.jpg";
  ASSERT_EQ(e2e::Zekhost({"sample", a, "--size", "64x48"}).exit_code, 0);
  ASSERT_EQ(e2e::Zekhost({"sample", b, "--size", "32x24"}).exit_code, 0);
  // Exit status 1 means that a file could not be read while the others were still answered, and 2
  // a usage mistake, which prints nothing on stdout. CSV rows end in CR LF, TSV rows in LF alone.
  const struct {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    std::string out;
    const char* err;  // a part of stderr, "" for none
  } cases[] = {
      {"csv, a header and a row per image", {"-t", "Model,PixelWidth", "--csv", a, b}, 0,
       "file,Model,PixelWidth\r\n" + a + ",Sample One,64\r\n\"" + b + "\",Sample One,32\r\n", ""},
      {"tsv", {"-t", "DateTimeOriginal,{Exif}.FNumber", "--tsv", a}, 0,
       "file\tDateTimeOriginal\t{Exif}.FNumber\n" + a + "\t2024:05:18 19:42:07\t5.6\n", ""},
      {"the top level before {TIFF}", {"-t", "Orientation", "--csv", a}, 0, "file,Orientation\r\n" + a + ",1\r\n", ""},
      {"GPS by its bare name", {"-t", "Latitude,LatitudeRef", "--csv", a}, 0,
       "file,Latitude,LatitudeRef\r\n" + a + ",46.5197,N\r\n", ""},
      {"a name nowhere: an empty column", {"-t", "Nothing", "--csv", a}, 0, "file,Nothing\r\n" + a + ",\r\n", ""},
      {"a tree of the entries found", {"-t", "Make,Nothing", a}, 0, a + "\n  Make: ZEK Optics\n", ""},
      {"a missing file: said, the others kept", {"-t", "Model", "--csv", dir + "/none.jpg", a}, 1,
       "file,Model\r\n" + a + ",Sample One\r\n", "none.jpg"},
      {"--csv without -t", {"--csv", a}, 2, "", "needs -t"},
      {"an empty name", {"-t", "Model,", "--csv", a}, 2, "", "separated by commas"},
      {"both tables", {"-t", "Model", "--csv", "--tsv", a}, 2, "", "do not go together"},
      {"with --json", {"-t", "Model", "--json", a}, 2, "", "--json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"info"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    e2e::Run r = e2e::Zekhost(args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    // The whole output is compared, so column order, line ends and the absence of extra rows are
    // all held.
    EXPECT_EQ(r.out, c.out);
    if (*c.err) {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    } else {
      // A case without an expected message must leave stderr empty.
      EXPECT_EQ(r.err, "");
    }
  }
}

// --quality as the peers take it, read back by ImageMagick's estimate of the
// JPEG quality (%Q).
TEST(ThumbQuality, OneToAHundredOrAFraction) {
  const std::string identify = zektest::OracleTool(zektest::Oracle::kImageMagickIdentify);
  ASSERT_FALSE(identify.empty());
  std::string dir = e2e::TempDir("quality");
  const std::string photo = dir + "/photo.jpg";
  ASSERT_EQ(e2e::Zekhost({"sample", photo, "--size", "320x240"}).exit_code, 0);
  // The decimal point decides the scale: "1" is the lowest quality of 1, while "1.0" is the full
  // fraction and gives 100. "0.85" gives 85. With a point the value may not exceed one, so "50.0"
  // is refused although "50" is accepted.
  const struct {
    const char* given;
    int exit_code;
    const char* estimate;  // "" when refused
  } cases[] = {
      {"1", 0, "1"},      {"50", 0, "50"},    {"100", 0, "100"}, {"0.5", 0, "50"}, {"1.0", 0, "100"},
      {"0.85", 0, "85"},  {"0", 2, ""},       {"101", 2, ""},    {"1.5", 2, ""},   {"50.0", 2, ""},
      {"-5", 2, ""},      {"abc", 2, ""},     {".", 2, ""},      {"0.5.5", 2, ""}, {"", 2, ""},
  };
  // Each case writes a file of its own number, so the check that a refused case made no file
  // cannot trip over an earlier output.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("--quality '") + c.given + "'");
    const std::string out = dir + "/q" + std::to_string(++n) + ".jpg";
    // Option and value travel as one argument, which keeps "-5" and the empty text attached to
    // --quality.
    e2e::Run r = e2e::Zekhost({"thumb", photo, out, "--quality=" + std::string(c.given)});
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    if (*c.estimate) {
      EXPECT_EQ(zektest::CaptureOutput("'" + identify + "' -format %Q '" + out + "'"), c.estimate);
    } else {
      EXPECT_NE(r.err.find("1 to 100"), std::string::npos) << r.err;
      EXPECT_FALSE(fs::exists(out));
    }
  }
}

// -o with an image extension names the output file; never a folder made.
TEST(ThumbOutput, AnImageExtensionNamesAFile) {
  std::string dir = e2e::TempDir("o-file");
  const std::string a = dir + "/a.jpg", b = dir + "/b.jpg";
  ASSERT_EQ(e2e::Zekhost({"sample", a, "--size", "64x48"}).exit_code, 0);
  ASSERT_EQ(e2e::Zekhost({"sample", b, "--size", "64x48"}).exit_code, 0);
  // Made before the cases run, so that one of them meets a folder whose name looks like a file's.
  fs::create_directories(dir + "/existing.jpg");
  // Where file and folder carry the same name, the output must be a regular file and not a folder
  // of that name. The case with two inputs must fail and leave no such folder behind.
  const struct {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    const char* file;    // made as a regular file, "" for none
    const char* folder;  // must not exist as a folder afterwards, "" for no check
  } cases[] = {
      {"one file to small.jpg", {"thumb", a, "-o", dir + "/small.jpg"}, 0, "small.jpg", "small.jpg"},
      {"convert to out.png", {"convert", a, "-o", dir + "/out.png"}, 0, "out.png", "out.png"},
      {"two files to one name", {"thumb", a, b, "-o", dir + "/two.jpg"}, 2, "", "two.jpg"},
      {"a folder named like a file stays a folder", {"thumb", a, "-o", dir + "/existing.jpg"}, 0,
       "existing.jpg/a.jpg", ""},
      {"a folder without an extension", {"thumb", a, "-o", dir + "/thumbs"}, 0, "thumbs/a.jpg", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::Run r = e2e::Zekhost(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    if (*c.file) {
      EXPECT_TRUE(fs::is_regular_file(dir + "/" + c.file)) << r.out << r.err;
    }
    if (*c.folder) {
      EXPECT_FALSE(fs::is_directory(dir + "/" + c.folder));
    }
    // The only refusal here is for two inputs with one output name, and its message has to say
    // why.
    if (c.exit_code == 2) {
      EXPECT_NE(r.err.find("names a file"), std::string::npos) << r.err;
    }
  }
}

// Every command's --help: what it is for in one line, its usage, an
// example, the exit statuses; a usage mistake points at that help.
TEST(CommandHelp, ADescriptionAnExampleAndTheHintToIt) {
  for (const char* command : {"info", "thumb", "convert", "keys", "types", "classes", "sample"}) {
    SCOPED_TRACE(command);
    e2e::Run r = e2e::Zekhost({command, "--help"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    ASSERT_EQ(r.out.rfind(std::string("usage: zekhost ") + command, 0), 0u) << r.out;
    // The first line after the usage lines.
    size_t at = 0;
    while (at < r.out.size() && (r.out.compare(at, 6, "usage:") == 0 || r.out[at] == ' ')) at = r.out.find('\n', at) + 1;
    // The summary runs up to the first full stop that ends a line, without the stop. If there is
    // none, substr takes all the rest, and the newline check below then fails.
    const std::string summary = r.out.substr(at, r.out.find(".\n", at) - at);
    EXPECT_GT(summary.size(), 10u) << r.out;
    EXPECT_EQ(summary.find('\n'), std::string::npos) << "one line: " << summary;
    EXPECT_NE(r.out.find(std::string("\nexample: zekhost ") + command + " "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("exit status: 0"), std::string::npos) << r.out;
    e2e::Run overview = e2e::Zekhost({"--help"});
    // The overview must repeat the command's own summary word for word, so changing one text means
    // changing the other.
    EXPECT_NE(overview.out.find(summary), std::string::npos) << "the overview lists it:\n" << overview.out;
  }
  // A mistake within a known command points at that command's help; no command or an unknown one
  // points at the general help.
  const struct {
    std::vector<std::string> args;
    const char* hint;
  } mistakes[] = {
      {{"thumb", "only.jpg"}, "(see 'zekhost thumb --help')"},
      {{"info", "--nope", "a.jpg"}, "(see 'zekhost info --help')"},
      {{"convert", "a.jpg", "b.jpg", "--quality", "200"}, "(see 'zekhost convert --help')"},
      {{"sample"}, "(see 'zekhost sample --help')"},
      {{}, "(see 'zekhost --help')"},
      {{"frobnicate"}, "(see 'zekhost --help')"},
  };
  for (const auto& m : mistakes) {
    SCOPED_TRACE(m.hint);
    e2e::Run r = e2e::Zekhost(m.args);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find(m.hint), std::string::npos) << r.err;
  }
}

}  // namespace
