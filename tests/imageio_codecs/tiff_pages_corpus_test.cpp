// Per-page tags of the corpus's multi-page TIFF files against exiftool's
// reading of them.
#include "test_support.h"

#include "keys/keys_internal.h"


namespace codectest {
namespace {

namespace k = zekio::k;

// exiftool's `"<group>:<tag>": value` from its -n JSON, as text (quotes
// removed), or nullopt when absent.
std::optional<std::string> SidecarValue(const std::string& json, const std::string& group, const std::string& tag) {
  // For group IFD1 and tag Make this is `"IFD1:Make": `. The opening quote keeps a longer group
  // name that ends in IFD1 from matching, and the single space after the colon has to agree with
  // how the sidecar is written.
  const std::string needle = "\"" + group + ":" + tag + "\": ";
  const size_t at = json.find(needle);
  if (at == std::string::npos) return std::nullopt;
  size_t begin = at + needle.size();
  if (json[begin] == '"') {
    const size_t end = json.find('"', begin + 1);
    return json.substr(begin + 1, end - begin - 1);
  }
  // An unquoted number runs up to the next comma, line end or closing brace, so `400,` gives
  // `400`.
  const size_t end = json.find_first_of(",\n}", begin);
  return json.substr(begin, end - begin);
}

// `pages` is both the exact image count expected of the decoder and the bound of the page loop.
struct SidecarPageCase {
  const char* path;
  size_t pages;
};

const SidecarPageCase kSidecarCases[] = {
    {"tiff/ccitt_g4_multipage.tiff", 3},
    {"tiff/multipage_3_palette.tiff", 3},
};

void PrintTo(const SidecarPageCase& c, std::ostream* os) { *os << c.path; }

class TiffPagesCorpusTest : public LeakCheckedTest, public ::testing::WithParamInterface<SidecarPageCase> {};

TEST_P(TiffPagesCorpusTest, LaterPagesAgreeWithTheReference) {
  const SidecarPageCase& c = GetParam();
  // The reference output lies beside the image, under the same name with .exiftool.json added.
  const std::vector<uint8_t> sidecar_bytes = ReadFileBytes(CorpusPath(std::string(c.path) + ".exiftool.json"));
  const std::string sidecar(sidecar_bytes.begin(), sidecar_bytes.end());
  auto decoder = Open(zekio::kTIFFDecoder, ReadFileBytes(CorpusPath(c.path)));
  ASSERT_NE(decoder, nullptr);
  // Has to hold before the loop, which uses each index below `pages`.
  ASSERT_EQ(decoder->ImageCount(), c.pages);

  // `text` picks the comparison: strings must match exactly, other values are parsed and compared
  // as numbers.
  const struct {
    const char* tag;  // exiftool's name
    CFStringRef key;
    bool text;
  } kTags[] = {
      {"Make", k::kCGImagePropertyTIFFMake, true},
      {"Software", k::kCGImagePropertyTIFFSoftware, true},
      {"ModifyDate", k::kCGImagePropertyTIFFDateTime, true},
      {"Orientation", k::kCGImagePropertyTIFFOrientation, false},
      {"XResolution", k::kCGImagePropertyTIFFXResolution, false},
      {"YResolution", k::kCGImagePropertyTIFFYResolution, false},
      {"ResolutionUnit", k::kCGImagePropertyTIFFResolutionUnit, false},
      {"Compression", k::kCGImagePropertyTIFFCompression, false},
      {"PhotometricInterpretation", k::kCGImagePropertyTIFFPhotometricInterpretation, false},
  };
  // Starts at the second page. exiftool numbers directories from zero as the decoder does, so
  // image 1 is compared with group IFD1.
  for (size_t index = 1; index < c.pages; ++index) {
    const std::string group = "IFD" + std::to_string(index);
    DictRef props = ImageProperties(*decoder, index);
    CFDictionaryRef tiff = SubDictionary(props.get(), k::kCGImagePropertyTIFFDictionary);
    ASSERT_NE(tiff, nullptr) << group;
    for (const auto& row : kTags) {
      SCOPED_TRACE(group + ":" + row.tag);
      const std::optional<std::string> expected = SidecarValue(sidecar, group, row.tag);
      // Works in both directions: a tag that exiftool does not list must be missing from the
      // dictionary too, so a value carried over from another page or filled in by default fails.
      if (!expected) {
        EXPECT_FALSE(CFDictionaryContainsKey(tiff, row.key)) << "not in the file";
      } else if (row.text) {
        EXPECT_EQ(String(tiff, row.key), *expected);
      } else {
        // A missing key gives an empty optional and fails as well; no tolerance is allowed on
        // resolutions.
        EXPECT_EQ(Number(tiff, row.key), std::stod(*expected));
      }
    }
    // Orientation is also reported at the top level of the properties, outside the TIFF
    // dictionary, and both places must agree with the page's own tag.
    const std::optional<std::string> orientation = SidecarValue(sidecar, group, "Orientation");
    if (orientation) {
      EXPECT_EQ(Number(props.get(), k::kCGImagePropertyOrientation), std::stod(*orientation));
    }
  }
}

// The path alone is unique here, since each file is one case that walks its pages itself.
std::string SidecarCaseName(const ::testing::TestParamInfo<SidecarPageCase>& info) {
  std::string name = info.param.path;
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, TiffPagesCorpusTest, ::testing::ValuesIn(kSidecarCases), SidecarCaseName);

}  // namespace
}  // namespace codectest
