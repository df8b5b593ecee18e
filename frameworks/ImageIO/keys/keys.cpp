// The internal zekio::k names of every key constant from the one list,
// keys/keys.def. The exported platform names (exported_keys.cpp) hold the
// same strings; the public headers declare them (checked below).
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
