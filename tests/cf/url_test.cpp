// URLs: what is accepted, path components and escaping, file URLs.
#include "leak_check.h"

#include <unistd.h>

#include <climits>
#include <string>

namespace {

class URLTest : public LeakCheckedTest {};

CFRef<CFURLRef> URL(const char* text, CFURLRef base = nullptr) {
  return CFRef<CFURLRef>::Adopt(CFURLCreateWithString(nullptr, Str(text).get(), base));
}

std::string Text(CFRef<CFStringRef> s) { return UTF8(s.get()); }

TEST_F(URLTest, StringsThatAreURLsAndStringsThatAreNot) {
  struct Case {
    const char* text;
    bool accepted;
  };
  const Case cases[] = {
      {"file:///tmp/x.jpg", true},
      {"http://user:pw@example.com:8080/a/b?q=1&r=2#frag", true},
      {"https://[::1]:443/", true},
      {"data:image/png;base64,iVBORw0KGgo=", true},
      {"file:///tmp/photo%20%231.jpg", true},
      {"mailto:someone@example.com", true},
      {"/tmp/x.jpg", true},  // a relative reference without scheme
      {"x.jpg", true},
      {"../up/x.jpg", true},
      {"?query", true},
      {"#fragment", true},
      {"", true},  // the empty relative reference
      {"file:///tmp/a b.jpg", false},  // space
      {"http://example.com/%zz", false},  // bad escape
      {"http://example.com/%4", false},   // short escape
      {"http://example.com/a#b#c", false},  // a second '#'
      {"http://exa mple.com/", false},
      {"http://example.com:80a/", false},  // bad port
      {"http://example.com/<x>", false},
      {"http://example.com/a\"b", false},
      {"http://example.com/a|b", false},
      {"http://example.com/a\\b", false},
      {"http://example.com/{x}", false},
      {"http://example.com/caf\xC3\xA9", false},  // non-ASCII must be escaped
      {"1http://example.com", false},              // not a scheme, colon in first segment
      {"a:b:c/d", true},                          // scheme "a", path "b:c/d"
      {"http://example.com/tab\there", false},
  };
  for (const Case& c : cases) EXPECT_EQ(static_cast<bool>(URL(c.text)), c.accepted) << '"' << c.text << '"';
}

TEST_F(URLTest, EmptyStringAndBarePathGiveSchemelessURLs) {
  auto empty = URL("");
  ASSERT_TRUE(empty);
  EXPECT_EQ(UTF8(CFURLGetString(empty.get())), "");
  EXPECT_FALSE(CFURLCopyScheme(empty.get()));
  auto bare = URL("/tmp/x.jpg");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(CFURLCopyScheme(bare.get()));
  EXPECT_EQ(Text(CFRef<CFStringRef>::Adopt(CFURLCopyPath(bare.get()))), "/tmp/x.jpg");
  EXPECT_EQ(Text(CFRef<CFStringRef>::Adopt(CFURLCopyLastPathComponent(bare.get()))), "x.jpg");
  UInt8 path[64];
  ASSERT_TRUE(CFURLGetFileSystemRepresentation(bare.get(), true, path, sizeof path));
  EXPECT_STREQ(reinterpret_cast<char*>(path), "/tmp/x.jpg");
}

TEST_F(URLTest, PartsOfAFullURL) {
  auto url = URL("http://user:p%40ss@example.com:8080/a/b%20c.jpg;v=1?q=1#top");
  ASSERT_TRUE(url);
  EXPECT_EQ(Text(CFRef<CFStringRef>::Adopt(CFURLCopyScheme(url.get()))), "http");
  EXPECT_EQ(Text(CFRef<CFStringRef>::Adopt(CFURLCopyHostName(url.get()))), "example.com");
  EXPECT_EQ(CFURLGetPortNumber(url.get()), 8080);
  EXPECT_EQ(Text(CFRef<CFStringRef>::Adopt(CFURLCopyUserName(url.get()))), "user");
  EXPECT_EQ(Text(CFRef<CFStringRef>::Adopt(CFURLCopyPassword(url.get()))), "p@ss");
  EXPECT_EQ(Text(CFRef<CFStringRef>::Adopt(CFURLCopyQueryString(url.get(), nullptr))), "q=1");
  EXPECT_EQ(Text(CFRef<CFStringRef>::Adopt(CFURLCopyFragment(url.get(), nullptr))), "top");
  EXPECT_EQ(Text(CFRef<CFStringRef>::Adopt(CFURLCopyParameterString(url.get(), nullptr))), "v=1");
  EXPECT_EQ(Text(CFRef<CFStringRef>::Adopt(CFURLCopyNetLocation(url.get()))), "user:p%40ss@example.com:8080");
  EXPECT_EQ(CFURLGetPortNumber(URL("http://example.com/").get()), -1);
  // Not a file URL: no file-system path.
  UInt8 path[64];
  EXPECT_FALSE(CFURLGetFileSystemRepresentation(url.get(), true, path, sizeof path));
}

TEST_F(URLTest, RelativeReferencesResolveAgainstTheirBase) {
  auto base = URL("http://a/b/c/d;p?q");
  struct Case {
    const char* relative;
    const char* absolute;
  };
  // Examples of RFC 3986 section 5.4.
  const Case cases[] = {
      {"g", "http://a/b/c/g"},        {"./g", "http://a/b/c/g"},     {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},           {"//g", "http://g"},           {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},    {"#s", "http://a/b/c/d;p?q#s"}, {"", "http://a/b/c/d;p?q"},
      {"..", "http://a/b/"},          {"../g", "http://a/b/g"},      {"../../../g", "http://a/g"},
      {"g;x=1/../y", "http://a/b/c/y"}, {"http:g", "http:g"},
  };
  for (const Case& c : cases) {
    auto rel = URL(c.relative, base.get());
    ASSERT_TRUE(rel) << c.relative;
    auto abs = CFRef<CFURLRef>::Adopt(CFURLCopyAbsoluteURL(rel.get()));
    EXPECT_EQ(UTF8(CFURLGetString(abs.get())), c.absolute) << c.relative;
  }
  EXPECT_EQ(UTF8(CFURLGetString(URL("g", base.get()).get())), "g");  // the string stays relative
}

TEST_F(URLTest, AppendingAComponentEscapesWhatAPathSegmentNeeds) {
  auto folder = CFRef<CFURLRef>::Adopt(CFURLCreateWithFileSystemPath(nullptr, CFSTR("/tmp/out"), kCFURLPOSIXPathStyle, true));
  ASSERT_TRUE(folder);
  EXPECT_EQ(UTF8(CFURLGetString(folder.get())), "file:///tmp/out/");
  struct Case {
    const char* name;
    const char* escaped;
  };
  const Case cases[] = {
      {"photo #1.jpg", "photo%20%231.jpg"},
      {"100%.png", "100%25.png"},
      {"what?.gif", "what%3F.gif"},
      {"caf\xC3\xA9.tif", "caf%C3%A9.tif"},
      {"a;b.jpg", "a%3Bb.jpg"},
      {"plain-name_1.jpg", "plain-name_1.jpg"},
  };
  for (const Case& c : cases) {
    auto file = CFRef<CFURLRef>::Adopt(CFURLCreateCopyAppendingPathComponent(nullptr, folder.get(), Str(c.name).get(), false));
    ASSERT_TRUE(file) << c.name;
    EXPECT_EQ(UTF8(CFURLGetString(file.get())), std::string("file:///tmp/out/") + c.escaped);
    // Decoding gives the name back exactly, so the file is written under it.
    EXPECT_EQ(Text(CFRef<CFStringRef>::Adopt(CFURLCopyLastPathComponent(file.get()))), c.name);
    UInt8 path[128];
    ASSERT_TRUE(CFURLGetFileSystemRepresentation(file.get(), true, path, sizeof path));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(path)), std::string("/tmp/out/") + c.name);
    EXPECT_EQ(Text(CFRef<CFStringRef>::Adopt(CFURLCopyFileSystemPath(file.get(), kCFURLPOSIXPathStyle))),
              std::string("/tmp/out/") + c.name);
    // The component is never a directory here, and deleting it gives the folder back.
    EXPECT_FALSE(CFURLHasDirectoryPath(file.get()));
    auto parent = CFRef<CFURLRef>::Adopt(CFURLCreateCopyDeletingLastPathComponent(nullptr, file.get()));
    EXPECT_TRUE(CFEqual(parent.get(), folder.get())) << UTF8(CFURLGetString(parent.get()));
  }
}

