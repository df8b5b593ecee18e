/*
 * Builds inputs for the metadata tests and takes their results apart again. Bytes come from the
 * corpus, from a generated JPEG or from a hand-laid TIFF block, pass through AddFileMetadata into
 * a CoreFoundation dictionary, and are then read back through typed accessors that answer null or
 * nullopt on a wrong type. ExiftoolReport gives an independent view of a file by running exiftool
 * and scanning its JSON with a small parser. The Expect functions at the end combine these pieces
 * into checks shared between tests. Created CF objects are held in CFRef, while raw CF pointers
 * returned from lookups are borrowed and last only as long as their container.
 */
#include "test_support.h"

#include <zek_test/files.h>
#include <zek_test/oracle.h>

#include <turbojpeg.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace zekio::meta::testing {

std::filesystem::path CorpusDir() { return std::filesystem::path(zektest::CorpusDir()); }

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) { return zektest::ReadFileBytes(path.string()); }

// Replaces any existing content, and binary mode keeps newline bytes untranslated. The stream
// closes on return, so a tool started afterwards reads from a closed file.
void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadCorpus(const std::string& relative) { return ReadBytes(zektest::CorpusFile(relative)); }

// The kCFType callbacks make the dictionary retain its keys and values and compare keys by
// content. Tests rely on this when they store the result of a temporary CFRef.
CFRef<CFMutableDictionaryRef> NewDictionary() {
  return CFRef<CFMutableDictionaryRef>::Adopt(
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
}

// The input has to be valid UTF-8, because CFStringCreateWithCString returns null for bytes it
// can't decode.
CFRef<CFStringRef> Str(const char* utf8) {
  return CFRef<CFStringRef>::Adopt(CFStringCreateWithCString(nullptr, utf8, kCFStringEncodingUTF8));
}

// The 32-bit storage type matters as well as the value, since IsSInt32 looks at how a number is
// stored.
CFRef<CFNumberRef> Int(int32_t v) { return CFRef<CFNumberRef>::Adopt(CFNumberCreate(nullptr, kCFNumberSInt32Type, &v)); }

CFRef<CFNumberRef> Real(double v) { return CFRef<CFNumberRef>::Adopt(CFNumberCreate(nullptr, kCFNumberFloat64Type, &v)); }

// The array retains its elements, so temporaries such as Array({Int(200).get()}) only need to live
// until the end of the calling expression.
CFRef<CFArrayRef> Array(std::initializer_list<CFTypeRef> values) {
  std::vector<const void*> items(values.begin(), values.end());
  return CFRef<CFArrayRef>::Adopt(
      CFArrayCreate(nullptr, items.data(), static_cast<CFIndex>(items.size()), &kCFTypeArrayCallBacks));
}

// Adds the key or replaces its value. The dictionary keeps its own reference, so the caller may
// release the value straight away.
void Set(CFMutableDictionaryRef dict, CFStringRef key, CFTypeRef value) { CFDictionarySetValue(dict, key, value); }

// Returns a borrowed pointer, valid while props holds the entry. Null props, a missing key and a
// value that is not a dictionary all give null, so calls can be chained without checks between
// them.
CFDictionaryRef Sub(CFDictionaryRef props, CFStringRef dict_key) {
  if (props == nullptr) return nullptr;
  CFTypeRef v = CFDictionaryGetValue(props, dict_key);
  if (v == nullptr || CFGetTypeID(v) != CFDictionaryGetTypeID()) return nullptr;
  return static_cast<CFDictionaryRef>(v);
}

// A null dict_key means the key sits at the top level of props, as the orientation does.
CFTypeRef Value(CFDictionaryRef props, CFStringRef dict_key, CFStringRef key) {
  CFDictionaryRef sub = dict_key == nullptr ? props : Sub(props, dict_key);
  return sub == nullptr ? nullptr : CFDictionaryGetValue(sub, key);
}

std::optional<std::string> StringValue(CFTypeRef v) {
  if (v == nullptr || CFGetTypeID(v) != CFStringGetTypeID()) return std::nullopt;
  auto s = static_cast<CFStringRef>(v);
  // Room for the worst case in UTF-8 plus the terminator. "Zek" has 3 UTF-16 units, so the buffer
  // is 10 bytes and is cut back to 3 below.
  CFIndex max = CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8) + 1;
  std::string out(static_cast<size_t>(max), '\0');
  if (!CFStringGetCString(s, out.data(), max, kCFStringEncodingUTF8)) return std::nullopt;
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

// Converts whatever the number's storage type is, so an integer 3 and a double 3.0 both give 3.
// Use IsSInt32 or IsFloat64 when the storage type itself is under test.
std::optional<double> NumberValue(CFTypeRef v) {
  if (v == nullptr || CFGetTypeID(v) != CFNumberGetTypeID()) return std::nullopt;
  double d = 0;
  CFNumberGetValue(static_cast<CFNumberRef>(v), kCFNumberFloat64Type, &d);
  return d;
}

// All or nothing: one element that isn't a number makes the whole result nullopt. An empty array
// gives an empty vector, which callers can tell apart from nullopt.
std::optional<std::vector<double>> NumberArray(CFTypeRef v) {
  if (v == nullptr || CFGetTypeID(v) != CFArrayGetTypeID()) return std::nullopt;
  std::vector<double> out;
  auto a = static_cast<CFArrayRef>(v);
  for (CFIndex i = 0; i < CFArrayGetCount(a); ++i) {
    std::optional<double> d = NumberValue(CFArrayGetValueAtIndex(a, i));
    if (!d) return std::nullopt;
    out.push_back(*d);
  }
  return out;
}

// Follows the same rule as NumberArray, with strings: a single element of another type gives
// nullopt.
std::optional<std::vector<std::string>> StringArray(CFTypeRef v) {
  if (v == nullptr || CFGetTypeID(v) != CFArrayGetTypeID()) return std::nullopt;
  std::vector<std::string> out;
  auto a = static_cast<CFArrayRef>(v);
  for (CFIndex i = 0; i < CFArrayGetCount(a); ++i) {
    std::optional<std::string> s = StringValue(CFArrayGetValueAtIndex(a, i));
    if (!s) return std::nullopt;
    out.push_back(*s);
  }
  return out;
}

// Tests the stored type, not whether the value would fit: 2 stored as a double fails here although
// NumberValue returns 2 for it.
bool IsSInt32(CFTypeRef v) {
  return v != nullptr && CFGetTypeID(v) == CFNumberGetTypeID() &&
         CFNumberGetType(static_cast<CFNumberRef>(v)) == kCFNumberSInt32Type;
}

bool IsFloat64(CFTypeRef v) {
  return v != nullptr && CFGetTypeID(v) == CFNumberGetTypeID() &&
         CFNumberGetType(static_cast<CFNumberRef>(v)) == kCFNumberFloat64Type;
}

// Makes a greyscale JPEG at quality 90 that carries no metadata written by this code. If
// compression fails the result is an empty vector, not an exception.
std::vector<uint8_t> MakeJpeg(int width, int height) {
  std::vector<uint8_t> grey(static_cast<size_t>(width * height));
  // The cast wraps modulo 256, giving a repeating ramp: pixel 36 is 252 and pixel 37 is 259 - 256
  // = 3.
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>(i * 7);
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  std::vector<uint8_t> jpeg;
  // A pitch of 0 tells TurboJPEG that rows are tightly packed. Because out starts as null the
  // library allocates the buffer, which must go back through tjFree after the copy.
  if (tjCompress2(tj, grey.data(), width, 0, height, TJPF_GRAY, &out, &size, TJSAMP_GRAY, 90, 0) == 0) {
    jpeg.assign(out, out + size);
  }
  tjFree(out);
  tjDestroy(tj);
  return jpeg;
}

// Starts from an empty dictionary, so everything in the result was put there by AddFileMetadata.
CFRef<CFMutableDictionaryRef> ReadProperties(const std::vector<uint8_t>& file, const FormatDescriptor* format) {
  CFRef<CFMutableDictionaryRef> props = NewDictionary();
  AddFileMetadata(file, format, 0, props.get());
  return props;
}

// Looks up the same tool as ExiftoolReport::Run, which returns nullopt whenever this is false.
bool HaveExiftool() { return !zektest::OracleTool(zektest::Oracle::kExiftool).empty(); }

namespace {

// Skips one JSON value starting at `i`; returns the index after it.
size_t SkipValue(const std::string& s, size_t i) {
  if (i >= s.size()) return i;
  // Stepping over the character after a backslash keeps an escaped quote from ending the string.
  // For "a\"b", 6 characters with its quotes, the closing quote is at offset 5 and the result is
  // start + 6.
  if (s[i] == '"') {
    for (++i; i < s.size() && s[i] != '"'; ++i) {
      if (s[i] == '\\') ++i;
    }
    return i + 1;
  }
  // One depth counter serves both bracket kinds, and the value ends when it returns to zero. Input
  // that ends before then gives an index at or past the end.
  if (s[i] == '[' || s[i] == '{') {
    int depth = 0;
    for (; i < s.size(); ++i) {
      if (s[i] == '"') {
        // Strings are skipped whole so that brackets inside them don't count, as in ["]",2]. The -
        // 1 makes up for the loop's own ++i.
        i = SkipValue(s, i) - 1;
      } else if (s[i] == '[' || s[i] == '{') {
        ++depth;
      } else if (s[i] == ']' || s[i] == '}') {
        if (--depth == 0) return i + 1;
      }
    }
    return i;
  }
  while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ']' && s[i] != '\n') ++i;
  // A bare number or literal stops at its delimiter, which is left for the caller to step over.
  return i;
}

// Takes raw JSON text as stored in entries_. Text that doesn't start with a quote, such as a
// number, comes back unchanged; in a string, \n becomes a newline and other escapes just lose
// their backslash, so \" gives ".
std::string Unquote(const std::string& raw) {
  if (raw.size() < 2 || raw.front() != '"') return raw;
  std::string out;
  for (size_t i = 1; i + 1 < raw.size(); ++i) {
    // The bound i + 2 makes sure the character after the backslash is still inside the closing
    // quote.
    if (raw[i] == '\\' && i + 2 < raw.size()) {
      ++i;
      out.push_back(raw[i] == 'n' ? '\n' : raw[i]);
    } else {
      out.push_back(raw[i]);
    }
  }
  return out;
}

}  // namespace

