/* Immutable and mutable strings, stored as UTF-16 code units. */
#ifndef ZEK_CF_CFSTRING_H
#define ZEK_CF_CFSTRING_H

#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFArray.h>
#include <CoreFoundation/CFData.h>
#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFCharacterSet.h>

CF_EXTERN_C_BEGIN

typedef UInt32 CFStringEncoding;

/* The encodings every release knows; the others are in CFStringEncodingExt.h. */
typedef CFStringEncoding CFStringBuiltInEncodings;
enum {
  kCFStringEncodingMacRoman = 0,
  kCFStringEncodingWindowsLatin1 = 0x0500,
  kCFStringEncodingISOLatin1 = 0x0201,
  kCFStringEncodingNextStepLatin = 0x0B01,
  kCFStringEncodingASCII = 0x0600,
  kCFStringEncodingUnicode = 0x0100,
  kCFStringEncodingUTF8 = 0x08000100,
  kCFStringEncodingNonLossyASCII = 0x0BFF,
  kCFStringEncodingUTF16 = 0x0100,
  kCFStringEncodingUTF16BE = 0x10000100,
  kCFStringEncodingUTF16LE = 0x14000100,
  kCFStringEncodingUTF32 = 0x0c000100,
  kCFStringEncodingUTF32BE = 0x18000100,
  kCFStringEncodingUTF32LE = 0x1c000100
};
#define kCFStringEncodingInvalidId (0xffffffffU)

typedef CFOptionFlags CFStringCompareFlags;
enum {
  kCFCompareCaseInsensitive = 1,
  kCFCompareBackwards = 4,
  kCFCompareAnchored = 8,
  kCFCompareNonliteral = 16,
  kCFCompareLocalized = 32,
  kCFCompareNumerically = 64,
  kCFCompareDiacriticInsensitive = 128,
  kCFCompareWidthInsensitive = 256,
  kCFCompareForcedOrdering = 512
};

typedef CFIndex CFStringNormalizationForm;
enum {
  kCFStringNormalizationFormD = 0,
  kCFStringNormalizationFormKD = 1,
  kCFStringNormalizationFormC = 2,
  kCFStringNormalizationFormKC = 3
};

/* Constant strings. CFSTR("text") returns one immortal string per distinct
   text (interned), valid for the life of the process. The text must be
   ASCII or UTF-8. Not a constant expression in C: use it inside functions. */
CF_EXPORT CFStringRef ZEKCFStringMakeConstantString(const char* c_str);
#define CFSTR(c_str) ZEKCFStringMakeConstantString("" c_str "")

CF_EXPORT CFTypeID CFStringGetTypeID(void);

/* Creation. Every function returns NULL when the bytes are not valid in
   the given encoding. */
CF_EXPORT CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* c_str, CFStringEncoding encoding);
CF_EXPORT CFStringRef CFStringCreateWithCStringNoCopy(CFAllocatorRef alloc, const char* c_str, CFStringEncoding encoding, CFAllocatorRef contents_deallocator);
CF_EXPORT CFStringRef CFStringCreateWithPascalString(CFAllocatorRef alloc, ConstStr255Param p_str, CFStringEncoding encoding);
CF_EXPORT CFStringRef CFStringCreateWithBytes(CFAllocatorRef alloc, const UInt8* bytes, CFIndex num_bytes, CFStringEncoding encoding, Boolean is_external_representation);
CF_EXPORT CFStringRef CFStringCreateWithBytesNoCopy(CFAllocatorRef alloc, const UInt8* bytes, CFIndex num_bytes, CFStringEncoding encoding, Boolean is_external_representation, CFAllocatorRef contents_deallocator);
CF_EXPORT CFStringRef CFStringCreateWithCharacters(CFAllocatorRef alloc, const UniChar* chars, CFIndex num_chars);
CF_EXPORT CFStringRef CFStringCreateWithCharactersNoCopy(CFAllocatorRef alloc, const UniChar* chars, CFIndex num_chars, CFAllocatorRef contents_deallocator);
CF_EXPORT CFStringRef CFStringCreateWithSubstring(CFAllocatorRef alloc, CFStringRef str, CFRange range);
CF_EXPORT CFStringRef CFStringCreateCopy(CFAllocatorRef alloc, CFStringRef str);
CF_EXPORT CFStringRef CFStringCreateFromExternalRepresentation(CFAllocatorRef alloc, CFDataRef data, CFStringEncoding encoding);
CF_EXPORT CFDataRef CFStringCreateExternalRepresentation(CFAllocatorRef alloc, CFStringRef str, CFStringEncoding encoding, UInt8 loss_byte);
CF_EXPORT CFStringRef CFStringCreateWithFileSystemRepresentation(CFAllocatorRef alloc, const char* buffer);

/* Formatting: %d %i %u %x %X %o %c %s %p %f %e %g %% with the usual flags,
   width, precision and length modifiers (hh h l ll z q), %C (UniChar),
   %S (UniChar string) and %@ (the description of a CF object). */
CF_EXPORT CFStringRef CFStringCreateWithFormat(CFAllocatorRef alloc, CFDictionaryRef format_options, CFStringRef format, ...);
CF_EXPORT CFStringRef CFStringCreateWithFormatAndArguments(CFAllocatorRef alloc, CFDictionaryRef format_options, CFStringRef format, va_list arguments);

CF_EXPORT CFMutableStringRef CFStringCreateMutable(CFAllocatorRef alloc, CFIndex max_length);
CF_EXPORT CFMutableStringRef CFStringCreateMutableCopy(CFAllocatorRef alloc, CFIndex max_length, CFStringRef str);

