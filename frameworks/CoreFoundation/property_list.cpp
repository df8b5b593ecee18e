// XML property lists: reading and writing strings, numbers, booleans,
// dates, data, arrays and dictionaries. Binary ones ("bplist00") are read
// too (cameras embed them in maker notes), not written; the OpenStep form
// fails with an error.
#include "calendar.h"
#include "cf_internal.h"
#include "encoding.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace zek::cf;

namespace {

// Converts property list data into CF objects and back. CFPropertyListCreateWithData picks
// BinaryReader or XmlReader by the leading bytes; each is used for one document and returns a
// reference the caller owns, or null with a message that NewError wraps in a CFError. Write goes
// the other way for XML and serves both CFPropertyListCreateData and CFPropertyListIsValid.
// Readers and writer recurse once per nesting level and share this bound, with the outermost value
// at depth 0.
constexpr int kMaxDepth = 256;  // hostile files must not exhaust the stack

CFErrorRef NewError(const std::string& message) {
  CFStringRef text = CreateStringFromUTF8(message);
  const void* keys[] = {kCFErrorDescriptionKey};
  const void* values[] = {text};
  CFDictionaryRef info = CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks,
                                            &kCFTypeDictionaryValueCallBacks);
  CFErrorRef error = CFErrorCreate(nullptr, kCFErrorDomainCocoa, 3840, info);
  // The error holds its own copy of the dictionary, and the dictionary retains the text, so both
  // local references are dropped.
  CFRelease(info);
  CFRelease(text);
  return error;
}

// A recursive descent parser over borrowed bytes, which must outlive it. The cursor p_ only moves
// forward, and the methods that build values return an owned reference or null.
class XmlReader {
 public:
  XmlReader(const char* data, size_t size, CFOptionFlags options) : p_(data), end_(data + size), options_(options) {}

  CFPropertyListRef ReadDocument(std::string* error) {
    SkipMisc();
    if (!Consume("<plist")) {
      // A bare value is accepted too.
      CFPropertyListRef value = ReadValue(0);
      if (value == nullptr) *error = error_.empty() ? "not a property list" : error_;
      return value;
    }
    // Consume stopped right after the name, so this passes over the version attribute and any
    // others.
    if (!SkipToAfter('>')) return Fail(error, "unterminated plist tag");
    SkipMisc();
    CFPropertyListRef value = ReadValue(0);
    if (value == nullptr) {
      *error = error_.empty() ? "empty property list" : error_;
      return nullptr;
    }
    SkipMisc();
    if (!Consume("</plist>")) {
      // The value is already owned at this point, so failing without this release would leak the
      // whole tree.
      CFRelease(value);
      return Fail(error, "missing </plist>");
    }
    return value;
  }

 private:
  CFPropertyListRef Fail(std::string* error, const char* message) {
    *error = message;
    return nullptr;
  }
  CFTypeRef Error(const char* message) {
    // The first message wins. Errors surface from the innermost value outwards, so an unknown
    // element inside an array is still reported as such and not as "bad array element".
    if (error_.empty()) error_ = message;
    return nullptr;
  }

