// CFStringCreateWithFormat and friends: printf conversions plus %@ (the
// description of a CF object), %C (a UniChar) and %S (UniChar text).
#include "string_object.h"

#include "encoding.h"

#include <cstdio>
#include <cstring>

using namespace zek::cf;

namespace {

// The size prefixes of printf. They decide which type is read from the argument list, and a wrong
// type there would upset this argument and those after it.
enum class Length { None, HH, H, L, LL, Z, J, T, BigL };

// Copies plain units and handles each directive in turn, reading arguments strictly in the order
// the format names them. The narrow copy in directive exists so that snprintf can do the number
// formatting.
std::u16string Format(std::u16string_view format, va_list args) {
  std::u16string out;
  size_t i = 0;
  while (i < format.size()) {
    char16_t u = format[i];
    if (u != u'%') {
      out.push_back(u);
      ++i;
      continue;
    }
    // Remembered so that an unknown directive can be copied out from its percent sign.
    size_t percent = i;
    // Collect the conversion's flags, width and precision as ASCII.
    std::string directive = "%";
    size_t j = i + 1;
    auto take_number_or_star = [&](bool allow_star) {
      if (allow_star && j < format.size() && format[j] == u'*') {
        // The star's argument is written into the directive as digits: "%*d" with 6 becomes "%6d",
        // so snprintf needs no extra argument. A width of -6 gives "%-6d", which aligns left as in
        // C.
        directive += std::to_string(va_arg(args, int));
        ++j;
        return;
      }
      while (j < format.size() && format[j] >= u'0' && format[j] <= u'9') directive.push_back(static_cast<char>(format[j++]));
    };
    while (j < format.size() && std::strchr("-+ #0'", static_cast<char>(format[j])) != nullptr && format[j] < 0x80)
      directive.push_back(static_cast<char>(format[j++]));
    take_number_or_star(true);
    if (j < format.size() && format[j] == u'.') {
      directive.push_back('.');
      ++j;
      take_number_or_star(true);
    }
    Length length = Length::None;
    if (j < format.size()) {
      switch (format[j]) {
        case u'h':
          ++j;
          // A second h is looked for at once, so "hh" isn't taken for "h" followed by a conversion
          // named h. The l case works the same way.
          length = (j < format.size() && format[j] == u'h') ? (++j, Length::HH) : Length::H;
          break;
        case u'l':
          ++j;
          length = (j < format.size() && format[j] == u'l') ? (++j, Length::LL) : Length::L;
          break;
        case u'q': ++j; length = Length::LL; break;
        case u'z': ++j; length = Length::Z; break;
        case u'j': ++j; length = Length::J; break;
        case u't': ++j; length = Length::T; break;
        case u'L': ++j; length = Length::BigL; break;
        default: break;
      }
    }
    // The format ended inside a directive, so output stops here and the unfinished part is left
    // out.
    if (j >= format.size()) break;
    char16_t conversion = format[j];
    // Moved past the conversion before the switch, so the default case can use i as the end of the
    // directive.
    i = j + 1;
    char buffer[512];
    auto append_ascii = [&](int n) {
      // snprintf returns the length it wanted, which can exceed the buffer, so at most 511 bytes
      // are taken. A negative result means an error and adds nothing.
      if (n > 0) out += ToUTF16(std::string_view(buffer, std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1)));
    };
    switch (conversion) {
      case u'%': out.push_back(u'%'); break;
      case u'@': {
        auto obj = va_arg(args, CFTypeRef);
        if (obj == nullptr) {
          out += u"(null)";
        } else {
          // The description comes with a reference owned by this code, hence the release once its
          // text is copied.
          CFStringRef description = CFCopyDescription(obj);
          if (description != nullptr) out += CharsOf(description);
          CFRelease(description);
        }
        break;
      }
      case u'd': case u'i': case u'u': case u'x': case u'X': case u'o': {
        std::string f = directive;
        char c = static_cast<char>(conversion);
        bool is_signed = c == 'd' || c == 'i';
        long long value;
        switch (length) {
          // Small integers arrive promoted to int, so they are read as int and then cut down: 300
          // with "%hhd" prints 44.
          case Length::HH: value = is_signed ? static_cast<signed char>(va_arg(args, int)) : static_cast<unsigned char>(va_arg(args, int)); break;
          case Length::H: value = is_signed ? static_cast<short>(va_arg(args, int)) : static_cast<unsigned short>(va_arg(args, int)); break;
          case Length::L: case Length::Z: case Length::J: case Length::T: value = is_signed ? va_arg(args, long) : static_cast<long long>(va_arg(args, unsigned long)); break;
          case Length::LL: value = va_arg(args, long long); break;
          // Unsigned conversions read an unsigned int before widening, so an int of -1 with "%x"
          // prints as ffffffff and isn't sign-extended to 64 bits.
          default: value = is_signed ? va_arg(args, int) : static_cast<long long>(va_arg(args, unsigned int)); break;
        }
        // Every integer is now a long long, so this one prefix replaces whatever the format had.
        f += "ll";
        f.push_back(c);
        append_ascii(is_signed ? std::snprintf(buffer, sizeof buffer, f.c_str(), value)
                               : std::snprintf(buffer, sizeof buffer, f.c_str(), static_cast<unsigned long long>(value)));
        break;
      }
      case u'f': case u'F': case u'e': case u'E': case u'g': case u'G': case u'a': case u'A': {
        std::string f = directive;
        // A long double must be read as its own type. Float arguments arrive promoted to double
        // and take the other branch.
        if (length == Length::BigL) {
          f += "L";
          f.push_back(static_cast<char>(conversion));
          append_ascii(std::snprintf(buffer, sizeof buffer, f.c_str(), va_arg(args, long double)));
        } else {
          f.push_back(static_cast<char>(conversion));
          append_ascii(std::snprintf(buffer, sizeof buffer, f.c_str(), va_arg(args, double)));
        }
        break;
      }
      case u'c': {
        std::string f = directive + "c";
        append_ascii(std::snprintf(buffer, sizeof buffer, f.c_str(), va_arg(args, int)));
        break;
      }
      case u'C': out.push_back(static_cast<char16_t>(va_arg(args, int))); break;
      case u's': {
        const char* s = va_arg(args, const char*);
        std::string f = directive + "s";
        // A plain %s skips snprintf, so no buffer limits its length.
        if (directive == "%") {
          out += ToUTF16(s != nullptr ? s : "(null)");
        } else {
          // The first call only measures. The extra byte is for the terminator that the second
          // call writes and pop_back then removes.
          std::string text(std::snprintf(nullptr, 0, f.c_str(), s != nullptr ? s : "(null)") + 1, '\0');
          std::snprintf(text.data(), text.size(), f.c_str(), s != nullptr ? s : "(null)");
          text.pop_back();
          out += ToUTF16(text);
        }
        break;
      }
      case u'S': {
        auto s = va_arg(args, const UniChar*);
        // Null adds nothing here, whereas %s and %@ write "(null)".
        if (s != nullptr)
          for (; *s != 0; ++s) out.push_back(static_cast<char16_t>(*s));
        break;
      }
      // Flags, width and precision are not applied to pointers.
      case u'p': append_ascii(std::snprintf(buffer, sizeof buffer, "%p", va_arg(args, void*))); break;
      default:  // unknown: keep it as written
        out += format.substr(percent, i - percent);
        break;
    }
  }
  return out;
}

}  // namespace

