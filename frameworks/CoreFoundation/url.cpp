// CFURL: parsing and resolution after RFC 3986, percent escapes, and file
// URLs made from POSIX paths and turned back into them.
//
// A URL keeps the text it was made from and, for a relative reference, its
// base. The text must be a URI-reference: a scheme with its part, or a
// relative reference without scheme ("/tmp/x.jpg", "x.jpg", "" are
// accepted). Anything with characters outside the URL alphabet (space,
// '"', '<', '>', '\', '^', '`', '{', '|', '}', controls, non-ASCII), a
// malformed escape, a second '#', a bad port or a colon in the first
// segment of a schemeless reference is refused.
#include "cf_internal.h"
#include "encoding.h"

#include <unistd.h>

#include <climits>
#include <cstring>
#include <optional>

using namespace zek::cf;

namespace {

using Text = std::u16string;

// Splits URL text into five parts, checks it, and derives new URLs by editing those parts.
// Creation from text runs Parse once and stores the parts beside the text; an edit changes a copy
// of the parts and has Recompose write the new text, so both describe the same URL. Parts stay
// percent-escaped, and decoding happens when a getter or path function hands out a result. A
// relative URL retains its base, and Resolve merges the two when the absolute form is needed. An
// unset optional means the part is absent, which differs from present with no characters.
struct Components {
  std::optional<Text> scheme;
  std::optional<Text> authority;
  Text path;
  std::optional<Text> query;
  std::optional<Text> fragment;
};

bool IsAlpha(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsHex(char16_t c) { return IsDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }
// Valid only for characters IsHex accepts. Setting bit 0x20 folds upper case to lower: 'B' becomes
// 'b', which gives 1 + 10 = 11.
int HexValue(char16_t c) { return IsDigit(c) ? c - u'0' : (c | 0x20) - u'a' + 10; }
bool IsUnreserved(char16_t c) { return IsAlpha(c) || IsDigit(c) || c == u'-' || c == u'.' || c == u'_' || c == u'~'; }
bool IsSubDelim(char16_t c) {
  switch (c) {
    case u'!': case u'$': case u'&': case u'\'': case u'(': case u')':
    case u'*': case u'+': case u',': case u';': case u'=':
      return true;
    default:
      return false;
  }
}
// Leaves out '/', '?', '#', '%' and square brackets, so callers add the delimiters their part
// allows and treat escapes separately.
bool IsPChar(char16_t c) { return IsUnreserved(c) || IsSubDelim(c) || c == u':' || c == u'@'; }

// Every character in [from, to) is allowed by `ok` or starts a valid escape.
template <typename Ok>
bool AllValid(const Text& s, size_t from, size_t to, Ok ok) {
  for (size_t i = from; i < to; ++i) {
    char16_t c = s[i];
    if (c == u'%') {
      // An escape must lie wholly before `to`: with to = 3, "%41" at 0 passes since 0 + 2 < 3,
      // while an escape cut by the end of the range is refused.
      if (i + 2 >= to) return false;
      if (!IsHex(s[i + 1]) || !IsHex(s[i + 2])) return false;
      i += 2;
    } else if (!ok(c)) {
      return false;
    }
  }
  return true;
}

// Walks user info, host and port along the same cuts SplitAuthority makes later, so that function
// can rely on closed brackets and a digits-only port. The last '@' ends the user info; as '@' is
// not allowed inside it, a second one is refused.
bool ValidAuthority(const Text& a) {
  size_t at = a.rfind(u'@');
  size_t host_start = at == Text::npos ? 0 : at + 1;
  if (at != Text::npos && !AllValid(a, 0, at, [](char16_t c) { return IsUnreserved(c) || IsSubDelim(c) || c == u':'; }))
    return false;
  size_t host_end = a.size();
  // A bracketed host may hold colons, so it ends at ']' and not at the first ':'. Only a port or
  // the end may follow.
  if (host_start < a.size() && a[host_start] == u'[') {
    size_t close = a.find(u']', host_start);
    if (close == Text::npos) return false;
    for (size_t i = host_start + 1; i < close; ++i)
      if (!(IsHex(a[i]) || a[i] == u':' || a[i] == u'.' || IsUnreserved(a[i]) || IsSubDelim(a[i]))) return false;
    host_end = close + 1;
    if (host_end < a.size() && a[host_end] != u':') return false;
  } else {
    // The first colon ends an unbracketed host: "h:80" passes, while "h:1:2" fails because its
    // port would hold a colon.
    size_t colon = a.find(u':', host_start);
    if (colon != Text::npos) host_end = colon;
    if (!AllValid(a, host_start, host_end, [](char16_t c) { return IsUnreserved(c) || IsSubDelim(c); })) return false;
  }
  if (host_end < a.size()) {  // ":port", digits only (may be empty)
    for (size_t i = host_end + 1; i < a.size(); ++i)
      if (!IsDigit(a[i])) return false;
  }
  return true;
}

std::optional<Components> Parse(const Text& s) {
  Components c;
  size_t i = 0;
  // A scheme is letters, digits, '+', '-', '.', starting with a letter,
  // ended by ':' before any '/', '?' or '#'.
  size_t colon = s.find_first_of(u":/?#");
  // A '/', '?' or '#' found before any colon means there is no scheme, so "x/a:b" is a path, while
  // "1a:b" is refused.
  if (colon != Text::npos && s[colon] == u':') {
    bool scheme_ok = colon > 0 && IsAlpha(s[0]);
    for (size_t k = 1; scheme_ok && k < colon; ++k)
      scheme_ok = IsAlpha(s[k]) || IsDigit(s[k]) || s[k] == u'+' || s[k] == u'-' || s[k] == u'.';
    if (!scheme_ok) return std::nullopt;  // a colon in a schemeless first segment
    c.scheme = s.substr(0, colon);
    i = colon + 1;
  }
  if (s.compare(i, 2, u"//") == 0) {
    size_t end = s.find_first_of(u"/?#", i + 2);
    if (end == Text::npos) end = s.size();
    c.authority = s.substr(i + 2, end - i - 2);
    if (!ValidAuthority(*c.authority)) return std::nullopt;
    i = end;
  }
  size_t path_end = s.find_first_of(u"?#", i);
  if (path_end == Text::npos) path_end = s.size();
  if (!AllValid(s, i, path_end, [](char16_t ch) { return IsPChar(ch) || ch == u'/'; })) return std::nullopt;
  c.path = s.substr(i, path_end - i);
  i = path_end;
  auto query_char = [](char16_t ch) { return IsPChar(ch) || ch == u'/' || ch == u'?'; };
  if (i < s.size() && s[i] == u'?') {
    // Only '#' ends the query, so further '?' characters belong to it.
    size_t end = s.find(u'#', i);
    if (end == Text::npos) end = s.size();
    if (!AllValid(s, i + 1, end, query_char)) return std::nullopt;
    c.query = s.substr(i + 1, end - i - 1);
    i = end;
  }
  if (i < s.size() && s[i] == u'#') {
    if (!AllValid(s, i + 1, s.size(), query_char)) return std::nullopt;
    c.fragment = s.substr(i + 1);
  }
  return c;
}

Text Recompose(const Components& c) {
  // Tests presence, not length, so a bare "?" or "#" at the end of a URL is written back.
  Text out;
  if (c.scheme) out += *c.scheme + u":";
  if (c.authority) out += u"//" + *c.authority;
  out += c.path;
  if (c.query) out += u"?" + *c.query;
  if (c.fragment) out += u"#" + *c.fragment;
  return out;
}

// RFC 3986 5.2.4.
Text RemoveDotSegments(Text in) {
  // Moves one segment at a time from in to out, with its leading slash. For "/a/b/../c", out grows
  // to "/a/b", the ".." step cuts it to "/a" and leaves "/c", giving "/a/c".
  Text out;
  while (!in.empty()) {
    if (in.compare(0, 3, u"../") == 0) {
      in.erase(0, 3);
    } else if (in.compare(0, 2, u"./") == 0) {
      in.erase(0, 2);
    } else if (in.compare(0, 3, u"/./") == 0) {
      in.erase(0, 2);
    } else if (in == u"/.") {
      in = u"/";
    } else if (in.compare(0, 4, u"/../") == 0 || in == u"/..") {
      in = in.size() == 3 ? Text(u"/") : in.substr(3);
      // With nothing left to cut, out stays empty, so "/../x" gives "/x" and does not climb above
      // the root.
      size_t cut = out.rfind(u'/');
      out.erase(cut == Text::npos ? 0 : cut);
    } else if (in == u"." || in == u"..") {
      in.clear();
    } else {
      // The search starts after a leading slash; finding that one would move nothing and the loop
      // would never end.
      size_t next = in.find(u'/', in[0] == u'/' ? 1 : 0);
      out += in.substr(0, next);
      in.erase(0, next == Text::npos ? in.size() : next);
    }
  }
  return out;
}

// RFC 3986 5.2.2, strict form.
Components Resolve(const Components& base, const Components& r) {
  Components t;
  if (r.scheme) {
    t = r;
    t.path = RemoveDotSegments(r.path);
    return t;
  }
  if (r.authority) {
    t.authority = r.authority;
    t.path = RemoveDotSegments(r.path);
    t.query = r.query;
  } else {
    if (r.path.empty()) {
      t.path = base.path;
      // An empty path refers to the base document, so its query stays unless the reference brings
      // one: "?y" replaces it, "#f" keeps it.
      t.query = r.query ? r.query : base.query;
    } else {
      if (r.path[0] == u'/') {
        t.path = RemoveDotSegments(r.path);
      } else {
        Text merged;
        if (base.authority && base.path.empty()) {
          merged = u"/" + r.path;
        } else {
          // What follows the base's last slash is dropped: "c" becomes "/a/c" on base "/a/b", but
          // "/a/b/c" on base "/a/b/".
          size_t slash = base.path.rfind(u'/');
          merged = (slash == Text::npos ? Text() : base.path.substr(0, slash + 1)) + r.path;
        }
        t.path = RemoveDotSegments(merged);
      }
      t.query = r.query;
    }
    t.authority = base.authority;
  }
  t.scheme = base.scheme;
  t.fragment = r.fragment;
  return t;
}

// Percent-decodes to bytes; false for a malformed escape. `leave` lists
// characters whose escapes stay as written.
bool DecodeBytes(const Text& s, const Text* leave, std::string& bytes) {
  // Appends to bytes, which after a failure still holds what was decoded so far; callers must
  // discard it.
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != u'%') {
      bytes += ToUTF8(Text(1, s[i]));
      continue;
    }
    if (i + 2 >= s.size()) return false;
    if (!IsHex(s[i + 1]) || !IsHex(s[i + 2])) return false;
    auto byte = static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
    // Only ASCII bytes are looked up in leave, since a byte of 0x80 or more may be just a piece of
    // a character. A kept escape is copied as written, with its own hex case.
    if (leave != nullptr && static_cast<unsigned char>(byte) < 0x80 && leave->find(static_cast<char16_t>(byte)) != Text::npos)
      bytes.append(ToUTF8(s.substr(i, 3)));
    else
      bytes.push_back(byte);
    i += 2;
  }
  return true;
}

