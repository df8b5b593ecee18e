// The fixture every CoreFoundation test uses: it fails a test that leaves
// an object alive or unbalances the retains of an immortal constant.
#ifndef ZEK_TESTS_CF_LEAK_CHECK_H
#define ZEK_TESTS_CF_LEAK_CHECK_H

#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/ZEKCFTestSupport.h>
#include <ZEK/CFRef.h>
#include <gtest/gtest.h>

#include <string>

class LeakCheckedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    live_at_start_ = ZEKCFGetLiveObjectCount();
    balance_at_start_ = ZEKCFGetImmortalRetainBalance();
  }
  void TearDown() override {
    CFIndex live = ZEKCFGetLiveObjectCount();
    EXPECT_EQ(live, live_at_start_) << "live CF objects at the end of the test";
    if (live != live_at_start_) ZEKCFDumpLiveObjects(stderr);
    EXPECT_EQ(ZEKCFGetImmortalRetainBalance(), balance_at_start_) << "retains minus releases of constants";
  }

  CFIndex live_at_start_ = 0;
  CFIndex balance_at_start_ = 0;
};

using zek::CFRef;

// The string's contents as UTF-8, for readable assertions.
inline std::string UTF8(CFStringRef s) {
  if (s == nullptr) return "(null)";
  CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8) + 1;
  std::string out(static_cast<size_t>(size), '\0');
  if (!CFStringGetCString(s, out.data(), size, kCFStringEncodingUTF8)) return "(not UTF-8)";
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

inline CFRef<CFStringRef> Str(const char* utf8) {
  return CFRef<CFStringRef>::Adopt(CFStringCreateWithCString(nullptr, utf8, kCFStringEncodingUTF8));
}

#endif  // ZEK_TESTS_CF_LEAK_CHECK_H
