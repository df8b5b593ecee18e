/*
 * Derives answers that an image's stored metadata gives only in pieces: signed GPS values, an ISO
 * 8601 capture date and the size after rotation. CompositeOf passes one output dictionary through
 * a fixed series of helpers, which read the image node and append to the output. Missing or
 * wrongly typed values come back from the lookups as null, nullopt or empty text, and a helper
 * lacking what it needs adds no entry. A consumer must therefore expect any of the entries to be
 * absent.
 */
#include "composite.h"

#include <cctype>
#include <optional>

namespace zekhost {

namespace {

// Returns a pointer into the image's own tree, so it must not outlive that tree. A missing
// dictionary, a node of another kind and a missing key all give null.
const Node* In(const Node& image, const char* dictionary, const char* key) {
  const Node* d = image.Find(dictionary);
  if (d == nullptr || d->kind != Node::Kind::kDictionary) return nullptr;
  return d->Find(key);
}

// Integers and doubles are both accepted, so callers need not care how a number was stored; a
// number held as text gives nullopt.
std::optional<double> NumberOf(const Node* n) {
  if (n == nullptr) return std::nullopt;
  if (n->kind == Node::Kind::kInt) return static_cast<double>(n->integer);
  if (n->kind == Node::Kind::kDouble) return n->number;
  return std::nullopt;
}

std::string TextOf(const Node* n) { return n != nullptr && n->kind == Node::Kind::kString ? n->text : ""; }

// Digits at text[at, at+count).
bool Digits(const std::string& text, size_t at, size_t count) {
  // Checked before the loop so that a short text gives false and is not read past its end.
  if (at + count > text.size()) return false;
  for (size_t i = at; i < at + count; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

// A coordinate with its reference letter; the letter that makes it negative.
void AddSigned(Node& out, const char* name, const Node& image, const char* key, const char* ref_key, char negative) {
  std::optional<double> v = NumberOf(In(image, "{GPS}", key));
  if (!v) return;
  std::string ref = TextOf(In(image, "{GPS}", ref_key));
  // The stored sign is dropped first so the letter decides it: both 33.9 and -33.9 with S give
  // -33.9, with no double negation.
  double value = *v < 0 ? -*v : *v;
  if (!ref.empty() && std::toupper(static_cast<unsigned char>(ref[0])) == negative) value = -value;
  out.entries.emplace_back(name, Node::Double(value));
}

void AddAltitude(Node& out, const Node& image) {
  std::optional<double> v = NumberOf(In(image, "{GPS}", "Altitude"));
  if (!v) return;
  std::optional<double> ref = NumberOf(In(image, "{GPS}", "AltitudeRef"));
  double value = *v < 0 ? -*v : *v;
  // Reference 1 means below sea level, so 372 becomes -372; a missing reference leaves the value
  // positive.
  out.entries.emplace_back("GPSAltitude", Node::Double(ref && *ref == 1 ? -value : value));
}

void AddCaptureDate(Node& out, const Node& image) {
  struct Source {
    const char* dictionary;
    const char* date;
    const char* subseconds;
    const char* offset;
  };
  // In order of preference: when the picture was taken, when it was digitized, then the general
  // TIFF date.
  constexpr Source kSources[] = {
      {"{Exif}", "DateTimeOriginal", "SubsecTimeOriginal", "OffsetTimeOriginal"},
      {"{Exif}", "DateTimeDigitized", "SubsecTimeDigitized", "OffsetTimeDigitized"},
      {"{TIFF}", "DateTime", "SubsecTime", "OffsetTime"},
  };
  for (const Source& s : kSources) {
    std::string date = TextOf(In(image, s.dictionary, s.date));
    if (date.empty()) continue;
    // The sub-seconds and offsets live in {Exif}, whichever date they go with.
    std::string iso = IsoDate(date, TextOf(In(image, "{Exif}", s.subseconds)), TextOf(In(image, "{Exif}", s.offset)));
    // A date that is present but malformed or all zeros does not end the search; the next source
    // gets its turn.
    if (iso.empty()) continue;
    out.entries.emplace_back("CaptureDate", Node::String(iso));
    return;
  }
}

void AddUprightSize(Node& out, const Node& image) {
  std::optional<double> w = NumberOf(image.Find("PixelWidth")), h = NumberOf(image.Find("PixelHeight"));
  if (!w || !h) return;
  std::optional<double> orientation = NumberOf(image.Find("Orientation"));
  // Orientations 5 to 8 include a quarter turn, so 4000x3000 stored with orientation 6 is
  // 3000x4000 upright.
  if (orientation && *orientation >= 5 && *orientation <= 8) std::swap(w, h);
  out.entries.emplace_back("UprightWidth", Node::Int(static_cast<int64_t>(*w)));
  out.entries.emplace_back("UprightHeight", Node::Int(static_cast<int64_t>(*h)));
}

}  // namespace

// Example: "2024:05:18 19:42:07" with "25" and "+02:00" gives "2024-05-18T19:42:07.25+02:00". An
// unusable date gives an empty string, while unusable sub-seconds or offset are merely left out.
std::string IsoDate(const std::string& exif_date, const std::string& subseconds, const std::string& offset) {
  // "YYYY:MM:DD HH:MM:SS"
  const std::string& d = exif_date;
  // The length test comes first because the fixed positions after it, up to index 18, rely on it.
  if (d.size() < 19 || !Digits(d, 0, 4) || d[4] != ':' || !Digits(d, 5, 2) || d[7] != ':' || !Digits(d, 8, 2) ||
      d[10] != ' ' || !Digits(d, 11, 2) || d[13] != ':' || !Digits(d, 14, 2) || d[16] != ':' || !Digits(d, 17, 2)) {
    return "";
  }
  // A camera that knows no date writes zeros (or blanks).
  if (d.compare(0, 10, "0000:00:00") == 0) return "";
  std::string iso = d.substr(0, 4) + "-" + d.substr(5, 2) + "-" + d.substr(8, 2) + "T" + d.substr(11, 8);
  std::string sub = subseconds;
  while (!sub.empty() && sub.back() == ' ') sub.pop_back();
  // The digits are appended as text, not as a number, so the leading zero of "05" survives as
  // ".05".
  if (!sub.empty() && Digits(sub, 0, sub.size())) iso += "." + sub;
  // "+HH:MM" or "-HH:MM"; anything else tells no offset.
  if (offset.size() == 6 && (offset[0] == '+' || offset[0] == '-') && Digits(offset, 1, 2) && offset[3] == ':' &&
      Digits(offset, 4, 2)) {
    iso += offset;
  }
  return iso;
}

Node CompositeOf(const Node& image) {
  Node out;
  out.kind = Node::Kind::kDictionary;
  // An image node that is no dictionary yields an empty dictionary, so callers get the same kind
  // of node either way.
  if (image.kind != Node::Kind::kDictionary) return out;
  AddSigned(out, "GPSLatitude", image, "Latitude", "LatitudeRef", 'S');
  AddSigned(out, "GPSLongitude", image, "Longitude", "LongitudeRef", 'W');
  AddAltitude(out, image);
  AddCaptureDate(out, image);
  AddUprightSize(out, image);
  return out;
}

}  // namespace zekhost