std::optional<Text> Unescape(const Text& s, const Text* leave, CFStringEncoding encoding = kCFStringEncodingUTF8) {
  // Gathers the bytes of the whole text before decoding, because one character may span several
  // escapes: "%C3%A9" is a single character in UTF-8.
  std::string bytes;
  if (!DecodeBytes(s, leave, bytes)) return std::nullopt;
  return Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), encoding, false);
}

// Escapes bytes for a path: keeps unreserved, sub-delims other than ';',
// ':', '@' and (when keep_slash) '/'.
Text EscapePathBytes(std::string_view bytes, bool keep_slash) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  Text out;
  for (unsigned char b : bytes) {
    char16_t c = b;
    // Escaping ';' keeps a file name from being read as parameters by CFURLCopyParameterString.
    // '%', '?' and '#' fail IsPChar and are escaped too. Byte 0xC3 splits into 12 and 3 and
    // becomes "%C3".
    bool keep = b < 0x80 && ((IsPChar(c) && c != u';') || (keep_slash && c == u'/'));
    if (keep) {
      out.push_back(c);
    } else {
      out.push_back(u'%');
      out.push_back(static_cast<char16_t>(kHex[b >> 4]));
      out.push_back(static_cast<char16_t>(kHex[b & 15]));
    }
  }
  return out;
}

}  // namespace

