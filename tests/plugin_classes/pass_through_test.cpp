// What the class methods hand on to ImageIO: the container properties of
// SetProperties, the index of AddImageFromSource, the options of
// AddImageFromSourceCF and CreateImageAtIndex. Every fixture is a TIFF the
// test writes with libtiff.
#include <CoreGraphics/CoreGraphics.h>
#include <tiffio.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ZEK/CFRef.h"
#include "classes_fixture.h"

using zek::CFRef;

namespace {

constexpr uint32_t kWidth = 6, kHeight = 4;
using Rgb = std::array<uint8_t, 3>;
// One solid colour per page, the same size: only the pixels tell them apart.
const Rgb kPageColours[] = {{200, 30, 30}, {30, 200, 30}, {30, 30, 200}};

// Writes `pages` RGB pages of 8-bit samples, page i solid kPageColours[i].
void WritePagedTiff(const std::string& path, int pages) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  for (int page = 0; page < pages; ++page) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kHeight);
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(tif, TIFFTAG_PAGENUMBER, page, pages);
    std::vector<uint8_t> row(kWidth * 3);
    for (uint32_t x = 0; x < kWidth; ++x) {
      for (int c = 0; c < 3; ++c) row[x * 3 + c] = kPageColours[page][c];
    }
    for (uint32_t y = 0; y < kHeight; ++y) ASSERT_EQ(TIFFWriteScanline(tif, row.data(), y, 0), 1);
    ASSERT_EQ(TIFFWriteDirectory(tif), 1);
  }
  TIFFClose(tif);
}

// One RGB page of 32-bit float samples, a gradient in 0..1.
void WriteFloatTiff(const std::string& path) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 32);
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kHeight);
  std::vector<float> row(kWidth * 3);
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      for (int c = 0; c < 3; ++c) row[x * 3 + c] = static_cast<float>(x + y + c) / 12.0f;
    }
    ASSERT_EQ(TIFFWriteScanline(tif, row.data(), y, 0), 1);
  }
  ASSERT_EQ(TIFFWriteDirectory(tif), 1);
  TIFFClose(tif);
}

// The image drawn into an RGBA bitmap of 8-bit components, row by row.
std::vector<uint8_t> RgbaPixels(CGImageRef image) {
  const size_t width = CGImageGetWidth(image), height = CGImageGetHeight(image);
  std::vector<uint8_t> pixels(width * height * 4);
  auto space = CFRef<CGColorSpaceRef>::Adopt(CGColorSpaceCreateDeviceRGB());
  auto context = CFRef<CGContextRef>::Adopt(
      CGBitmapContextCreate(pixels.data(), width, height, 8, width * 4, space.get(), kCGImageAlphaPremultipliedLast));
  if (!context) return {};
  CGContextDrawImage(context.get(), CGRectMake(0, 0, static_cast<CGFloat>(width), static_cast<CGFloat>(height)), image);
  return pixels;
}

// Every pixel within `tolerance` of `colour`, opaque.
bool AllPixelsAre(const std::vector<uint8_t>& rgba, const Rgb& colour, int tolerance) {
  if (rgba.empty()) return false;
  for (size_t i = 0; i < rgba.size(); i += 4) {
    for (int c = 0; c < 3; ++c) {
      if (std::abs(rgba[i + c] - colour[c]) > tolerance) return false;
    }
    if (rgba[i + 3] != 255) return false;
  }
  return true;
}

class PassThroughTest : public ClassesTest {
 protected:
  Value Key(const char* name) { return rt().CallShared("CGImageSourceZEK", name).value; }

  ObjectRef Destination(const char* type, int32_t count = 1) {
    return ObjectOf(rt().CallShared("CGImageDestinationZEK", "CreateWithData", {Str(type), Value::Int32(count)}));
  }

  bool Finalize(const ObjectRef& destination) {
    CallResult r = rt().Call(destination, "Finalize");
    EXPECT_TRUE(r.ok()) << r.error;
    return r.value.kind() == Value::Kind::kBoolean && r.value.boolean();
  }

