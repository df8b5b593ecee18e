/*
 * Rewrites stored Exif numbers as words and units. MakeHuman walks the {Exif} dictionary and hands
 * each entry to HumanExifValue, which picks a formatter or word table by key. Whatever has no
 * readable form comes back unchanged, so nothing is lost by running it over a whole dictionary.
 */
#include "human_values.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "number_text.h"

namespace zekhost {

namespace {

// Infinities and NaN count as no number, so they are left as stored and never reach the
// formatters.
std::optional<double> NumberOf(const Node& n) {
  if (n.kind == Node::Kind::kInt) return static_cast<double>(n.integer);
  if (n.kind == Node::Kind::kDouble && std::isfinite(n.number)) return n.number;
  return std::nullopt;
}

// One code's word from a table the Exif standard defines.
struct Word {
  int code;
  const char* text;
};

constexpr Word kExposurePrograms[] = {{0, "Not defined"},       {1, "Manual"},          {2, "Normal program"},
                                      {3, "Aperture priority"}, {4, "Shutter priority"}, {5, "Creative program"},
                                      {6, "Action program"},    {7, "Portrait mode"},   {8, "Landscape mode"}};
constexpr Word kMeteringModes[] = {{0, "Unknown"}, {1, "Average"},    {2, "Center-weighted average"},
                                   {3, "Spot"},    {4, "Multi-spot"}, {5, "Pattern"},
                                   {6, "Partial"}, {255, "Other"}};
constexpr Word kWhiteBalances[] = {{0, "Auto"}, {1, "Manual"}};

template <size_t N>
std::optional<std::string> WordFor(const Word (&words)[N], double code) {
  // The code is compared as a double, so 2.5 matches no row. An unlisted code gives no word, and
  // the caller then keeps the number.
  for (const Word& w : words) {
    if (w.code == code) return w.text;
  }
  return std::nullopt;
}

// The Flash bit field: fired, the mode, red-eye reduction, the strobe's return.
std::optional<std::string> FlashWords(double value) {
  // Checked before the cast, because converting a negative or too large double to unsigned is
  // undefined.
  if (value < 0 || value > 0xFFFF || value != std::floor(value)) return std::nullopt;
  const unsigned bits = static_cast<unsigned>(value);
  if (bits & 0x20) return "No flash function";
  std::string text = bits & 0x01 ? "Fired" : "Did not fire";
  // Example: 0x5F has bit 0 set, 3 in bits 3 and 4, bit 6 set, and 3 in bits 1 and 2, which gives
  // "Fired, auto, red-eye reduction, return detected".
  switch ((bits >> 3) & 0x3) {
    case 1: text += ", compulsory"; break;
    case 2: text += ", suppressed"; break;
    case 3: text += ", auto"; break;
    default: break;
  }
  if (bits & 0x40) text += ", red-eye reduction";
  switch ((bits >> 1) & 0x3) {
    case 2: text += ", return not detected"; break;
    case 3: text += ", return detected"; break;
    default: break;
  }
  return text;
}

// 1/250 s under a second when that is what the time is; else its decimals.
std::string ExposureText(double seconds) {
  if (seconds > 0 && seconds < 1) {
    const double denominator = std::round(1 / seconds);
    // The fraction is used only within half a percent of the time: 0.004 gives 250 and an exact
    // match, "1/250 s", while 0.3 rounds to 3, and 3 * 0.3 = 0.9 is too far off, so it stays in
    // decimals.
    if (std::fabs(denominator * seconds - 1) < 0.005) return "1/" + NumberText(denominator) + " s";
  }
  return NumberText(seconds) + " s";
}

// f/5.6, f/8: apertures are read to a tenth.
std::string ApertureText(double f) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", f);
  std::string s = text;
  // Drops a zero tenth, so "8.0" becomes "8" while "5.6" stays.
  if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
  return "f/" + s;
}

}  // namespace

Node HumanExifValue(std::string_view key, const Node& value) {
  const std::optional<double> v = NumberOf(value);
  if (!v) return value;
  std::optional<std::string> text;
  if (key == "ExposureTime" && *v > 0) text = ExposureText(*v);
  else if (key == "FNumber" && *v > 0) text = ApertureText(*v);
  else if (key == "FocalLength" || key == "FocalLenIn35mmFilm") text = NumberText(*v) + " mm";
  else if (key == "ExposureProgram") text = WordFor(kExposurePrograms, *v);
  else if (key == "MeteringMode") text = WordFor(kMeteringModes, *v);
  else if (key == "WhiteBalance") text = WordFor(kWhiteBalances, *v);
  else if (key == "Flash") text = FlashWords(*v);
  return text ? Node::String(*text) : value;
}

void MakeHuman(Node& image) {
  for (auto& [name, dictionary] : image.entries) {
    // Other dictionaries are skipped, so a key of the same name elsewhere keeps its stored value.
    if (name != "{Exif}" || dictionary.kind != Node::Kind::kDictionary) continue;
    for (auto& [key, value] : dictionary.entries) value = HumanExifValue(key, value);
  }
}

}  // namespace zekhost