// The constructor takes over one reference to text and one to base_url without retaining them, so
// NewURL retains a borrowed base before passing it on. The destructor releases both. The text and
// the parts must describe the same URL, since getters read either.
struct ZEKCFURL : Object {
  ZEKCFURL(CFStringRef text, Components parts, CFURLRef base_url) : string(text), c(std::move(parts)), base(base_url) {}
  ~ZEKCFURL() {
    CFRelease(string);
    if (base != nullptr) CFRelease(base);
  }
  CFStringRef string;  // immutable
  Components c;
  CFURLRef base;  // retained, or nullptr
};

namespace {

Boolean URLEqual(CFTypeRef a, CFTypeRef b) {
  auto x = static_cast<CFURLRef>(a), y = static_cast<CFURLRef>(b);
  return CFEqual(x->string, y->string) && (x->base == y->base || CFEqual(x->base, y->base));
}
CFHashCode URLHash(CFTypeRef cf) { return CFHash(static_cast<CFURLRef>(cf)->string); }
CFStringRef URLDescription(CFTypeRef cf) {
  auto url = static_cast<CFURLRef>(cf);
  std::string text = UTF8Of(url->string);
  if (url->base != nullptr) text += " -- " + DescriptionOf(url->base);
  return CreateStringFromUTF8(text);
}

// An object of another type becomes nullptr, so getters treat it as a missing URL and creators
// ignore it as a base.
const ZEKCFURL* AsURL(CFURLRef url) { return IsKind(url, kURLType) ? url : nullptr; }

// A URL from text already known to parse.
CFURLRef NewURL(const Text& text, Components c, CFURLRef base) {
  CFStringRef string = NewString(text);
  if (base != nullptr) CFRetain(base);
  return Create<ZEKCFURL>(kURLType, string, std::move(c), base);
}

CFURLRef NewURLFromComponents(Components c, CFURLRef base) {
  // The text has to be built while c is still whole, since the next line moves the parts away.
  Text text = Recompose(c);
  return NewURL(text, std::move(c), base);
}

bool IsFileScheme(const Components& c) {
  if (!c.scheme || c.scheme->size() != 4) return false;
  Text s = *c.scheme;
  // Setting bit 0x20 lowers letters and leaves digits, '+', '-' and '.' as they are, so "FILE"
  // matches but no non-letter can turn into one.
  for (auto& ch : s) ch = static_cast<char16_t>(ch | 0x20);
  return s == u"file";
}

Components AbsoluteComponents(const ZEKCFURL* url) {
  if (url->base == nullptr) return url->c;
  // Resolves from the far end of the base chain towards this URL. If the outermost base has no
  // scheme, the result has none either.
  return Resolve(AbsoluteComponents(url->base), url->c);
}

// Path without a directory's trailing slash, except the root.
Text TrimTrailingSlash(Text path) {
  while (path.size() > 1 && path.back() == u'/') path.pop_back();
  return path;
}

// The URL for bytes of a POSIX path: absolute paths become file:// URLs,
// relative ones are relative to the current directory's URL.
CFURLRef URLFromPathBytes(std::string bytes, bool is_directory, CFURLRef base) {
  if (bytes.empty()) return nullptr;
  if (is_directory && bytes.back() != '/') bytes.push_back('/');
  Components c;
  c.path = EscapePathBytes(bytes, true);
  if (bytes[0] == '/') {
    c.scheme = u"file";
    c.authority = Text();
    return NewURLFromComponents(std::move(c), nullptr);
  }
  // A relative reference must not look like a scheme: "./" keeps "a:b" a path.
  if (c.path.find(u':') != Text::npos && c.path.find(u':') < c.path.find(u'/')) c.path = u"./" + c.path;
  if (base != nullptr) return NewURLFromComponents(std::move(c), base);
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return nullptr;
  // The current directory is an absolute path and returns through the branch above, so this call
  // nests once. The directory flag adds the final slash, without which Resolve would drop the
  // directory's last segment.
  CFURLRef cwd_url = URLFromPathBytes(cwd, true, nullptr);
  if (cwd_url == nullptr) return nullptr;
  CFURLRef url = NewURLFromComponents(std::move(c), cwd_url);
  // The new URL holds its own reference to the base by now, taken in NewURL.
  CFRelease(cwd_url);
  return url;
}

// The last path segment range of a path (ignoring a trailing slash).
void LastSegment(const Text& path, size_t* start, size_t* end) {
  // Yields the range from start up to but not including end. For "/a/b/", end steps back to 4 and
  // the slash at 2 gives start 3, so the segment is "b". An empty path gives 0 and 0; the root
  // gives 0 and 1, the slash itself.
  size_t e = path.size();
  while (e > 1 && path[e - 1] == u'/') --e;
  size_t s = path.rfind(u'/', e == 0 ? 0 : e - 1);
  *start = (s == Text::npos || e == 0) ? 0 : s + 1;
  if (e == 1 && path[0] == u'/') *start = 0;
  *end = e;
}

// Without a leave string the part is returned still escaped; with one, everything but the listed
// characters is decoded. An absent part gives null.
CFStringRef CopyPart(const std::optional<Text>& part, CFStringRef leave) {
  if (!part) return nullptr;
  if (leave == nullptr) return NewString(*part);
  auto text = Unescape(*part, &CharsOf(leave));
  return text ? NewString(std::move(*text)) : nullptr;
}

}  // namespace

