// Dates and file locations between the host and CoreFoundation.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "bridge/dates_files.h"
#include "bridge_fixture.h"

namespace {

class DatesTest : public BridgeTest {};

// A null time zone means GMT. The fields from month to minute are narrowed to signed 8 bits, as
// the calendar record holds them, while the second stays a double.
CFAbsoluteTime GmtTime(SInt32 year, int month, int day, int hour, int minute, double second) {
  CFGregorianDate g = {year, static_cast<SInt8>(month), static_cast<SInt8>(day), static_cast<SInt8>(hour),
                       static_cast<SInt8>(minute), second};
  return CFGregorianDateGetAbsoluteTime(g, nullptr);
}

TEST_F(DatesTest, HostDateIsGmtAndComesBackWithTheSameFields) {
  StartHost();
  zekrt::ObjectRef date = rt().MakeDate(2014, 6, 22, 12, 0, 59);
  auto cf_date = CFRef<CFDateRef>::Adopt(RBDate2CFDate(date.get()));
  ASSERT_TRUE(cf_date);
  // Whole seconds are exact in a double, so the times can be compared for equality.
  EXPECT_EQ(CFDateGetAbsoluteTime(cf_date.get()), GmtTime(2014, 6, 22, 12, 0, 59));
  zekrt::ObjectRef back = Adopt(CFDate2RBDate(cf_date.get()));
  ASSERT_TRUE(back);
  EXPECT_EQ(rt().ClassOf(back.get()), "Date");
  EXPECT_EQ(rt().DateFields(back.get()), (std::array<int32_t, 6>{2014, 6, 22, 12, 0, 59}));
}

TEST_F(DatesTest, FieldsEnterTheCalendarRecordByTheirLowEightBits) {
  StartHost();
  zekrt::ObjectRef date = rt().MakeDate(2014, 1, 300, 12, 0, 0);  // 300 & 0xFF == 44
  auto cf_date = CFRef<CFDateRef>::Adopt(RBDate2CFDate(date.get()));
  ASSERT_TRUE(cf_date);
  // Day 44 goes into GmtTime as it is. The test pins the wrapped field, not the date that January
  // 44 turns into.
  EXPECT_EQ(CFDateGetAbsoluteTime(cf_date.get()), GmtTime(2014, 1, 44, 12, 0, 0));
  // 200 as a signed 8-bit value is -56.
  zekrt::ObjectRef negative = rt().MakeDate(2014, 3, 1, 200, 0, 0);
  auto cf_negative = CFRef<CFDateRef>::Adopt(RBDate2CFDate(negative.get()));
  ASSERT_TRUE(cf_negative);
  // The hour -56 fits a signed 8-bit field, so GmtTime passes it on unchanged.
  EXPECT_EQ(CFDateGetAbsoluteTime(cf_negative.get()), GmtTime(2014, 3, 1, -56, 0, 0));
}

// "Second" is the one field taken whole: no 8-bit wrap.
TEST_F(DatesTest, SecondsEnterWhole) {
  StartHost();
  // The values lie around the limits where an 8-bit field would wrap: 128 would become -128 and
  // 256 would become 0. Taken whole, 3600 moves noon to 13:00.
  for (int32_t second : {128, 200, 255, 256, 3600}) {
    SCOPED_TRACE(second);
    zekrt::ObjectRef date = rt().MakeDate(2014, 6, 22, 12, 0, second);
    auto cf_date = CFRef<CFDateRef>::Adopt(RBDate2CFDate(date.get()));
    ASSERT_TRUE(cf_date);
    EXPECT_EQ(CFDateGetAbsoluteTime(cf_date.get()), GmtTime(2014, 6, 22, 12, 0, 0) + second);
  }
}

TEST_F(DatesTest, UnreadableFieldGivesNil) {
  zekrt::HostConfig config;
  // One unreadable field must void the whole date, rather than yield 12:00 with the minute
  // silently missing.
  config.faults.failing_property_reads = {"Minute"};
  StartHost(config);
  zekrt::ObjectRef date = rt().MakeDate(2014, 6, 22, 12, 30, 0);
  EXPECT_EQ(RBDate2CFDate(date.get()), nullptr);
  EXPECT_EQ(RBDate2CFDate(nullptr), nullptr);
}

TEST_F(DatesTest, SecondsAreTruncated) {
  StartHost();
  // Both times are chosen so that rounding would show: 30.9 would become 31, and 59.999 would
  // carry into the year 2000.
  for (auto [at, second] : {std::pair{GmtTime(2014, 6, 22, 12, 0, 30.9), 30},
                            std::pair{GmtTime(1999, 12, 31, 23, 59, 59.999), 59}}) {
    auto cf_date = CFRef<CFDateRef>::Adopt(CFDateCreate(kCFAllocatorDefault, at));
    zekrt::ObjectRef back = Adopt(CFDate2RBDate(cf_date.get()));
    ASSERT_TRUE(back);
    auto fields = rt().DateFields(back.get());
    ASSERT_TRUE(fields);
    // Index 5 is the second, the last of the six fields that DateFields returns from the year
    // down.
    EXPECT_EQ((*fields)[5], second);
  }
}

TEST_F(DatesTest, NoDateWithoutTheHostsDateClass) {
  zekrt::HostConfig config;
  config.unmakeable_classes = {"Date"};
  StartHost(config);
  // Time 0 is a valid date, the start of 2001 in GMT, so nil can only come from the class the host
  // refuses to make.
  auto cf_date = CFRef<CFDateRef>::Adopt(CFDateCreate(kCFAllocatorDefault, 0));
  EXPECT_EQ(CFDate2RBDate(cf_date.get()), nullptr);
}

// ---- Folder items ---------------------------------------------------------

class FilesTest : public BridgeTest {
 protected:
  // The base runs first, so its counts are taken before any file test makes an object. A fatal
  // failure here keeps the test body from running.
  void SetUp() override {
    BridgeTest::SetUp();
    folder_ = MakeTempFolder();
    ASSERT_FALSE(folder_.empty());
  }
  // Removal errors go into `ignored` instead of being thrown, so the leak checks in the base class
  // are reached even if the folder cannot be deleted.
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    BridgeTest::TearDown();
  }
  // Passing true resolves a relative URL against its base. An empty string means the URL has no
  // path that fits the buffer.
  static std::string PathOf(CFURLRef url) {
    char buffer[4096] = {};
    if (!CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8*>(buffer), sizeof buffer)) return "";
    return buffer;
  }
  // `directory` alone decides whether the URL ends in a slash; the disk is not consulted. Tests
  // that compare URL text depend on it.
  CFRef<CFURLRef> FileURL(const std::string& path, bool directory = false) {
    auto text = MakeCFString(path);
    return CFRef<CFURLRef>::Adopt(
        CFURLCreateWithFileSystemPath(kCFAllocatorDefault, text.get(), kCFURLPOSIXPathStyle, directory));
  }
  // Has no trailing slash, so tests add "/" before a name.
  std::string folder_;
};