// Reads the first object in the text; searching for '{' also passes over the array bracket
// exiftool puts around its output. Text with no '{' gives nullopt, while an object without keys
// gives an empty report.
std::optional<ExiftoolReport> ExiftoolReport::Parse(const std::string& json) {
  size_t open = json.find('{');
  if (open == std::string::npos) return std::nullopt;
  ExiftoolReport report;
  size_t i = open + 1;
  while (i < json.size()) {
    size_t key_start = json.find('"', i);
    if (key_start == std::string::npos) break;
    size_t key_end = json.find('"', key_start + 1);
    // The search starts at the closing quote of the key because keys contain colons themselves, as
    // in "IFD0:Make".
    size_t colon = json.find(':', key_end);
    if (key_end == std::string::npos || colon == std::string::npos) break;
    size_t value_start = json.find_first_not_of(" \t", colon + 1);
    size_t value_end = SkipValue(json, value_start);
    // Values are kept raw, with quotes and brackets, so that Strings can later tell a list from a
    // string.
    report.entries_.emplace_back(json.substr(key_start + 1, key_end - key_start - 1),
                                 json.substr(value_start, value_end - value_start));
    i = json.find_first_of(",}", value_end);
    if (i == std::string::npos || json[i] == '}') break;
    ++i;
  }
  return report;
}

