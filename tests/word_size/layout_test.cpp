// Word-size specific: the byte layout that the host and the plugin share.
// The host was made for a 32-bit machine; the i386 build must give its exact
// layout (4-byte handles and words, a 16-byte CGRect), and the x86_64 build
// its own machine-word reading of it. Compile-time checks pin each build's
// records; the cases below read host objects byte by byte where the plugin
// reads or writes them in place.
#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/ZEKCFTestSupport.h>
#include <CoreGraphics/CoreGraphics.h>
#include <ImageIO/ImageIO.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "ZEK/CFRef.h"
#include "bridge/strings.h"
#include "bridge/to_cf.h"
#include "bridge/to_host.h"
#include "entry/plugin_main.h"
#include "zekrt/Runtime.h"

namespace {

using zek::CFRef;
using zekrt::ObjectRef;
using zekrt::Value;

constexpr bool k32Bit = sizeof(void*) == 4;
constexpr size_t kWord = sizeof(void*);

#if defined(__i386__)
static_assert(k32Bit && sizeof(long) == 4 && sizeof(CFIndex) == 4, "ILP32");
// Every field of the host's records is one 4-byte word.
static_assert(sizeof(REALclassDefinition) == 29 * 4 && sizeof(REALclassDefinition9) == 25 * 4);
static_assert(offsetof(REALclassDefinition, forSystemUse) == 4 * 4, "field 5");
static_assert(offsetof(REALclassDefinition, sharedMethodCount) == 24 * 4, "field 25");
static_assert(sizeof(REALproperty) == 12 * 4 && sizeof(REALproperty9) == 10 * 4);
static_assert(offsetof(REALproperty, param) == 6 * 4, "property field 7");
static_assert(sizeof(REALmethodDefinition) == 6 * 4 && sizeof(REALmethodDefinition9) == 4 * 4);
static_assert(sizeof(REALconstant) == 5 * 4 && sizeof(REALconstant9) == 3 * 4);
static_assert(sizeof(REALevent) == 4 * 4 && sizeof(REALevent9) == 2 * 4);
// Bytes, signed 32-bit count, unsigned 32-bit encoding.
static_assert(sizeof(REALstringData) == 12 && offsetof(REALstringData, length) == 4);
// The older host's string record: bytes one past the second 32-bit field's
// address, the count in the fourth.
static_assert(offsetof(REALstringRecordOld, bytes_minus_one) == 4 && offsetof(REALstringRecordOld, byte_count) == 12);
static_assert(sizeof(CGFloat) == 4 && sizeof(CGRect) == 16 && sizeof(CGSize) == 8 && sizeof(CGPoint) == 8);
#elif defined(__x86_64__)
static_assert(!k32Bit && sizeof(long) == 8 && sizeof(CFIndex) == 8, "LP64");
// Pointer-sized fields are 8 bytes, counts stay 4 (padded before a pointer).
static_assert(sizeof(REALclassDefinition) == 224 && sizeof(REALclassDefinition9) == 192);
static_assert(offsetof(REALclassDefinition, forSystemUse) == 32 && offsetof(REALclassDefinition, sharedMethodCount) == 184);
static_assert(sizeof(REALproperty) == 96 && sizeof(REALproperty9) == 80 && offsetof(REALproperty, param) == 48);
static_assert(sizeof(REALmethodDefinition) == 40 && sizeof(REALmethodDefinition9) == 32);
static_assert(sizeof(REALconstant) == 32 && sizeof(REALconstant9) == 24);
static_assert(sizeof(REALevent) == 32 && sizeof(REALevent9) == 16);
static_assert(sizeof(REALstringData) == 16 && offsetof(REALstringData, length) == 8);
static_assert(offsetof(REALstringRecordOld, bytes_minus_one) == 8 && offsetof(REALstringRecordOld, byte_count) == 24);
static_assert(sizeof(CGFloat) == 8 && sizeof(CGRect) == 32 && sizeof(CGSize) == 16 && sizeof(CGPoint) == 16);
#else
#error "layout checked for i386 and x86_64 only"
#endif
// The same in both: sibling data 24 bytes into the object, the tag at byte
// 32 (the third 32-bit word of the data on i386, the second word on x86_64),
// the array storage pointer in the third word.
static_assert(kREALSiblingDataOffset == 24 && kREALWrapperTagOffset == 32 && kREALArrayStorageWord == 2);

// The machine word at `offset` bytes into a host object or record.
template <typename T = uintptr_t>
T WordAt(const void* base, size_t offset) {
  T value{};
  std::memcpy(&value, static_cast<const char*>(base) + offset, sizeof value);
  return value;
}

class LayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cf_live_ = ZEKCFGetLiveObjectCount();
    cf_immortal_ = ZEKCFGetImmortalRetainBalance();
  }
  void TearDown() override {
    if (rt_) {
      EXPECT_EQ(rt_->LeakReport(), "");
      for (const std::string& problem : rt_->Problems()) ADD_FAILURE() << "host problem: " << problem;
      rt_.reset();
    }
    EXPECT_EQ(ZEKCFGetLiveObjectCount(), cf_live_);
    EXPECT_EQ(ZEKCFGetImmortalRetainBalance(), cf_immortal_);
    if (ZEKCFGetLiveObjectCount() != cf_live_) ZEKCFDumpLiveObjects(stderr);
  }
  // A host of the given version with the linked-in plugin started.
  void StartHost(double version) {
    zekrt::HostConfig config;
    config.version = version;
    auto started = zekrt::Runtime::Start(&REALPluginMain, std::move(config));
    ASSERT_TRUE(started) << started.error();
    rt_ = std::move(*started);
  }
  zekrt::Runtime& rt() { return *rt_; }

 private:
  std::unique_ptr<zekrt::Runtime> rt_;
  CFIndex cf_live_ = 0;
  CFIndex cf_immortal_ = 0;
};

