// Constructor forms that the host's overload choice cannot reach with a nil
// argument (it takes the first overload that accepts nil), called directly
// with the plugin's objects linked in, on instances the host made.
#include "classes_fixture.h"
#include "entry/plugin_main.h"
#include "imagedestination/destination_class.h"
#include "imagesource/source_class.h"

namespace {

class DirectTest : public ClassesTest {
 protected:
  void StartHost() {
    auto started = zekrt::Runtime::Start(&REALPluginMain);
    ASSERT_TRUE(started) << started.error();
    rt_ = std::move(*started);
  }
};

TEST_F(DirectTest, NilDataConstructsAnEmptySourceWithoutAnException) {
  StartHost();
  ObjectRef instance = rt().NewInstance("CGImageSourceZEK");
  rt().ResetCounters();
  rbCGImageSourceCreateWithData(instance.get(), nullptr, nullptr);
  EXPECT_EQ(rt().ServiceCalls("RuntimeRaiseException"), 0u);
  EXPECT_EQ(SourceDataOf(instance.get())->source, nullptr);
  EXPECT_EQ(rbCGImageSourceGetCount(instance.get()), 0);
}

TEST_F(DirectTest, NilFolderItemConstructsAnEmptyDestinationWithoutAnException) {
  StartHost();
  ObjectRef instance = rt().NewInstance("CGImageDestinationZEK");
  zekrt::StringRef type = rt().MakeString("public.png");
  rt().ResetCounters();
  rbCGImageDestinationCreateWithFile(instance.get(), nullptr, type.get(), 1);
  EXPECT_EQ(rt().ServiceCalls("RuntimeRaiseException"), 0u);
  EXPECT_EQ(DestinationDataOf(instance.get())->destination, nullptr);
  EXPECT_EQ(DestinationDataOf(instance.get())->data, nullptr);
  EXPECT_EQ(rbCGImageDestinationFinalize(instance.get()), 0);
}

}  // namespace
