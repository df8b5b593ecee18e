// A conversion into PNG or WebP carries the source's XMP packet byte for
// byte: JPEG (exiv2 writes the packet) and PNG (libpng writes the iTXt) sources.
#include "exiv2_fixture.h"
#include "metadata/exiv2_glue.h"
#include "test_support.h"

#include <ImageIO/ImageIO.h>
#include <png.h>
#include <zek_test/oracle.h>

#include <csetjmp>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace zekio::meta::testing {
namespace {

namespace k = ::zekio::k;

// Goes into both source packets and is what the reader must return at the end, so input and
// expectation cannot drift apart.
constexpr const char kLens[] = "Carried Lens 35mm";

// Written by hand, compact and without the usual padding. A converter that parsed the packet and
// serialised it again would be unlikely to produce these exact bytes, which is what the comparison
// relies on.
std::string PacketWithLens() {
  return std::string("<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>"
                     "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                     "<rdf:Description rdf:about='' xmlns:aux='http://ns.adobe.com/exif/1.0/aux/'>"
                     "<aux:Lens>") + kLens + "</aux:Lens></rdf:Description></rdf:RDF></x:xmpmeta>"
         "<?xpacket end='w'?>";
}

// libpng hands over its output in pieces. The io pointer is the vector given to png_set_write_fn,
// and each piece is appended to it in order.
void AppendBytes(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
// Has to exist although it does nothing: given a null flush function, libpng falls back to its
// own, which would treat the vector as a FILE pointer.
void NoFlush(png_structp) {}

std::vector<uint8_t> PngWithXmp(const std::string& packet) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back to this point, so it has to be set before the calls that
  // write. The empty result then stops the test at its own assertion.
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "libpng refused the fixture";
    return {};
  }
  png_set_write_fn(png, &out, &AppendBytes, &NoFlush);
  png_set_IHDR(png, info, 8, 6, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // This keyword is what marks an iTXt chunk as an XMP packet. Keyword and text are copied into
  // local strings because png_text takes pointers to non-const characters.
  std::string keyword = "XML:com.adobe.xmp";
  std::string text = packet;
  png_text chunk{};
  // This value selects an iTXt chunk, stored uncompressed. For that kind the length belongs in
  // itxt_length, not text_length.
  chunk.compression = PNG_ITXT_COMPRESSION_NONE;
  chunk.key = keyword.data();
  chunk.text = text.data();
  chunk.itxt_length = text.size();
  // Must come before png_write_info, which writes the text chunk ahead of the image data.
  png_set_text(png, info, &chunk, 1);
  png_write_info(png, info);
  // One row is 8 pixels of 3 bytes, 24 bytes, matching the width and RGB type in the header. The
  // same grey row serves all six lines.
  std::vector<uint8_t> row(8 * 3, 0x80);
  for (int y = 0; y < 6; ++y) png_write_row(png, row.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// The XMP packet exiv2 put into the JPEG, as stored there.
std::vector<uint8_t> JpegWithXmp(std::string* packet) {
  Exiv2Spec spec;
  spec.xmp = {{"Xmp.aux.Lens", kLens}};
  std::vector<uint8_t> jpeg = JpegWithMetadata(spec);
  std::unique_ptr<Exiv2::Image> image = OpenImage(jpeg);
  if (!image) return {};
  // xmpPacket() is filled by this call. The packet is read back instead of assumed because exiv2
  // composes its text from the spec.
  image->readMetadata();
  *packet = image->xmpPacket();
  return jpeg;
}

// Goes through the public ImageIO calls, as a host program would. An empty vector stands for
// failure at any step, and the caller asserts against it.
std::vector<uint8_t> Convert(const std::vector<uint8_t>& file, CFStringRef type) {
  auto data = CFRef<CFDataRef>::Adopt(CFDataCreate(nullptr, file.data(), CFIndex(file.size())));
  auto source = CFRef<CGImageSourceRef>::Adopt(CGImageSourceCreateWithData(data.get(), nullptr));
  auto out = CFRef<CFMutableDataRef>::Adopt(CFDataCreateMutable(nullptr, 0));
  auto dest = CFRef<CGImageDestinationRef>::Adopt(CGImageDestinationCreateWithData(out.get(), type, 1, nullptr));
  if (!source || !dest) return {};
  // Adding from the source, not from a decoded image, is what gives the destination access to the
  // metadata. The null properties mean that nothing is overridden.
  CGImageDestinationAddImageFromSource(dest.get(), source.get(), 0, nullptr);
  if (!CGImageDestinationFinalize(dest.get())) return {};
  const uint8_t* bytes = CFDataGetBytePtr(out.get());
  return {bytes, bytes + CFDataGetLength(out.get())};
}

// Without exiftool the result is empty. The expected packets are not, so a missing tool fails the
// comparison and does not pass unnoticed.
std::string ExiftoolXmp(const std::vector<uint8_t>& file) {
  const std::string exiftool = zektest::OracleTool(zektest::Oracle::kExiftool);
  if (exiftool.empty()) return {};
  // The process id keeps parallel runs apart. Two files of equal size share a name within one run,
  // which does no harm because each is removed before the function returns.
  const auto path = std::filesystem::temp_directory_path() /
                    ("zek_xmp_" + std::to_string(::getpid()) + "_" + std::to_string(file.size()));
  WriteBytes(path, file);
  // The -b option prints the block raw, without labels or reformatting, as a byte for byte
  // comparison requires.
  std::string out = zektest::CaptureOutput("'" + exiftool + "' -xmp -b '" + path.string() + "'");
  std::filesystem::remove(path);
  return out;
}

class XmpConversion : public MetadataTest {};

TEST_F(XmpConversion, PacketReachesPngAndWebPByteForByte) {
  std::string jpeg_packet;
  const std::vector<uint8_t> jpeg = JpegWithXmp(&jpeg_packet);
  ASSERT_FALSE(jpeg.empty());
  // Guards the comparisons below: a packet that lacked the lens from the start could match and
  // prove nothing.
  ASSERT_NE(jpeg_packet.find(kLens), std::string::npos);
  const std::string png_packet = PacketWithLens();
  const std::vector<uint8_t> png = PngWithXmp(png_packet);
  ASSERT_FALSE(png.empty());

  struct Case {
    const char* name;
    const std::vector<uint8_t>* source;
    const std::string* packet;
    CFStringRef type;
    const FormatDescriptor* format;
  };
  const Case cases[] = {
      {"jpeg to png", &jpeg, &jpeg_packet, CFSTR("public.png"), &kPNGFormat},
      {"jpeg to webp", &jpeg, &jpeg_packet, CFSTR("org.webmproject.webp"), &kWebPFormat},
      {"png to png", &png, &png_packet, CFSTR("public.png"), &kPNGFormat},
      {"png to webp", &png, &png_packet, CFSTR("org.webmproject.webp"), &kWebPFormat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> converted = Convert(*c.source, c.type);
    ASSERT_FALSE(converted.empty());
    EXPECT_EQ(ExiftoolXmp(converted), *c.packet);
    CFRef<CFMutableDictionaryRef> props = ReadProperties(converted, c.format);
    // Equal bytes show that the packet was carried over; this shows that our reader also finds and
    // parses it in the new container, mapping aux:Lens to the lens model key.
    EXPECT_EQ(StringValue(Value(props.get(), k::kCGImagePropertyExifAuxDictionary, k::kCGImagePropertyExifAuxLensModel)),
              kLens);
  }
}

}  // namespace
}  // namespace zekio::meta::testing