  bool AtEnd() const { return p_ >= end_; }
  bool Consume(const char* text) {
    size_t n = std::strlen(text);
    // The length is compared first so that memcmp stays inside the data. A mismatch leaves p_
    // alone, which lets callers try one alternative after another.
    if (static_cast<size_t>(end_ - p_) < n || std::memcmp(p_, text, n) != 0) return false;
    p_ += n;
    return true;
  }
  bool SkipToAfter(char c) {
    while (!AtEnd() && *p_ != c) ++p_;
    if (AtEnd()) return false;
    ++p_;
    return true;
  }
  bool SkipToAfter(const char* text) {
    size_t n = std::strlen(text);
    while (static_cast<size_t>(end_ - p_) >= n) {
      if (std::memcmp(p_, text, n) == 0) {
        p_ += n;
        return true;
      }
      ++p_;
    }
    // With no match the rest of the input is used up, so whatever is read next sees the end.
    p_ = end_;
    return false;
  }
  void SkipSpace() {
    while (!AtEnd() && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }
  // Whitespace, the XML declaration, comments and the document type.
  void SkipMisc() {
    // These items may come in any order and number. An unterminated one moves p_ to the end, where
    // nothing more matches and the loop returns.
    for (;;) {
      SkipSpace();
      if (Consume("<?")) {
        SkipToAfter("?>");
      } else if (Consume("<!--")) {
        SkipToAfter("-->");
      } else if (Consume("<!DOCTYPE")) {
        SkipToAfter('>');
      } else {
        return;
      }
    }
  }

  // Reads "<name>" or "<name/>"; empty tells which.
  bool ReadOpenTag(std::string* name, bool* empty) {
    SkipMisc();
    // A closing tag is refused without being consumed. That is how an empty plist element reaches
    // ReadDocument as a null value with no message.
    if (AtEnd() || *p_ != '<' || (p_ + 1 < end_ && p_[1] == '/')) return false;
    ++p_;
    const char* start = p_;
    while (!AtEnd() && *p_ != '>' && *p_ != '/' && *p_ != ' ') ++p_;
    // The name ends at a space, so attributes stay out of it; the next loop skips them.
    name->assign(start, static_cast<size_t>(p_ - start));
    while (!AtEnd() && *p_ != '>' && *p_ != '/') ++p_;
    *empty = !AtEnd() && *p_ == '/';
    return SkipToAfter('>');
  }

  bool ReadCloseTag(const std::string& name) {
    SkipMisc();
    // The comma expression allows space before the bracket, as in "</string >". Requiring ">"
    // straight after also rejects longer names that merely start with this one.
    return Consume("</") && Consume(name.c_str()) && (SkipSpace(), Consume(">"));
  }

  // Character data up to the next tag, entities and CDATA resolved.
  bool ReadText(std::string* out) {
    out->clear();
    while (!AtEnd()) {
      // CDATA also begins with '<', so it has to be tried before the test for the next tag.
      if (Consume("<![CDATA[")) {
        const char* start = p_;
        if (!SkipToAfter("]]>")) return false;
        // p_ is now past the three characters of "]]>", which are not part of the text.
        out->append(start, static_cast<size_t>(p_ - start - 3));
        continue;
      }
      char c = *p_;
      // The '<' stays unread for ReadCloseTag.
      if (c == '<') return true;
      if (c != '&') {
        out->push_back(c);
        ++p_;
        continue;
      }
      const char* semicolon = static_cast<const char*>(std::memchr(p_, ';', static_cast<size_t>(end_ - p_)));
      // The limit stops a stray '&' from swallowing text up to a distant semicolon. The longest
      // plain reference, "&#x10FFFF;", has its semicolon 9 bytes after the '&'.
      if (semicolon == nullptr || semicolon - p_ > 12) return false;
      std::string entity(p_ + 1, semicolon);
      p_ = semicolon + 1;
      if (entity == "amp") out->push_back('&');
      else if (entity == "lt") out->push_back('<');
      else if (entity == "gt") out->push_back('>');
      else if (entity == "quot") out->push_back('"');
      else if (entity == "apos") out->push_back('\'');
      else if (!entity.empty() && entity[0] == '#') {
        unsigned long cp = entity.size() > 1 && (entity[1] == 'x' || entity[1] == 'X')
                               ? std::strtoul(entity.c_str() + 2, nullptr, 16)
                               : std::strtoul(entity.c_str() + 1, nullptr, 10);
        // strtoul gives 0 when there are no digits, so "&#;" is refused here along with zero
        // itself. Surrogate values are not characters on their own.
        if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        std::u16string units;
        if (cp >= 0x10000) {
          // Characters above 0xFFFF become a surrogate pair. For 0x1F600 the remainder is 0xF600,
          // giving 0xD83D and 0xDE00.
          units.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
          units.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
          units.push_back(static_cast<char16_t>(cp));
        }
        *out += ToUTF8(units);
      } else {
        return false;
      }
    }
    // Text must be followed by a tag, so reaching the end of the data is a failure.
    return false;
  }

  CFPropertyListRef ReadValue(int depth) {
    if (depth > kMaxDepth) return Error("nested too deeply");
    std::string name;
    bool empty = false;
    // No message is set here, so the caller's own wording applies, such as "empty property list".
    if (!ReadOpenTag(&name, &empty)) return nullptr;
    if (name == "true" || name == "false") {
      // Both "<true/>" and "<true></true>" are accepted.
      if (!empty && !ReadCloseTag(name)) return Error("bad boolean");
      return CFRetain(name == "true" ? kCFBooleanTrue : kCFBooleanFalse);  // the caller owns one reference
    }
    // Containers branch off before ReadText because their content is elements, not character data.
    if (name == "dict") return empty ? NewDictionary() : ReadDictionary(depth);
    if (name == "array") return empty ? NewArray() : ReadArray(depth);
    std::string text;
    // An empty element leaves text empty. That is a valid string or data value, but the number and
    // date branches reject it.
    if (!empty && (!ReadText(&text) || !ReadCloseTag(name))) return Error("bad element");
    if (name == "string") return NewLeafString(text);
    if (name == "integer") return ReadInteger(text);
    if (name == "real") {
      char* stop = nullptr;
      double value = std::strtod(text.c_str(), &stop);
      if (stop == text.c_str()) return Error("bad real");
      return CFNumberCreate(nullptr, kCFNumberFloat64Type, &value);
    }
    if (name == "date") return ReadDate(text);
    if (name == "data") return ReadData(text);
    return Error("unknown element");
  }

  CFTypeRef NewLeafString(const std::string& text) {
    auto chars = Decode(reinterpret_cast<const uint8_t*>(text.data()), text.size(), kCFStringEncodingUTF8, false);
    if (!chars) return Error("string is not UTF-8");
    // Dictionary keys are made here too, so this option gives them mutable strings as well.
    if (options_ == kCFPropertyListMutableContainersAndLeaves) return NewMutableString(std::move(*chars));
    return NewString(std::move(*chars));
  }

  CFTypeRef ReadInteger(const std::string& text) {
    // strtoll and strtoull set errno on overflow but do not clear it on success, so an old value
    // would look like a failure.
    errno = 0;
    char* stop = nullptr;
    const char* s = text.c_str();
    while (*s == ' ' || *s == '\t' || *s == '\n') ++s;
    // strtoull would accept a minus sign and wrap "-5" to a huge positive number, so negative text
    // takes the signed path.
    if (*s == '-') {
      long long v = std::strtoll(s, &stop, 0);
      if (stop == s || errno != 0) return Error("bad integer");
      return CFNumberCreate(nullptr, kCFNumberSInt64Type, &v);
    }
    unsigned long long u = std::strtoull(s, &stop, 0);
    // Values are stored as SInt64, so 9223372036854775807 is the largest accepted and one more is
    // an error.
    if (stop == s || errno != 0 || u > static_cast<unsigned long long>(INT64_MAX)) return Error("bad integer");
    long long v = static_cast<long long>(u);
    return CFNumberCreate(nullptr, kCFNumberSInt64Type, &v);
  }

  CFTypeRef ReadDate(const std::string& text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // All six fields must be read; a date without a time of day is rejected.
    if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%dZ", &year, &month, &day, &hour, &minute, &second) != 6)
      return Error("bad date");
    int64_t days = DaysFromCivil(year, month, day) - kReferenceDay;
    // The result is seconds from the start of kReferenceDay, negative for earlier days. A time of
    // 01:02:03 adds 3723 to the whole days.
    double at = static_cast<double>(days * 86400 + hour * 3600 + minute * 60 + second);
    return CFDateCreate(nullptr, at);
  }

  CFTypeRef ReadData(const std::string& text) {
    std::string bytes;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
      int v;
      if (c >= 'A' && c <= 'Z') v = c - 'A';
      else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
      else if (c >= '0' && c <= '9') v = c - '0' + 52;
      else if (c == '+') v = 62;
      else if (c == '/') v = 63;
      else if (c == '=' || c == ' ' || c == '\n' || c == '\t' || c == '\r') continue;
      else return Error("bad base64");
      // Each character adds six bits; four of them fill 24 bits, which are written out as three
      // bytes. The casts keep only the low eight bits of each shift.
      bits = (bits << 6) | static_cast<uint32_t>(v);
      if (++count == 4) {
        bytes.push_back(static_cast<char>(bits >> 16));
        bytes.push_back(static_cast<char>(bits >> 8));
        bytes.push_back(static_cast<char>(bits));
        bits = 0;
        count = 0;
      }
    }
    // A short last group is told by its character count, since '=' is skipped like white space.
    // Two characters hold 12 bits, the top 8 being the byte.
    if (count == 2) bytes.push_back(static_cast<char>(bits >> 4));
    // Three characters hold 18 bits, or two bytes and two spare bits. "TWE=" gives 79236, whose
    // shifts by 10 and 2 yield 77 and 97, the text "Ma".
    if (count == 3) {
      bytes.push_back(static_cast<char>(bits >> 10));
      bytes.push_back(static_cast<char>(bits >> 2));
    }
    if (options_ == kCFPropertyListMutableContainersAndLeaves) {
      CFMutableDataRef data = CFDataCreateMutable(nullptr, 0);
      CFDataAppendBytes(data, reinterpret_cast<const UInt8*>(bytes.data()), static_cast<CFIndex>(bytes.size()));
      return data;
    }
    return CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()), static_cast<CFIndex>(bytes.size()));
  }

  CFMutableDictionaryRef NewMutableDictionary() {
    return CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  }
  // Takes over the caller's reference: it returns either the same container or an immutable copy
  // after releasing the original. Callers must use only the result.
  CFTypeRef Freeze(CFTypeRef container) {
    if (options_ != kCFPropertyListImmutable) return container;
    CFTypeRef frozen = CFGetTypeID(container) == kDictionaryType
                           ? static_cast<CFTypeRef>(CFDictionaryCreateCopy(nullptr, static_cast<CFDictionaryRef>(container)))
                           : static_cast<CFTypeRef>(CFArrayCreateCopy(nullptr, static_cast<CFArrayRef>(container)));
    CFRelease(container);
    return frozen;
  }
  CFTypeRef NewDictionary() { return Freeze(NewMutableDictionary()); }
  CFTypeRef NewArray() { return Freeze(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks)); }

  CFTypeRef ReadDictionary(int depth) {
    CFMutableDictionaryRef dict = NewMutableDictionary();
    for (;;) {
      SkipMisc();
      if (Consume("</dict>")) return Freeze(dict);
      std::string name, key;
      bool empty = false;
      // The tests run left to right and stop at the first failure. "<key/>" skips the text and
      // gives an empty key.
      if (!ReadOpenTag(&name, &empty) || name != "key" || (!empty && (!ReadText(&key) || !ReadCloseTag("key")))) {
        CFRelease(dict);
        return Error("bad dictionary key");
      }
      CFTypeRef key_string = NewLeafString(key);
      CFTypeRef value = key_string != nullptr ? ReadValue(depth + 1) : nullptr;
      // Covers both a key that would not decode and a value that would not parse. Everything built
      // so far is released, and the more specific message already recorded is kept.
      if (value == nullptr) {
        if (key_string != nullptr) CFRelease(key_string);
        CFRelease(dict);
        return Error("dictionary key without value");
      }
      // The dictionary retains what it stores, so both local references are released next. A
      // repeated key replaces the earlier value.
      CFDictionarySetValue(dict, key_string, value);
      CFRelease(key_string);
      CFRelease(value);
    }
  }

  CFTypeRef ReadArray(int depth) {
    CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    for (;;) {
      SkipMisc();
      if (Consume("</array>")) return Freeze(array);
      CFTypeRef value = ReadValue(depth + 1);
      if (value == nullptr) {
        CFRelease(array);
        return Error("bad array element");
      }
      // The array retains the element, which leaves the local reference to be released.
      CFArrayAppendValue(array, value);
      CFRelease(value);
    }
  }

  const char* p_;
  const char* end_;
  CFOptionFlags options_;
  std::string error_;
};

