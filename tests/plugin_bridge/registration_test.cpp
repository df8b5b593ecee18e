// Start-up through the delivered bundle: the interface version chosen for
// each host version, the record form the host receives, both classes with
// 16 bytes of instance data, source first, and Handle reading 0.
#include <CoreFoundation/ZEKCFTestSupport.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "zekrt/Runtime.h"

namespace {

// Loads the built plugin bundle into a simulated host, once per host version, and checks what
// start-up announced and registered. Each row pairs a host version with the interface version and
// record length expected for it. The test reads back the class views, then makes an empty instance
// of each class and reads Handle. The runtime is local to the test body, so it is gone before
// TearDown compares the CoreFoundation object count with the one taken in SetUp.
struct VersionCase {
  const char* name;
  std::optional<double> host_version;  // nullopt: no "REALGetRBVersion"
  int32_t interface_version;
  int record_fields;
};
void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

// Rows lie on both sides of each step: 2011.9 gives 9 and 2012.0 gives 10, 2012.5 gives 10 and
// 2013.0 gives 11, 2013.02 gives 11 and 2013.03 gives 12. A host that cannot tell its version is
// treated like the oldest.
const VersionCase kVersionCases[] = {
    {"NoVersionService", std::nullopt, 9, 25},
    {"V2011_9", 2011.9, 9, 25},
    {"V2012_0", 2012.0, 10, 29},
    {"V2012_5", 2012.5, 10, 29},
    {"V2013_0", 2013.0, 11, 29},
    {"V2013_02", 2013.02, 11, 29},
    {"V2013_03", 2013.03, 12, 29},
    {"V2019_1", 2019.1, 12, 29},
};

class RegistrationTest : public ::testing::TestWithParam<VersionCase> {
 protected:
  void SetUp() override { cf_live_ = ZEKCFGetLiveObjectCount(); }
  void TearDown() override { EXPECT_EQ(ZEKCFGetLiveObjectCount(), cf_live_); }
  CFIndex cf_live_ = 0;
};

TEST_P(RegistrationTest, NegotiatesVersionAndRegistersBothClasses) {
  const VersionCase& c = GetParam();
  zekrt::HostConfig config;
  config.version = c.host_version;
  if (!c.host_version) config.absent_services.insert("REALGetRBVersion");
  auto loaded = zekrt::Runtime::Load(ZEK_PLUGIN_BUNDLE, config);
  ASSERT_TRUE(loaded) << loaded.error();
  // The first star opens the load result, the second follows the pointer in it, so rt must not be
  // used after loaded ends.
  zekrt::Runtime& rt = **loaded;

  EXPECT_EQ(rt.AnnouncedInterfaceVersion(), c.interface_version);
  EXPECT_EQ(rt.ServiceCalls("RegisterPluginVersion"), 1u);
  EXPECT_EQ(rt.ClassNames(), (std::vector<std::string>{"CGImageSourceZEK", "CGImageDestinationZEK"}));
  for (const char* name : {"CGImageSourceZEK", "CGImageDestinationZEK"}) {
    SCOPED_TRACE(name);
    const zekrt::ClassView* view = rt.FindClass(name);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->interface_version, static_cast<uint32_t>(c.interface_version));
    EXPECT_EQ(view->record_fields, c.record_fields);
    EXPECT_EQ(view->data_size, 16u);
    ASSERT_EQ(view->properties.size(), 1u);
    EXPECT_EQ(view->properties[0].name, "Handle");
    EXPECT_EQ(view->properties[0].type, "Integer");
    EXPECT_EQ(view->properties[0].flags, 6u);
    EXPECT_TRUE(view->properties[0].direct);
    EXPECT_EQ(view->properties[0].param, 0);
  }
  const zekrt::ClassView* source = rt.FindClass("CGImageSourceZEK");
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->constants.size(), 6u);
  // The size check above is not fatal, and back() on an empty vector is undefined.
  if (!source->constants.empty()) {
    EXPECT_EQ(source->constants.back(), "kCGImageStatusComplete = 0");
  }

  // The host reads Handle itself at offset 0 of the instance data: 0 while
  // the instance wraps nothing.
  for (const char* name : {"CGImageSourceZEK", "CGImageDestinationZEK"}) {
    zekrt::ObjectRef empty = rt.NewInstance(name);
    ASSERT_TRUE(empty) << name;
    auto handle = rt.GetProperty(empty.get(), "Handle");
    ASSERT_TRUE(handle) << handle.error();
    ASSERT_EQ(handle->kind(), zekrt::Value::Kind::kInt64);
    EXPECT_EQ(handle->int64(), 0);
  }
  // The instances made in the loop were released at the end of each pass, so they do not count as
  // leaks here.
  EXPECT_EQ(rt.LeakReport(), "");
  EXPECT_TRUE(rt.RegistrationErrors().empty());
}

INSTANTIATE_TEST_SUITE_P(HostVersions, RegistrationTest, ::testing::ValuesIn(kVersionCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RegistrationFailure, HostWithoutRegisterClassAsksAgainForTheSecondClass) {
  zekrt::HostConfig config;
  config.absent_services.insert("PluginRegisterClass");
  auto loaded = zekrt::Runtime::Load(ZEK_PLUGIN_BUNDLE, config);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_TRUE((*loaded)->ClassNames().empty());
  // A failed lookup is not remembered: each of the two classes asks once, giving 2.
  EXPECT_EQ((*loaded)->ServiceLookups("PluginRegisterClass"), 2u);
  EXPECT_EQ((*loaded)->AnnouncedInterfaceVersion(), 12);
}

}  // namespace