const ClassDescriptor zek::cf::kURLClass = {"CFURL", &Destroy<ZEKCFURL>, &URLEqual, &URLHash, &URLDescription};

CFTypeID CFURLGetTypeID(void) { return kURLType; }

// Nothing is escaped on the way in: text that Parse refuses, such as one with a space, gives null.
CFURLRef CFURLCreateWithString(CFAllocatorRef, CFStringRef url_string, CFURLRef base_url) {
  if (!IsKind(url_string, kStringType)) return nullptr;
  auto c = Parse(CharsOf(url_string));
  if (!c) return nullptr;
  // A URL with a scheme is absolute: a base adds nothing.
  CFURLRef base = c->scheme ? nullptr : AsURL(base_url);
  return NewURL(CharsOf(url_string), std::move(*c), base);
}

CFURLRef CFURLCreateWithBytes(CFAllocatorRef alloc, const UInt8* url_bytes, CFIndex length, CFStringEncoding encoding,
                              CFURLRef base_url) {
  CFStringRef text = CFStringCreateWithBytes(alloc, url_bytes, length, encoding, false);
  if (text == nullptr) return nullptr;
  CFURLRef url = CFURLCreateWithString(alloc, text, base_url);
  CFRelease(text);
  return url;
}

// Encodes the URL's own text, so for a relative URL the base is not included. The last parameter
// has no effect.
CFDataRef CFURLCreateData(CFAllocatorRef alloc, CFURLRef url, CFStringEncoding encoding, Boolean) {
  if (AsURL(url) == nullptr) return nullptr;
  return CFStringCreateExternalRepresentation(alloc, url->string, encoding, 0);
}

CFURLRef CFURLCreateAbsoluteURLWithBytes(CFAllocatorRef alloc, const UInt8* relative_url_bytes, CFIndex length,
                                         CFStringEncoding encoding, CFURLRef base_url, Boolean) {
  CFURLRef relative = CFURLCreateWithBytes(alloc, relative_url_bytes, length, encoding, base_url);
  if (relative == nullptr) return nullptr;
  // Returns a reference of its own, so the temporary can be released even when the bytes were
  // already absolute and both are the same object.
  CFURLRef absolute = CFURLCopyAbsoluteURL(relative);
  CFRelease(relative);
  return absolute;
}

