/* Compiled as C: the public headers must hold no C++. Called from
   runtime_test.cpp so that the C translation unit is linked and run. */
#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/ZEKCFTestSupport.h>

int ZEKCHeaderRoundTrip(void) {
  CFStringRef s = CFStringCreateWithCString(NULL, "c", kCFStringEncodingASCII);
  CFRange r = CFRangeMake(0, CFStringGetLength(s));
  CFMutableDictionaryRef d =
      CFDictionaryCreateMutable(NULL, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  CFDictionarySetValue(d, s, kCFBooleanTrue);
  int ok = r.length == 1 && CFDictionaryGetValue(d, s) == kCFBooleanTrue && sizeof(CFIndex) == sizeof(void*) &&
           sizeof(Boolean) == 1 && sizeof(UniChar) == 2;
  CFRelease(d);
  CFRelease(s);
  return ok;
}