// -n asks for unformatted numeric values and -G1 prefixes each key with its specific group, which
// is why lookups need names such as "IFD0:Make". Returns nullopt if the tool is absent or its
// output holds no object.
std::optional<ExiftoolReport> ExiftoolReport::Run(const std::filesystem::path& file) {
  const std::string exiftool = zektest::OracleTool(zektest::Oracle::kExiftool);
  if (exiftool.empty()) return std::nullopt;
  return Parse(zektest::CaptureOutput(exiftool + " -json -n -G1 '" + file.string() + "' 2>/dev/null"));
}

// Matches the full key with its group, and the first entry wins if a key occurs twice.
std::optional<std::string> ExiftoolReport::Raw(const std::string& tag) const {
  for (const auto& [key, value] : entries_) {
    if (key == tag) return value;
  }
  return std::nullopt;
}

std::optional<std::string> ExiftoolReport::String(const std::string& tag) const {
  std::optional<std::string> raw = Raw(tag);
  if (!raw) return std::nullopt;
  return Unquote(*raw);
}

// Goes through String, so a number that exiftool put in quotes is parsed too. std::stod reads a
// leading number and ignores what follows; text without one throws, which becomes nullopt.
std::optional<double> ExiftoolReport::Number(const std::string& tag) const {
  std::optional<std::string> raw = String(tag);
  if (!raw) return std::nullopt;
  try {
    return std::stod(*raw);
  } catch (...) {
    return std::nullopt;
  }
}