TEST_F(URLTest, DeletingAndReadingLastComponentsAtTheEdges) {
  struct Case {
    const char* url;
    const char* last;
    const char* parent;
  };
  const Case cases[] = {
      {"file:///tmp/x.jpg", "x.jpg", "file:///tmp/"},
      {"file:///tmp/dir/", "dir", "file:///tmp/"},
      {"file:///", "/", "file:///../"},
      {"http://host/a/b?q#f", "b", "http://host/a/"},
      {"x.jpg", "x.jpg", "./"},
  };
  for (const Case& c : cases) {
    auto url = URL(c.url);
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(Text(CFRef<CFStringRef>::Adopt(CFURLCopyLastPathComponent(url.get()))), c.last) << c.url;
    auto parent = CFRef<CFURLRef>::Adopt(CFURLCreateCopyDeletingLastPathComponent(nullptr, url.get()));
    EXPECT_EQ(UTF8(CFURLGetString(parent.get())), c.parent) << c.url;
  }
  auto ext = CFRef<CFStringRef>::Adopt(CFURLCopyPathExtension(URL("file:///a/b.tar.gz").get()));
  EXPECT_EQ(UTF8(ext.get()), "gz");
  EXPECT_FALSE(CFRef<CFStringRef>::Adopt(CFURLCopyPathExtension(URL("file:///a/.hidden").get())));
}

