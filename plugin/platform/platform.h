// The platform frameworks the plugin calls, through their own header paths
// only, so the plugin builds unchanged where the real frameworks are.
// ImageIO, CoreGraphics, CoreText and dispatch are linked weakly: a symbol
// the running system lacks has a null address (see IsPresent).
#ifndef ZEK_PLUGIN_PLATFORM_PLATFORM_H
#define ZEK_PLUGIN_PLATFORM_PLATFORM_H

#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>
#include <CoreServices/CoreServices.h>
#include <CoreText/CoreText.h>
#include <ImageIO/ImageIO.h>

// True when the weakly linked function or constant `symbol` exists in the
// running system. Written as a call so the test reads the same everywhere.
template <typename T>
inline bool IsPresent(T* symbol) noexcept {
  return symbol != nullptr;
}

#endif  // ZEK_PLUGIN_PLATFORM_PLATFORM_H
