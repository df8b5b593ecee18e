// The types of run-time-loaded formats: listed (by ImageIO and by zekhost)
// exactly when their library loads here, in the platform's order, with the
// extra writable types after the platform's.
#include "libformats_support.h"

#include <algorithm>

namespace zektest {
namespace {

class TypesTest : public LeakCheckedTest {};

// The array's strings are borrowed, so their text is copied out as UTF-8. The returned list then
// stays valid after the array is released, and types can be compared by value.
std::vector<std::string> Names(CFArrayRef list) {
  std::vector<std::string> out;
  for (CFIndex i = 0; i < CFArrayGetCount(list); ++i) {
    char text[128];
    CFStringGetCString(static_cast<CFStringRef>(CFArrayGetValueAtIndex(list, i)), text, sizeof text,
                       kCFStringEncodingUTF8);
    out.emplace_back(text);
  }
  return out;
}

// Gives the index of the first match, or -1 when the type is absent. The signed result lets one
// test ask for presence with >= 0 and the other compare two places with <.
ptrdiff_t Position(const std::vector<std::string>& list, const std::string& type) {
  const auto at = std::find(list.begin(), list.end(), type);
  return at == list.end() ? -1 : at - list.begin();
}

// The two flags say what holds once the library is present; the test combines them with the result
// of loading it.
struct Expected {
  const char* type;
  const char* library;
  bool readable, writable;
};

// The HEIC and AVIF rows name one library, so those types come and go together. JPEG XL and AVIS
// are expected for reading but not for writing.
const Expected kTypes[] = {
    {"com.ilm.openexr-image", "libOpenEXRCore-3_1.so.30", true, true},
    {"public.jpeg-2000", "libopenjp2.so.7", true, true},
    {"public.jpeg-xl", "libjxl.so.0.7", true, false},
    {"public.heic", "libheif.so.1", true, true},
    {"public.heics", "libheif.so.1", true, true},
    {"public.avif", "libheif.so.1", true, true},
    {"public.avis", "libheif.so.1", true, false},
};

TEST_F(TypesTest, ListedExactlyWhenTheLibraryLoads) {
  auto readable = CFRef<CFArrayRef>::Adopt(CGImageSourceCopyTypeIdentifiers());
  auto writable = CFRef<CFArrayRef>::Adopt(CGImageDestinationCopyTypeIdentifiers());
  const auto read = Names(readable.get());
  const auto write = Names(writable.get());
  const std::string zekhost = RunTool(std::string("'") + ZEK_BUILD_DIR + "/tools/zekhost' types");
  for (const Expected& e : kTypes) {
    SCOPED_TRACE(e.type);
    const bool present = LibraryLoads(e.library);
    // This does not stop the loop: where a library is missing, the checks below still run and then
    // demand that its types are not listed.
    EXPECT_TRUE(present) << "./zek installs " << e.library;
    EXPECT_EQ(Position(read, e.type) >= 0, present && e.readable);
    EXPECT_EQ(Position(write, e.type) >= 0, present && e.writable);
    // The two spaces and the newline tie the match to the end of a line. Without the newline,
    // "public.heic" would also be found inside "public.heics".
    EXPECT_EQ(zekhost.find(std::string("  ") + e.type + "\n") != std::string::npos, present);
    auto destination = CFRef<CGImageDestinationRef>::Adopt(CGImageDestinationCreateWithData(
        CFRef<CFMutableDataRef>::Adopt(CFDataCreateMutable(nullptr, 0)).get(), Str(e.type).get(), 1, nullptr));
    // The list and the factory must agree: a type that is not writable, such as public.jpeg-xl,
    // gives no destination.
    EXPECT_EQ(static_cast<bool>(destination), present && e.writable);
  }
}

TEST_F(TypesTest, PlatformOrder) {
  auto readable = CFRef<CFArrayRef>::Adopt(CGImageSourceCopyTypeIdentifiers());
  const auto read = Names(readable.get());
  const char* const order[] = {"public.tiff", "public.jpeg-2000", "public.jpeg-xl", "public.avif", "public.avis", "public.heic",
                               "public.heics", "com.microsoft.bmp", "com.ilm.openexr-image", "org.webmproject.webp"};
  // Neighbours are enough because < is transitive, and other types may stand in between. A later
  // type that is missing fails as well, since its position is -1 and no position is below that.
  for (size_t i = 1; i < std::size(order); ++i) {
    EXPECT_LT(Position(read, order[i - 1]), Position(read, order[i])) << order[i - 1] << " before " << order[i];
  }
  auto writable = CFRef<CFArrayRef>::Adopt(CGImageDestinationCopyTypeIdentifiers());
  const auto write = Names(writable.get());
  // AVIF moves: for reading it stands before HEIC, for writing it comes last.
  const char* const write_order[] = {"public.tiff", "public.jpeg-2000", "public.heic", "public.heics", "com.microsoft.bmp",
                                     "com.ilm.openexr-image", "org.webmproject.webp", "public.avif"};
  for (size_t i = 1; i < std::size(write_order); ++i) {
    EXPECT_LT(Position(write, write_order[i - 1]), Position(write, write_order[i]))
        << write_order[i - 1] << " before " << write_order[i];
  }
  // Stricter than the loop, which would accept further types after AVIF.
  EXPECT_EQ(write.back(), "public.avif");  // our extras after the platform's types
}

}  // namespace
}  // namespace zektest
