// The writers' descriptors against what the destination does with them:
// every fact the destination reads from a format's descriptor (many images,
// stored orientation, ICC profiles) is what a file of that type shows when read back, and
// the registries list each format once, readers in sniffing order.
#include "test_support.h"

#include <algorithm>
#include <set>
#include <string>

#include "common/codec.h"

namespace zektest {
namespace {

const Layout kRGB8 = {"rgb8", 8, false, kCGImageAlphaNone};

class Descriptors : public LeakCheckedTest {};

TEST_F(Descriptors, EveryWriterIsAlsoAReaderAndEachTypeIsListedOnce) {
  std::set<std::string> readers, short_names;
  for (const zekio::DecoderDescriptor* d : zekio::AllDecoders()) {
    EXPECT_TRUE(readers.insert(d->format->uti).second) << d->format->uti;
    EXPECT_TRUE(short_names.insert(d->format->short_name).second) << d->format->short_name;
    EXPECT_NE(d->format->extensions[0], nullptr) << d->format->uti;
  }
  std::set<std::string> writers;
  for (const zekio::EncoderDescriptor* e : zekio::AllEncoders()) {
    EXPECT_TRUE(writers.insert(e->format->uti).second) << e->format->uti;
    const auto& all = zekio::AllDecoders();
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const auto* d) { return d->format == e->format; }))
        << e->format->uti << " is written but has no reader";
  }
}

TEST_F(Descriptors, ReadersAreSniffedByPriorityAndListedInRegistryOrder) {
  const auto sniffing = zekio::DecodersInSniffingOrder();
  const auto listed = zekio::AllDecoders();
  ASSERT_EQ(sniffing.size(), listed.size());
  EXPECT_TRUE(std::is_sorted(sniffing.begin(), sniffing.end(), [](const auto* a, const auto* b) {
    return a->format->sniff_priority < b->format->sniff_priority;
  }));
  EXPECT_TRUE(std::is_permutation(sniffing.begin(), sniffing.end(), listed.begin()));
  // CopyTypeIdentifiers lists the registry's order (the available ones).
  CFRef<CFArrayRef> types = CFRef<CFArrayRef>::Adopt(CGImageSourceCopyTypeIdentifiers());
  ASSERT_TRUE(types);
  CFIndex at = 0;
  for (const zekio::DecoderDescriptor* d : listed) {
    if (!zekio::Available(*d)) continue;
    ASSERT_LT(at, CFArrayGetCount(types.get()));
    auto uti = static_cast<CFStringRef>(CFArrayGetValueAtIndex(types.get(), at++));
    EXPECT_EQ(CFStringCompare(uti, Str(d->format->uti).get(), 0), kCFCompareEqualTo) << d->format->uti;
  }
  EXPECT_EQ(at, CFArrayGetCount(types.get()));
}

// A destination for two images exists exactly for the types that hold many.
TEST_F(Descriptors, ManyImagesIsWhatADestinationAccepts) {
  for (const zekio::EncoderDescriptor* e : zekio::AllEncoders()) {
    SCOPED_TRACE(e->format->uti);
    ASSERT_TRUE(zekio::Available(*e)) << "codec library missing (./zek installs it)";
    auto data = CFRef<CFMutableDataRef>::Adopt(CFDataCreateMutable(nullptr, 0));
    auto two = CFRef<CGImageDestinationRef>::Adopt(
        CGImageDestinationCreateWithData(data.get(), Str(e->format->uti).get(), 2, nullptr));
    EXPECT_EQ(two.get() != nullptr, e->format->many_images);
  }
}

