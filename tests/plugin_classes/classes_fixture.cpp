#include "classes_fixture.h"

#include <zek_test/corpus.h>
#include <zek_test/fixtures.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

void ClassesTest::SetUp() {
  cf_live_ = ZEKCFGetLiveObjectCount();
  cf_immortal_ = ZEKCFGetImmortalRetainBalance();
}

void ClassesTest::TearDown() {
  if (rt_) {
    rt_->config().yield_hook = nullptr;
    EXPECT_EQ(rt_->LeakReport(), "") << "host objects or strings outlived the test";
    for (const std::string& problem : rt_->Problems()) ADD_FAILURE() << "host problem: " << problem;
    rt_.reset();
  }
  EXPECT_EQ(ZEKCFGetLiveObjectCount(), cf_live_) << "CoreFoundation objects outlived the test";
  EXPECT_EQ(ZEKCFGetImmortalRetainBalance(), cf_immortal_);
  if (ZEKCFGetLiveObjectCount() != cf_live_) ZEKCFDumpLiveObjects(stderr);
}

void ClassesTest::Load(zekrt::HostConfig config, const char* module) {
  auto loaded = zekrt::Runtime::Load(module, std::move(config));
  ASSERT_TRUE(loaded) << loaded.error();
  rt_ = std::move(*loaded);
}

ObjectRef ClassesTest::ObjectOf(const CallResult& r) {
  EXPECT_TRUE(r.ok()) << r.error;
  EXPECT_FALSE(r.exception) << "unexpected " << RaisedOf(r);
  if (r.value.kind() != Value::Kind::kObject) return ObjectRef();
  return r.value.object();
}

std::string ClassesTest::TextOf(const CallResult& r) {
  EXPECT_TRUE(r.ok()) << r.error;
  EXPECT_FALSE(r.exception) << "unexpected " << RaisedOf(r);
  if (r.value.is_nil()) return "<nil>";
  if (r.value.kind() != Value::Kind::kString) return "<" + r.value.Describe() + ">";
  return r.value.string().bytes();
}

std::string ClassesTest::RaisedOf(const CallResult& r) {
  if (!r.exception) return "";
  zekrt::ExceptionView e = rt_->DescribeException(r.exception.get());
  return e.class_name + ": " + e.message;
}

ObjectRef ClassesTest::SourceFromFile(const std::string& path) {
  return ObjectOf(rt_->CallShared("CGImageSourceZEK", "CreateWithFile", {Folder(path)}));
}

std::vector<std::string> ClassesTest::StringsOf(const ObjectRef& array) {
  std::vector<std::string> out;
  for (const Value& v : rt_->ArrayElements(array.get())) {
    out.push_back(v.kind() == Value::Kind::kString ? v.string().bytes() : "<" + v.Describe() + ">");
  }
  return out;
}

std::optional<std::string> CorpusFile(const std::string& relative) {
  std::string path = zektest::CorpusDir() + "/" + relative;
  if (access(path.c_str(), R_OK) != 0) return std::nullopt;
  return path;
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string MakeTempFolder() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/zek_classes_XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const char* made = mkdtemp(buffer.data());
  return made ? std::string(made) : std::string();
}

bool RunningOnLegacySystem() {
  const char* system = getenv("ZEK_SYSTEM");
  return system != nullptr && std::strcmp(system, "legacy") == 0;
}

std::vector<KeyRow> LoadKeyList() {
  std::ifstream in(zektest::FixturePath("imageio-keys.tsv"));
  std::vector<KeyRow> rows;
  std::string line;
  if (!std::getline(in, line)) return rows;  // the header
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
    if (fields.size() < 5) continue;
    rows.push_back({fields[1], fields[2], fields[3] == "yes", fields[4]});
  }
  return rows;
}

CGImageRef MakeTestImage(size_t width, size_t height) {
  std::vector<UInt8> pixels(width * height * 4);
  for (size_t i = 0; i < width * height; ++i) {
    pixels[i * 4 + 0] = static_cast<UInt8>(i * 7);
    pixels[i * 4 + 1] = static_cast<UInt8>(i * 13);
    pixels[i * 4 + 2] = static_cast<UInt8>(255 - i);
    pixels[i * 4 + 3] = 255;
  }
  CFDataRef bytes = CFDataCreate(kCFAllocatorDefault, pixels.data(), static_cast<CFIndex>(pixels.size()));
  CGDataProviderRef provider = CGDataProviderCreateWithCFData(bytes);
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGImageRef image = CGImageCreate(width, height, 8, 32, width * 4, space, kCGImageAlphaPremultipliedLast, provider,
                                   nullptr, false, kCGRenderingIntentDefault);
  CGColorSpaceRelease(space);
  CGDataProviderRelease(provider);
  CFRelease(bytes);
  return image;
}
