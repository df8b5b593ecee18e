// Definitions of every key constant from the one list, keys/keys.def: the
// internal zekio::k names first, then the exported platform names, which the
// public headers declare (checked below) and which hold the same strings.
#include <ImageIO/ImageIO.h>

#include "keys/keys_internal.h"

#include <type_traits>

// Every key of the list is declared by the public headers with the right type.
#define IIO_KEY(name, text, guard, group) \
  static_assert(std::is_same_v<decltype(::name), const CFStringRef>, #name " is not declared as a key");
#include "keys/keys.def"

namespace zekio::k {

// CFSTR gives an immortal, interned string, so retain and release are no-ops
// and the leak ledger never counts these.
#define IIO_KEY(name, text, guard, group) extern const CFStringRef name = CFSTR(text);
#include "keys/keys.def"

}  // namespace zekio::k

// The exported constants. The legacy system lacks the guarded ones, like an
// older platform release; the weak declarations make their addresses null.
#define IIO_EXPORT_Plain(name) extern "C" const CFStringRef name = zekio::k::name;
#if ZEK_LEGACY_SYSTEM
#define IIO_EXPORT_Guarded(name)
#else
#define IIO_EXPORT_Guarded(name) IIO_EXPORT_Plain(name)
#endif
#define IIO_KEY(name, text, guard, group) IIO_EXPORT_##guard(name)
#include "keys/keys.def"
