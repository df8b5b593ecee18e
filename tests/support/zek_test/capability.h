// The one kind of skip the suite allows: a test of a path that this system
// build or machine cannot take (the legacy system lacks dispatch_async_f;
// the current one never needs the fallback; a machine with nothing mounted
// below /). Everything else that is missing fails.
#ifndef ZEK_TEST_CAPABILITY_H
#define ZEK_TEST_CAPABILITY_H

#include <gtest/gtest.h>

#define ZEK_SKIP_WITHOUT_CAPABILITY(present, capability) \
  if (!(present)) GTEST_SKIP() << "capability skip: this system " << (capability)

#endif  // ZEK_TEST_CAPABILITY_H