// exiftool writes a list tag holding one item as a plain value, so anything that isn't an array is
// returned as a one-item list. An absent tag gives an empty list.
std::vector<std::string> ExiftoolReport::Strings(const std::string& tag) const {
  std::optional<std::string> raw = Raw(tag);
  if (!raw) return {};
  if (raw->empty() || raw->front() != '[') return {Unquote(*raw)};
  std::vector<std::string> out;
  size_t i = 1;
  while (i < raw->size()) {
    size_t start = raw->find_first_not_of(" ,\n\t", i);
    if (start == std::string::npos || (*raw)[start] == ']') break;
    size_t end = SkipValue(*raw, start);
    out.push_back(Unquote(raw->substr(start, end - start)));
    i = end;
  }
  return out;
}

// The colon is part of the prefix, so a group name doesn't match a longer one that starts the same
// way. Keys keep their prefix and values stay raw.
std::vector<std::pair<std::string, std::string>> ExiftoolReport::Group(const std::string& group) const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [key, value] : entries_) {
    if (key.rfind(group + ":", 0) == 0) out.emplace_back(key, value);
  }
  return out;
}

namespace {

// Writes little-endian in place, low byte first: 0x8769 becomes 69 87. The buffer must already be
// large enough, since nothing here grows it.
void Put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  Put16(out, at, v & 0xFFFF);
  Put16(out, at + 2, v >> 16);
}

// A 2-byte entry count, 12 bytes per entry and a 4-byte offset to the next IFD: two entries take
// 30 bytes.
size_t IfdSize(size_t entries) { return 2 + 12 * entries + 4; }
// Counts only values too big for the 4-byte slot in their entry, each rounded up to an even
// length: 4 bytes add 0, 5 bytes add 6. WriteIfd must advance by the same rule, or the offsets
// computed in MakeExifBlock go wrong.
size_t DataSize(const std::vector<TiffEntry>& entries) {
  size_t n = 0;
  for (const TiffEntry& e : entries) n += e.data.size() > 4 ? (e.data.size() + 1) / 2 * 2 : 0;
  return n;
}

// Writes one IFD at `at` with its out-of-line data right after it.
void WriteIfd(std::vector<uint8_t>& out, size_t at, const std::vector<TiffEntry>& entries) {
  // Entries go out in the order given. TIFF wants them in ascending tag order, so the caller has
  // to pass them that way.
  Put16(out, at, static_cast<uint32_t>(entries.size()));
  size_t data = at + IfdSize(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const TiffEntry& e = entries[i];
    size_t slot = at + 2 + 12 * i;
    Put16(out, slot, e.tag);
    Put16(out, slot + 2, e.type);
    // The count is in values, not bytes: three rationals have count 3 and 24 bytes of data.
    Put32(out, slot + 4, e.count);
    // Short values sit in the entry itself, from its first byte; the rest of the slot keeps the
    // zeros the buffer was created with.
    if (e.data.size() <= 4) {
      std::copy(e.data.begin(), e.data.end(), out.begin() + static_cast<long>(slot + 8));
    } else {
      Put32(out, slot + 8, static_cast<uint32_t>(data));
      std::copy(e.data.begin(), e.data.end(), out.begin() + static_cast<long>(data));
      data += (e.data.size() + 1) / 2 * 2;
    }
  }
  // A next-IFD offset of zero ends the chain.
  Put32(out, at + 2 + 12 * entries.size(), 0);
}