CFURLRef CFURLCreateWithFileSystemPathRelativeToBase(CFAllocatorRef, CFStringRef file_path, CFURLPathStyle path_style,
                                                     Boolean is_directory, CFURLRef base_url) {
  if (!IsKind(file_path, kStringType) || path_style != kCFURLPOSIXPathStyle) return nullptr;
  return URLFromPathBytes(ToUTF8(CharsOf(file_path)), is_directory, AsURL(base_url));
}

CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef alloc, CFStringRef file_path, CFURLPathStyle path_style,
                                       Boolean is_directory) {
  // Without a base, a relative path is tied to the directory that is current at the time of this
  // call.
  return CFURLCreateWithFileSystemPathRelativeToBase(alloc, file_path, path_style, is_directory, nullptr);
}

CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef, const UInt8* buffer, CFIndex buf_len,
                                                 Boolean is_directory) {
  if (buffer == nullptr || buf_len <= 0) return nullptr;
  // The bytes are not decoded, so file names that are not valid UTF-8 survive as escapes. The path
  // ends at the first NUL; a leading one leaves nothing, which URLFromPathBytes refuses.
  std::string bytes(reinterpret_cast<const char*>(buffer), static_cast<size_t>(buf_len));
  if (bytes.find('\0') != std::string::npos) bytes.resize(bytes.find('\0'));
  return URLFromPathBytes(std::move(bytes), is_directory, nullptr);
}

Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean resolve_against_base, UInt8* buffer,
                                         CFIndex max_buf_len) {
  const ZEKCFURL* u = AsURL(url);
  if (u == nullptr || buffer == nullptr || max_buf_len <= 0) return false;
  Components c = resolve_against_base ? AbsoluteComponents(u) : u->c;
  // A scheme must be "file". Without a scheme an authority is refused, since "//host/x" names a
  // host and not just a path.
  if (c.scheme ? !IsFileScheme(c) : c.authority.has_value()) return false;
  std::string bytes;
  if (!DecodeBytes(TrimTrailingSlash(c.path), nullptr, bytes)) return false;
  if (bytes.empty() || bytes.find('\0') != std::string::npos) return false;  // "%00" names no file
  // The extra byte is for the terminator, so "/tmp" needs 5. The buffer is written only after the
  // last check, and a failed call leaves it untouched.
  if (bytes.size() + 1 > static_cast<size_t>(max_buf_len)) return false;
  std::memcpy(buffer, bytes.data(), bytes.size());
  buffer[bytes.size()] = 0;
  return true;
}

// Uses only the URL's own path and does not consult the base, so a relative URL yields a relative
// path.
CFStringRef CFURLCopyFileSystemPath(CFURLRef an_url, CFURLPathStyle path_style) {
  const ZEKCFURL* u = AsURL(an_url);
  if (u == nullptr || path_style != kCFURLPOSIXPathStyle) return nullptr;
  if (u->c.scheme && !IsFileScheme(u->c)) return nullptr;
  auto text = Unescape(TrimTrailingSlash(u->c.path), nullptr);
  return text ? NewString(std::move(*text)) : nullptr;
}

CFURLRef CFURLCopyAbsoluteURL(CFURLRef relative_url) {
  const ZEKCFURL* u = AsURL(relative_url);
  if (u == nullptr) return nullptr;
  // Hands back the same object with one more reference, so the caller releases the result in both
  // cases. A relative URL without a base also comes back unchanged.
  if (u->base == nullptr) return static_cast<CFURLRef>(CFRetain(u));
  return NewURLFromComponents(AbsoluteComponents(u), nullptr);
}

// Both getters return borrowed references that live as long as the URL; the Copy functions return
// ones the caller must release.
CFStringRef CFURLGetString(CFURLRef an_url) { return AsURL(an_url) != nullptr ? an_url->string : nullptr; }
CFURLRef CFURLGetBaseURL(CFURLRef an_url) { return AsURL(an_url) != nullptr ? an_url->base : nullptr; }

Boolean CFURLCanBeDecomposed(CFURLRef an_url) {
  const ZEKCFURL* u = AsURL(an_url);
  if (u == nullptr) return false;
  // A URL without a scheme follows its base. One with a scheme needs an authority or a path from
  // the root: "file:/x" qualifies, "mailto:a@b" does not.
  if (!u->c.scheme) return u->base == nullptr || CFURLCanBeDecomposed(u->base);
  return u->c.authority.has_value() || (!u->c.path.empty() && u->c.path[0] == u'/');
}

CFStringRef CFURLCopyScheme(CFURLRef an_url) {
  const ZEKCFURL* u = AsURL(an_url);
  if (u == nullptr) return nullptr;
  // The scheme is looked up along the chain of bases, whereas CFURLCopyNetLocation reads this URL
  // alone.
  if (!u->c.scheme) return u->base != nullptr ? CFURLCopyScheme(u->base) : nullptr;
  return NewString(*u->c.scheme);
}

