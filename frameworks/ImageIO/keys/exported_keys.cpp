// The exported key constants, the platform names of keys/keys.def. The only
// source that differs between the current and the legacy system: the legacy
// one lacks the guarded keys, like an older platform release, and the weak
// declarations make their addresses null. CFSTR interns, so each holds the
// same string as its internal zekio::k twin.
#include <ImageIO/ImageIO.h>

#define IIO_EXPORT_Plain(name, text) extern "C" const CFStringRef name = CFSTR(text);
#if ZEK_LEGACY_SYSTEM
#define IIO_EXPORT_Guarded(name, text)
#else
#define IIO_EXPORT_Guarded(name, text) IIO_EXPORT_Plain(name, text)
#endif
#define IIO_KEY(name, text, guard, group) IIO_EXPORT_##guard(name, text)
#include "keys/keys.def"