// Orientation 6 is stored as given, or the pixels are turned upright and the
// file says nothing of an orientation.
TEST_F(Descriptors, OrientationIsStoredWhereTheFormatStoresIt) {
  auto image = MakeImage(8, 4, kRGB8, OpaquePattern);
  auto props = Dict();
  CFDictionarySetValue(props.get(), kCGImagePropertyOrientation, Int(6).get());
  for (const zekio::EncoderDescriptor* e : zekio::AllEncoders()) {
    SCOPED_TRACE(e->format->uti);
    if (e->format->holds_size && !e->format->holds_size(8, 4)) {
      // Squares only (an icon family): its own tests turn a square upright.
      EXPECT_TRUE(Encode(e->format->uti, {image.get()}, {props.get()}).empty());
      continue;
    }
    const auto bytes = Encode(e->format->uti, {image.get()}, {props.get()});
    ASSERT_FALSE(bytes.empty());
    auto read = PropertiesOf(bytes);
    ASSERT_TRUE(read);
    const auto orientation = NumberAt(read.get(), "Orientation");
    const auto width = NumberAt(read.get(), "PixelWidth");
    if (e->format->stores_orientation) {
      EXPECT_EQ(orientation, 6.0);
      EXPECT_EQ(width, 8.0);
    } else {
      EXPECT_TRUE(!orientation || *orientation == 1.0) << *orientation;
      EXPECT_EQ(width, 4.0);
    }
  }
}

std::vector<uint8_t> ProfileOf(CGImageRef image) {
  auto icc = CFRef<CFDataRef>::Adopt(image ? CGColorSpaceCopyICCData(CGImageGetColorSpace(image)) : nullptr);
  if (!icc) return {};
  return std::vector<uint8_t>(CFDataGetBytePtr(icc.get()), CFDataGetBytePtr(icc.get()) + CFDataGetLength(icc.get()));
}

// A Display P3 image, added as an image and again from a source of it, keeps
// its profile byte for byte exactly where the format stores one.
TEST_F(Descriptors, AProfileIsKeptWhereTheFormatStoresOne) {
  // The named space's profile is made afresh (with its date) each time it is
  // asked for: a space made from one copy of it holds those very bytes.
  auto named = CFRef<CGColorSpaceRef>::Adopt(CGColorSpaceCreateWithName(kCGColorSpaceDisplayP3));
  auto icc = CFRef<CFDataRef>::Adopt(CGColorSpaceCopyICCData(named.get()));
  ASSERT_TRUE(icc);
  auto p3 = CFRef<CGColorSpaceRef>::Adopt(CGColorSpaceCreateWithICCData(icc.get()));
  auto plain = MakeImage(16, 16, kRGB8, OpaquePattern);
  auto image = CFRef<CGImageRef>::Adopt(CGImageCreateCopyWithColorSpace(plain.get(), p3.get()));
  const std::vector<uint8_t> profile = ProfileOf(image.get());
  ASSERT_EQ(profile, ProfileOf(image.get()));
  ASSERT_GT(profile.size(), 128u);
  // A source that carries the profile: a PNG of the image, checked first.
  const auto png = Encode("public.png", {image.get()});
  ASSERT_EQ(ProfileOf(DecodeFirst(png).get()), profile);
  auto source = SourceOf(png);
  for (const zekio::EncoderDescriptor* e : zekio::AllEncoders()) {
    SCOPED_TRACE(e->format->uti);
    auto data = CFRef<CFMutableDataRef>::Adopt(CFDataCreateMutable(nullptr, 0));
    auto d = CFRef<CGImageDestinationRef>::Adopt(
        CGImageDestinationCreateWithData(data.get(), Str(e->format->uti).get(), 1, nullptr));
    ASSERT_TRUE(d);
    CGImageDestinationAddImageFromSource(d.get(), source.get(), 0, nullptr);
    ASSERT_TRUE(CGImageDestinationFinalize(d.get()));
    const std::vector<uint8_t> from_source(CFDataGetBytePtr(data.get()),
                                           CFDataGetBytePtr(data.get()) + CFDataGetLength(data.get()));
    for (const auto& [how, bytes] : {std::pair{"AddImage", Encode(e->format->uti, {image.get()})},
                                     std::pair{"AddImageFromSource", from_source}}) {
      SCOPED_TRACE(how);
      ASSERT_FALSE(bytes.empty());
      auto read = DecodeFirst(bytes);
      ASSERT_TRUE(read);
      if (e->format->stores.icc) {
        EXPECT_EQ(ProfileOf(read.get()), profile);
      } else {
        EXPECT_NE(ProfileOf(read.get()), profile);
      }
    }
  }
}

}  // namespace
}  // namespace zektest