// Type 4 is a 32-bit LONG, so the offset fits inside the entry and adds nothing to DataSize.
TiffEntry Pointer(uint16_t tag, size_t offset) {
  std::vector<uint8_t> v(4);
  Put32(v, 0, static_cast<uint32_t>(offset));
  return {tag, 4, 1, v};
}

}  // namespace

// Lays out the header, IFD0, the Exif IFD and the GPS IFD one after another, each followed by its
// own data. The pointer entries are added here, after those of ifd0, so callers leave them out and
// keep their own tags below 0x8769 to preserve ascending order.
std::vector<uint8_t> MakeExifBlock(const std::vector<TiffEntry>& ifd0, const std::vector<TiffEntry>& exif_ifd,
                                    const std::vector<TiffEntry>& gps_ifd) {
  std::vector<TiffEntry> first = ifd0;
  size_t pointers = (exif_ifd.empty() ? 0 : 1) + (gps_ifd.empty() ? 0 : 1);
  // Offsets have to be known before the pointers can be written, so the pointers are counted into
  // IFD0's size first. With one 4-byte entry in ifd0 and one rational in exif_ifd, exif_at is 8 +
  // 30 = 38, and the block ends at 38 + 18 + 8 = 64.
  size_t exif_at = 8 + IfdSize(first.size() + pointers) + DataSize(first);
  size_t gps_at = exif_at + (exif_ifd.empty() ? 0 : IfdSize(exif_ifd.size()) + DataSize(exif_ifd));
  if (!exif_ifd.empty()) first.push_back(Pointer(0x8769, exif_at));
  if (!gps_ifd.empty()) first.push_back(Pointer(0x8825, gps_at));
  size_t end = gps_at + (gps_ifd.empty() ? 0 : IfdSize(gps_ifd.size()) + DataSize(gps_ifd));
  std::vector<uint8_t> out(end, 0);
  // The TIFF header: "II" for little-endian, the magic number 42, and the offset of IFD0 right
  // behind these 8 bytes.
  out[0] = 'I';
  out[1] = 'I';
  Put16(out, 2, 42);
  Put32(out, 4, 8);
  WriteIfd(out, 8, first);
  if (!exif_ifd.empty()) WriteIfd(out, exif_at, exif_ifd);
  if (!gps_ifd.empty()) WriteIfd(out, gps_at, gps_ifd);
  return out;
}

// Stores exactly the bytes given and adds no terminating NUL, so a test decides whether the value
// has one, and the count follows.
TiffEntry Ascii(uint16_t tag, const std::string& bytes) {
  return {tag, 2, static_cast<uint32_t>(bytes.size()), std::vector<uint8_t>(bytes.begin(), bytes.end())};
}

// Like Ascii but with type 7, whose bytes TIFF leaves uninterpreted.
TiffEntry Undefined(uint16_t tag, const std::string& bytes) {
  return {tag, 7, static_cast<uint32_t>(bytes.size()), std::vector<uint8_t>(bytes.begin(), bytes.end())};
}

// Type 5 holds 8 bytes per value, numerator first: {1, 250} becomes 01 00 00 00 FA 00 00 00. Even
// a single value is too long for the entry slot and is stored out of line.
TiffEntry Rationals(uint16_t tag, std::initializer_list<std::pair<uint32_t, uint32_t>> values) {
  TiffEntry e{tag, 5, static_cast<uint32_t>(values.size()), std::vector<uint8_t>(values.size() * 8)};
  size_t at = 0;
  for (auto [num, den] : values) {
    Put32(e.data, at, num);
    Put32(e.data, at + 4, den);
    at += 8;
  }
  return e;
}

