/* Fonts: here only an object of the kind that remembers its name. */
#ifndef ZEK_CG_CGFONT_H
#define ZEK_CG_CGFONT_H

#include <CoreGraphics/CGBase.h>

typedef struct ZEKCGFont* CGFontRef;

CF_EXTERN_C_BEGIN

CG_EXTERN CFTypeID CGFontGetTypeID(void);
/* NULL when name is NULL or empty. No font file is looked up. */
CG_EXTERN CGFontRef CGFontCreateWithFontName(CFStringRef name);
CG_EXTERN CFStringRef CGFontCopyPostScriptName(CGFontRef font);
CG_EXTERN CFStringRef CGFontCopyFullName(CGFontRef font);
/* Retain and release accept NULL. */
CG_EXTERN CGFontRef CGFontRetain(CGFontRef font);
CG_EXTERN void CGFontRelease(CGFontRef font);

CF_EXTERN_C_END

#endif /* ZEK_CG_CGFONT_H */
