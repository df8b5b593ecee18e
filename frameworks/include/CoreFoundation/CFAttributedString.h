/* Strings with attribute dictionaries over ranges of characters. */
#ifndef ZEK_CF_CFATTRIBUTEDSTRING_H
#define ZEK_CF_CFATTRIBUTEDSTRING_H

#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFString.h>

/* Declares a C interface that pairs a string with dictionaries of attributes, each applying to a
   run of characters. Lookups take a character index and can also report the run around it, which
   lets a caller walk the text by jumping to location + length each time. Editing functions take
   the mutable reference type and a CFRange counted in UTF-16 units, as CFString does. */
CF_EXTERN_C_BEGIN

typedef const struct ZEKCFAttributedString* CFAttributedStringRef;
typedef struct ZEKCFAttributedString* CFMutableAttributedStringRef;

CF_EXPORT CFTypeID CFAttributedStringGetTypeID(void);
/* attributes (may be NULL) apply to the whole string. */
CF_EXPORT CFAttributedStringRef CFAttributedStringCreate(CFAllocatorRef alloc, CFStringRef str, CFDictionaryRef attributes);
CF_EXPORT CFAttributedStringRef CFAttributedStringCreateCopy(CFAllocatorRef alloc, CFAttributedStringRef a_str);
CF_EXPORT CFMutableAttributedStringRef CFAttributedStringCreateMutable(CFAllocatorRef alloc, CFIndex max_length);
CF_EXPORT CFMutableAttributedStringRef CFAttributedStringCreateMutableCopy(CFAllocatorRef alloc, CFIndex max_length, CFAttributedStringRef a_str);
/* Borrowed from the attributed string; retain or copy it if it must outlive its owner. */
CF_EXPORT CFStringRef CFAttributedStringGetString(CFAttributedStringRef a_str);
CF_EXPORT CFIndex CFAttributedStringGetLength(CFAttributedStringRef a_str);
/* The attributes at loc (never NULL for a valid loc) and, if asked, the
   range of characters that share them. */
CF_EXPORT CFDictionaryRef CFAttributedStringGetAttributes(CFAttributedStringRef a_str, CFIndex loc, CFRange* effective_range);
/* The range reported here concerns this one attribute, so it can be wider than the run sharing a
   whole dictionary. */
CF_EXPORT CFTypeRef CFAttributedStringGetAttribute(CFAttributedStringRef a_str, CFIndex loc, CFStringRef attr_name, CFRange* effective_range);

CF_EXPORT void CFAttributedStringReplaceString(CFMutableAttributedStringRef a_str, CFRange range, CFStringRef replacement);
/* With {A:1, B:2} in place and {B:3} given, a false flag merges to {A:1, B:3}, while a true one
   leaves only {B:3}. */
CF_EXPORT void CFAttributedStringSetAttributes(CFMutableAttributedStringRef a_str, CFRange range, CFDictionaryRef replacement, Boolean clear_other_attributes);
CF_EXPORT void CFAttributedStringSetAttribute(CFMutableAttributedStringRef a_str, CFRange range, CFStringRef attr_name, CFTypeRef value);
CF_EXPORT void CFAttributedStringRemoveAttribute(CFMutableAttributedStringRef a_str, CFRange range, CFStringRef attr_name);

CF_EXTERN_C_END

#endif /* ZEK_CF_CFATTRIBUTEDSTRING_H */