// A 1x1 PNG made with our ImageIO.
std::string TinyPng() {
  const UInt8 pixel[4] = {10, 20, 30, 255};
  auto bytes = CFRef<CFDataRef>::Adopt(CFDataCreate(nullptr, pixel, 4));
  auto provider = CFRef<CGDataProviderRef>::Adopt(CGDataProviderCreateWithCFData(bytes.get()));
  auto space = CFRef<CGColorSpaceRef>::Adopt(CGColorSpaceCreateDeviceRGB());
  auto image = CFRef<CGImageRef>::Adopt(CGImageCreate(1, 1, 8, 32, 4, space.get(), kCGImageAlphaPremultipliedLast,
                                                      provider.get(), nullptr, false, kCGRenderingIntentDefault));
  auto out = CFRef<CFMutableDataRef>::Adopt(CFDataCreateMutable(nullptr, 0));
  auto destination =
      CFRef<CGImageDestinationRef>::Adopt(CGImageDestinationCreateWithData(out.get(), CFSTR("public.png"), 1, nullptr));
  if (!image || !destination) return {};
  CGImageDestinationAddImage(destination.get(), image.get(), nullptr);
  if (!CGImageDestinationFinalize(destination.get())) return {};
  return std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(out.get())),
                     static_cast<size_t>(CFDataGetLength(out.get())));
}

