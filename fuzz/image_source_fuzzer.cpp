// libFuzzer over image sources (fuzz_bodies.cpp).
#include "fuzz_bodies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzImageSource(data, size);
  return 0;
}
