/*
 * Translates between path strings and the FSRef, FSSpec and HFSUniStr255 records of CoreServices.
 * On the way in, a path loses its trailing slashes and is either resolved whole or split into a
 * parent, which must exist, and a leaf, which need not. On the way out, the record is resolved to
 * a path and a leaf name may be appended. UnitsOfName and NameOfUnits carry the leaf across and
 * must stay mirror images of each other.
 */
#include "folder_items.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace zekrt {

namespace {

// "/a/b/" -> "/a/b"; the root stays "/".
std::string Trimmed(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Expects a trimmed path: "/a/b" gives "/a" and "b", "/a" gives "/" and "a". The root and a path
// without a slash have no parent to give; with a trailing slash the leaf would be empty and the
// split fails.
bool SplitParent(const std::string& path, std::string* parent, std::string* leaf) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || path == "/") return false;
  *parent = slash == 0 ? "/" : path.substr(0, slash);
  *leaf = path.substr(slash + 1);
  return !leaf->empty();
}

// Names cross as CoreServices gives them: UTF-8 as UTF-16, and each byte
// that is not part of valid UTF-8 as the private-use unit U+F700 + byte, so
// every stored name makes a round trip.
constexpr UniChar kRawByteBase = 0xF700;

// Decodes by hand so that a bad byte costs just itself: it becomes one unit and decoding resumes
// at the next byte. A lone 0xE9 becomes 0xF7E9, while C3 A9 becomes 0x00E9.
std::vector<UniChar> UnitsOfName(std::string_view bytes) {
  std::vector<UniChar> units;
  size_t i = 0;
  while (i < bytes.size()) {
    auto b = static_cast<unsigned char>(bytes[i]);
    int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    uint32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1Fu) : extra == 2 ? (b & 0x0Fu) : (b & 0x07u);
    // The whole sequence must lie within the name, which keeps the loop below from reading past
    // the end.
    bool valid = extra >= 0 && i + static_cast<size_t>(extra) < bytes.size();
    for (int k = 1; valid && k <= extra; ++k) {
      auto c = static_cast<unsigned char>(bytes[i + static_cast<size_t>(k)]);
      if ((c & 0xC0) != 0x80) valid = false;
      cp = (cp << 6) | (c & 0x3Fu);
    }
    static constexpr uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms, values above the Unicode range and encoded surrogates. C0 80 decodes
    // to 0, below the minimum 0x80 for two bytes, so it crosses as 0xF7C0 and 0xF780.
    if (valid && (cp < kMin[static_cast<size_t>(extra)] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) valid = false;
    if (!valid) {
      units.push_back(static_cast<UniChar>(kRawByteBase + b));
      ++i;
      continue;
    }
    // U+1F600 leaves 0xF600 after the subtraction and becomes the pair D83D DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      units.push_back(static_cast<UniChar>(0xD800 + (cp >> 10)));
      units.push_back(static_cast<UniChar>(0xDC00 + (cp & 0x3FF)));
    } else {
      units.push_back(static_cast<UniChar>(cp));
    }
    i += static_cast<size_t>(extra) + 1;
  }
  return units;
}

std::string NameOfUnits(const UniChar* units, size_t count) {
  std::string out;
  auto put = [&out](uint32_t cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  };
  for (size_t i = 0; i < count; ++i) {
    uint32_t u = units[i];
    // Starts at 0x80 because an ASCII byte is valid UTF-8 by itself and is not stored in raw form.
    if (u >= kRawByteBase + 0x80 && u <= kRawByteBase + 0xFF) {
      out.push_back(static_cast<char>(u - kRawByteBase));
    } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      put(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else {
      put(u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);  // a lone surrogate has no UTF-8 form
    }
  }
  return out;
}

std::optional<std::string> PathOf(const FSRef* ref) {
  std::vector<UInt8> buffer(4096);
  if (FSRefMakePath(ref, buffer.data(), static_cast<UInt32>(buffer.size())) != noErr) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(buffer.data()));
}

}  // namespace

bool FolderItemToFSRef(const std::string& raw_path, FSRef* ref, HFSUniStr255* name) {
  std::string path = Trimmed(raw_path);
  if (!name) return FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), ref, nullptr) == noErr;
  std::string parent, leaf;
  if (!SplitParent(path, &parent, &leaf)) return false;
  if (FSPathMakeRef(reinterpret_cast<const UInt8*>(parent.c_str()), ref, nullptr) != noErr) return false;
  std::vector<UniChar> units = UnitsOfName(leaf);
  // The limit is in UTF-16 units, not bytes, and matches the fixed array copied into below. `ref`
  // has already been filled by then, so it means nothing when the result is false.
  if (units.size() > 255) return false;  // longer than a name can be
  std::memset(name, 0, sizeof *name);
  std::copy(units.begin(), units.end(), name->unicode);
  name->length = static_cast<UInt16>(units.size());
  return true;
}

bool FolderItemToFSSpec(const std::string& raw_path, FSSpec* spec) {
  std::string path = Trimmed(raw_path);
  FSRef ref;
  if (FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr) != noErr) return false;
  return FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, spec, nullptr) == noErr;
}

std::optional<std::string> PathFromParentFSRef(const FSRef* parent, const HFSUniStr255* name) {
  auto base = PathOf(parent);
  if (!base) return std::nullopt;
  if (!name || name->length == 0) return base;
  // The length comes from the caller's record, so it is capped at the size of the array.
  std::string leaf = NameOfUnits(name->unicode, std::min<size_t>(name->length, 255));
  // A root base is dropped to avoid a double slash: "/" and "x" give "/x".
  return (*base == "/" ? std::string() : *base) + "/" + leaf;
}

std::optional<std::string> PathFromFSSpec(const FSSpec* spec) {
  FSRef ref;
  if (FSpMakeFSRef(spec, &ref) != noErr) return std::nullopt;
  return PathOf(&ref);
}

}  // namespace zekrt
