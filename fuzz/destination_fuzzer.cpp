// libFuzzer over the destination: decode, AddImageFromSource into every
// writable type in memory (fuzz_bodies.cpp).
#include "fuzz_bodies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzDestination(data, size);
  return 0;
}
