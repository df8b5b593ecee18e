/* Fonts: here an object of the kind that remembers its name and size; no
   font file is looked up and nothing is drawn. */
#ifndef ZEK_CT_CTFONT_H
#define ZEK_CT_CTFONT_H

#include <CoreText/CTBase.h>

typedef const struct ZEKCTFont* CTFontRef;

CF_EXTERN_C_BEGIN

CT_EXPORT CFTypeID CTFontGetTypeID(void);
/* size 0 or less means 12 points; matrix may be NULL (identity). NULL when
   name is NULL. */
CT_EXPORT CTFontRef CTFontCreateWithName(CFStringRef name, CGFloat size, const CGAffineTransform* matrix);
CT_EXPORT CFStringRef CTFontCopyPostScriptName(CTFontRef font);
CT_EXPORT CGFloat CTFontGetSize(CTFontRef font);
CT_EXPORT CGAffineTransform CTFontGetMatrix(CTFontRef font);

CF_EXTERN_C_END

#endif /* ZEK_CT_CTFONT_H */