// Quotes can stay as they are because the result is only placed between tags, never inside an
// attribute.
void AppendEscaped(const std::string& text, std::string& out) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out.push_back(c);
    }
  }
}

// Appends one value and its children to out, indented by depth. On false, out may hold a partial
// document, so callers must discard it.
bool Write(CFTypeRef value, int depth, std::string& out) {
  // This also ends the recursion for a mutable container that holds itself.
  if (depth > kMaxDepth) return false;
  std::string indent(static_cast<size_t>(depth), '\t');
  CFTypeID type = CFGetTypeID(value);
  out += indent;
  if (type == kStringType) {
    out += "<string>";
    AppendEscaped(UTF8Of(static_cast<CFStringRef>(value)), out);
    out += "</string>\n";
  } else if (type == kBooleanType) {
    out += CFBooleanGetValue(static_cast<CFBooleanRef>(value)) ? "<true/>\n" : "<false/>\n";
  } else if (type == kNumberType) {
    auto number = static_cast<CFNumberRef>(value);
    if (CFNumberIsFloatType(number)) {
      double d = 0;
      CFNumberGetValue(number, kCFNumberFloat64Type, &d);
      char text[64];
      // Seventeen significant digits are enough for a finite double to read back unchanged; 0.1 is
      // written as 0.10000000000000001.
      std::snprintf(text, sizeof text, "%.17g", d);
      out += std::string("<real>") + text + "</real>\n";
    } else {
      // Every integer CFNumber is held in 64 bits, so this conversion loses nothing.
      long long v = 0;
      CFNumberGetValue(number, kCFNumberSInt64Type, &v);
      out += "<integer>" + std::to_string(v) + "</integer>\n";
    }
  } else if (type == kDateType) {
    CFGregorianDate g = CFAbsoluteTimeGetGregorianDate(CFDateGetAbsoluteTime(static_cast<CFDateRef>(value)), nullptr);
    char text[64];
    // Fractions of a second are dropped, not rounded: 59.9 is written as 59 and can never turn
    // into 60.
    std::snprintf(text, sizeof text, "<date>%04d-%02d-%02dT%02d:%02d:%02dZ</date>\n", static_cast<int>(g.year), g.month,
                  g.day, g.hour, g.minute, static_cast<int>(std::floor(g.second)));
    out += text;
  } else if (type == kDataType) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    auto data = static_cast<CFDataRef>(value);
    const UInt8* p = CFDataGetBytePtr(data);
    size_t n = static_cast<size_t>(CFDataGetLength(data));
    out += "<data>";
    for (size_t i = 0; i < n; i += 3) {
      // Three bytes make four characters of six bits each. Missing bytes count as zero and their
      // characters become '=': the single byte 77 gives indexes 19 and 16, hence "TQ==".
      uint32_t bits = static_cast<uint32_t>(p[i]) << 16;
      if (i + 1 < n) bits |= static_cast<uint32_t>(p[i + 1]) << 8;
      if (i + 2 < n) bits |= p[i + 2];
      out.push_back(kAlphabet[(bits >> 18) & 63]);
      out.push_back(kAlphabet[(bits >> 12) & 63]);
      out.push_back(i + 1 < n ? kAlphabet[(bits >> 6) & 63] : '=');
      out.push_back(i + 2 < n ? kAlphabet[bits & 63] : '=');
    }
    out += "</data>\n";
  } else if (type == kArrayType) {
    auto array = static_cast<CFArrayRef>(value);
    out += "<array>\n";
    for (CFIndex i = 0; i < CFArrayGetCount(array); ++i)
      if (!Write(CFArrayGetValueAtIndex(array, i), depth + 1, out)) return false;
    out += indent + "</array>\n";
  } else if (type == kDictionaryType) {
    auto dict = static_cast<CFDictionaryRef>(value);
    CFIndex count = CFDictionaryGetCount(dict);
    std::vector<const void*> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
    // Fills both vectors in matching order, so index i pairs a key with its value.
    CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
    out += "<dict>\n";
    for (size_t i = 0; i < keys.size(); ++i) {
      // The format has only string keys, so any other kind makes the whole value unwritable.
      if (CFGetTypeID(keys[i]) != kStringType) return false;
      out += indent + "\t<key>";
      AppendEscaped(UTF8Of(static_cast<CFStringRef>(keys[i])), out);
      out += "</key>\n";
      if (!Write(values[i], depth + 1, out)) return false;
    }
    out += indent + "</dict>\n";
  } else {
    return false;
  }
  return true;
}

