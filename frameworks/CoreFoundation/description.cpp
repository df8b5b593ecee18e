// Readable descriptions of values for debugging and the command-line tool.
// Containers nest with one tab per level; strings inside containers are
// quoted, numbers and booleans show their value:
//
//   <CFDictionary 0x5555 [2]>{
//   	"Depth" = 8
//   	"{Exif}" = <CFDictionary 0x5566 [1]>{
//   		"ExposureTime" = 0.004
//   	}
//   }
#include "cf_internal.h"

#include <cstdio>
#include <vector>

namespace zek::cf {
namespace {

void AppendIndent(int depth, std::string& out) { out.append(static_cast<size_t>(depth), '\t'); }

void AppendQuoted(const std::string& text, std::string& out) {
  out.push_back('"');
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out.push_back(c);
  }
  out.push_back('"');
}

std::string Intro(const char* kind, CFTypeRef cf, CFIndex count) {
  char text[96];
  std::snprintf(text, sizeof text, "<%s %p [%ld]>", kind, cf, static_cast<long>(count));
  return text;
}

}  // namespace

// Appends the description of one value at nesting `depth`.
void AppendNestedDescription(CFTypeRef cf, int depth, std::string& out) {
  CFTypeID type = CFGetTypeID(cf);
  if (cf == nullptr) {
    out += "(null)";
  } else if (type == kStringType) {
    AppendQuoted(UTF8Of(static_cast<CFStringRef>(cf)), out);
  } else if (type == kArrayType) {
    auto array = static_cast<CFArrayRef>(cf);
    CFIndex count = CFArrayGetCount(array);
    out += Intro("CFArray", cf, count) + "(\n";
    for (CFIndex i = 0; i < count; ++i) {
      AppendIndent(depth + 1, out);
      out += std::to_string(i) + " : ";
      AppendNestedDescription(CFArrayGetValueAtIndex(array, i), depth + 1, out);
      out += "\n";
    }
    AppendIndent(depth, out);
    out += ")";
  } else if (type == kDictionaryType) {
    auto dict = static_cast<CFDictionaryRef>(cf);
    CFIndex count = CFDictionaryGetCount(dict);
    std::vector<const void*> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
    CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
    out += Intro("CFDictionary", cf, count) + "{\n";
    for (size_t i = 0; i < keys.size(); ++i) {
      AppendIndent(depth + 1, out);
      AppendNestedDescription(keys[i], depth + 1, out);
      out += " = ";
      AppendNestedDescription(values[i], depth + 1, out);
      out += "\n";
    }
    AppendIndent(depth, out);
    out += "}";
  } else if (type == kSetType || type == kBagType) {
    bool is_set = type == kSetType;
    CFIndex count = is_set ? CFSetGetCount(static_cast<CFSetRef>(cf)) : CFBagGetCount(static_cast<CFBagRef>(cf));
    std::vector<const void*> values(static_cast<size_t>(count));
    if (is_set)
      CFSetGetValues(static_cast<CFSetRef>(cf), values.data());
    else
      CFBagGetValues(static_cast<CFBagRef>(cf), values.data());
    out += Intro(is_set ? "CFSet" : "CFBag", cf, count) + "{\n";
    for (const void* value : values) {
      AppendIndent(depth + 1, out);
      AppendNestedDescription(value, depth + 1, out);
      out += "\n";
    }
    AppendIndent(depth, out);
    out += "}";
  } else {
    // Scalars and the other kinds describe themselves on one line.
    CFStringRef description = CFCopyDescription(cf);
    out += UTF8Of(description);
    if (description != nullptr) CFRelease(description);
  }
}

// The class descriptors of the containers point here.
CFStringRef CopyContainerDescription(CFTypeRef cf) {
  std::string out;
  AppendNestedDescription(cf, 0, out);
  return CreateStringFromUTF8(out);
}

}  // namespace zek::cf