// The Handle property is the field at offset 0 of the 16 bytes of instance
// data: one 32-bit word on i386, read by the host as the source's address.
TEST_F(LayoutTest, HandleIsTheFirstWordOfTheInstanceData) {
  StartHost(2013.03);
  const zekrt::ClassView* source_class = rt().FindClass("CGImageSourceZEK");
  ASSERT_NE(source_class, nullptr);
  EXPECT_EQ(source_class->data_size, 16u);
  ASSERT_FALSE(source_class->properties.empty());
  EXPECT_EQ(source_class->properties[0].name, "Handle");
  EXPECT_EQ(source_class->properties[0].param, 0);

  const std::string png = TinyPng();
  ASSERT_FALSE(png.empty());
  zekrt::CallResult made = rt().CallShared("CGImageSourceZEK", "CreateWithData", {rt().MakeString(png, 0xFFFF)});
  ASSERT_TRUE(made.ok()) << made.error;
  ASSERT_FALSE(made.value.is_nil());
  const ObjectRef& source = made.value.object();
  const void* data = rt().InstanceData(source.get());
  const auto reference = WordAt(data, 0);
  ASSERT_NE(reference, 0u);
  EXPECT_EQ(CFGetTypeID(reinterpret_cast<CFTypeRef>(reference)), CGImageSourceGetTypeID());
  auto handle = rt().GetProperty(source.get(), "Handle");
  ASSERT_TRUE(handle);
  EXPECT_EQ(handle->int64(), static_cast<int64_t>(static_cast<intptr_t>(reference)));
  // Nothing else of the source's instance data is used.
  for (size_t at = kWord; at < 16; at += 4) EXPECT_EQ(WordAt<uint32_t>(data, at), 0u) << "byte " << at;
}

// Older hosts: the plugin reads the string record in place, the bytes one
// past the address in the second word, the count in the fourth.
TEST_F(LayoutTest, OlderHostStringRecordIsReadInPlace) {
  StartHost(2013.0);
  zekrt::StringRef s = rt().MakeString("caf\xC3\xA9", kREALEncodingUTF8);
  const void* record = s.get();
  const size_t bytes_field = k32Bit ? 4 : 8;
  const size_t count_field = k32Bit ? 12 : 24;
  const char* bytes = reinterpret_cast<const char*>(WordAt(record, bytes_field)) + 1;
  EXPECT_EQ(std::string(bytes, 5), "caf\xC3\xA9");
  EXPECT_EQ(WordAt<intptr_t>(record, count_field), 5);

  auto text = CFRef<CFStringRef>::Adopt(RBString2CFString(s.get()));
  ASSERT_TRUE(text);
  EXPECT_EQ(CFStringGetLength(text.get()), 4);
  EXPECT_EQ(rt().LiveStringData(), 0u);
  EXPECT_EQ(rt().ServiceCalls("PluginGetStringData"), 0u) << "the record, not a string data request";
}