// The binary form: objects addressed through an offset table that a 32-byte
// trailer locates. Every offset and count is checked against the data, and
// nesting is bounded, so a hostile list costs no more than its size.
class BinaryReader {
 public:
  BinaryReader(const uint8_t* data, size_t size, CFOptionFlags options)
      : data_(data), size_(size), mutable_(options != kCFPropertyListImmutable) {}

  CFPropertyListRef ReadDocument(std::string* error) {
    constexpr size_t kHeader = 8, kTrailer = 32;
    // The size test comes first: it makes the header comparison and the step back to the trailer
    // stay within the data.
    if (size_ < kHeader + kTrailer || std::memcmp(data_, "bplist00", kHeader) != 0) {
      *error = "not a binary property list";
      return nullptr;
    }
    const uint8_t* t = data_ + size_ - kTrailer;
    offset_size_ = t[6];
    ref_size_ = t[7];
    objects_ = Big(t + 8, 8);
    const uint64_t top = Big(t + 16, 8);
    table_ = Big(t + 24, 8);
    // The order matters. The widths are checked before one is used as a divisor, and table_ is
    // bounded before it is subtracted, so the unsigned arithmetic cannot wrap. Dividing the space
    // by the entry width avoids an overflowing product.
    if (offset_size_ < 1 || offset_size_ > 8 || ref_size_ < 1 || ref_size_ > 8 || top >= objects_ ||
        table_ < kHeader || table_ > size_ - kTrailer || objects_ > (size_ - kTrailer - table_) / offset_size_) {
      *error = "damaged binary property list trailer";
      return nullptr;
    }
    CFPropertyListRef value = ReadObject(top, 0);
    if (value == nullptr) *error = "damaged binary property list";
    return value;
  }