TEST_F(URLTest, FileSystemRepresentationRoundTripsRawBytes) {
  const char raw[] = "/tmp/dir with space/100%/\xC3\xA9\xFF.jpg";  // 0xFF: not UTF-8, still a valid name
  auto url = CFRef<CFURLRef>::Adopt(CFURLCreateFromFileSystemRepresentation(
      nullptr, reinterpret_cast<const UInt8*>(raw), static_cast<CFIndex>(sizeof raw - 1), false));
  ASSERT_TRUE(url);
  EXPECT_EQ(UTF8(CFURLGetString(url.get())), "file:///tmp/dir%20with%20space/100%25/%C3%A9%FF.jpg");
  UInt8 back[128];
  ASSERT_TRUE(CFURLGetFileSystemRepresentation(url.get(), true, back, sizeof back));
  EXPECT_STREQ(reinterpret_cast<char*>(back), raw);
  EXPECT_FALSE(CFURLGetFileSystemRepresentation(url.get(), true, back, 10));  // too small
  // The path as a string needs UTF-8: 0xFF has none.
  EXPECT_FALSE(CFRef<CFStringRef>::Adopt(CFURLCopyFileSystemPath(url.get(), kCFURLPOSIXPathStyle)));
  // "%00" names no file.
  EXPECT_FALSE(CFURLGetFileSystemRepresentation(URL("file:///tmp/a%00b").get(), true, back, sizeof back));
}

TEST_F(URLTest, RelativePathsAreRelativeToTheCurrentDirectory) {
  auto url = CFRef<CFURLRef>::Adopt(CFURLCreateWithFileSystemPath(nullptr, CFSTR("sub/x.jpg"), kCFURLPOSIXPathStyle, false));
  ASSERT_TRUE(url);
  EXPECT_EQ(UTF8(CFURLGetString(url.get())), "sub/x.jpg");
  ASSERT_TRUE(CFURLGetBaseURL(url.get()));
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  UInt8 path[PATH_MAX + 32];
  ASSERT_TRUE(CFURLGetFileSystemRepresentation(url.get(), true, path, sizeof path));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(path)), std::string(cwd) + "/sub/x.jpg");
  EXPECT_FALSE(CFURLCreateWithFileSystemPath(nullptr, CFSTR(""), kCFURLPOSIXPathStyle, false));
  EXPECT_FALSE(CFURLCreateWithFileSystemPath(nullptr, CFSTR("C:\\x"), kCFURLWindowsPathStyle, false));
}

TEST_F(URLTest, PercentEscapeHelpers) {
  auto decoded = CFRef<CFStringRef>::Adopt(CFURLCreateStringByReplacingPercentEscapes(nullptr, CFSTR("a%20b%2Fc"), CFSTR("")));
  EXPECT_EQ(UTF8(decoded.get()), "a b/c");
  auto kept = CFRef<CFStringRef>::Adopt(CFURLCreateStringByReplacingPercentEscapes(nullptr, CFSTR("a%20b%2Fc"), CFSTR("/")));
  EXPECT_EQ(UTF8(kept.get()), "a b%2Fc");
  EXPECT_FALSE(CFURLCreateStringByReplacingPercentEscapes(nullptr, CFSTR("%C3"), CFSTR("")));  // not UTF-8
  EXPECT_FALSE(CFURLCreateStringByReplacingPercentEscapes(nullptr, CFSTR("%G0"), CFSTR("")));
  auto added = CFRef<CFStringRef>::Adopt(
      CFURLCreateStringByAddingPercentEscapes(nullptr, Str("a b\xC3\xA9/c").get(), nullptr, nullptr, kCFStringEncodingUTF8));
  EXPECT_EQ(UTF8(added.get()), "a%20b%C3%A9/c");
}

}  // namespace