CFStringRef CFURLCopyNetLocation(CFURLRef an_url) {
  const ZEKCFURL* u = AsURL(an_url);
  if (u == nullptr || !u->c.authority) return nullptr;
  return NewString(*u->c.authority);
}

CFStringRef CFURLCopyPath(CFURLRef an_url) {
  const ZEKCFURL* u = AsURL(an_url);
  if (u == nullptr) return nullptr;
  auto text = Unescape(u->c.path, nullptr);
  return text ? NewString(std::move(*text)) : nullptr;
}

// Unlike CFURLCopyPath, keeps the escapes and drops the leading slash, which is_absolute reports
// instead. The path "/" therefore gives null with is_absolute set to true.
CFStringRef CFURLCopyStrictPath(CFURLRef an_url, Boolean* is_absolute) {
  const ZEKCFURL* u = AsURL(an_url);
  if (u == nullptr) return nullptr;
  bool absolute = !u->c.path.empty() && u->c.path[0] == u'/';
  if (is_absolute != nullptr) *is_absolute = absolute;
  Text path = absolute ? u->c.path.substr(1) : u->c.path;
  return path.empty() ? nullptr : NewString(path);
}

Boolean CFURLHasDirectoryPath(CFURLRef an_url) {
  const ZEKCFURL* u = AsURL(an_url);
  // Judged by the final slash alone; the file system is not asked.
  return u != nullptr && !u->c.path.empty() && u->c.path.back() == u'/';
}

CFStringRef CFURLCopyResourceSpecifier(CFURLRef an_url) {
  const ZEKCFURL* u = AsURL(an_url);
  if (u == nullptr) return nullptr;
  if (!CFURLCanBeDecomposed(an_url)) {
    const Text& s = CharsOf(u->string);
    size_t colon = s.find(u':');
    return colon == Text::npos ? nullptr : NewString(s.substr(colon + 1));
  }
  Text rest;
  if (u->c.query) rest += u"?" + *u->c.query;
  if (u->c.fragment) rest += u"#" + *u->c.fragment;
  return rest.empty() ? nullptr : NewString(rest);
}

namespace {
// The pieces are still escaped. The host keeps its brackets, and a port can be present but empty,
// as in "h:".
struct Authority {
  std::optional<Text> user, password;
  Text host;
  std::optional<Text> port;
};
Authority SplitAuthority(const Text& a) {
  Authority out;
  size_t at = a.rfind(u'@');
  size_t host_start = 0;
  if (at != Text::npos) {
    Text userinfo = a.substr(0, at);
    size_t colon = userinfo.find(u':');
    // Without a colon the length is npos, so the whole user info becomes the user name.
    out.user = userinfo.substr(0, colon);
    if (colon != Text::npos) out.password = userinfo.substr(colon + 1);
    host_start = at + 1;
  }
  size_t host_end = a.size();
  if (host_start < a.size() && a[host_start] == u'[') {
    size_t close = a.find(u']', host_start);
    host_end = close == Text::npos ? a.size() : close + 1;
  } else {
    size_t colon = a.find(u':', host_start);
    if (colon != Text::npos) host_end = colon;
  }
  out.host = a.substr(host_start, host_end - host_start);
  if (host_end < a.size() && a[host_end] == u':') out.port = a.substr(host_end + 1);
  return out;
}
const ZEKCFURL* WithAuthority(CFURLRef url) {
  // Climbs the bases until a URL has an authority or a scheme. A scheme ends the search because
  // Resolve inherits nothing past it. The returned pointer is borrowed from the chain of url.
  const ZEKCFURL* u = AsURL(url);
  while (u != nullptr && !u->c.authority && !u->c.scheme && u->base != nullptr) u = u->base;
  return u != nullptr && u->c.authority ? u : nullptr;
}
}  // namespace

CFStringRef CFURLCopyHostName(CFURLRef an_url) {
  const ZEKCFURL* u = WithAuthority(an_url);
  if (u == nullptr) return nullptr;
  Text host = SplitAuthority(*u->c.authority).host;
  // The brackets are URL syntax and not part of the address: "[::1]" gives "::1".
  if (host.size() >= 2 && host.front() == u'[') host = host.substr(1, host.size() - 2);
  auto text = Unescape(host, nullptr);
  return text && !text->empty() ? NewString(std::move(*text)) : nullptr;
}

SInt32 CFURLGetPortNumber(CFURLRef an_url) {
  const ZEKCFURL* u = WithAuthority(an_url);
  if (u == nullptr) return -1;
  auto port = SplitAuthority(*u->c.authority).port;
  if (!port || port->empty() || port->size() > 9) return -1;
  SInt32 value = 0;
  for (char16_t c : *port) value = value * 10 + (c - u'0');
  return value;
}

CFStringRef CFURLCopyUserName(CFURLRef an_url) {
  const ZEKCFURL* u = WithAuthority(an_url);
  if (u == nullptr) return nullptr;
  auto user = SplitAuthority(*u->c.authority).user;
  if (!user) return nullptr;
  auto text = Unescape(*user, nullptr);
  return text ? NewString(std::move(*text)) : nullptr;
}