 private:
  // Reads n big-endian bytes, at most 8; the bytes 01 02 give 258.
  static uint64_t Big(const uint8_t* p, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
  }

  // The object's byte offset, or 0 when it is not a place an object can be.
  uint64_t OffsetOf(uint64_t ref) const {
    if (ref >= objects_) return 0;
    const uint64_t at = Big(data_ + table_ + ref * offset_size_, offset_size_);
    // Objects lie between the 8-byte header and the offset table. No object can start at 0, which
    // leaves 0 free to mean failure.
    return at >= 8 && at < table_ ? at : 0;
  }

  // The length nibble, or the integer object after the marker when it is 0xF.
  bool Length(uint64_t* at, uint8_t marker, uint64_t* length) const {
    *length = marker & 0x0F;
    // Marker 0x53 has length 3 and at does not move. For 0x5F followed by 0x10 0x14, the length is
    // 20 and at advances by 2 to the first character.
    if (*length != 0x0F) return true;
    if (*at >= table_) return false;
    const uint8_t int_marker = data_[*at];
    const size_t bytes = size_t{1} << (int_marker & 0x0F);
    // The size limit is tested before the bytes are read, and the remaining room is counted after
    // the marker, so Big stays below table_.
    if ((int_marker & 0xF0) != 0x10 || bytes > 8 || table_ - *at - 1 < bytes) return false;
    *length = Big(data_ + *at + 1, bytes);
    *at += 1 + bytes;
    return true;
  }

