/*
 * Builds JPEG XL test files in memory by driving libjxl's encoder from a JxlSpec. Image
 * information and colour are set first, then metadata boxes, then the frames, after which the
 * input is closed and the output drained into a growing buffer. Two further builders produce a
 * TIFF structure and an XMP packet whose results fit the exif and xmp fields of the spec. Encoder
 * errors are reported as non-fatal test failures, so the function still runs on to its end.
 */
#include "jxl_fixture.h"

#include <gtest/gtest.h>
#include <jxl/encode.h>

#include <cstring>

namespace zektest {

// Each frame must hold width * height * 3 bytes, or * 4 with alpha. When durations_ms is not
// empty, it needs an entry for every frame, as it is indexed by frame number.
std::vector<uint8_t> MakeJxl(const JxlSpec& spec) {
  JxlEncoder* enc = JxlEncoderCreate(nullptr);
  EXPECT_NE(enc, nullptr);
  EXPECT_EQ(JxlEncoderUseContainer(enc, JXL_TRUE), JXL_ENC_SUCCESS);
  // Boxes have to be enabled before the first JxlEncoderAddBox call, which would otherwise fail.
  EXPECT_EQ(JxlEncoderUseBoxes(enc), JXL_ENC_SUCCESS);
  JxlBasicInfo info;
  JxlEncoderInitBasicInfo(&info);
  info.xsize = spec.width;
  info.ysize = spec.height;
  info.bits_per_sample = 8;
  info.num_color_channels = 3;
  // Lossless coding needs this: without it the encoder converts to its internal XYB colour space,
  // and the samples would not come back exactly.
  info.uses_original_profile = JXL_TRUE;
  info.orientation = static_cast<JxlOrientation>(spec.orientation);
  if (spec.alpha) {
    // Alpha counts as an extra channel, so the colour channel count stays 3 even though the pixel
    // format below has 4 channels.
    info.alpha_bits = 8;
    info.num_extra_channels = 1;
  }
  if (!spec.durations_ms.empty()) {
    info.have_animation = JXL_TRUE;
    // With 1000 ticks a second, a frame duration in ticks equals milliseconds: 250 means a quarter
    // of a second.
    info.animation.tps_numerator = 1000;
    info.animation.tps_denominator = 1;
    info.animation.num_loops = spec.loops;
  }
  EXPECT_EQ(JxlEncoderSetBasicInfo(enc, &info), JXL_ENC_SUCCESS);
  JxlColorEncoding colour;
  JxlColorEncodingSetToSRGB(&colour, JXL_FALSE);
  EXPECT_EQ(JxlEncoderSetColorEncoding(enc, &colour), JXL_ENC_SUCCESS);
  if (!spec.exif.empty()) {
    std::vector<uint8_t> box = {0, 0, 0, 0};  // the TIFF header follows at once
    box.insert(box.end(), spec.exif.begin(), spec.exif.end());
    EXPECT_EQ(JxlEncoderAddBox(enc, "Exif", box.data(), box.size(), spec.compress_boxes), JXL_ENC_SUCCESS);
  }
  if (!spec.xmp.empty()) {
    EXPECT_EQ(JxlEncoderAddBox(enc, "xml ", reinterpret_cast<const uint8_t*>(spec.xmp.data()), spec.xmp.size(),
                               spec.compress_boxes),
              JXL_ENC_SUCCESS);
  }
  // The settings belong to the encoder and are freed along with it, so they have no destroy call
  // of their own.
  JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(enc, nullptr);
  EXPECT_EQ(JxlEncoderSetFrameLossless(settings, JXL_TRUE), JXL_ENC_SUCCESS);
  const JxlPixelFormat format = {spec.alpha ? 4u : 3u, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  for (size_t i = 0; i < spec.frames.size(); ++i) {
    if (!spec.durations_ms.empty()) {
      JxlFrameHeader header;
      JxlEncoderInitFrameHeader(&header);
      header.duration = spec.durations_ms[i];
      EXPECT_EQ(JxlEncoderSetFrameHeader(settings, &header), JXL_ENC_SUCCESS);
    }
    EXPECT_EQ(JxlEncoderAddImageFrame(settings, &format, spec.frames[i].data(), spec.frames[i].size()),
              JXL_ENC_SUCCESS);
  }
  // Tells the encoder that no more frames or boxes will come; without it the file would not be
  // finished.
  JxlEncoderCloseInput(enc);
  std::vector<uint8_t> out(4096);
  uint8_t* next = out.data();
  size_t avail = out.size();
  JxlEncoderStatus status;
  while ((status = JxlEncoderProcessOutput(enc, &next, &avail)) == JXL_ENC_NEED_MORE_OUTPUT) {
    // Resizing can move the buffer, so the write position is kept as an offset and turned back
    // into a pointer afterwards. With 4090 of 4096 bytes used, the buffer grows to 8192 and 4102
    // are available.
    const size_t used = size_t(next - out.data());
    out.resize(out.size() * 2);
    next = out.data() + used;
    avail = out.size() - used;
  }
  EXPECT_EQ(status, JXL_ENC_SUCCESS);
  out.resize(size_t(next - out.data()));
  JxlEncoderDestroy(enc);
  return out;
}

namespace {

// Low byte first, to match the "II" header: 0x010F is written as 0F 01.
void Put16(std::vector<uint8_t>* b, uint16_t v) { b->insert(b->end(), {uint8_t(v), uint8_t(v >> 8)}); }
void Put32(std::vector<uint8_t>* b, uint32_t v) {
  b->insert(b->end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}

}  // namespace

// Both strings must have at least four characters. TIFF keeps values of up to four bytes,
// terminator included, inside the entry itself, while this code always writes an offset there.
std::vector<uint8_t> TiffWithMakeAndArtist(const std::string& make, const std::string& artist) {
  // Little-endian header, IFD0 at 8 with two ASCII entries, strings after it.
  std::vector<uint8_t> t = {'I', 'I', 42, 0};
  Put32(&t, 8);
  // Header, entry count, two 12-byte entries and the next-IFD offset make 38. "ZEKcam" with its
  // terminator takes 7 bytes, so the artist string then starts at 45.
  const uint32_t strings = 8 + 2 + 2 * 12 + 4;
  Put16(&t, 2);
  Put16(&t, 0x010F);  // Make
  Put16(&t, 2);
  Put32(&t, uint32_t(make.size() + 1));
  Put32(&t, strings);
  Put16(&t, 0x013B);  // Artist
  Put16(&t, 2);
  Put32(&t, uint32_t(artist.size() + 1));
  Put32(&t, strings + uint32_t(make.size() + 1));
  Put32(&t, 0);  // no next IFD
  t.insert(t.end(), make.begin(), make.end());
  t.push_back(0);
  t.insert(t.end(), artist.begin(), artist.end());
  t.push_back(0);
  return t;
}

// The title is inserted without escaping, so it must not contain markup characters such as < or &.
std::string XmpWithTitle(const std::string& title) {
  return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
         "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title><rdf:Alt>"
         "<rdf:li xml:lang=\"x-default\">" +
         title +
         "</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
}

}  // namespace zektest