// Process id, test name and thread id keep tests running in parallel apart. Within one test the
// same name gives the same path again, and no file is created.
std::filesystem::path ScratchPath(const std::string& name) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::ostringstream id;
  id << "zek_meta_" << getpid() << "_" << (info ? info->name() : "x") << "_" << std::this_thread::get_id() << "_"
     << name;
  std::string file = id.str();
  // Names of parameterized tests contain slashes, which would otherwise be read as directories.
  for (char& c : file) {
    if (c == '/') c = '_';
  }
  return std::filesystem::temp_directory_path() / file;
}


// A mixed set of values for tests to start from: fractions, a negative bias, non-ASCII text,
// integer arrays and date strings. Each temporary is released at the end of its statement and
// survives only because the dictionary or array retained it.
CFRef<CFMutableDictionaryRef> SampleProperties() {
  namespace k = ::zekio::k;
  CFRef<CFMutableDictionaryRef> props = NewDictionary();
  CFRef<CFMutableDictionaryRef> tiff = NewDictionary();
  Set(tiff.get(), k::kCGImagePropertyTIFFMake, Str("Zek").get());
  Set(tiff.get(), k::kCGImagePropertyTIFFModel, Str("Test Camera Ü").get());
  Set(props.get(), k::kCGImagePropertyTIFFDictionary, tiff.get());

  CFRef<CFMutableDictionaryRef> exif = NewDictionary();
  Set(exif.get(), k::kCGImagePropertyExifExposureTime, Real(0.004).get());
  Set(exif.get(), k::kCGImagePropertyExifFNumber, Real(2.8).get());
  Set(exif.get(), k::kCGImagePropertyExifExposureBiasValue, Real(-0.7).get());
  Set(exif.get(), k::kCGImagePropertyExifISOSpeedRatings, Array({Int(200).get()}).get());
  Set(exif.get(), k::kCGImagePropertyExifVersion, Array({Int(2).get(), Int(3).get(), Int(2).get()}).get());
  Set(exif.get(), k::kCGImagePropertyExifDateTimeOriginal, Str("2024:05:06 07:08:09").get());
  Set(exif.get(), k::kCGImagePropertyExifUserComment, Str("hello there ☃").get());
  Set(exif.get(), k::kCGImagePropertyExifFlash, Int(16).get());
  Set(exif.get(), k::kCGImagePropertyExifFocalLength, Real(35).get());
  Set(props.get(), k::kCGImagePropertyExifDictionary, exif.get());

  CFRef<CFMutableDictionaryRef> gps = NewDictionary();
  Set(gps.get(), k::kCGImagePropertyGPSLatitude, Real(33.8688197).get());
  Set(gps.get(), k::kCGImagePropertyGPSLatitudeRef, Str("S").get());
  Set(gps.get(), k::kCGImagePropertyGPSLongitude, Real(-151.2092955).get());  // sign only: Ref follows it
  Set(gps.get(), k::kCGImagePropertyGPSAltitude, Real(58.25).get());
  Set(gps.get(), k::kCGImagePropertyGPSTimeStamp, Str("23:59:30").get());
  Set(gps.get(), k::kCGImagePropertyGPSDateStamp, Str("2024:05:06").get());
  Set(props.get(), k::kCGImagePropertyGPSDictionary, gps.get());

  CFRef<CFMutableDictionaryRef> iptc = NewDictionary();
  Set(iptc.get(), k::kCGImagePropertyIPTCKeywords, Array({Str("harbour").get(), Str("bridge").get()}).get());
  Set(iptc.get(), k::kCGImagePropertyIPTCCaptionAbstract, Str("A caption, café").get());
  Set(iptc.get(), k::kCGImagePropertyIPTCDateCreated, Str("20240506").get());
  Set(iptc.get(), k::kCGImagePropertyIPTCTimeCreated, Str("070809").get());
  Set(props.get(), k::kCGImagePropertyIPTCDictionary, iptc.get());

  // Orientation is set at the top level only; the TIFF dictionary above gets none.
  Set(props.get(), k::kCGImagePropertyOrientation, Int(6).get());
  return props;
}

