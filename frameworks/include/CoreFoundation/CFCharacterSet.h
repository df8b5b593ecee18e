/* Sets of Unicode code points: the predefined sets and sets built from
   ranges or strings. */
#ifndef ZEK_CF_CFCHARACTERSET_H
#define ZEK_CF_CFCHARACTERSET_H

#include <CoreFoundation/CFBase.h>

/* Declares a C interface to sets of Unicode code points, used for membership tests. A set comes
   from a predefined identifier, a range, a string or the inverse of another set; mutable sets can
   then be widened, narrowed or inverted in place. */
CF_EXTERN_C_BEGIN

typedef const struct ZEKCFCharacterSet* CFCharacterSetRef;
typedef struct ZEKCFCharacterSet* CFMutableCharacterSetRef;

typedef CFIndex CFCharacterSetPredefinedSet;
/* Callers compile these numbers in, so existing values must not shift. Counting from 1 brings
   kCFCharacterSetPunctuation to 11. */
enum {
  kCFCharacterSetControl = 1,
  kCFCharacterSetWhitespace,
  kCFCharacterSetWhitespaceAndNewline,
  kCFCharacterSetDecimalDigit,
  kCFCharacterSetLetter,
  kCFCharacterSetLowercaseLetter,
  kCFCharacterSetUppercaseLetter,
  kCFCharacterSetNonBase,
  kCFCharacterSetDecomposable,
  kCFCharacterSetAlphaNumeric,
  kCFCharacterSetPunctuation,
  /* Explicit because plain counting would give 12, which belongs to kCFCharacterSetIllegal below. */
  kCFCharacterSetCapitalizedLetter = 13,
  kCFCharacterSetSymbol = 14,
  kCFCharacterSetNewline = 15,
  kCFCharacterSetIllegal = 12
};

CF_EXPORT CFTypeID CFCharacterSetGetTypeID(void);
/* Immortal; borrowed. */
CF_EXPORT CFCharacterSetRef CFCharacterSetGetPredefined(CFCharacterSetPredefinedSet the_set_identifier);
/* The range holds code points, not string positions: {65, 26} covers 65 to 90, the letters A to Z. */
CF_EXPORT CFCharacterSetRef CFCharacterSetCreateWithCharactersInRange(CFAllocatorRef alloc, CFRange the_range);
CF_EXPORT CFCharacterSetRef CFCharacterSetCreateWithCharactersInString(CFAllocatorRef alloc, CFStringRef the_string);
CF_EXPORT CFCharacterSetRef CFCharacterSetCreateInvertedSet(CFAllocatorRef alloc, CFCharacterSetRef the_set);
CF_EXPORT CFMutableCharacterSetRef CFCharacterSetCreateMutable(CFAllocatorRef alloc);
CF_EXPORT CFMutableCharacterSetRef CFCharacterSetCreateMutableCopy(CFAllocatorRef alloc, CFCharacterSetRef the_set);
/* UniChar is 16 bits wide, so code points above 0xFFFF need CFCharacterSetIsLongCharacterMember;
   passing half of a surrogate pair tests that half alone. */
CF_EXPORT Boolean CFCharacterSetIsCharacterMember(CFCharacterSetRef the_set, UniChar the_char);
CF_EXPORT Boolean CFCharacterSetIsLongCharacterMember(CFCharacterSetRef the_set, UTF32Char the_char);
CF_EXPORT void CFCharacterSetAddCharactersInRange(CFMutableCharacterSetRef the_set, CFRange the_range);
CF_EXPORT void CFCharacterSetAddCharactersInString(CFMutableCharacterSetRef the_set, CFStringRef the_string);
CF_EXPORT void CFCharacterSetRemoveCharactersInRange(CFMutableCharacterSetRef the_set, CFRange the_range);
CF_EXPORT void CFCharacterSetInvert(CFMutableCharacterSetRef the_set);

CF_EXTERN_C_END

#endif /* ZEK_CF_CFCHARACTERSET_H */
