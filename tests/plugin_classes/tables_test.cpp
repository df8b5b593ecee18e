// The registered tables of both classes, entry by entry, as the host sees
// them: declarations exactly as given (spacing of the defaults included),
// order, counts, constants, the key accessors from the key list, and the
// accessor list the plugin is built from.
#include <iterator>

#include "classes_fixture.h"

namespace {

// Holds the expected declarations as literal text and compares them with what the loaded plugin
// registers. The first two tests load the plugin, look up one class view each, flatten its method
// records to strings and compare whole vectors, so a changed space, a swapped pair or an extra
// entry fails. Shared methods are too many to write out, so their expected list is built from the
// key list plus a short literal tail. The last test needs no runtime: it expands the plugin's own
// key definitions and checks them against that same key list.
const char* const kSourceMethods[] = {
    "Constructor(file as folderitem, options as dictionary = nil)",
    "Constructor(data as string, options as dictionary = nil)",
    "Constructor(options as dictionary = nil)",
    "Count as integer",
    "StatusAtIndex(index as integer) as integer",
    "Status as integer",
    "Type as string",
    "Properties(options as dictionary = nil) as dictionary",
    "PropertiesAtIndex(index as integer, options as dictionary = nil) as dictionary",
    "PropertiesCF(options as variant = nil) as variant",
    "PropertiesAtIndexCF(index as integer, options as variant = nil) as variant",
    "CreateImageAtIndex(index as integer, options as dictionary = nil) as CGImageZEK",
    "CreateThumbnailAtIndex(index as integer, options as dictionary = nil) as CGImageZEK",
    "UpdateData(data as string, final as boolean)",
};

// Each entry carries name and value in one string, so a changed number fails just like a changed
// name or position.
const char* const kSourceConstants[] = {
    "kCGImageStatusUnexpectedEOF = -5", "kCGImageStatusInvalidData = -4", "kCGImageStatusUnknownType = -3",
    "kCGImageStatusReadingHeader = -2", "kCGImageStatusIncomplete = -1",  "kCGImageStatusComplete = 0",
};

// These follow the key accessors in registration order. Defaults are spelled "=nil" here but "=
// nil" in the instance methods; the comparison is on exact text, so the two spellings must not be
// unified on one side alone.
const char* const kSourceSharedTail[] = {
    "CreateWithFile(file as folderitem, options as dictionary=nil) as CGImageSourceZEK",
    "CreateWithURL(url as string, options as dictionary=nil) as CGImageSourceZEK",
    "CreateWithData(data as string, options as dictionary=nil) as CGImageSourceZEK",
    "CreateIncremental(options as dictionary=nil) as CGImageSourceZEK",
    "TypeIdentifiers as string()",
};

// Spacing is mixed within this one list: AddImage has "=nil" where AddImageCF has "= nil". Both
// must stay as registered.
const char* const kDestinationMethods[] = {
    "Constructor(url as string, type as string, count as integer = 1)",
    "Constructor(file as folderitem, type as string, count as integer = 1)",
    "Constructor(type as string, count as integer = 1)",
    "SetProperties(options as dictionary = nil)",
    "SetPropertiesCF(options as variant)",
    "AddImage(image as CGImageZEK, properties as dictionary=nil)",
    "AddImageFromSource(source as CGImageSourceZEK, index as integer, options as dictionary = nil)",
    "AddImageCF(image as CGImageZEK, properties as variant = nil)",
    "AddImageFromSourceCF(source as CGImageSourceZEK, index as integer, options as variant = nil)",
    "Finalize as boolean",
    "Data as string",
    "FinalizeMT as boolean",
};

const char* const kDestinationSharedTail[] = {
    "CreateWithURL(url as string, type as string, count as integer = 1) as CGImageDestinationZEK",
    "CreateWithFile(file as folderitem, type as string, count as integer = 1) as CGImageDestinationZEK",
    "CreateWithData(type as string, count as integer = 1) as CGImageDestinationZEK",
    "TypeIdentifiers as string()",
};

// Keeps registration order and duplicates, so comparing the result also checks order and count.
std::vector<std::string> Declarations(const std::vector<zekrt::MethodInfo>& methods) {
  std::vector<std::string> out;
  for (const zekrt::MethodInfo& m : methods) out.push_back(m.declaration);
  return out;
}

// Taking the array by reference lets N be deduced, so a table can grow without a separate count.
template <size_t N>
std::vector<std::string> List(const char* const (&texts)[N]) {
  return std::vector<std::string>(std::begin(texts), std::end(texts));
}

// The key accessor declarations of one class, from the key list, followed
// by the class's own shared methods.
std::vector<std::string> ExpectedShared(const std::vector<KeyRow>& keys, const std::string& class_name,
                                        const std::vector<std::string>& tail) {
  std::vector<std::string> out;
  for (const KeyRow& key : keys) {
    // Matches the key list's short class name, "source" or "destination", not the registered class
    // name. Rows keep their list order, which is therefore the order the accessors must be
    // registered in.
    if (key.class_name == class_name) out.push_back(key.name + " as string");
  }
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

class TablesTest : public ClassesTest {};

TEST_F(TablesTest, SourceClassRegistersItsListsInOrder) {
  REQUIRE_KEY_LIST(keys);
  Load();
  const zekrt::ClassView* view = rt().FindClass("CGImageSourceZEK");
  // Stops the test here if the class is missing, since the lines below dereference the view.
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(Declarations(view->methods), List(kSourceMethods));
  EXPECT_EQ(view->constants, List(kSourceConstants));
  std::vector<std::string> shared = Declarations(view->shared_methods);
  // The 5 tail entries leave 292 source keys. The fixed total catches a key dropped from both the
  // plugin and the key list, which the comparison below would accept.
  EXPECT_EQ(shared.size(), 297u);
  EXPECT_EQ(shared, ExpectedShared(keys, "source", List(kSourceSharedTail)));
  for (const zekrt::MethodInfo& m : view->methods) EXPECT_EQ(m.flags, 4u) << m.declaration;
  for (const zekrt::MethodInfo& m : view->shared_methods) {
    EXPECT_EQ(m.flags, 4u) << m.declaration;
    // Shared entries, key accessors included, must be registered without a setter.
    EXPECT_FALSE(m.has_setter) << m.declaration;
  }
  EXPECT_TRUE(rt().RegistrationErrors().empty());
}

TEST_F(TablesTest, DestinationClassRegistersItsListsInOrder) {
  REQUIRE_KEY_LIST(keys);
  Load();
  const zekrt::ClassView* view = rt().FindClass("CGImageDestinationZEK");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(Declarations(view->methods), List(kDestinationMethods));
  EXPECT_TRUE(view->constants.empty());
  std::vector<std::string> shared = Declarations(view->shared_methods);
  // 7 destination keys plus the 4 tail entries.
  EXPECT_EQ(shared.size(), 11u);
  EXPECT_EQ(shared, ExpectedShared(keys, "destination", List(kDestinationSharedTail)));
  for (const zekrt::MethodInfo& m : view->shared_methods) EXPECT_EQ(m.flags, 4u) << m.declaration;
}

// The list the accessors are built from carries each key's form: a plain
// accessor for a key the list marks guarded would read a null address on
// an older system.
TEST(KeyAccessorListTest, MatchesTheKeyListNameForNameAndForm) {
  REQUIRE_KEY_LIST(keys);
  struct Built {
    const char* class_name;
    const char* name;
    bool guarded;
  };
  // Each definition file is expanded once with its own class name, source before destination, so
  // the key list must hold its rows in that order too. The kind is compared as text: any spelling
  // other than "Guarded" counts as plain.
  const Built built[] = {
#define KEY_ACCESSOR(name, kind) {"source", #name, std::string_view(#kind) == "Guarded"},
#include "keys/source_keys.def"
#undef KEY_ACCESSOR
#define KEY_ACCESSOR(name, kind) {"destination", #name, std::string_view(#kind) == "Guarded"},
#include "keys/destination_keys.def"
#undef KEY_ACCESSOR
  };
  // Must stop the test on a mismatch, because the loop indexes built by the key list's size. With
  // 292 source and 7 destination keys both sides hold 299.
  ASSERT_EQ(std::size(built), keys.size());
  size_t guarded = 0;
  for (size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(keys[i].name);
    EXPECT_EQ(built[i].class_name, keys[i].class_name);
    EXPECT_EQ(built[i].name, keys[i].name);
    EXPECT_EQ(built[i].guarded, keys[i].guarded);
    // Adds 1 for a guarded entry and 0 for a plain one.
    guarded += built[i].guarded;
  }
  // Pins the total, so a key that loses its guard in both lists at once is still noticed.
  EXPECT_EQ(guarded, 94u);
}

}  // namespace