// Expects the properties of one particular photo, as the exact values at the end show; another
// file would fail even if read correctly. The table checks that each key is present with the right
// CF type, and the later lines check content.
void ExpectPlatformValueKinds(CFDictionaryRef props) {
  namespace k = ::zekio::k;
  enum Expect { kSInt32, kFloat64, kString, kIntArray };
  struct Row { CFStringRef dict, key; Expect kind; };
  const Row rows[] = {
      {k::kCGImagePropertyExifDictionary, k::kCGImagePropertyExifExposureTime, kFloat64},
      {k::kCGImagePropertyExifDictionary, k::kCGImagePropertyExifFNumber, kFloat64},
      {k::kCGImagePropertyExifDictionary, k::kCGImagePropertyExifFocalLength, kFloat64},
      {k::kCGImagePropertyExifDictionary, k::kCGImagePropertyExifFlash, kSInt32},
      {k::kCGImagePropertyExifDictionary, k::kCGImagePropertyExifMeteringMode, kSInt32},
      {k::kCGImagePropertyExifDictionary, k::kCGImagePropertyExifPixelXDimension, kSInt32},
      {k::kCGImagePropertyExifDictionary, k::kCGImagePropertyExifColorSpace, kSInt32},
      {k::kCGImagePropertyExifDictionary, k::kCGImagePropertyExifFileSource, kSInt32},
      {k::kCGImagePropertyExifDictionary, k::kCGImagePropertyExifDateTimeOriginal, kString},
      {k::kCGImagePropertyExifDictionary, k::kCGImagePropertyExifISOSpeedRatings, kIntArray},
      {k::kCGImagePropertyExifDictionary, k::kCGImagePropertyExifVersion, kIntArray},
      {k::kCGImagePropertyExifDictionary, k::kCGImagePropertyExifFlashPixVersion, kIntArray},
      {k::kCGImagePropertyExifDictionary, k::kCGImagePropertyExifComponentsConfiguration, kIntArray},
      {k::kCGImagePropertyTIFFDictionary, k::kCGImagePropertyTIFFXResolution, kFloat64},
      {k::kCGImagePropertyTIFFDictionary, k::kCGImagePropertyTIFFResolutionUnit, kSInt32},
      {k::kCGImagePropertyTIFFDictionary, k::kCGImagePropertyTIFFOrientation, kSInt32},
      {nullptr, k::kCGImagePropertyOrientation, kSInt32},
      {k::kCGImagePropertyGPSDictionary, k::kCGImagePropertyGPSLatitude, kFloat64},
      {k::kCGImagePropertyGPSDictionary, k::kCGImagePropertyGPSAltitudeRef, kSInt32},
      {k::kCGImagePropertyGPSDictionary, k::kCGImagePropertyGPSTimeStamp, kString},
      {k::kCGImagePropertyGPSDictionary, k::kCGImagePropertyGPSDateStamp, kString},
      {k::kCGImagePropertyMakerNikonDictionary, k::kCGImagePropertyMakerNikonQuality, kString},
  };
  for (const Row& row : rows) {
    CFTypeRef v = Value(props, row.dict, row.key);
    SCOPED_TRACE(StringValue(row.key).value_or("?"));
    // A fatal assertion returns from this function, so the first missing key ends all remaining
    // checks. It also means the Exif dictionary is known to exist by the time exif is used below.
    ASSERT_NE(v, nullptr);
    switch (row.kind) {
      case kSInt32: EXPECT_TRUE(IsSInt32(v)); break;
      case kFloat64: EXPECT_TRUE(IsFloat64(v)); break;
      case kString: EXPECT_TRUE(StringValue(v)); break;
      case kIntArray: {
        std::optional<std::vector<double>> a = NumberArray(v);
        ASSERT_TRUE(a && !a->empty());
        // NumberArray has already shown that every element is a number but converts them to
        // double, so the integer storage is checked separately, on the first element.
        EXPECT_TRUE(IsSInt32(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(v), 0)));
        break;
      }
    }
  }
  // The exact texts and numbers where the platform's rules shape them.
  CFDictionaryRef exif = Sub(props, k::kCGImagePropertyExifDictionary);
  // The comparison covers length as well as content, so {2, 2, 0} would fail.
  EXPECT_EQ(NumberArray(CFDictionaryGetValue(exif, k::kCGImagePropertyExifVersion)), (std::vector<double>{2, 2}));
  EXPECT_EQ(NumberArray(CFDictionaryGetValue(exif, k::kCGImagePropertyExifFlashPixVersion)), (std::vector<double>{1, 0}));
  EXPECT_EQ(NumberArray(CFDictionaryGetValue(exif, k::kCGImagePropertyExifComponentsConfiguration)),
            (std::vector<double>{1, 2, 3, 0}));
  EXPECT_EQ(NumberArray(CFDictionaryGetValue(exif, k::kCGImagePropertyExifISOSpeedRatings)), (std::vector<double>{64}));
  EXPECT_EQ(StringValue(Value(props, k::kCGImagePropertyGPSDictionary, k::kCGImagePropertyGPSTimeStamp)),
            "14:27:07.24");
  EXPECT_EQ(StringValue(Value(props, k::kCGImagePropertyGPSDictionary, k::kCGImagePropertyGPSDateStamp)),
            "2008:10:23");
  // Trailing spaces of fixed-width maker-note strings are gone.
  EXPECT_EQ(StringValue(Value(props, k::kCGImagePropertyMakerNikonDictionary, k::kCGImagePropertyMakerNikonQuality)),
            "FINE");
  // "charset=Ascii" and padding only: no comment at all, and never raw bytes of the maker note.
  EXPECT_EQ(CFDictionaryGetValue(exif, k::kCGImagePropertyExifUserComment), nullptr);
  EXPECT_EQ(CFDictionaryGetValue(exif, k::kCGImagePropertyExifMakerNote), nullptr);
}