CFStringRef CFURLCopyPassword(CFURLRef an_url) {
  const ZEKCFURL* u = WithAuthority(an_url);
  if (u == nullptr) return nullptr;
  auto password = SplitAuthority(*u->c.authority).password;
  // Absent differs from empty: "user@h" gives null, while "user:@h" gives a string without
  // characters.
  if (!password) return nullptr;
  auto text = Unescape(*password, nullptr);
  return text ? NewString(std::move(*text)) : nullptr;
}

CFStringRef CFURLCopyParameterString(CFURLRef an_url, CFStringRef characters_to_leave_escaped) {
  // Parameters are the legacy ";..." of the last path segment.
  const ZEKCFURL* u = AsURL(an_url);
  if (u == nullptr) return nullptr;
  size_t start, end;
  LastSegment(u->c.path, &start, &end);
  // Searching from the segment's start skips the parameters of earlier segments: "/a;p/b;x=1"
  // gives "x=1".
  size_t semicolon = u->c.path.find(u';', start);
  if (semicolon == Text::npos || semicolon >= end) return nullptr;
  return CopyPart(u->c.path.substr(semicolon + 1, end - semicolon - 1), characters_to_leave_escaped);
}

CFStringRef CFURLCopyQueryString(CFURLRef an_url, CFStringRef characters_to_leave_escaped) {
  const ZEKCFURL* u = AsURL(an_url);
  // Only this URL's own query counts, even where Resolve would inherit the base's.
  return u != nullptr ? CopyPart(u->c.query, characters_to_leave_escaped) : nullptr;
}

CFStringRef CFURLCopyFragment(CFURLRef an_url, CFStringRef characters_to_leave_escaped) {
  const ZEKCFURL* u = AsURL(an_url);
  return u != nullptr ? CopyPart(u->c.fragment, characters_to_leave_escaped) : nullptr;
}

CFStringRef CFURLCopyLastPathComponent(CFURLRef url) {
  const ZEKCFURL* u = AsURL(url);
  if (u == nullptr) return nullptr;
  const Text& path = u->c.path;
  if (!path.empty() && TrimTrailingSlash(path) == u"/") return static_cast<CFStringRef>(CFRetain(CFSTR("/")));
  size_t start, end;
  LastSegment(path, &start, &end);
  // Decoding after the cut keeps an escaped slash from splitting the segment: "/x/a%2Fb" gives
  // "a/b".
  auto text = Unescape(path.substr(start, end - start), nullptr);
  return text ? NewString(std::move(*text)) : nullptr;
}

CFStringRef CFURLCopyPathExtension(CFURLRef url) {
  CFStringRef last = CFURLCopyLastPathComponent(url);
  if (last == nullptr) return nullptr;
  const Text& name = CharsOf(last);
  size_t dot = name.rfind(u'.');
  // "a.tar.gz" gives "gz". A name whose last dot comes first, like ".profile", or comes at the
  // end, like "a.", has no extension.
  CFStringRef extension = (dot == Text::npos || dot == 0 || dot + 1 == name.size()) ? nullptr : NewString(name.substr(dot + 1));
  CFRelease(last);
  return extension;
}

CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef, CFURLRef url, CFStringRef path_component,
                                               Boolean is_directory) {
  const ZEKCFURL* u = AsURL(url);
  if (u == nullptr || !IsKind(path_component, kStringType)) return nullptr;
  Components c = u->c;
  // Slashes in the component stay separators, so "x/y" adds two segments; '?' and '#' are escaped
  // and cannot start a query.
  Text component = EscapePathBytes(ToUTF8(CharsOf(path_component)), true);
  if (c.path.empty() && !c.authority && u->base == nullptr && !c.scheme) {
    c.path = component;
  } else {
    if (c.path.empty() || c.path.back() != u'/') c.path.push_back(u'/');
    c.path += component;
  }
  if (is_directory && (c.path.empty() || c.path.back() != u'/')) c.path.push_back(u'/');
  return NewURLFromComponents(std::move(c), u->base);
}

CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef, CFURLRef url) {
  const ZEKCFURL* u = AsURL(url);
  if (u == nullptr) return nullptr;
  Components c = u->c;
  // The query and fragment go with the removed component; the other editing functions keep them.
  c.query.reset();
  c.fragment.reset();
  Text trimmed = TrimTrailingSlash(c.path);
  if (trimmed == u"/") {
    c.path = u"/../";  // above the root, as the platform writes it
  } else if (trimmed.empty() || trimmed == u"." || trimmed == u"..") {
    // ".." becomes "../../", one level further up. Cutting the segment would give "./" and so lead
    // back down.
    c.path = trimmed.empty() ? Text(u"../") : trimmed + u"/../";
  } else {
    size_t start, end;
    LastSegment(c.path, &start, &end);
    // A lone segment leaves "./" and not an empty path, which Resolve would take as the base's
    // whole path, last segment included.
    c.path = start == 0 ? Text(u"./") : c.path.substr(0, start);
  }
  return NewURLFromComponents(std::move(c), u->base);
}

