// CFError: domain, code and user info.
#include "cf_internal.h"

#include <cstring>

using namespace zek::cf;

// Holds an error as a domain, a code and a user info dictionary, filled once by CFErrorCreate and
// read through accessors that check the object's kind first. CFErrorCopyDescription looks for a
// localized text in the user info and falls back to DefaultText; ErrorDescription wraps that
// result for the class descriptor kErrorClass, which also carries the destroy, equality and hash
// functions. The destructor drops the two references that CFErrorCreate took.
struct ZEKCFError : Object {
  ~ZEKCFError() {
    CFRelease(domain);
    CFRelease(user_info);
  }
  CFStringRef domain = nullptr;
  CFIndex code = 0;
  CFDictionaryRef user_info = nullptr;
};

namespace {

Boolean ErrorEqual(CFTypeRef a, CFTypeRef b) {
  auto x = static_cast<const ZEKCFError*>(a), y = static_cast<const ZEKCFError*>(b);
  return x->code == y->code && CFEqual(x->domain, y->domain) && CFEqual(x->user_info, y->user_info);
}
// Equal errors have equal codes, so hashing the code alone agrees with ErrorEqual; the same code
// in two domains merely collides.
CFHashCode ErrorHash(CFTypeRef cf) { return static_cast<CFHashCode>(static_cast<const ZEKCFError*>(cf)->code); }

std::string DefaultText(const ZEKCFError* e) {
  // The range check keeps the cast to int lossless. POSIX code 2 gets the C library's text, while
  // code 0 or 5000 falls through to the generic sentence.
  if (CFEqual(e->domain, kCFErrorDomainPOSIX) && e->code > 0 && e->code < 4096)
    return std::strerror(static_cast<int>(e->code));
  return "The operation couldn't be completed. (" + UTF8Of(e->domain) + " error " + std::to_string(e->code) + ".)";
}

CFStringRef ErrorDescription(CFTypeRef cf) {
  auto e = static_cast<const ZEKCFError*>(cf);
  CFStringRef text = CFErrorCopyDescription(const_cast<ZEKCFError*>(e));
  std::string out = "Error Domain=" + UTF8Of(e->domain) + " Code=" + std::to_string(e->code) + " \"" + UTF8Of(text) + "\"";
  // The copied description is owned here and can go once its text is in out.
  CFRelease(text);
  return CreateStringFromUTF8(out);
}

}  // namespace

const ClassDescriptor zek::cf::kErrorClass = {"CFError", &Destroy<ZEKCFError>, &ErrorEqual, &ErrorHash,
                                              &ErrorDescription};

const CFErrorDomain kCFErrorDomainPOSIX = CFSTR("NSPOSIXErrorDomain");
const CFErrorDomain kCFErrorDomainOSStatus = CFSTR("NSOSStatusErrorDomain");
const CFErrorDomain kCFErrorDomainMach = CFSTR("NSMachErrorDomain");
const CFErrorDomain kCFErrorDomainCocoa = CFSTR("NSCocoaErrorDomain");
const CFStringRef kCFErrorLocalizedDescriptionKey = CFSTR("NSLocalizedDescription");
const CFStringRef kCFErrorLocalizedFailureReasonKey = CFSTR("NSLocalizedFailureReason");
const CFStringRef kCFErrorLocalizedRecoverySuggestionKey = CFSTR("NSLocalizedRecoverySuggestion");
const CFStringRef kCFErrorDescriptionKey = CFSTR("NSDescription");
const CFStringRef kCFErrorUnderlyingErrorKey = CFSTR("NSUnderlyingError");
const CFStringRef kCFErrorURLKey = CFSTR("NSURL");
const CFStringRef kCFErrorFilePathKey = CFSTR("NSFilePath");

CFTypeID CFErrorGetTypeID(void) { return kErrorType; }

CFErrorRef CFErrorCreate(CFAllocatorRef, CFErrorDomain domain, CFIndex code, CFDictionaryRef user_info) {
  if (!IsKind(domain, kStringType)) return nullptr;
  auto* e = Create<ZEKCFError>(kErrorType);
  if (e == nullptr) return nullptr;
  e->domain = CFStringCreateCopy(nullptr, domain);
  e->code = code;
  // Copying shields the error from later changes to the caller's dictionary. Anything that is not
  // a dictionary becomes an empty one, so the lookups below have a dictionary to search.
  e->user_info = IsKind(user_info, kDictionaryType)
                     ? CFDictionaryCreateCopy(nullptr, user_info)
                     : CFDictionaryCreate(nullptr, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                          &kCFTypeDictionaryValueCallBacks);
  return e;
}

CFErrorDomain CFErrorGetDomain(CFErrorRef err) { return IsKind(err, kErrorType) ? err->domain : nullptr; }
CFIndex CFErrorGetCode(CFErrorRef err) { return IsKind(err, kErrorType) ? err->code : 0; }

CFDictionaryRef CFErrorCopyUserInfo(CFErrorRef err) {
  return IsKind(err, kErrorType) ? static_cast<CFDictionaryRef>(CFRetain(err->user_info)) : nullptr;
}

CFStringRef CFErrorCopyDescription(CFErrorRef err) {
  if (!IsKind(err, kErrorType)) return nullptr;
  auto text = static_cast<CFStringRef>(CFDictionaryGetValue(err->user_info, kCFErrorLocalizedDescriptionKey));
  // User info values can be of any type, so only a real string is returned, retained because the
  // caller releases it.
  if (IsKind(text, kStringType)) return static_cast<CFStringRef>(CFRetain(text));
  return CreateStringFromUTF8(DefaultText(err));
}

CFStringRef CFErrorCopyFailureReason(CFErrorRef err) {
  if (!IsKind(err, kErrorType)) return nullptr;
  auto text = static_cast<CFStringRef>(CFDictionaryGetValue(err->user_info, kCFErrorLocalizedFailureReasonKey));
  // Unlike the description, a missing reason has no default text and gives null.
  return IsKind(text, kStringType) ? static_cast<CFStringRef>(CFRetain(text)) : nullptr;
}
