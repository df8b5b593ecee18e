/*
 * Shared helpers that run external tools, handle temporary files and decode images for the format
 * tests. Tools receive files by path, so encoded bytes are written out first, and what a tool
 * prints is returned as a string. Float pictures from our decoder and from vips are brought into
 * the same packed layout so they can be compared value by value. Most problems are recorded as
 * test failures while the helper still returns a value.
 */
#include "libformats_support.h"

#include <cstdio>
#include <cstring>
#include <fstream>

#include <dlfcn.h>

namespace zektest {

// The command goes through the shell, so callers quote their paths. Output is read to the end
// before pclose waits for the exit status. A non-zero status records a failure, yet whatever was
// printed is still returned.
std::string RunTool(const std::string& command) {
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) {
    ADD_FAILURE() << "cannot run: " << command;
    return {};
  }
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = ::pclose(pipe);
  if (status != 0) ADD_FAILURE() << "failed (" << status << "): " << command;
  return out;
}

std::string TempFile(const std::string& name) { return TempFolder() + "/" + name; }

// A failed assertion leaves only this function; the calling test carries on.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

FloatPixels ReadFloatPixels(CGImageRef image) {
  FloatPixels out;
  if (!image || CGImageGetBitsPerComponent(image) != 32 || !(CGImageGetBitmapInfo(image) & kCGBitmapFloatComponents)) {
    ADD_FAILURE() << "not a float image";
    return out;
  }
  out.width = CGImageGetWidth(image);
  out.height = CGImageGetHeight(image);
  // Every component is 32 bits wide, so 128 bits per pixel means four channels.
  out.channels = CGImageGetBitsPerPixel(image) / 32;
  auto data = CFRef<CFDataRef>::Adopt(CGDataProviderCopyData(CGImageGetDataProvider(image)));
  const size_t stride = CGImageGetBytesPerRow(image);
  out.values.resize(out.width * out.height * out.channels);
  // Rows may be padded, so each is copied from its stride position into a buffer without gaps.
  for (size_t y = 0; y < out.height; ++y) {
    std::memcpy(out.values.data() + y * out.width * out.channels, CFDataGetBytePtr(data.get()) + y * stride,
                out.width * out.channels * sizeof(float));
  }
  return out;
}

// The raw file has no header, so size and band count are asked for separately; std::stoul ignores
// the newline after each number.
FloatPixels VipsFloat(const std::string& path) {
  FloatPixels out;
  const std::string raw = path + ".vips.raw";
  RunTool("vips rawsave '" + path + "' '" + raw + "'");
  out.width = std::stoul(RunTool("vipsheader -f width '" + path + "'"));
  out.height = std::stoul(RunTool("vipsheader -f height '" + path + "'"));
  out.channels = std::stoul(RunTool("vipsheader -f bands '" + path + "'"));
  const std::vector<uint8_t> bytes = ReadFileBytes(raw);
  EXPECT_NE(RunTool("vipsheader -f format '" + path + "'").find("FLOAT"), std::string::npos);
  out.values.resize(bytes.size() / sizeof(float));
  std::memcpy(out.values.data(), bytes.data(), out.values.size() * sizeof(float));
  EXPECT_EQ(out.values.size(), out.width * out.height * out.channels);
  return out;
}

CFRef<CGImageRef> DecodeAt(const std::vector<uint8_t>& bytes, size_t index, bool allow_float) {
  auto source = SourceOf(bytes);
  if (!source) return {};
  auto options = Dict();
  CFDictionarySetValue(options.get(), kCGImageSourceShouldAllowFloat, allow_float ? kCFBooleanTrue : kCFBooleanFalse);
  // The image comes from a Create call, so the returned reference takes over ownership; an empty
  // one means decoding failed.
  return CFRef<CGImageRef>::Adopt(CGImageSourceCreateImageAtIndex(source.get(), index, options.get()));
}

bool LibraryLoads(const char* soname) {
  void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle) dlclose(handle);
  // After dlclose the handle is only compared with null, not used.
  return handle != nullptr;
}

}  // namespace zektest
