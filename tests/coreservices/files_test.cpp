// FSRefs on Linux paths: errors for missing, zero and stale refs, volume
// roots, parents, names as stored, and FSSpecs.
#include <CoreServices/CoreServices.h>
#include <CoreServices/ZEKCSPrivate.h>
#include <gtest/gtest.h>
#include <zek_test/capability.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace {

// Runs the FSRef calls against real files in a temporary folder. A typical test creates an item
// with TempFolder, gets a ref through MakeRef, then reads it back as a path, name, node ID, parent
// ref or FSSpec and compares. NameOf and NodeIDOf turn a failed lookup into a value no test
// expects, so an error shows up as a mismatch. The tests tell two failures apart: fnfErr when the
// item is gone, and nsvErr when the ref itself names nothing, because it is zero, garbage or
// pushed out of the bounded ref table.
std::u16string NameOf(const FSRef& ref) {
  HFSUniStr255 name{};
  if (FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, &name, nullptr, nullptr) != noErr) return u"<error>";
  return std::u16string(reinterpret_cast<const char16_t*>(name.unicode), name.length);
}

// Returns 0 on failure. Volume roots are expected to give 2 and other items neither 0 nor 2.
UInt32 NodeIDOf(const FSRef& ref) {
  FSCatalogInfo info{};
  if (FSGetCatalogInfo(&ref, kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr) != noErr) return 0;
  return info.nodeID;
}

// GoogleTest builds a new fixture for each test, so no test sees files left by another.
class FilesTest : public ::testing::Test {
 protected:
  TempFolder folder_;
};

TEST_F(FilesTest, MissingZeroAndNullRefsAreErrors) {
  FSRef ref;
  EXPECT_EQ(MakeRef(folder_.Child("missing"), ref), fnfErr);
  EXPECT_EQ(MakeRef(folder_.Child("missing/deeper"), ref), fnfErr);

  FSRef zero{};
  FSCatalogInfo info{};
  HFSUniStr255 name{};
  FSRef parent;
  EXPECT_EQ(FSGetCatalogInfo(&zero, kFSCatInfoNodeID, &info, &name, nullptr, &parent), nsvErr);
  UInt8 path[64];
  EXPECT_EQ(FSRefMakePath(&zero, path, sizeof path), nsvErr);
  EXPECT_EQ(FSGetCatalogInfo(nullptr, kFSCatInfoNone, nullptr, nullptr, nullptr, nullptr), paramErr);

  // Non-zero bytes that no call produced must be refused in the same way as a zero ref.
  FSRef garbage;
  std::memset(garbage.hidden, 0xA5, sizeof garbage.hidden);
  EXPECT_EQ(FSGetCatalogInfo(&garbage, kFSCatInfoNone, nullptr, nullptr, nullptr, nullptr), nsvErr);
}

TEST_F(FilesTest, RefFollowsTheItemNotThePath) {
  const std::string file = folder_.Touch("photo.jpg");
  FSRef ref;
  ASSERT_EQ(MakeRef(file, ref), noErr);
  EXPECT_EQ(PathOf(ref), file);
  FSRef copy = ref;  // copied freely, never released
  EXPECT_EQ(FSCompareFSRefs(&ref, &copy), noErr);

  ASSERT_EQ(std::remove(file.c_str()), 0);
  EXPECT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, nullptr, nullptr), fnfErr) << "deleted";
  // A file system may give the new file the inode number just freed, so neither an equal path nor
  // an equal inode number is enough to bring the old ref back to life.
  folder_.Touch("photo.jpg");
  EXPECT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, nullptr, nullptr), fnfErr)
      << "another file now has the path";
}

// Once the table has reused a ref's slot, the ref reads as stale instead of
// naming whatever took the slot.
TEST_F(FilesTest, StaleRefAfterTheTableWrapsIsAnError) {
  FSRef first;
  ASSERT_EQ(MakeRef(folder_.Touch("first"), first), noErr);
  const CFIndex capacity = ZEKCSGetFSRefTableCapacity();
  ASSERT_GT(capacity, 0);
  ASSERT_LT(capacity, 100000) << "memory stays bounded";
  // With the first ref, this makes capacity + 1 refs for capacity slots, so the oldest must lose
  // its slot. Each ref is for a different file, so the count holds even if repeated refs to one
  // item were to share a slot.
  for (CFIndex i = 0; i < capacity; ++i) {
    FSRef other;
    ASSERT_EQ(MakeRef(folder_.Touch("f" + std::to_string(i)), other), noErr);
  }
  // The file still exists, so the answer must be nsvErr for a stale ref and not fnfErr for a
  // missing item.
  EXPECT_EQ(FSGetCatalogInfo(&first, kFSCatInfoNodeID, nullptr, nullptr, nullptr, nullptr), nsvErr);
  UInt8 path[4096];
  EXPECT_EQ(FSRefMakePath(&first, path, sizeof path), nsvErr);
  FSRef again;
  ASSERT_EQ(MakeRef(folder_.Child("first"), again), noErr) << "a new ref works";
  EXPECT_EQ(PathOf(again), folder_.Child("first"));
}