  CFPropertyListRef ReadObject(uint64_t ref, int depth) {
    // Shared references could make a small list expand without end.
    if (depth > kMaxDepth || visits_ > kMaxVisits) return nullptr;
    ++visits_;
    uint64_t at = OffsetOf(ref);
    if (at == 0) return nullptr;
    const uint8_t marker = data_[at++];
    // OffsetOf guarantees at was below table_ before the increment, so this cannot wrap, though it
    // may be 0.
    const uint64_t room = table_ - at;
    switch (marker & 0xF0) {
      case 0x00:
        if (marker == 0x08) return CFRetain(kCFBooleanFalse);
        if (marker == 0x09) return CFRetain(kCFBooleanTrue);
        return nullptr;
      case 0x10: {
        const size_t bytes = size_t{1} << (marker & 0x0F);
        // The marker gives the size as a power of two, so 0x13 means 8 bytes. Wider integers are
        // refused.
        if (bytes > 8 || room < bytes) return nullptr;
        const uint64_t raw = Big(data_ + at, bytes);
        // 1, 2 and 4 bytes are unsigned, 8 bytes signed: either way this.
        const int64_t v = static_cast<int64_t>(raw);
        return CFNumberCreate(nullptr, kCFNumberSInt64Type, &v);
      }
      case 0x20: {
        const size_t bytes = size_t{1} << (marker & 0x0F);
        if ((bytes != 4 && bytes != 8) || room < bytes) return nullptr;
        const uint64_t raw = Big(data_ + at, bytes);
        double v;
        if (bytes == 4) {
          const uint32_t bits = static_cast<uint32_t>(raw);
          float f;
          // The bits are copied rather than converted, since they already are the float's
          // representation. Widening it to double is exact.
          std::memcpy(&f, &bits, sizeof f);
          v = f;
        } else {
          std::memcpy(&v, &raw, sizeof v);
        }
        return CFNumberCreate(nullptr, kCFNumberFloat64Type, &v);
      }
      case 0x30: {
        // The low nibble 3 means 8 bytes, the only size accepted for a date.
        if (marker != 0x33 || room < 8) return nullptr;
        const uint64_t raw = Big(data_ + at, 8);
        double seconds;
        std::memcpy(&seconds, &raw, sizeof seconds);
        return CFDateCreate(nullptr, seconds);
      }
      case 0x40: case 0x50: case 0x60: {
        uint64_t length = 0;
        if (!Length(&at, marker, &length)) return nullptr;
        // For UTF-16 text the length counts 2-byte units, not bytes. Dividing the room by the
        // unit, as the next check does, avoids overflow in the product.
        const uint64_t unit = (marker & 0xF0) == 0x60 ? 2 : 1;
        if (length > (table_ - at) / unit) return nullptr;
        const auto* p = data_ + at;
        const auto n = static_cast<CFIndex>(length * unit);
        if ((marker & 0xF0) == 0x40) return CFDataCreate(nullptr, p, n);
        return CFStringCreateWithBytes(nullptr, p, n, unit == 2 ? kCFStringEncodingUTF16BE : kCFStringEncodingASCII,
                                       false);
      }
      case 0xA0: case 0xD0: {
        uint64_t count = 0;
        if (!Length(&at, marker, &count)) return nullptr;
        const bool dict = (marker & 0xF0) == 0xD0;
        const uint64_t refs = dict ? count * 2 : count;
        // Doubling a huge count may wrap refs, but such a count exceeds objects_ and is rejected
        // here. Passing this check also bounds the memory reserved below.
        if (count > objects_ || refs > (table_ - at) / ref_size_) return nullptr;
        std::vector<CFTypeRef> items;
        items.reserve(static_cast<size_t>(refs));
        bool ok = true;
        for (uint64_t i = 0; i < refs && ok; ++i) {
          CFTypeRef item = ReadObject(Big(data_ + at + i * ref_size_, ref_size_), depth + 1);
          // A dictionary stores all its key references first and then all its values, so only the
          // first count items must be strings.
          ok = item != nullptr && (!dict || i >= count || CFGetTypeID(item) == CFStringGetTypeID());
          // An item that fails the key test is still kept, so that the release loop below reaches
          // it.
          if (item != nullptr) items.push_back(item);
        }
        CFPropertyListRef result = nullptr;
        if (ok && dict) {
          CFMutableDictionaryRef d = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                               &kCFTypeDictionaryValueCallBacks);
          // Key i pairs with the item count places later; with 3 pairs, item 0 goes with item 3.
          for (uint64_t i = 0; i < count; ++i) CFDictionarySetValue(d, items[i], items[count + i]);
          result = mutable_ ? d : CFDictionaryCreateCopy(nullptr, d);
          if (!mutable_) CFRelease(d);
        } else if (ok) {
          CFMutableArrayRef a = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
          for (CFTypeRef item : items) CFArrayAppendValue(a, item);
          result = mutable_ ? a : CFArrayCreateCopy(nullptr, a);
          if (!mutable_) CFRelease(a);
        }
        // Runs on success and failure alike. A finished container has its own retains, so these
        // references are surplus either way.
        for (CFTypeRef item : items) CFRelease(item);
        return result;
      }
      default:
        return nullptr;
    }
  }

  const uint8_t* data_;
  size_t size_;
  bool mutable_;
  // These widths, the object count and the table offset come from the trailer. ReadDocument checks
  // them before the first ReadObject call, and the bounds checks there rely on that.
  size_t offset_size_ = 0, ref_size_ = 0;
  uint64_t objects_ = 0, table_ = 0;
  static constexpr uint64_t kMaxVisits = uint64_t{1} << 20;
  uint64_t visits_ = 0;
};

}  // namespace