TEST_F(FilesTest, ExistingFileRoundTrips) {
  StartHost();
  const std::string path = folder_ + "/photo.jpg";
  // Creates an empty file, because this test is about an item that already exists. The tests below
  // cover names not yet on disk.
  std::FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  zekrt::ObjectRef item = rt().MakeFolderItem(path);
  auto url = CFRef<CFURLRef>::Adopt(CreateCFURLfromFolderItem(item.get()));
  ASSERT_TRUE(url);
  EXPECT_EQ(PathOf(url.get()), path);
  zekrt::ObjectRef back = Adopt(CFURL2FolderItem(url.get()));
  ASSERT_TRUE(back);
  EXPECT_EQ(rt().FolderItemPath(back.get()), path);
  // The path alone would not show which route was taken. The call count proves that the item came
  // from its parent's reference and its name.
  EXPECT_EQ(rt().ServiceCalls("REALFolderItemFromParentFSRef"), 1u);
}

// Linux compares names byte for byte: the name must reach the disk as the
// user wrote it, precomposed "é" and all.
TEST_F(FilesTest, NewFileKeepsItsNameExactlyAsGiven) {
  StartHost();
  // The two bytes C3 A9 are the precomposed letter. A decomposed name would be "e" followed by CC
  // 81, which Linux treats as a different file.
  const std::string name = "caf\xC3\xA9.jpg";  // U+00E9
  zekrt::ObjectRef item = rt().MakeFolderItem(folder_ + "/" + name);
  auto url = CFRef<CFURLRef>::Adopt(CreateCFURLfromFolderItem(item.get()));
  ASSERT_TRUE(url);
  EXPECT_FALSE(CFURLHasDirectoryPath(url.get()));
  const std::string path = PathOf(url.get());
  EXPECT_EQ(path, folder_ + "/" + name);
  std::FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  // Reads the name back from the directory itself, so a change of bytes on the way to the disk
  // would show even if the URL's path looked right.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{name});

  // And back: the folder item of a URL of a file not yet existing.
  auto other = FileURL(folder_ + "/na\xC3\xAFve.png");
  zekrt::ObjectRef back = Adopt(CFURL2FolderItem(other.get()));
  ASSERT_TRUE(back);
  EXPECT_EQ(rt().FolderItemPath(back.get()), folder_ + "/na\xC3\xAFve.png");
}

TEST_F(FilesTest, NewFileNameIsCutTo255Units) {
  StartHost();
  // No such file exists; only the parent folder does. The name is ASCII, so the 255 units that
  // remain are 255 characters.
  auto url = FileURL(folder_ + "/" + std::string(300, 'a'));
  zekrt::ObjectRef back = Adopt(CFURL2FolderItem(url.get()));
  ASSERT_TRUE(back);
  EXPECT_EQ(rt().FolderItemPath(back.get()), folder_ + "/" + std::string(255, 'a'));
}