// A folder on another device than its parent: a mount point, read from the
// mount table.
std::string FindMountPoint() {
  std::ifstream mounts("/proc/self/mountinfo");
  std::string line;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string id, parent, devno, root, mount_point;
    // The fifth field of a mountinfo line is the mount point; the four before it are read only to
    // get past them.
    fields >> id >> parent >> devno >> root >> mount_point;
    // The kernel writes spaces and similar characters in this field as backslash escapes such as
    // \040. Such entries are skipped, since the text is not the real path.
    if (mount_point == "/" || mount_point.find('\\') != std::string::npos) continue;
    struct stat self {}, above {};
    // For /dev/shm this gives /dev. For /proc it gives an empty string, which the check below
    // replaces with the root folder.
    const std::string up = mount_point.substr(0, mount_point.rfind('/'));
    // Comparing devices leaves out bind mounts from the parent's own device, and the directory
    // check leaves out files mounted over files.
    if (stat(mount_point.c_str(), &self) == 0 && stat(up.empty() ? "/" : up.c_str(), &above) == 0 &&
        self.st_dev != above.st_dev && S_ISDIR(self.st_mode)) {
      return mount_point;
    }
  }
  return "";
}

TEST_F(FilesTest, VolumeRootsHaveNodeID2AndNoParent) {
  FSRef root;
  ASSERT_EQ(MakeRef("/", root), noErr);
  EXPECT_EQ(NodeIDOf(root), 2u);
  FSRef parent;
  // Filled with 0xFF first, so that a zero byte afterwards proves the call cleared the parent ref
  // instead of leaving it alone.
  std::memset(parent.hidden, 0xFF, sizeof parent.hidden);
  ASSERT_EQ(FSGetCatalogInfo(&root, kFSCatInfoNone, nullptr, nullptr, nullptr, &parent), noErr);
  EXPECT_EQ(parent.hidden[0], 0);
  EXPECT_EQ(FSGetCatalogInfo(&parent, kFSCatInfoNone, nullptr, nullptr, nullptr, nullptr), nsvErr);

  const std::string mount_point = FindMountPoint();
  // Only the mount point part depends on the machine; the checks on the root folder have already
  // run.
  ZEK_SKIP_WITHOUT_CAPABILITY(!mount_point.empty(), "has no mount point below /");
  FSRef mounted;
  ASSERT_EQ(MakeRef(mount_point, mounted), noErr);
  EXPECT_EQ(NodeIDOf(mounted), 2u) << mount_point;
}

TEST_F(FilesTest, OtherItemsHaveOtherNodeIDsAndTheirFolderAsParent) {
  ASSERT_EQ(mkdir(folder_.Child("sub").c_str(), 0755), 0);
  const std::string file = folder_.Touch("sub/item.png");
  FSRef ref;
  ASSERT_EQ(MakeRef(file, ref), noErr);
  FSCatalogInfo info{};
  FSRef parent;
  ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNodeID | kFSCatInfoNodeFlags, &info, nullptr, nullptr, &parent), noErr);
  EXPECT_NE(info.nodeID, 2u);
  EXPECT_NE(info.nodeID, 0u);
  EXPECT_EQ(info.nodeFlags & kFSNodeIsDirectoryMask, 0);
  EXPECT_EQ(PathOf(parent), folder_.Child("sub"));
  EXPECT_NE(NodeIDOf(parent), 2u);
  EXPECT_NE(NodeIDOf(parent), info.nodeID);
  EXPECT_EQ(NameOf(parent), u"sub");

  Boolean is_directory = false;
  FSRef folder_ref;
  ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(folder_.Child("sub").c_str()), &folder_ref, &is_directory),
            noErr);
  EXPECT_TRUE(is_directory);
}

