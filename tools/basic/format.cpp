/*
 * Writes a number under a mask such as "#,##0.00". FormatNumber splits the mask at its semicolons
 * and picks a section by the value's sign; Apply fills that section's digit span and copies the
 * text around it. The digits come from the absolute value, so a sign appears only where the mask
 * has one outside that span.
 */
#include <cmath>
#include <cstdio>
#include <vector>

#include "stdlib.h"

namespace basic {

namespace {

// A backslash pair is kept whole, so an escaped semicolon does not split and Apply still sees the
// escape. Even an empty mask gives one section, which FormatNumber relies on.
std::vector<std::string> Sections(const std::string& mask) {
  std::vector<std::string> out(1);
  for (size_t i = 0; i < mask.size(); ++i) {
    if (mask[i] == '\\' && i + 1 < mask.size()) {
      out.back() += mask.substr(i, 2);
      ++i;
    } else if (mask[i] == ';') {
      out.emplace_back();
    } else {
      out.back() += mask[i];
    }
  }
  return out;
}

std::string Apply(double value, const std::string& mask, bool negative) {
  // The placeholders' span, the literals before and after it.
  size_t first = std::string::npos, last = 0;
  for (size_t i = 0; i < mask.size(); ++i) {
    if (mask[i] == '\\') {
      ++i;
      continue;
    }
    if (mask[i] == '#' || mask[i] == '0' || ((mask[i] == '.' || mask[i] == ',') && first != std::string::npos)) {
      if (first == std::string::npos) first = i;
      last = i;
    }
  }
  auto literal = [&](size_t from, size_t to) {
    std::string out;
    for (size_t i = from; i < to && i < mask.size(); ++i) {
      char c = mask[i];
      if (c == '\\' && i + 1 < mask.size()) {
        out += mask[++i];
      } else if (c == '-') {
        if (negative) out += '-';
      } else if (c == '+') {
        out += negative ? '-' : '+';
      } else {
        out += c;
      }
    }
    return out;
  };
  bool percent = mask.find('%') != std::string::npos;
  // Scaled before rounding: 0.256 under "0%" becomes 25.6 and prints as 26%.
  if (percent) value *= 100;
  if (first == std::string::npos) return literal(0, mask.size());
  std::string span = mask.substr(first, last - first + 1);
  size_t point = span.find('.');
  std::string int_part = span.substr(0, point);
  std::string frac_part = point == std::string::npos ? "" : span.substr(point + 1);
  int min_int = 0, min_frac = 0, max_frac = 0;
  bool thousands = int_part.find(',') != std::string::npos;
  for (char c : int_part) min_int += c == '0';
  for (char c : frac_part) {
    if (c == '0') ++min_frac, ++max_frac;
    else if (c == '#') ++max_frac;
  }
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", max_frac, std::fabs(value));
  std::string digits = buf;
  size_t dot = digits.find('.');
  std::string whole = digits.substr(0, dot);
  std::string frac = dot == std::string::npos ? "" : digits.substr(dot + 1);
  while (static_cast<int>(frac.size()) > min_frac && !frac.empty() && frac.back() == '0') frac.pop_back();
  // A zero before the point is dropped and comes back only as padding for the mask's 0s: 0.5 gives
  // .5 under "#.##" but 0.5 under "0.##".
  if (whole == "0") whole = "";
  while (static_cast<int>(whole.size()) < min_int) whole.insert(whole.begin(), '0');
  if (thousands && whole.size() > 3) {
    std::string grouped;
    int n = 0;
    // Counts from the right and leaves out a comma at the front: 123456 becomes 123,456.
    for (size_t i = whole.size(); i-- > 0;) {
      grouped.insert(grouped.begin(), whole[i]);
      if (++n % 3 == 0 && i > 0) grouped.insert(grouped.begin(), ',');
    }
    whole = grouped;
  }
  std::string number = whole + (frac.empty() ? (point != std::string::npos && min_frac > 0 ? "." : "") : "." + frac);
  return literal(0, first) + number + literal(last + 1, mask.size());
}

}  // namespace

std::string FormatNumber(double value, const std::string& mask) {
  std::vector<std::string> sections = Sections(mask);
  // The section itself expresses the sign, so the magnitude goes in as not negative: -5 under
  // "0;(0)" gives (5).
  if (value < 0 && sections.size() > 1) return Apply(-value, sections[1], false);
  if (value == 0 && sections.size() > 2) return Apply(value, sections[2], false);
  return Apply(value, sections[0], value < 0);
}

}  // namespace basic
