// The commands, their options and their --help texts.
#include <cstdio>

#include "commands.h"

namespace zekhost {

namespace {

// Each entry gives an option's main spelling, a second spelling or null, and whether a value
// follows it. Report and sample, for instance, look options up by the main spelling, as in
// Get("-o") and Has("--force"), so changing a first field means changing such lookups as well.
constexpr OptionSpec kJsonOnly[] = {{"--json", nullptr, false}};
// --tags, --jobs, --ext and --page take a value; the others are switches. --worker is accepted
// here and by thumb and convert, yet no usage text mentions it, so the help cannot be taken as the
// full list of options.
constexpr OptionSpec kInfoOptions[] = {{"--json", nullptr, false}, {"--tags", "-t", true},   {"--csv", nullptr, false},
                                       {"--tsv", nullptr, false},  {"--jobs", "-j", true},   {"--worker", nullptr, false},
                                       {"--human", nullptr, false}, {"--recursive", "-r", false}, {"--ext", nullptr, true},
                                       {"--page", nullptr, true}};
// The main spelling of the output option is the short one, -o, with --output-dir as the alias, the
// reverse of --force and -f. The six entries from -o on are repeated in convert's list, and both
// usage texts draw on the same input and output help, so a change to one of them usually concerns
// both commands.
constexpr OptionSpec kThumbOptions[] = {{"--size", nullptr, true},
                                        {"--type", nullptr, true},
                                        {"--quality", nullptr, true},
                                        {"--force", "-f", false},
                                        {"-o", "--output-dir", true},
                                        {"--jobs", "-j", true},
                                        {"--worker", nullptr, false},
                                        {"--recursive", "-r", false},
                                        {"--ext", nullptr, true},
                                        {"--page", nullptr, true}};
// Unlike thumb, convert takes no --size. --strip and --background are switches without a value, so
// in "--strip IN OUT" both words remain file names.
constexpr OptionSpec kConvertOptions[] = {{"--type", nullptr, true},
                                          {"--quality", nullptr, true},
                                          {"--strip", nullptr, false},
                                          {"--background", nullptr, false},
                                          {"--force", "-f", false},
                                          {"-o", "--output-dir", true},
                                          {"--jobs", "-j", true},
                                          {"--worker", nullptr, false},
                                          {"--recursive", "-r", false},
                                          {"--ext", nullptr, true},
                                          {"--page", nullptr, true}};
// There is no --recursive here because report walks a folder named on its command line anyway:
// CollectInputs puts that option into the arguments it hands to ListInputs. --size is a single
// integer from 16 to 4096.
constexpr OptionSpec kReportOptions[] = {
    {"-o", "--output-dir", true}, {"--size", nullptr, true}, {"--force", "-f", false}};
// --size is WIDTHxHEIGHT here, such as 800x533, and goes through ParseSize, while report reads the
// option of the same name as one integer. The table records only that a value follows; checking
// its form is left to the command.
constexpr OptionSpec kSampleOptions[] = {
    {"--size", nullptr, true}, {"--type", nullptr, true}, {"--quality", nullptr, true}, {"--force", "-f", false}};

// How every command that reads images names its inputs.
#define ZEKHOST_INPUTS_HELP                                                            \
  "FILE may be - (standard input), FILE[N] for image N of a multi-image file (when\n" \
  "no file has that literal name; --page N does the same for every FILE), or with\n" \
  "-r a folder, walked for its files (--ext jpg,png picks by extension).\n"
// How thumb and convert name their outputs.
#define ZEKHOST_OUTPUTS_HELP                                                                  \
  "OUT or -o NAME.EXT names one file; - is standard output (with --type). -o DIR keeps\n"    \
  "each input's name (and the folders below a walked one, never walking into DIR);\n"      \
  "-o 'thumbs/%s_256.jpg' is a template: %s stem, %e extension, %d folder, %i index\n"     \
  "(from 1), %% a %. Names that clash fail the later file unless --force.\n"

// Fields follow the order of Command: name, summary, usage, options, needs_plugin, handler. The
// order of the entries is the order --help lists them in. The shared help macros are string
// literals that the compiler joins to their neighbours, so no comma may stand between the pieces
// of one usage text. Some texts contain bare percent signs (%s, %e, %d), so they have to be
// printed as data and not as a printf format. Usage texts are written by hand: an option or
// default changed elsewhere has to be changed here as well.
constexpr Command kCommands[] = {
    {"info",
     "what files hold: type, images, status and every property",
     "usage: zekhost info [--json | --human] [-j N] FILE...\n"
     "For each file: its type, image count and status, the container properties\n"
     "and each image's properties, as an indented tree (or one JSON document),\n"
     "then zekhost's composite answers per image: GPSLatitude, GPSLongitude and\n"
     "GPSAltitude signed, CaptureDate in ISO 8601 (its offset only when stored),\n"
     "UprightWidth and UprightHeight. --human: camera values as read (ExposureTime\n"
     "1/250 s, FNumber f/5.6, FocalLength 50 mm, Flash, MeteringMode,\n"
     "ExposureProgram and WhiteBalance in words), in the tree and the tables.\n"
     "-j N reads the files in N processes (default: one per core), reported in order.\n"
     ZEKHOST_INPUTS_HELP
     "       zekhost info -t KEY[,KEY...] [--csv | --tsv] [--human] FILE...\n"
     "Only the entries named, by the platform's key texts (DateTimeOriginal,\n"
     "{Exif}.FNumber, PixelWidth): a bare name is looked for at the image's top\n"
     "level, then in {Exif}, {TIFF}, {GPS}, {ExifAux}, {IPTC}, {PNG}, {GIF}, {JFIF},\n"
     "{HEICS}, {WebP}, {8BIM}, {DNG}, {CIFF}, {Raw}, the others by name, and last\n"
     "the composite group (composite.CaptureDate names it); found in several,\n"
     "each gives a column named {Dict}.Key. --csv or --tsv: a header row,\n"
     "then one row per image (FILE[N] for image N of a multi-image file).\n"
     "example: zekhost info -t DateTimeOriginal,Model,LensModel --csv *.jpg\n",
     kInfoOptions, true, &RunInfo},
    {"thumb",
     "upright thumbnails, at most N pixels on the long side",
     "usage: zekhost thumb FILE OUT [--size N] [--type TYPE] [--quality Q] [--force]\n"
     "       zekhost thumb FILE... -o DIR [--size N] [--type TYPE] [--quality Q] [--force] [-j N]\n"
     "A thumbnail at most N pixels on its long side (default 256), upright.\n"
     "TYPE is a type identifier (public.png) or jpeg, png, gif, tiff, heic, heics, ico, bmp, icns, psd, tga, exr, pbm, webp, avif;\n"
     "by default OUT's extension tells it (jpeg for -o DIR). Q is 1 to 100 (or 0.85).\n"
     "An existing file is never replaced without --force, an input never.\n"
     "-j N with -o DIR works in N processes (default: one per core).\n"
     ZEKHOST_INPUTS_HELP ZEKHOST_OUTPUTS_HELP
     "example: zekhost thumb photo.jpg small.jpg --size 512 --quality 85\n",
     kThumbOptions, true, &RunThumb},
    {"convert",
     "every image of a file into another type, its metadata kept",
     "usage: zekhost convert IN OUT [--type TYPE] [--quality Q] [--strip] [--background] [--force]\n"
     "       zekhost convert FILE... -o DIR --type TYPE [-j N] [...]\n"
     "Every image of IN into OUT, with its metadata unless --strip (which keeps\n"
     "only the orientation). --background finalizes on a worker thread.\n"
     "An existing file is never replaced without --force, an input never.\n"
     "-j N with -o DIR works in N processes (default: one per core).\n"
     ZEKHOST_INPUTS_HELP ZEKHOST_OUTPUTS_HELP
     "example: zekhost convert photo.heic photo.jpg --quality 90\n",
     kConvertOptions, true, &RunConvert},
    {"report",
     "a contact sheet of folders of images, as a web page",
     "usage: zekhost report DIR|FILE... -o OUT [--size N] [--force]\n"
     "Writes OUT/index.html and OUT/thumbs/: a grid of upright thumbnails (at most N\n"
     "pixels, default 256) with date, camera, lens, exposure and size; sorting by date,\n"
     "name or camera, a filter box, and a click shows all of a file's metadata and its\n"
     "GPS position. Self-contained: no network use. Folders are read with their\n"
     "subfolders (hidden files and OUT left out); files that hold no image are left\n"
     "out unless their extension or the command line names them as images, then shown\n"
     "as broken with their error. An existing sheet is never replaced without --force.\n"
     "example: zekhost report ~/Pictures/trip -o trip-sheet\n",
     kReportOptions, true, &RunReport},
    {"keys",
     "the key accessors of both classes and their texts",
     "usage: zekhost keys [--json]\n"
     "Every key accessor of both classes with its text (nil where the system lacks it).\n"
     "example: zekhost keys --json\n",
     kJsonOnly, true, &RunKeys},
    {"types",
     "the types the system reads and writes",
     "usage: zekhost types [--json]\n"
     "The type identifiers the system can read and those it can write.\n"
     "example: zekhost types --json\n",
     kJsonOnly, true, &RunTypes},
    {"classes",
     "the classes the plugin registered, as declared",
     "usage: zekhost classes [--json]\n"
     "The classes the plugin registered: properties, methods, constants and shared\n"
     "methods, with their declarations as registered, in registration order.\n"
     "example: zekhost classes --json\n",
     kJsonOnly, true, &RunClasses},
    {"sample",
     "the demo picture, with camera Exif, GPS and a thumbnail",
     "usage: zekhost sample OUT [--size WxH] [--quality Q] [--force]\n"
     "Renders the demo picture (default 1600x1067) and writes it through the plugin\n"
     "with camera Exif, GPS and an embedded thumbnail (JPEG unless OUT says otherwise).\n"
     "example: zekhost sample demo.jpg --size 800x533\n",
     kSampleOptions, true, &RunSample},
};

}  // namespace

// The span is a view of the static table, not a copy, so it stays valid for the whole run. Its
// length comes from the array type, so a new entry needs no count updated.
std::span<const Command> Commands() { return kCommands; }

// Only prints: it neither ends the command nor sets the exit status, so report and sample return 1
// themselves after calling it. The newline is added here, so messages come without one.
void ReportFileError(const std::string& file, const std::string& message) {
  // File and message are passed as arguments to a fixed format, so a percent sign in a file name
  // such as "50%s.jpg" is printed as it stands. Using stderr keeps errors out of results sent to
  // standard output.
  std::fprintf(stderr, "zekhost: %s: %s\n", file.c_str(), message.c_str());
}

}  // namespace zekhost