TEST_F(FilesTest, MissingParentGivesNilOneWayAndUrlTextTheOther) {
  StartHost();
  const std::string path = folder_ + "/no-such-folder/x.jpg";
  zekrt::ObjectRef item = rt().MakeFolderItem(path);
  // A file that does not exist yet needs at least an existing parent folder. Without one there is
  // nothing to build the URL from.
  EXPECT_EQ(CreateCFURLfromFolderItem(item.get()), nullptr);
  EXPECT_EQ(CreateCFURLfromFolderItem(nullptr), nullptr);

  auto url = FileURL(path);
  zekrt::ObjectRef back = Adopt(CFURL2FolderItem(url.get()));
  ASSERT_TRUE(back);
  // The object handed back is a boxed string here, not a folder item, so callers must be ready for
  // both. Unbox gets at the text.
  zekrt::Value text = rt().Unbox(zekrt::Value(back));
  ASSERT_EQ(text.kind(), zekrt::Value::Kind::kString);
  // The comparison holds as long as the temporary path has no characters that a URL would escape.
  EXPECT_EQ(text.string().bytes(), "file://" + path);
}

TEST_F(FilesTest, WebUrlGivesItsAbsoluteText) {
  StartHost();
  auto base = CFRef<CFURLRef>::Adopt(CFURLCreateWithString(kCFAllocatorDefault, CFSTR("http://example.com/a/"), nullptr));
  // A relative URL, so the test also shows that the base is resolved into the text: "b.jpg" is
  // placed after the base's closing "a/".
  auto url = CFRef<CFURLRef>::Adopt(CFURLCreateWithString(kCFAllocatorDefault, CFSTR("b.jpg"), base.get()));
  ASSERT_TRUE(url);
  zekrt::ObjectRef back = Adopt(CFURL2FolderItem(url.get()));
  ASSERT_TRUE(back);
  zekrt::Value text = rt().Unbox(zekrt::Value(back));
  ASSERT_EQ(text.kind(), zekrt::Value::Kind::kString);
  EXPECT_EQ(text.string().bytes(), "http://example.com/a/b.jpg");
}

TEST_F(FilesTest, VolumeRootComesFromItsFileSpec) {
  StartHost();
  auto url = FileURL("/", true);
  zekrt::ObjectRef back = Adopt(CFURL2FolderItem(url.get()));
  ASSERT_TRUE(back);
  EXPECT_EQ(rt().FolderItemPath(back.get()), "/");
  // The root has no parent to start from, so the parent service must stay unused and the file spec
  // must supply the item.
  EXPECT_EQ(rt().ServiceCalls("FolderItemFromFSSpec"), 1u);
  EXPECT_EQ(rt().ServiceCalls("REALFolderItemFromParentFSRef"), 0u);
}

TEST_F(FilesTest, ExistingItemWithoutParentServiceEndsAsUrlText) {
  zekrt::HostConfig config;
  config.absent_services = {"REALFolderItemFromParentFSRef"};
  StartHost(config);
  // The folder exists and is marked as a directory, which is why the expected text below ends in a
  // slash.
  auto url = FileURL(folder_, true);
  zekrt::ObjectRef back = Adopt(CFURL2FolderItem(url.get()));
  ASSERT_TRUE(back);
  zekrt::Value text = rt().Unbox(zekrt::Value(back));
  ASSERT_EQ(text.kind(), zekrt::Value::Kind::kString);
  EXPECT_EQ(text.string().bytes(), "file://" + folder_ + "/");
  // The file spec route is only for failing catalog calls.
  EXPECT_EQ(rt().ServiceCalls("FolderItemFromFSSpec"), 0u);
}

TEST_F(FilesTest, FileSpecFallbackServesAHostWithoutFileReferences) {
  zekrt::HostConfig config;
  config.absent_services = {"REALFSRefFromFolderItem"};
  StartHost(config);
  zekrt::ObjectRef item = rt().MakeFolderItem(folder_);
  auto url = CFRef<CFURLRef>::Adopt(CreateCFURLfromFolderItem(item.get()));
  ASSERT_TRUE(url);
  // The path comes back without a trailing slash, the form in which folder_ is kept.
  EXPECT_EQ(PathOf(url.get()), folder_);
  // With the file reference service absent, one call to the file spec service has to do the work.
  EXPECT_EQ(rt().ServiceCalls("REALFSSpecFromFolderItem"), 1u);
}

TEST_F(FilesTest, NoFileServicesGiveNil) {
  zekrt::HostConfig config;
  config.absent_services = {"REALFSRefFromFolderItem", "REALFSSpecFromFolderItem"};
  StartHost(config);
  zekrt::ObjectRef item = rt().MakeFolderItem(folder_);
  // The folder exists, so nil is due only to the two absent services.
  EXPECT_EQ(CreateCFURLfromFolderItem(item.get()), nullptr);
}

}  // namespace
