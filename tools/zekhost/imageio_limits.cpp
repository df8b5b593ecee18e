#include "imageio_limits.h"

#include <ImageIO/ZEKImageIOPrivate.h>
#include <dlfcn.h>

#include "value_model.h"

namespace zekhost {

namespace {

// A service of the ImageIO the plugin loaded, nullptr when it lacks it.
void* ImageIOSymbol(const char* name) {
  void* imageio = ::dlopen("libImageIO.so", RTLD_LAZY | RTLD_NOLOAD);
  if (!imageio) return nullptr;
  void* symbol = ::dlsym(imageio, name);
  ::dlclose(imageio);  // the plugin keeps it loaded
  return symbol;
}

// 0 when the loaded ImageIO does not say.
unsigned long long MaxPixelsPerImage() {
  static const unsigned long long limit = [] {
    auto get = reinterpret_cast<decltype(&ZEKImageIOMaxPixelsPerImage)>(ImageIOSymbol("ZEKImageIOMaxPixelsPerImage"));
    return get ? get() : 0ull;
  }();
  return limit;
}

// Why the last decode on this thread made no image, if ImageIO said.
std::string LastDecodeRefusal() {
  static const auto get =
      reinterpret_cast<decltype(&ZEKImageIOLastDecodeRefusal)>(ImageIOSymbol("ZEKImageIOLastDecodeRefusal"));
  const char* why = get ? get() : nullptr;
  return why ? why : "";
}

long long IntegerAt(const Node& dict, const char* key) {
  for (const auto& [k, v] : dict.entries) {
    if (k == key && v.kind == Node::Kind::kInt) return v.integer;
  }
  return 0;
}

}  // namespace

std::string WhyNoImage(Session& s, const zekrt::ObjectRef& source, int32_t index, const std::string& fallback) {
  // Asked first: what follows calls into ImageIO again.
  const std::string refusal = LastDecodeRefusal();
  const std::string otherwise = refusal.empty() ? fallback : "cannot read image (" + refusal + ")";
  const unsigned long long limit = MaxPixelsPerImage();
  if (limit == 0) return otherwise;
  Outcome props = s.Call(source, "PropertiesAtIndex", {zekrt::Value::Int32(index)});
  if (!props.ok()) return otherwise;
  Node n = NodeFromHost(s.rt(), props.value);
  const long long w = IntegerAt(n, "PixelWidth"), h = IntegerAt(n, "PixelHeight");
  if (w <= 0 || h <= 0 || static_cast<unsigned long long>(w) * static_cast<unsigned long long>(h) <= limit) {
    return otherwise;
  }
  return "too large (" + std::to_string(w) + "x" + std::to_string(h) + "; the limit is " + std::to_string(limit) +
         " pixels)";
}

}  // namespace zekhost