CFPropertyListRef CFPropertyListCreateWithData(CFAllocatorRef, CFDataRef data, CFOptionFlags options,
                                               CFPropertyListFormat* format, CFErrorRef* error) {
  // Cleared first so that a caller never sees a stale error, even on the early return for a
  // non-data argument, which reports none.
  if (error != nullptr) *error = nullptr;
  if (!IsKind(data, kDataType)) return nullptr;
  auto bytes = reinterpret_cast<const char*>(CFDataGetBytePtr(data));
  auto size = static_cast<size_t>(CFDataGetLength(data));
  std::string message;
  // Only the six letters are compared, so a binary list of another version goes to BinaryReader
  // and fails there instead of being parsed as XML.
  if (size >= 6 && std::memcmp(bytes, "bplist", 6) == 0) {
    BinaryReader reader(reinterpret_cast<const uint8_t*>(bytes), size, options);
    CFPropertyListRef result = reader.ReadDocument(&message);
    if (result != nullptr) {
      if (format != nullptr) *format = kCFPropertyListBinaryFormat_v1_0;
      return result;
    }
  } else {
    XmlReader reader(bytes, size, options);
    CFPropertyListRef result = reader.ReadDocument(&message);
    if (result != nullptr) {
      if (format != nullptr) *format = kCFPropertyListXMLFormat_v1_0;
      return result;
    }
  }
  // The caller owns the new error and must release it.
  if (error != nullptr) *error = NewError(message);
  return nullptr;
}

CFDataRef CFPropertyListCreateData(CFAllocatorRef, CFPropertyListRef property_list, CFPropertyListFormat format,
                                   CFOptionFlags, CFErrorRef* error) {
  if (error != nullptr) *error = nullptr;
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n";
  // Only the XML format is written. The || skips Write for other formats, and both cases report
  // the same error.
  if (format != kCFPropertyListXMLFormat_v1_0 || !Write(property_list, 0, out)) {
    if (error != nullptr) *error = NewError("value cannot be written as an XML property list");
    return nullptr;
  }
  out += "</plist>\n";
  return CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(out.data()), static_cast<CFIndex>(out.size()));
}

Boolean CFPropertyListIsValid(CFPropertyListRef plist, CFPropertyListFormat format) {
  if (plist == nullptr || format != kCFPropertyListXMLFormat_v1_0) return false;
  std::string out;
  // A value is valid exactly when Write can express it, so the check costs as much as building the
  // full text, which is then dropped.
  return Write(plist, 0, out);
}