// Hosts up to 2013.9: the plugin writes array elements into the storage that
// the third word of the array object points to, one handle slot per element
// (4 bytes on i386).
TEST_F(LayoutTest, ArrayElementsAreWrittenIntoHandleSlotsOfTheStorageWord) {
  StartHost(2013.9);
  // Elements that stay objects on the host side, so the slots can be compared.
  auto rgb = CFRef<CGColorSpaceRef>::Adopt(CGColorSpaceCreateDeviceRGB());
  auto gray = CFRef<CGColorSpaceRef>::Adopt(CGColorSpaceCreateDeviceGray());
  auto dictionary = CFRef<CFDictionaryRef>::Adopt(
      CFDictionaryCreate(nullptr, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  const void* items[] = {rgb.get(), dictionary.get(), gray.get()};
  auto cf_array = CFRef<CFArrayRef>::Adopt(CFArrayCreate(nullptr, items, 3, &kCFTypeArrayCallBacks));
  ObjectRef array = ObjectRef::Adopt(GetCFTypeAsVariant(cf_array.get()));
  ASSERT_TRUE(array);
  const std::vector<Value> elements = rt().ArrayElements(array.get());
  ASSERT_EQ(elements.size(), 3u);
  const void* storage = reinterpret_cast<const void*>(WordAt(array.get(), 2 * kWord));
  ASSERT_NE(storage, nullptr);
  EXPECT_EQ(2 * kWord, k32Bit ? 8u : 16u);
  for (size_t i = 0; i < elements.size(); ++i) {
    ASSERT_EQ(elements[i].kind(), Value::Kind::kObject);
    EXPECT_EQ(WordAt(storage, i * kWord), reinterpret_cast<uintptr_t>(elements[i].object().get())) << i;
  }
  EXPECT_EQ(rt().ServiceCalls("RuntimeArrayDirectGetSetProc"), 0u) << "written in place";
}

// A CoreFoundation wrapper gets its reference in the word at byte 24 and
// keeps the ready tag at byte 32; on i386 the word between stays clear.
TEST_F(LayoutTest, WrapperReferenceAndTagSitAtTheirBytes) {
  StartHost(2013.03);
  auto space = CFRef<CGColorSpaceRef>::Adopt(CGColorSpaceCreateDeviceRGB());
  ObjectRef wrapper = ObjectRef::Adopt(GetCFTypeAsVariant(space.get()));
  ASSERT_TRUE(wrapper);
  EXPECT_EQ(rt().ClassOf(wrapper.get()), "CGColorSpaceZEK");
  EXPECT_EQ(WordAt(wrapper.get(), 24), reinterpret_cast<uintptr_t>(space.get()));
  if (k32Bit) {
    EXPECT_EQ(WordAt<uint32_t>(wrapper.get(), 28), 0u);
  }
  EXPECT_EQ(WordAt<uint32_t>(wrapper.get(), 32), kREALWrapperReadyTag);
}

// Geometry becomes CFData in the platform's CGRect layout: four 4-byte floats
// (16 bytes) on i386, four doubles on x86_64; the sibling keeps doubles.
TEST_F(LayoutTest, GeometryDataHasThePlatformWidth) {
  StartHost(2013.03);
  struct Case {
    const char* class_name;
    std::vector<double> values;
    size_t bytes_32;
    size_t bytes_64;
  };
  const Case cases[] = {
      {"CGRectZEK", {0.1, -2.5, 1e10, 3.0}, 16, 32},
      {"CGSizeZEK", {0.1, 2.0}, 8, 16},
      {"CGPointZEK", {-0.1, 1.0 / 3}, 8, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.class_name);
    ObjectRef geometry = rt().MakeGeometry(c.class_name, c.values);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(WordAt<double>(geometry.get(), 24), c.values[0]) << "doubles from byte 24";
    auto data = CFRef<CFTypeRef>::Adopt(CopyVariantAsCFType(geometry.get()));
    ASSERT_TRUE(data);
    ASSERT_EQ(CFGetTypeID(data.get()), CFDataGetTypeID());
    const auto* bytes = CFDataGetBytePtr(static_cast<CFDataRef>(data.get()));
    ASSERT_EQ(static_cast<size_t>(CFDataGetLength(static_cast<CFDataRef>(data.get()))), k32Bit ? c.bytes_32 : c.bytes_64);
    for (size_t i = 0; i < c.values.size(); ++i) {
      if (k32Bit) {
        EXPECT_EQ(WordAt<float>(bytes, i * 4), static_cast<float>(c.values[i])) << i;  // nearest float
      } else {
        EXPECT_EQ(WordAt<double>(bytes, i * 8), c.values[i]) << i;
      }
    }
  }
}

// kCFNumberLongType is a machine word: a 32-bit read on i386, so a number
// made from a long there is 4 bytes wide and reaches the host as a 32-bit
// integer variant, and 8 bytes and a 64-bit variant on x86_64.
TEST_F(LayoutTest, LongNumbersAreOneMachineWord) {
  StartHost(2013.03);
  const long value = -7;
  auto number = CFRef<CFNumberRef>::Adopt(CFNumberCreate(nullptr, kCFNumberLongType, &value));
  ASSERT_TRUE(number);
  EXPECT_EQ(CFNumberGetByteSize(number.get()), static_cast<CFIndex>(kWord));

  unsigned char out[16];
  std::memset(out, 0xA5, sizeof out);
  ASSERT_TRUE(CFNumberGetValue(number.get(), kCFNumberLongType, out));
  EXPECT_EQ(WordAt<long>(out, 0), -7);
  for (size_t i = sizeof(long); i < sizeof out; ++i) EXPECT_EQ(out[i], 0xA5) << "written past the long at " << i;

  ObjectRef variant = ObjectRef::Adopt(GetCFTypeAsVariant(number.get()));
  ASSERT_TRUE(variant);
  EXPECT_EQ(rt().VarType(variant.get()), k32Bit ? kREALTypeInt32 : kREALTypeInt64);
}

}  // namespace
