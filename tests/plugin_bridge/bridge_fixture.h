// The fixture of the bridge tests: a host runtime started with the plugin's
// objects linked in (plus a small probe class that lets a test call the
// raising functions inside a host call), and the leak ledgers of both sides
// checked at the end of every test.
#ifndef ZEK_TESTS_PLUGIN_BRIDGE_BRIDGE_FIXTURE_H
#define ZEK_TESTS_PLUGIN_BRIDGE_BRIDGE_FIXTURE_H

#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/ZEKCFTestSupport.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ZEK/CFRef.h"
#include "zekrt/Runtime.h"

using zek::CFRef;

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the host, which runs REALPluginMain of the linked-in plugin and
  // registers the probe class "BridgeProbeZEK".
  void StartHost(zekrt::HostConfig config = {});
  zekrt::Runtime& rt() { return *rt_; }

  // Adopts a +1 host object or string the plugin handed back.
  zekrt::ObjectRef Adopt(REALobject object) { return zekrt::ObjectRef::Adopt(object); }
  zekrt::StringRef Adopt(REALstring s) { return zekrt::StringRef::Adopt(s); }

 private:
  std::unique_ptr<zekrt::Runtime> rt_;
  CFIndex cf_live_ = 0;
  CFIndex cf_immortal_ = 0;
};

// UTF-8 text of a CFString ("<nil>" for nil).
std::string Utf8(CFStringRef s);
// A CFString from UTF-8 text, owned.
CFRef<CFStringRef> MakeCFString(const std::string& utf8);
// The bytes of a CFData.
std::string Bytes(CFDataRef data);
// A fresh empty folder under the test's temporary directory.
std::string MakeTempFolder();

#endif  // ZEK_TESTS_PLUGIN_BRIDGE_BRIDGE_FIXTURE_H

#include <CoreGraphics/CoreGraphics.h>
// A 1x1 RGBA image, owned.
CGImageRef MakeTestImage();