// Seeds a make and an orientation, then reads the file on top of them. Both must survive, while
// the missing model must still be filled in from the file, which shows that merging works key by
// key and not by whole dictionary. The file has to be a JPEG from the camera model named below.
void ExpectKeysAlreadyPresentStay(const std::vector<uint8_t>& file) {
  namespace k = ::zekio::k;
  CFRef<CFMutableDictionaryRef> props = NewDictionary();
  CFRef<CFMutableDictionaryRef> tiff = NewDictionary();
  Set(tiff.get(), k::kCGImagePropertyTIFFMake, Str("Mine").get());
  Set(props.get(), k::kCGImagePropertyTIFFDictionary, tiff.get());
  Set(props.get(), k::kCGImagePropertyOrientation, Int(3).get());
  AddFileMetadata(file, &kJPEGFormat, 0, props.get());
  EXPECT_EQ(StringValue(Value(props.get(), k::kCGImagePropertyTIFFDictionary, k::kCGImagePropertyTIFFMake)), "Mine");
  EXPECT_EQ(StringValue(Value(props.get(), k::kCGImagePropertyTIFFDictionary, k::kCGImagePropertyTIFFModel)),
            "COOLPIX P6000");
  EXPECT_EQ(NumberValue(Value(props.get(), nullptr, k::kCGImagePropertyOrientation)), 3);
}

// Gives text for failure messages. CFCopyDescription returns an owned string, hence the Adopt.
std::string Describe(CFTypeRef v) {
  if (v == nullptr) return "(null)";
  auto d = CFRef<CFStringRef>::Adopt(CFCopyDescription(v));
  return StringValue(d.get()).value_or("?");
}

// Reads the same JPEG through both routes into separate empty dictionaries. CFEqual compares
// nested dictionaries and arrays by content, so a key found by only one route fails the check, and
// the message prints both results.
void ExpectSameAsLibrary(const std::vector<uint8_t>& jpeg) {
  CFRef<CFMutableDictionaryRef> walked = NewDictionary();
  CFRef<CFMutableDictionaryRef> library = NewDictionary();
  AddFileMetadata(jpeg, &kJPEGFormat, 0, walked.get());
  AddFileMetadataThroughLibrary(jpeg, &kJPEGFormat, 0, library.get());
  EXPECT_TRUE(CFEqual(walked.get(), library.get())) << "walker: " << Describe(walked.get())
                                                    << "\nexiv2:  " << Describe(library.get());
}

}  // namespace zekio::meta::testing