  // A source over what a finalized in-memory destination wrote.
  ObjectRef ReadBack(const ObjectRef& destination) {
    return ObjectOf(rt().CallShared("CGImageSourceZEK", "CreateWithData", {rt().Call(destination, "Data").value}));
  }

  // The CGImage of image `index` of a source, decoded with `options`.
  CFRef<CGImageRef> ImageOf(const ObjectRef& source, int32_t index, Value options = Value()) {
    ObjectRef image = ObjectOf(rt().Call(source, "CreateImageAtIndex", {Value::Int32(index), options}));
    if (!image) return {};
    return CFRef<CGImageRef>::Retain(static_cast<CGImageRef>(const_cast<void*>(rt().WrappedReference(image.get()))));
  }

  // A scalar property of image 0 (nil when absent).
  Value ImageProperty(const ObjectRef& source, const char* key) {
    ObjectRef properties = ObjectOf(rt().Call(source, "PropertiesAtIndex", {Value::Int32(0)}));
    if (!properties) return Value();
    return rt().Unbox(rt().DictionaryLookup(properties.get(), Key(key)));
  }

  // The stored GIF loop count of a written GIF (-1 when it has none).
  int32_t LoopCount(const ObjectRef& gif_source) {
    ObjectRef properties = ObjectOf(rt().Call(gif_source, "Properties"));
    if (!properties) return -2;
    Value gif = rt().DictionaryLookup(properties.get(), Key("kCGImagePropertyGIFDictionary"));
    if (gif.kind() != Value::Kind::kObject) return -1;
    Value loop = rt().Unbox(rt().DictionaryLookup(gif.object().get(), Key("kCGImagePropertyGIFLoopCount")));
    return loop.kind() == Value::Kind::kInt32 ? loop.int32() : -1;
  }
};

