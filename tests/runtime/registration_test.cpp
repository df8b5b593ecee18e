// Class registration through an entry point linked into the test: records
// that the host cannot read are reported at registration, and the runtime
// writes the instance data offset into field 5.
#include "probe_fixture.h"

namespace {

using zekrt::HostConfig;
using zekrt::Runtime;

// Entry points are plain functions without state of their own, so the resolver they receive is
// kept here. Each entry stores it before its first Register call.
REALResolver g_resolver = nullptr;

void Register(REALclassDefinition* record) {
  reinterpret_cast<void (*)(REALclassDefinition*)>(g_resolver("PluginRegisterClass"))(record);
}

int32_t Seven(REALobject) { return 7; }

// Three rows, one of them readable: the second declaration has no type after "as", and the third
// has no function. The host is expected to judge them row by row.
REALmethodDefinition kMixedMethods[] = {
    {reinterpret_cast<REALproc>(&Seven), nullptr, "Seven as integer", 4, 0, nullptr},
    {reinterpret_cast<REALproc>(&Seven), nullptr, "Oops(x as) as integer", 4, 0, nullptr},
    {nullptr, nullptr, "NoFunction as integer", 4, 0, nullptr},
};

// Everything not set here is zero, so a record starts with nil tables and counts of 0. A nil
// super_name means no base class.
REALclassDefinition MakeRecord(const char* name, const char* super_name) {
  REALclassDefinition r{};
  r.version = 12;
  r.name = name;
  r.superName = super_name;
  r.dataSize = 16;
  r.flags = 4;
  return r;
}

// The records are globals because the host writes into them and the tests read field 5 after Start
// has returned. The method table stands above so that it is initialized first.
REALclassDefinition g_mixed = [] {
  auto r = MakeRecord("Mixed", nullptr);
  r.methods = kMixedMethods;
  r.methodCount = 3;
  return r;
}();
REALclassDefinition g_nil_table = [] {
  auto r = MakeRecord("NilTable", nullptr);
  r.methodCount = 2;  // and no table
  return r;
}();
REALclassDefinition g_orphan = MakeRecord("Orphan", "NoSuchBase");
REALclassDefinition g_first = MakeRecord("First", nullptr);
REALclassDefinition g_second = MakeRecord("Second", nullptr);

// Three records with four faults: two rows in Mixed, a missing table and an unknown base.
void BadEntry(REALResolver resolver) {
  g_resolver = resolver;
  Register(&g_mixed);
  Register(&g_nil_table);
  Register(&g_orphan);
}

void TwoClassesEntry(REALResolver resolver) {
  g_resolver = resolver;
  // Cleared at each start, since an earlier test in the same process leaves its offsets in these
  // globals. A value found afterwards was therefore written by the current runtime.
  g_first.forSystemUse = 0;
  g_second.forSystemUse = 0;
  Register(&g_first);
  Register(&g_second);
}

using RegistrationTest = RuntimeFixture;

TEST_F(RegistrationTest, UnreadableRecordsFailTheLoadWithTheirReasons) {
  auto started = Runtime::Start(&BadEntry);
  ASSERT_FALSE(started);
  // All four reasons must be in the one error text, so registration may not stop at the first bad
  // record.
  EXPECT_THAT(started.error(), ::testing::HasSubstr("Oops(x as) as integer"));
  EXPECT_THAT(started.error(), ::testing::HasSubstr("NoFunction as integer"));
  EXPECT_THAT(started.error(), ::testing::HasSubstr("table is nil but its count is 2"));
  EXPECT_THAT(started.error(), ::testing::HasSubstr("NoSuchBase"));
}

TEST_F(RegistrationTest, WithoutRejectionTheReadableMethodsStayCallable) {
  HostConfig config;
  config.reject_bad_declarations = false;
  auto started = Runtime::Start(&BadEntry, config);
  ASSERT_TRUE(started) << started.error();
  rt_ = std::move(*started);
  EXPECT_EQ(rt().RegistrationErrors().size(), 4u);
  const zekrt::ClassView* mixed = rt().FindClass("Mixed");
  ASSERT_NE(mixed, nullptr);
  // Mixed loses its two bad rows and keeps the good one, whereas Orphan, whose base is unknown, is
  // not registered at all.
  ASSERT_EQ(mixed->methods.size(), 1u);
  EXPECT_EQ(mixed->methods[0].declaration, "Seven as integer");
  EXPECT_EQ(rt().FindClass("Orphan"), nullptr);

  auto instance = rt().New("Mixed");
  ASSERT_TRUE(instance.ok()) << instance.error;
  auto seven = rt().Call(instance.value.object(), "Seven");
  ASSERT_TRUE(seven.ok()) << seven.error;
  EXPECT_EQ(seven.value.int32(), 7);
  EXPECT_FALSE(rt().Call(instance.value.object(), "Oops", {zekrt::Value::Int32(1)}).ok());
}

TEST_F(RegistrationTest, OffsetsComeFromThePolicyAndLandInField5) {
  HostConfig config;
  // First is index 0 and gets 24 by name. Second is index 1, so it gets 200 + 8 * 1 = 208.
  config.instance_data_offset = [](std::string_view name, int index) -> uint32_t {
    return name == "First" ? 24u : 200u + 8u * static_cast<uint32_t>(index);
  };
  auto started = Runtime::Start(&TwoClassesEntry, config);
  ASSERT_TRUE(started) << started.error();
  rt_ = std::move(*started);
  EXPECT_EQ(g_first.forSystemUse, 24u);
  EXPECT_EQ(g_second.forSystemUse, 208u);
  EXPECT_EQ(rt().FindClass("Second")->data_offset, 208u);
  auto second = rt().New("Second");
  ASSERT_TRUE(second.ok());
  // The offset counts bytes from the object's own address, hence the subtraction of char pointers.
  EXPECT_EQ(static_cast<char*>(rt().InstanceData(second.value.object().get())) -
                reinterpret_cast<char*>(second.value.object().get()),
            208);
}

TEST_F(RegistrationTest, DefaultOffsetsAreNeither24NorShared) {
  auto started = Runtime::Start(&TwoClassesEntry);
  ASSERT_TRUE(started) << started.error();
  rt_ = std::move(*started);
  EXPECT_NE(g_first.forSystemUse, 24u);
  EXPECT_NE(g_second.forSystemUse, 24u);
  EXPECT_NE(g_first.forSystemUse, g_second.forSystemUse);
  EXPECT_EQ(rt().ClassNames(), (std::vector<std::string>{"First", "Second"}));
}

TEST_F(RegistrationTest, ResolverIsAPlainFunctionOfTheLiveRuntime) {
  // Has to run before Create: the resolver can be called without a runtime and then answers nil.
  EXPECT_EQ(Runtime::Resolver()("REALBuildString"), nullptr) << "no runtime alive yet";
  HostConfig config;
  config.absent_services = {"REALBuildString"};
  auto made = Runtime::Create(config);
  ASSERT_TRUE(made);
  rt_ = std::move(*made);
  REALResolver resolve = Runtime::Resolver();
  EXPECT_EQ(resolve("REALBuildString"), nullptr);
  EXPECT_NE(resolve("REALUnlockString"), nullptr);
  EXPECT_EQ(resolve("NoSuchService"), nullptr);
  // The lookup made before this runtime existed is not counted, which leaves the one above.
  EXPECT_EQ(rt().ServiceLookups("REALBuildString"), 1u);
  EXPECT_FALSE(Runtime::Create()) << "one runtime at a time";
}

}  // namespace