// Names come back as the file system stores them: precomposed and
// decomposed forms stay apart, and bytes that are not UTF-8 map to
// U+F700 + byte and back.
TEST_F(FilesTest, NamesKeepTheirStoredForm) {
  struct Case {
    const char* what;
    std::string bytes;
    std::u16string units;
  };
  // A valid sequence decodes as usual, while each byte of an invalid one maps by itself: 0xE2 0x82
  // lacks its third byte and becomes U+F7E2 U+F782. The overlong pair 0xC0 0xAF must not decode to
  // a slash, which no file name can hold. The literal with 0xFF is split because the hex escape
  // would otherwise take in the letter b.
  const Case cases[] = {
      {"precomposed e acute", "caf\xC3\xA9", u"caf\u00E9"},
      {"decomposed e acute", "cafe\xCC\x81", u"cafe\u0301"},
      {"lone byte 0xFF", "a\xFF" "b", u"a\uF7FF" "b"},
      {"truncated sequence", "x\xE2\x82", u"x\uF7E2\uF782"},
      {"overlong slash", "\xC0\xAF", u"\uF7C0\uF7AF"},
      {"outside the BMP", "\xF0\x9F\x98\x80", u"\U0001F600"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FSRef ref;
    ASSERT_EQ(MakeRef(folder_.Touch(c.bytes), ref), noErr);
    EXPECT_EQ(NameOf(ref), c.units);

    // The units name the same file again.
    FSRef folder_ref;
    ASSERT_EQ(MakeRef(folder_.path(), folder_ref), noErr);
    FSRef by_name;
    // The length is in UTF-16 units, not characters: the case outside the BMP is one character but
    // passes 2.
    ASSERT_EQ(FSMakeFSRefUnicode(&folder_ref, c.units.size(), reinterpret_cast<const UniChar*>(c.units.data()), 0,
                                 &by_name),
              noErr);
    EXPECT_EQ(FSCompareFSRefs(&ref, &by_name), noErr);
  }
  FSRef folder_ref;
  ASSERT_EQ(MakeRef(folder_.path(), folder_ref), noErr);
  // Half of a surrogate pair has no UTF-8 form, so it cannot become a file name.
  const UniChar lone_surrogate[] = {0xD800};
  FSRef out;
  EXPECT_EQ(FSMakeFSRefUnicode(&folder_ref, 1, lone_surrogate, 0, &out), bdNamErr);
  // A slash would turn the name into a path to an item in a subfolder.
  const UniChar slash[] = {u'a', u'/', u'b'};
  EXPECT_EQ(FSMakeFSRefUnicode(&folder_ref, 3, slash, 0, &out), bdNamErr);
}

TEST_F(FilesTest, SpecRoundTripAndLongNames) {
  const std::string file = folder_.Touch("shot.tif");
  FSRef ref;
  ASSERT_EQ(MakeRef(file, ref), noErr);
  FSSpec spec{};
  ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr), noErr);
  // The name is a Pascal string: a length byte, here 8, followed by the characters, which is why
  // the comparison starts at name + 1.
  EXPECT_EQ(spec.name[0], 8);
  EXPECT_EQ(std::memcmp(spec.name + 1, "shot.tif", 8), 0);
  FSRef back;
  ASSERT_EQ(FSpMakeFSRef(&spec, &back), noErr);
  EXPECT_EQ(FSCompareFSRefs(&ref, &back), noErr);

  FSRef long_ref;
  ASSERT_EQ(MakeRef(folder_.Touch(std::string(100, 'n')), long_ref), noErr);
  EXPECT_EQ(FSGetCatalogInfo(&long_ref, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr), bdNamErr)
      << "does not fit a 63-byte Pascal string";

  FSRef root;
  ASSERT_EQ(MakeRef("/", root), noErr);
  ASSERT_EQ(FSGetCatalogInfo(&root, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr), noErr);
  // The root has no parent folder, so its spec carries the special parent ID fsRtParID, and that
  // must still lead back to the root.
  EXPECT_EQ(spec.parID, fsRtParID);
  ASSERT_EQ(FSpMakeFSRef(&spec, &back), noErr);
  EXPECT_EQ(PathOf(back), "/");

  std::remove(file.c_str());
  FSSpec gone = spec;
  // This ref was made while the file existed, so asking for a spec must notice the deletion.
  ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &gone, nullptr), fnfErr);
  EXPECT_EQ(FSpMakeFSRef(nullptr, &back), paramErr);
}

TEST_F(FilesTest, PathBufferTooSmallIsAnError) {
  FSRef ref;
  ASSERT_EQ(MakeRef(folder_.path(), ref), noErr);
  // Four bytes cannot hold even the start of the folder's path, and the call must report that
  // instead of cutting the path short.
  UInt8 small[4];
  EXPECT_EQ(FSRefMakePath(&ref, small, sizeof small), paramErr);
}

}  // namespace