/* Access. */
CF_EXPORT CFIndex CFStringGetLength(CFStringRef str);
CF_EXPORT UniChar CFStringGetCharacterAtIndex(CFStringRef str, CFIndex idx);
CF_EXPORT void CFStringGetCharacters(CFStringRef str, CFRange range, UniChar* buffer);
/* false when the buffer is too small or a character has no form in the
   encoding; U+0000 is written as one zero byte. */
CF_EXPORT Boolean CFStringGetCString(CFStringRef str, char* buffer, CFIndex buffer_size, CFStringEncoding encoding);
CF_EXPORT Boolean CFStringGetPascalString(CFStringRef str, StringPtr buffer, CFIndex buffer_size, CFStringEncoding encoding);
/* May return NULL at any time; callers must fall back to CFStringGetCString. */
CF_EXPORT const char* CFStringGetCStringPtr(CFStringRef str, CFStringEncoding encoding);
CF_EXPORT const UniChar* CFStringGetCharactersPtr(CFStringRef str);
CF_EXPORT CFIndex CFStringGetBytes(CFStringRef str, CFRange range, CFStringEncoding encoding, UInt8 loss_byte, Boolean is_external_representation, UInt8* buffer, CFIndex max_buf_len, CFIndex* used_buf_len);
CF_EXPORT CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding);
CF_EXPORT Boolean CFStringGetFileSystemRepresentation(CFStringRef string, char* buffer, CFIndex max_buf_len);
CF_EXPORT CFIndex CFStringGetMaximumSizeOfFileSystemRepresentation(CFStringRef string);
CF_EXPORT SInt32 CFStringGetIntValue(CFStringRef str);
CF_EXPORT double CFStringGetDoubleValue(CFStringRef str);

/* Encodings. */
CF_EXPORT CFStringEncoding CFStringGetSystemEncoding(void);
CF_EXPORT CFStringEncoding CFStringGetSmallestEncoding(CFStringRef str);
CF_EXPORT CFStringEncoding CFStringGetFastestEncoding(CFStringRef str);
CF_EXPORT Boolean CFStringIsEncodingAvailable(CFStringEncoding encoding);
CF_EXPORT CFStringRef CFStringGetNameOfEncoding(CFStringEncoding encoding);
CF_EXPORT CFStringRef CFStringConvertEncodingToIANACharSetName(CFStringEncoding encoding);
CF_EXPORT CFStringEncoding CFStringConvertIANACharSetNameToEncoding(CFStringRef name);

/* Comparison and search. Equal strings (CFEqual) hash equal. */
CF_EXPORT CFComparisonResult CFStringCompare(CFStringRef str1, CFStringRef str2, CFStringCompareFlags options);
CF_EXPORT CFComparisonResult CFStringCompareWithOptions(CFStringRef str1, CFStringRef str2, CFRange range_to_compare, CFStringCompareFlags options);
CF_EXPORT Boolean CFStringHasPrefix(CFStringRef str, CFStringRef prefix);
CF_EXPORT Boolean CFStringHasSuffix(CFStringRef str, CFStringRef suffix);
CF_EXPORT CFRange CFStringFind(CFStringRef str, CFStringRef to_find, CFStringCompareFlags options);
CF_EXPORT Boolean CFStringFindWithOptions(CFStringRef str, CFStringRef to_find, CFRange range_to_search, CFStringCompareFlags options, CFRange* result);
CF_EXPORT CFArrayRef CFStringCreateArrayBySeparatingStrings(CFAllocatorRef alloc, CFStringRef str, CFStringRef separator);
CF_EXPORT CFStringRef CFStringCreateByCombiningStrings(CFAllocatorRef alloc, CFArrayRef array, CFStringRef separator);

/* Mutation (mutable strings only). */
CF_EXPORT void CFStringAppend(CFMutableStringRef the_string, CFStringRef appended);
CF_EXPORT void CFStringAppendCharacters(CFMutableStringRef the_string, const UniChar* chars, CFIndex num_chars);
CF_EXPORT void CFStringAppendCString(CFMutableStringRef the_string, const char* c_str, CFStringEncoding encoding);
CF_EXPORT void CFStringAppendFormat(CFMutableStringRef the_string, CFDictionaryRef format_options, CFStringRef format, ...);
CF_EXPORT void CFStringAppendFormatAndArguments(CFMutableStringRef the_string, CFDictionaryRef format_options, CFStringRef format, va_list arguments);
CF_EXPORT void CFStringInsert(CFMutableStringRef str, CFIndex idx, CFStringRef inserted);
CF_EXPORT void CFStringDelete(CFMutableStringRef the_string, CFRange range);
CF_EXPORT void CFStringReplace(CFMutableStringRef the_string, CFRange range, CFStringRef replacement);
CF_EXPORT void CFStringReplaceAll(CFMutableStringRef the_string, CFStringRef replacement);
CF_EXPORT CFIndex CFStringFindAndReplace(CFMutableStringRef the_string, CFStringRef string_to_find, CFStringRef replacement_string, CFRange range_to_search, CFStringCompareFlags compare_options);
CF_EXPORT void CFStringTrimWhitespace(CFMutableStringRef the_string);
CF_EXPORT void CFStringLowercase(CFMutableStringRef the_string, const void* locale);
CF_EXPORT void CFStringUppercase(CFMutableStringRef the_string, const void* locale);
CF_EXPORT void CFStringNormalize(CFMutableStringRef the_string, CFStringNormalizationForm the_form);

/* Debugging aid: writes the description of obj to stderr. */
CF_EXPORT void CFShow(CFTypeRef obj);

CF_EXTERN_C_END

#include <CoreFoundation/CFStringEncodingExt.h>

#endif /* ZEK_CF_CFSTRING_H */
