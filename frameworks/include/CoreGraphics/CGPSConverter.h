/* PostScript converters: here only an object of the kind; it converts
   nothing. */
#ifndef ZEK_CG_CGPSCONVERTER_H
#define ZEK_CG_CGPSCONVERTER_H

#include <CoreGraphics/CGDataConsumer.h>
#include <CoreGraphics/CGDataProvider.h>

typedef struct ZEKCGPSConverter* CGPSConverterRef;

/* Every callback may be NULL; none is ever called here. */
typedef struct CGPSConverterCallbacks {
  unsigned int version;
  void (*beginDocument)(void* info);
  void (*endDocument)(void* info, bool success);
  void (*beginPage)(void* info, size_t pageNumber, CFDictionaryRef pageInfo);
  void (*endPage)(void* info, size_t pageNumber, CFDictionaryRef pageInfo);
  void (*noteProgress)(void* info);
  void (*noteMessage)(void* info, CFStringRef message);
  void (*releaseInfo)(void* info);
} CGPSConverterCallbacks;

CF_EXTERN_C_BEGIN

CG_EXTERN CFTypeID CGPSConverterGetTypeID(void);
/* releaseInfo, when given, is called with info at finalization. */
CG_EXTERN CGPSConverterRef CGPSConverterCreate(void* info, const CGPSConverterCallbacks* callbacks,
                                               CFDictionaryRef options);
/* Always false: there is no PostScript interpreter here. */
CG_EXTERN bool CGPSConverterConvert(CGPSConverterRef converter, CGDataProviderRef provider,
                                    CGDataConsumerRef consumer, CFDictionaryRef options);
CG_EXTERN bool CGPSConverterIsConverting(CGPSConverterRef converter);

CF_EXTERN_C_END

#endif /* ZEK_CG_CGPSCONVERTER_H */
