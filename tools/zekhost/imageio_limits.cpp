#include "imageio_limits.h"

#include <ImageIO/ZEKImageIOPrivate.h>
#include <dlfcn.h>

#include "value_model.h"

namespace zekhost {

namespace {

// 0 when the loaded ImageIO does not say.
unsigned long long MaxPixelsPerImage() {
  static const unsigned long long limit = [] {
    void* imageio = ::dlopen("libImageIO.so", RTLD_LAZY | RTLD_NOLOAD);
    if (!imageio) return 0ull;
    auto get = reinterpret_cast<decltype(&ZEKImageIOMaxPixelsPerImage)>(::dlsym(imageio, "ZEKImageIOMaxPixelsPerImage"));
    const unsigned long long value = get ? get() : 0;
    ::dlclose(imageio);  // the plugin keeps it loaded
    return value;
  }();
  return limit;
}

long long IntegerAt(const Node& dict, const char* key) {
  for (const auto& [k, v] : dict.entries) {
    if (k == key && v.kind == Node::Kind::kInt) return v.integer;
  }
  return 0;
}

}  // namespace

std::string WhyNoImage(Session& s, const zekrt::ObjectRef& source, int32_t index, const std::string& fallback) {
  const unsigned long long limit = MaxPixelsPerImage();
  if (limit == 0) return fallback;
  Outcome props = s.Call(source, "PropertiesAtIndex", {zekrt::Value::Int32(index)});
  if (!props.ok()) return fallback;
  Node n = NodeFromHost(s.rt(), props.value);
  const long long w = IntegerAt(n, "PixelWidth"), h = IntegerAt(n, "PixelHeight");
  if (w <= 0 || h <= 0 || static_cast<unsigned long long>(w) * static_cast<unsigned long long>(h) <= limit) {
    return fallback;
  }
  return "too large (" + std::to_string(w) + "x" + std::to_string(h) + "; the limit is " + std::to_string(limit) +
         " pixels)";
}

}  // namespace zekhost
