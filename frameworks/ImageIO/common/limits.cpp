// The one place where the limits against hostile files are set.
#include "common/codec.h"

namespace zekio {

const Limits& DefaultLimits() noexcept {
  static constexpr Limits kLimits{};
  return kLimits;
}

}  // namespace zekio
