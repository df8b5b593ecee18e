// Every GIF, TIFF, WebP, BMP, HEIF, AVIF and JPEG 2000 file of the corpus
// against the reference tools, as corrected by the expectations table: image
// count, per-image pixel size, frame delays and loop counts, and for a chosen
// few the decoded pixels against ImageMagick's decode.
#include "test_support.h"

#include "keys/keys_internal.h"

#include <zek_test/expectations.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace codectest {
namespace {

namespace k = zekio::k;

struct CorpusFile {
  std::string path;
  const zekio::DecoderDescriptor* decoder;
  bool animation;  // per-frame delays and a loop count to compare
};

// The decoders these tests cover, by file extension.
const zekio::DecoderDescriptor* DecoderFor(const std::string& path) {
  const std::pair<const char*, const zekio::DecoderDescriptor*> by_extension[] = {
      {".gif", &zekio::kGIFDecoder},   {".tif", &zekio::kTIFFDecoder},  {".tiff", &zekio::kTIFFDecoder},
      {".webp", &zekio::kWebPDecoder}, {".bmp", &zekio::kBMPDecoder},   {".heic", &zekio::kHEIFDecoder},
      {".avif", &zekio::kAVIFDecoder}, {".avifs", &zekio::kAVISDecoder}, {".jp2", &zekio::kJPEG2000Decoder},
  };
  for (const auto& [extension, decoder] : by_extension) {
    const std::string ext = extension;
    // The compared suffix includes the dot, so "a.tiff" does not match ".tif": its last four
    // characters are "tiff". The match is case-sensitive, and a path that is nothing but the
    // extension is refused.
    if (path.size() > ext.size() && path.compare(path.size() - ext.size(), ext.size(), ext) == 0) return decoder;
  }
  // Null tells CorpusFiles to leave the row out.
  return nullptr;
}

// Every sound file of the index that one of these decoders reads (broken/
// has its own tests). Read when the tests are listed: without the corpus,
// CTest defines none of them, and the index's absence fails the one left.
std::vector<CorpusFile> CorpusFiles() {
  std::vector<CorpusFile> files;
  // The single entry has no decoder, so REQUIRE_INDEXED stops its test before anything
  // dereferences the pointer.
  if (!zektest::CorpusPresent()) return {{"INDEX.tsv", nullptr, false}};
  for (auto& row : zektest::CorpusIndex()) {
    const std::string& path = row["path"];
    const zekio::DecoderDescriptor* decoder = DecoderFor(path);
    if (!decoder || path.rfind("broken/", 0) == 0 || zektest::NoReaderYet(path)) continue;
    // A GIF counts as an animation even with one frame, since its loop count is still compared. A
    // WebP needs more than one frame in the index; a frames field that is not a number reads as 0
    // and so does not qualify.
    const bool animation = decoder == &zekio::kGIFDecoder || (decoder == &zekio::kWebPDecoder && std::atoi(row["frames"].c_str()) > 1);
    files.push_back({path, decoder, animation});
  }
  return files;
}

// Files without a decoder pass the filter too, so the entry for a missing corpus also gives
// AnimationTest a case that fails.
std::vector<CorpusFile> Animations() {
  std::vector<CorpusFile> out;
  for (const CorpusFile& file : CorpusFiles()) {
    if (file.animation || !file.decoder) out.push_back(file);
  }
  return out;
}

// The delay is in hundredths of a second, as identify lists it; the delay test divides by 100 to
// compare with seconds.
struct Frame {
  int width = 0, height = 0, delay_cs = 0;
};

// An empty loop_count means the metadata gave no number, and the test then expects the property to
// be absent, not zero.
struct Reference {
  std::vector<Frame> frames;
  std::optional<int> loop_count;
};

// A file that cannot be opened gives an empty string, in which JsonInt finds nothing.
std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The first `"<group>:<tag>": <digits>` in exiftool's JSON whose group is
// one of `groups` (any group when empty).
std::optional<int> JsonInt(const std::string& json, const std::string& tag,
                           std::initializer_list<const char*> groups = {}) {
  // The needle starts at the colon between group and tag. For "GIF:AnimationIterations": 5 the
  // match is at that colon, the nearest quote before it opens the key, and the text between them
  // is the group, GIF.
  const std::string needle = ":" + tag + "\": ";
  for (size_t at = json.find(needle); at != std::string::npos; at = json.find(needle, at + 1)) {
    const size_t quote = json.rfind('"', at);
    const std::string group = json.substr(quote + 1, at - quote - 1);
    bool wanted = groups.size() == 0;
    for (const char* g : groups) wanted = wanted || group == g;
    const size_t digits = at + needle.size();
    // A match from another group, or with a value that does not start with a digit, such as a
    // quoted string, is passed over and the search goes on with the next one.
    if (!wanted || digits >= json.size() || !std::isdigit(static_cast<unsigned char>(json[digits]))) continue;
    return std::stoi(json.substr(digits));
  }
  return std::nullopt;
}

// The frame list from identify (canvas size for animations, page size for
// TIFF pages) where it gave one, else the index's first frame; then what
// the expectations table says we give instead.
Reference LoadReference(const std::string& path) {
  Reference ref;
  zektest::CorpusRow row;
  for (auto& r : zektest::CorpusIndex()) {
    if (r["path"] == path) row = r;
  }
  // For these two directories the canvas size is compared, because a frame may cover only part of
  // it: a 20x10 frame on a 100x80 canvas is recorded as 100x80.
  const bool animation = path.rfind("gif/", 0) == 0 || path.rfind("webp/", 0) == 0;
  std::ifstream tsv(zektest::CorpusDir() + "/" + path + ".identify-frames.tsv");  // only for several frames
  std::string line;
  if (tsv && std::getline(tsv, line)) {  // header line
    while (std::getline(tsv, line)) {
      if (line.empty()) continue;
      std::istringstream fields(line);
      std::string index, w, h, pw, ph, x, y, delay;
      fields >> index >> w >> h >> pw >> ph >> x >> y >> delay;
      ref.frames.push_back({std::stoi(animation ? pw : w), std::stoi(animation ? ph : h), std::stoi(delay)});
    }
  }
  // Count, width and height all go through the expectations table, with the index's value handed
  // in beside the path.
  const int count = std::stoi(zektest::ExpectedValue(path, "count", row["frames"]));
  const std::string width = zektest::ExpectedValue(path, "width", row["width"]);
  const std::string height = zektest::ExpectedValue(path, "height", row["height"]);
  // This must come before the front() calls below, which need at least one frame.
  if (ref.frames.empty()) ref.frames.push_back({std::atoi(width.c_str()), std::atoi(height.c_str()), 0});
  ref.frames.front().width = std::atoi(width.c_str());
  ref.frames.front().height = std::atoi(height.c_str());
  // The count decides the final length: surplus frames are dropped and absent ones are filled with
  // copies of the first. A count of 3 with no frame list gives three equal frames with delay 0.
  ref.frames.resize(static_cast<size_t>(count), ref.frames.front());
  const std::string json = ReadText(CorpusPath(path + ".exiftool.json"));
  // The GIF group is tried first and the RIFF group, where WebP metadata sits, only when it gave
  // nothing.
  ref.loop_count = JsonInt(json, "AnimationIterations", {"GIF"});
  if (!ref.loop_count) ref.loop_count = JsonInt(json, "AnimationLoopCount", {"RIFF"});
  return ref;
}

// GoogleTest finds this by argument type and shows the path in place of the struct's raw bytes.
void PrintTo(const CorpusFile& file, std::ostream* os) { *os << file.path; }

// A macro, so that the return inside ASSERT_NE leaves the test body itself; it has to stand before
// the first use of the decoder.
#define REQUIRE_INDEXED(file) ASSERT_NE((file).decoder, nullptr) << "no corpus index at " << zektest::CorpusDir()

class CorpusTest : public LeakCheckedTest, public ::testing::WithParamInterface<CorpusFile> {};
class AnimationTest : public CorpusTest {};

// Checks what is reported without decoding for every image, but decodes only the first and the
// last, which keeps long animations affordable.
TEST_P(CorpusTest, CountAndSizesAgreeWithTheReference) {
  REQUIRE_INDEXED(GetParam());
  REQUIRE_LIBRARY(*GetParam().decoder);
  const std::string path = GetParam().path;
  const Reference ref = LoadReference(path);
  auto decoder = Open(*GetParam().decoder, ReadFileBytes(CorpusPath(path)));
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(decoder->ContainerStatus(), zekio::Status::Complete);
  // Fatal on a mismatch, because the loops below use the reference's length to index the decoder's
  // images.
  ASSERT_EQ(decoder->ImageCount(), ref.frames.size());
  for (size_t i = 0; i < ref.frames.size(); ++i) {
    SCOPED_TRACE("image " + std::to_string(i));
    EXPECT_EQ(decoder->ImageStatus(i), zekio::Status::Complete);
    DictRef props = ImageProperties(*decoder, i);
    EXPECT_EQ(Number(props.get(), k::kCGImagePropertyPixelWidth), ref.frames[i].width);
    EXPECT_EQ(Number(props.get(), k::kCGImagePropertyPixelHeight), ref.frames[i].height);
    // The stored number type is checked as well as the value, since a caller can see the
    // difference through CFNumberGetType.
    EXPECT_EQ(NumberType(props.get(), k::kCGImagePropertyPixelWidth), kCFNumberSInt32Type);
    EXPECT_FALSE(String(props.get(), k::kCGImagePropertyColorModel).empty());
  }
  // The first and the last image decode at their reported size.
  for (size_t i : {size_t{0}, ref.frames.size() - 1}) {
    // A file with one image comes through here twice, both times with index 0.
    ImageRef image = ImageRef::Adopt(decoder->CreateImage(i, {}));
    ASSERT_TRUE(image) << "image " << i;
    EXPECT_EQ(CGImageGetWidth(image.get()), static_cast<size_t>(ref.frames[i].width));
    EXPECT_EQ(CGImageGetHeight(image.get()), static_cast<size_t>(ref.frames[i].height));
  }
}

// Compares timing per frame and looping per container; the two live in dictionaries under the same
// format key, one in the image properties and one in the container's.
TEST_P(AnimationTest, DelaysAndLoopCountAgreeWithTheReference) {
  REQUIRE_INDEXED(GetParam());
  const std::string path = GetParam().path;
  const bool gif = path.rfind("gif/", 0) == 0;
  const Reference ref = LoadReference(path);
  auto decoder = Open(*GetParam().decoder, ReadFileBytes(CorpusPath(path)));
  ASSERT_NE(decoder, nullptr);
  CFStringRef dict_key = gif ? k::kCGImagePropertyGIFDictionary : k::kCGImagePropertyWebPDictionary;
  CFStringRef unclamped = gif ? k::kCGImagePropertyGIFUnclampedDelayTime : k::kCGImagePropertyWebPUnclampedDelayTime;
  CFStringRef clamped = gif ? k::kCGImagePropertyGIFDelayTime : k::kCGImagePropertyWebPDelayTime;
  // With a single frame there is no delay to compare, and only the loop count below is checked.
  if (ref.frames.size() > 1) {
    ASSERT_EQ(decoder->ImageCount(), ref.frames.size());
    for (size_t i = 0; i < ref.frames.size(); ++i) {
      SCOPED_TRACE("frame " + std::to_string(i));
      DictRef props = ImageProperties(*decoder, i);
      CFDictionaryRef sub = SubDictionary(props.get(), dict_key);
      ASSERT_NE(sub, nullptr);
      const double stored = ref.frames[i].delay_cs / 100.0;
      // A missing key becomes -1, which no stored delay comes near, so it fails here.
      EXPECT_NEAR(Number(sub, unclamped).value_or(-1), stored, 1e-6);
      // Delays under a tenth of a second are raised to it: 5 hundredths is 0.05 unclamped and 0.1
      // clamped, while 10 hundredths is 0.1 in both.
      EXPECT_NEAR(Number(sub, clamped).value_or(-1), stored < 0.1 ? 0.1 : stored, 1e-6);
      EXPECT_EQ(NumberType(sub, clamped), kCFNumberFloat32Type);
    }
  }
  DictRef container = ContainerProperties(*decoder);
  CFDictionaryRef sub = SubDictionary(container.get(), dict_key);
  ASSERT_NE(sub, nullptr);
  CFStringRef loop = gif ? k::kCGImagePropertyGIFLoopCount : k::kCGImagePropertyWebPLoopCount;
  if (ref.loop_count) {
    EXPECT_EQ(Number(sub, loop), *ref.loop_count);
  } else {
    EXPECT_FALSE(Number(sub, loop)) << "no loop block: no LoopCount";
  }
}

// GoogleTest accepts only letters, digits and underscores in a case name, so "gif/a-b.gif" becomes
// "gif_a_b_gif". Names must also be unique: two paths that differ only in punctuation would clash.
std::string CaseName(const ::testing::TestParamInfo<CorpusFile>& info) {
  std::string name = info.param.path;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusTest, ::testing::ValuesIn(CorpusFiles()), CaseName);
INSTANTIATE_TEST_SUITE_P(Corpus, AnimationTest, ::testing::ValuesIn(Animations()), CaseName);

// Pixels against ImageMagick's decode, within a tolerance that allows for a
// different YCbCr or CMYK conversion.
struct PixelCase {
  const char* path;
  const zekio::DecoderDescriptor* decoder;
  size_t frame;
  // True for the animated rows, where the whole canvas after the frame is compared and not the
  // frame's own rectangle.
  bool coalesce;
  // The largest channel difference accepted; 0 demands identical pixels.
  int tolerance;
};

// The animated rows pick a later frame, whose canvas depends on how the earlier ones were drawn
// and disposed of.
const PixelCase kPixelCases[] = {
    {"bmp/pal4rle.bmp", &zekio::kBMPDecoder, 0, false, 0},
    {"bmp/pal8.bmp", &zekio::kBMPDecoder, 0, false, 0},
    {"bmp/pal8os2.bmp", &zekio::kBMPDecoder, 0, false, 0},
    {"bmp/pal8topdown.bmp", &zekio::kBMPDecoder, 0, false, 0},
    {"bmp/rgb16-565.bmp", &zekio::kBMPDecoder, 0, false, 1},
    {"bmp/rgb24prof_icc.bmp", &zekio::kBMPDecoder, 0, false, 0},
    {"bmp/rgb32bf_bitfields.bmp", &zekio::kBMPDecoder, 0, false, 0},
    {"bmp/rgba32_v5_alpha.bmp", &zekio::kBMPDecoder, 0, false, 0},
    {"gif/animated_5f_dispose_background.gif", &zekio::kGIFDecoder, 3, true, 0},
    {"gif/animated_3f_no_loop_dispose_previous.gif", &zekio::kGIFDecoder, 2, true, 0},
    {"gif/animated_5f_loop_32760_transparent.gif", &zekio::kGIFDecoder, 4, true, 0},
    {"tiff/multipage_3_palette.tiff", &zekio::kTIFFDecoder, 2, false, 0},
    {"tiff/rgb_16bit.tiff", &zekio::kTIFFDecoder, 0, false, 1},
    {"tiff/jpeg_ycbcr_2x2.tif", &zekio::kTIFFDecoder, 0, false, 8},
    {"tiff/ccitt_g4_multipage.tiff", &zekio::kTIFFDecoder, 1, false, 0},
    {"webp/lossy_alpha_vp8x.webp", &zekio::kWebPDecoder, 0, false, 0},
    {"webp/animated_lossy_loop_inf.webp", &zekio::kWebPDecoder, 40, true, 0},
    {"other/jp2_nikon_exif_iptc_xmp.jp2", &zekio::kJPEG2000Decoder, 0, false, 1},
    {"other/jp2_grey_16bit.jp2", &zekio::kJPEG2000Decoder, 0, false, 1},
};

void PrintTo(const PixelCase& c, std::ostream* os) { *os << c.path << " frame " << c.frame; }

class PixelTest : public LeakCheckedTest, public ::testing::WithParamInterface<PixelCase> {};

TEST_P(PixelTest, MatchesImageMagick) {
  const PixelCase& c = GetParam();
  REQUIRE_LIBRARY(*c.decoder);
  // An empty reference fails the test instead of skipping it; only an absent decoder library is
  // dealt with beforehand.
  auto reference = ImageMagickRGBA(CorpusPath(c.path), c.frame, c.coalesce);
  ASSERT_TRUE(reference) << "ImageMagick could not read the file";
  auto decoder = Open(*c.decoder, ReadFileBytes(CorpusPath(c.path)));
  ASSERT_NE(decoder, nullptr);
  ImageRef image = ImageRef::Adopt(decoder->CreateImage(c.frame, {}));
  ASSERT_TRUE(image);
  EXPECT_LE(MaxDifference(ReadRGBA(image.get()), *reference), c.tolerance);
}

// The frame number is part of the name, so one file can be listed with several frames.
std::string PixelCaseName(const ::testing::TestParamInfo<PixelCase>& info) {
  std::string name = std::string(info.param.path) + "_" + std::to_string(info.param.frame);
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, PixelTest, ::testing::ValuesIn(kPixelCases), PixelCaseName);

}  // namespace
}  // namespace codectest