// The container properties reach the file: a GIF's loop count, given as a
// Dictionary and as a variant holding one; without them there is none.
TEST_F(PassThroughTest, SetPropertiesAppliesItsDictionary) {
  Load();
  ObjectRef loop_three = rt().MakeDictionary(
      {{Key("kCGImagePropertyGIFDictionary"), Value(rt().MakeDictionary({{Key("kCGImagePropertyGIFLoopCount"),
                                                                          Value::Int32(3)}}))}});
  struct Case {
    const char* name;
    const char* method;  // nullptr: no container properties
    int32_t loop_count;
  };
  const Case cases[] = {{"SetProperties", "SetProperties", 3}, {"SetPropertiesCF", "SetPropertiesCF", 3},
                        {"none", nullptr, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ObjectRef gif = Destination("com.compuserve.gif", 2);
    ASSERT_TRUE(gif);
    if (c.method != nullptr) {
      ASSERT_EQ(RaisedOf(rt().Call(gif, c.method, {Value(loop_three)})), "");
    }
    for (int i = 0; i < 2; ++i) {
      Value image(rt().MakeSibling("CGImageZEK", MakeTestImage(4, 4)));
      ASSERT_EQ(RaisedOf(rt().Call(gif, "AddImage", {image})), "");
    }
    ASSERT_TRUE(Finalize(gif));
    ObjectRef back = ReadBack(gif);
    ASSERT_TRUE(back);
    EXPECT_EQ(LoopCount(back), c.loop_count);
  }
}

// Each page of a 3-page TIFF copied on its own into a PNG: the pixels are
// those of the page asked for.
TEST_F(PassThroughTest, AddImageFromSourceCopiesThePageItsIndexNames) {
  Load();
  const std::string path = MakeTempFolder() + "/pages.tif";
  WritePagedTiff(path, 3);
  ObjectRef tiff = SourceFromFile(path);
  ASSERT_TRUE(tiff);
  ASSERT_EQ(rt().Call(tiff, "Count").value.int32(), 3);
  for (int32_t page : {1, 2, 0}) {
    SCOPED_TRACE(page);
    ObjectRef png = Destination("public.png");
    ASSERT_TRUE(png);
    ASSERT_EQ(RaisedOf(rt().Call(png, "AddImageFromSource", {Value(tiff), Value::Int32(page)})), "");
    ASSERT_TRUE(Finalize(png));
    ObjectRef back = ReadBack(png);
    ASSERT_TRUE(back);
    auto image = ImageOf(back, 0);
    ASSERT_TRUE(image);
    EXPECT_TRUE(AllPixelsAre(RgbaPixels(image.get()), kPageColours[page], 0));
  }
}

// The options of AddImageFromSourceCF are the properties the copy is
// written with: an orientation given as a Dictionary or as a
// CFDictionaryZEK ends up in the JPEG; nil leaves the page's own (none).
TEST_F(PassThroughTest, AddImageFromSourceCFPassesItsOptions) {
  Load();
  const std::string path = MakeTempFolder() + "/pages.tif";
  WritePagedTiff(path, 3);
  ObjectRef tiff = SourceFromFile(path);
  ASSERT_TRUE(tiff);
  ObjectRef orientation_six = rt().MakeDictionary({{Key("kCGImagePropertyOrientation"), Value::Int32(6)}});
  auto cf_options = CFRef<CFMutableDictionaryRef>::Adopt(
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  int32_t six = 6;
  auto six_number = CFRef<CFNumberRef>::Adopt(CFNumberCreate(nullptr, kCFNumberSInt32Type, &six));
  CFDictionarySetValue(cf_options.get(), CFSTR("Orientation"), six_number.get());
  struct Case {
    const char* name;
    Value options;
    int32_t orientation;  // read back; 1 where none is stored
  };
  const Case cases[] = {
      {"Dictionary", Value(orientation_six), 6},
      {"CFDictionaryZEK", Value(rt().MakeSibling("CFDictionaryZEK", CFRetain(cf_options.get()))), 6},
      {"nil", Value(), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ObjectRef jpeg = Destination("public.jpeg");
    ASSERT_TRUE(jpeg);
    ASSERT_EQ(RaisedOf(rt().Call(jpeg, "AddImageFromSourceCF", {Value(tiff), Value::Int32(2), c.options})), "");
    ASSERT_TRUE(Finalize(jpeg));
    ObjectRef back = ReadBack(jpeg);
    ASSERT_TRUE(back);
    Value orientation = ImageProperty(back, "kCGImagePropertyOrientation");
    EXPECT_EQ(orientation.kind() == Value::Kind::kInt32 ? orientation.int32() : 1, c.orientation)
        << orientation.Describe();
    auto image = ImageOf(back, 0);
    ASSERT_TRUE(image);
    EXPECT_TRUE(AllPixelsAre(RgbaPixels(image.get()), kPageColours[2], 8)) << "page 2, within JPEG's loss";
  }
}

// A float TIFF decodes with 16-bit components only when the options allow
// float; without them, or with them false, at 8 bits.
TEST_F(PassThroughTest, CreateImageAtIndexPassesItsOptions) {
  Load();
  const std::string path = MakeTempFolder() + "/float.tif";
  WriteFloatTiff(path);
  ObjectRef tiff = SourceFromFile(path);
  ASSERT_TRUE(tiff);
  const Value allow_float = Key("kCGImageSourceShouldAllowFloat");
  struct Case {
    const char* name;
    Value options;
    size_t bits_per_component;
  };
  const Case cases[] = {
      {"ShouldAllowFloat", Value(rt().MakeDictionary({{allow_float, Value::Boolean(true)}})), 16},
      {"ShouldAllowFloat false", Value(rt().MakeDictionary({{allow_float, Value::Boolean(false)}})), 8},
      {"empty", Value(rt().MakeDictionary()), 8},
      {"nil", Value(), 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = ImageOf(tiff, 0, c.options);
    ASSERT_TRUE(image);
    EXPECT_EQ(CGImageGetWidth(image.get()), kWidth);
    EXPECT_EQ(CGImageGetBitsPerComponent(image.get()), c.bits_per_component);
  }
}

}  // namespace