CFURLRef CFURLCreateCopyAppendingPathExtension(CFAllocatorRef, CFURLRef url, CFStringRef extension) {
  const ZEKCFURL* u = AsURL(url);
  if (u == nullptr || !IsKind(extension, kStringType)) return nullptr;
  Components c = u->c;
  bool directory = !c.path.empty() && c.path.back() == u'/' && c.path.size() > 1;
  Text path = TrimTrailingSlash(c.path);
  if (path.empty() || path == u"/") return nullptr;
  // A slash in the extension is escaped, so it cannot begin a new segment. The path was trimmed
  // first to put the dot after the name: "/a/b/" with "txt" gives "/a/b.txt/".
  path += u"." + EscapePathBytes(ToUTF8(CharsOf(extension)), false);
  if (directory) path.push_back(u'/');
  c.path = std::move(path);
  return NewURLFromComponents(std::move(c), u->base);
}

CFURLRef CFURLCreateCopyDeletingPathExtension(CFAllocatorRef, CFURLRef url) {
  const ZEKCFURL* u = AsURL(url);
  if (u == nullptr) return nullptr;
  Components c = u->c;
  size_t start, end;
  LastSegment(c.path, &start, &end);
  size_t dot = c.path.rfind(u'.', end == 0 ? 0 : end - 1);
  // The search can run back into an earlier segment, as in "/a.b/c", so the dot must lie past
  // start. Strictly past also keeps ".profile" whole. A trailing slash remains.
  if (dot != Text::npos && dot > start && dot < end) c.path.erase(dot, end - dot);
  return NewURLFromComponents(std::move(c), u->base);
}

CFStringRef CFURLCreateStringByReplacingPercentEscapesUsingEncoding(CFAllocatorRef, CFStringRef orig_string,
                                                                    CFStringRef chars_to_leave_escaped,
                                                                    CFStringEncoding encoding) {
  if (!IsKind(orig_string, kStringType)) return nullptr;
  // No list means no decoding, as in CopyPart.
  if (chars_to_leave_escaped == nullptr) return CFStringCreateCopy(nullptr, orig_string);
  // With "%" listed, "%41%25" gives "A%25". A malformed escape gives null.
  auto text = Unescape(CharsOf(orig_string), &CharsOf(chars_to_leave_escaped), encoding);
  return text ? NewString(std::move(*text)) : nullptr;
}

CFStringRef CFURLCreateStringByReplacingPercentEscapes(CFAllocatorRef allocator, CFStringRef original_string,
                                                       CFStringRef characters_to_leave_escaped) {
  return CFURLCreateStringByReplacingPercentEscapesUsingEncoding(allocator, original_string,
                                                                 characters_to_leave_escaped, kCFStringEncodingUTF8);
}

CFStringRef CFURLCreateStringByAddingPercentEscapes(CFAllocatorRef, CFStringRef original_string,
                                                    CFStringRef characters_to_leave_unescaped,
                                                    CFStringRef legal_url_characters_to_be_escaped,
                                                    CFStringEncoding encoding) {
  if (!IsKind(original_string, kStringType)) return nullptr;
  static constexpr char kHex[] = "0123456789ABCDEF";
  const Text* leave = characters_to_leave_unescaped != nullptr ? &CharsOf(characters_to_leave_unescaped) : nullptr;
  const Text* extra = legal_url_characters_to_be_escaped != nullptr ? &CharsOf(legal_url_characters_to_be_escaped) : nullptr;
  const Text& s = CharsOf(original_string);
  Text out;
  for (size_t i = 0; i < s.size();) {
    char16_t c = s[i];
    // A surrogate pair is encoded as one character, since its halves have no encoding of their
    // own: U+1F600 becomes "%F0%9F%98%80" in UTF-8.
    size_t units = (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size()) ? 2 : 1;
    // '%' is not among these, so an existing escape is escaped again, "%20" becoming "%2520",
    // unless the caller lists '%' to be left.
    bool legal = c < 0x80 && (IsUnreserved(c) || IsSubDelim(c) || c == u':' || c == u'@' || c == u'/' ||
                              c == u'?' || c == u'#' || c == u'[' || c == u']');
    // A character on both lists is kept, since the leave list is tested on its own.
    bool keep = (legal && (extra == nullptr || extra->find(c) == Text::npos)) ||
                (leave != nullptr && leave->find(c) != Text::npos);
    if (keep) {
      out.push_back(c);
    } else {
      std::string bytes;
      // A character the encoding cannot express fails the whole call, so no result silently lacks
      // it.
      if (!Encode(std::u16string_view(s).substr(i, units), encoding, 0, false, SIZE_MAX, bytes).complete) return nullptr;
      for (unsigned char b : bytes) {
        out.push_back(u'%');
        out.push_back(static_cast<char16_t>(kHex[b >> 4]));
        out.push_back(static_cast<char16_t>(kHex[b & 15]));
      }
    }
    i += units;
  }
  return NewString(std::move(out));
}
