/*
 * Starts a host runtime around the plugin and checks that a test leaves nothing behind on either
 * side. The CoreFoundation counts are taken before the host exists and compared after it is
 * destroyed, so what the plugin creates in between is covered. The host's entry point runs the
 * plugin's own main and then registers a probe class, through which a test can raise exceptions
 * from within a host call. The free functions at the end turn CoreFoundation values into plain
 * strings and back, and make a folder and an image to work on.
 */
#include "bridge_fixture.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstring>

#include "entry/exceptions.h"
#include "entry/plugin_main.h"

namespace {

// Which raise a probe call makes: {class name, message}.
struct RaiseCase {
  const char* class_name;
  const char* message;
};
const RaiseCase kRaiseCases[] = {
    {"NilObjectException", "image is nil"},  // 0: plain
    {"NilObjectException", nullptr},         // 1: nil message
    {"NilObjectException", ""},              // 2: empty message
    {"NoSuchExceptionZEK", "source is nil"}, // 3: a class the host cannot make
};

// `which` indexes kRaiseCases without a check, so it must be 0 to 3. Tests refer to the cases by
// position, so append new ones.
void ProbeRaise(int32_t which) {
  const RaiseCase& c = kRaiseCases[which];
  RaiseException(c.class_name, c.message, kREALEncodingASCII, 0);
}

void ProbeRaiseRange(int64_t value, int64_t lower, int64_t upper) {
  RaiseOutOfBoundsException(value, lower, upper, "index", "StatusAtIndex");
}

// The casts drop the C++ types, so each declaration text must agree with its function by hand:
// Integer for int32_t, Int64 for int64_t.
REALmethodDefinition gProbeShared[] = {
    {reinterpret_cast<REALproc>(&ProbeRaise), nullptr, "Raise(which as Integer)", 4, 0, nullptr},
    {reinterpret_cast<REALproc>(&ProbeRaiseRange), nullptr,
     "RaiseRange(value as Int64, lower as Int64, upper as Int64)", 4, 0, nullptr},
};

// The 2 after gProbeShared is its number of entries and must change with it.
REALclassDefinition gProbeClass = {
    12, "BridgeProbeZEK", nullptr, 0, 0, nullptr, nullptr,
    nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, 0,
    4, nullptr, 0, gProbeShared, 2, nullptr, 0, nullptr, 0,
};

void TestEntry(REALResolver resolver) {
  REALPluginMain(resolver);
  MyREALRegisterClass(&gProbeClass);
}

}  // namespace

void BridgeTest::SetUp() {
  cf_live_ = ZEKCFGetLiveObjectCount();
  cf_immortal_ = ZEKCFGetImmortalRetainBalance();
}

// A failed start leaves rt_ empty, and TearDown then skips the host checks.
void BridgeTest::StartHost(zekrt::HostConfig config) {
  auto started = zekrt::Runtime::Start(&TestEntry, std::move(config));
  ASSERT_TRUE(started) << started.error();
  rt_ = std::move(*started);
}

void BridgeTest::TearDown() {
  // The host's own reports must be read before reset destroys it, and the CoreFoundation counts
  // only afterwards, once the host has let go of its objects.
  if (rt_) {
    EXPECT_EQ(rt_->LeakReport(), "");
    for (const std::string& problem : rt_->Problems()) ADD_FAILURE() << "host problem: " << problem;
    rt_.reset();
  }
  EXPECT_EQ(ZEKCFGetLiveObjectCount(), cf_live_);
  EXPECT_EQ(ZEKCFGetImmortalRetainBalance(), cf_immortal_);
  if (ZEKCFGetLiveObjectCount() != cf_live_) ZEKCFDumpLiveObjects(stderr);
}

// Text that needs more than 4095 bytes also gives "<unencodable>", and an embedded NUL ends the
// result early.
std::string Utf8(CFStringRef s) {
  if (s == nullptr) return "<nil>";
  char buffer[4096] = {};
  if (!CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8)) return "<unencodable>";
  return buffer;
}

// The length is passed explicitly, so NUL bytes inside the text survive. Invalid UTF-8 gives an
// empty reference.
CFRef<CFStringRef> MakeCFString(const std::string& utf8) {
  return CFRef<CFStringRef>::Adopt(CFStringCreateWithBytes(kCFAllocatorDefault,
                                                           reinterpret_cast<const UInt8*>(utf8.data()),
                                                           static_cast<CFIndex>(utf8.size()), kCFStringEncodingUTF8,
                                                           false));
}

std::string Bytes(CFDataRef data) {
  if (data == nullptr) return "<nil>";
  return std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(data)), static_cast<size_t>(CFDataGetLength(data)));
}

std::string MakeTempFolder() {
  const char* base = getenv("TMPDIR");
  // mkdtemp overwrites the X's in place, so it needs a writable string. An empty TMPDIR counts as
  // unset, and failure gives an empty result.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/zek-bridge-XXXXXX";
  char* made = mkdtemp(pattern.data());
  return made ? std::string(made) : std::string();
}

CGImageRef MakeTestImage() {
  const UInt8 pixel[4] = {1, 2, 3, 255};
  CFDataRef bytes = CFDataCreate(kCFAllocatorDefault, pixel, 4);
  CGDataProviderRef provider = CGDataProviderCreateWithCFData(bytes);
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGImageRef image = CGImageCreate(1, 1, 8, 32, 4, space, kCGImageAlphaPremultipliedLast, provider, nullptr, false,
                                   kCGRenderingIntentDefault);
  // The image keeps its provider and colour space alive, so the local references can go. The
  // caller owes one CGImageRelease.
  CGColorSpaceRelease(space);
  CGDataProviderRelease(provider);
  CFRelease(bytes);
  return image;
}
