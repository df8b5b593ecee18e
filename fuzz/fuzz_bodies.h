// The fuzzers' work on one input, also run by the suite on the reproducers
// in fuzz/regressions/. Public ImageIO API only; nothing stays alive after.
#ifndef ZEK_FUZZ_FUZZ_BODIES_H
#define ZEK_FUZZ_FUZZ_BODIES_H

#include <cstddef>
#include <cstdint>

void FuzzImageSource(const uint8_t* data, size_t size);
void FuzzDestination(const uint8_t* data, size_t size);

#endif  // ZEK_FUZZ_FUZZ_BODIES_H