CFStringRef CFStringCreateWithFormatAndArguments(CFAllocatorRef, CFDictionaryRef, CFStringRef format,
                                                 va_list arguments) {
  if (!IsKind(format, kStringType)) return nullptr;
  va_list copy;
  // Format works on a copy, so the caller's list keeps its position and remains the caller's to
  // end.
  va_copy(copy, arguments);
  std::u16string text = Format(CharsOf(format), copy);
  va_end(copy);
  return NewString(std::move(text));
}

CFStringRef CFStringCreateWithFormat(CFAllocatorRef alloc, CFDictionaryRef format_options, CFStringRef format, ...) {
  va_list args;
  va_start(args, format);
  CFStringRef result = CFStringCreateWithFormatAndArguments(alloc, format_options, format, args);
  va_end(args);
  return result;
}

void CFStringAppendFormatAndArguments(CFMutableStringRef the_string, CFDictionaryRef format_options, CFStringRef format,
                                      va_list arguments) {
  // The piece is finished before the_string changes, so the_string may also be the format or one
  // of the arguments. CFStringAppend then checks that it is mutable.
  CFStringRef piece = CFStringCreateWithFormatAndArguments(nullptr, format_options, format, arguments);
  if (piece == nullptr) return;
  CFStringAppend(the_string, piece);
  CFRelease(piece);
}

void CFStringAppendFormat(CFMutableStringRef the_string, CFDictionaryRef format_options, CFStringRef format, ...) {
  va_list args;
  va_start(args, format);
  CFStringAppendFormatAndArguments(the_string, format_options, format, args);
  va_end(args);
}
