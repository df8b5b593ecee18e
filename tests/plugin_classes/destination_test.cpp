// CGImageDestinationZEK through the host: constructors and factories for
// URL, file and memory on good and bad input, the nil argument exceptions,
// an in-memory PNG, copying a camera JPEG with its Exif, per-image
// properties as a variant, and TypeIdentifiers.
#include <ImageIO/ImageIO.h>

#include "ZEK/CFRef.h"
#include "classes_fixture.h"
#include "destination_fixture.h"

using zek::CFRef;

namespace {



// Unlike the factories, a constructor hands back an instance even when it fails, so failure shows
// as a Handle of 0, a false Finalize and nil Data.
TEST_F(DestinationTest, BadConstructorArgumentsLeaveAnEmptyInstanceWithoutAnException) {
  Load();
  const std::string folder = MakeTempFolder();
  // The host picks the overload by the arguments' kinds: a string first
  // means the URL form, a folder item the file form, one argument memory.
  // (A nil folder item would pick the URL form: direct_test.cpp.)
  struct Case {
    const char* name;
    // Arguments are built when the case runs and dropped after the New call, so the table itself
    // keeps no host strings alive.
    std::function<std::vector<Value>()> args;
  };
  // Where the type is the fault, the path lies in a fresh folder, so the location cannot be what
  // makes the case fail.
  const Case cases[] = {
      {"nil URL", [&] { return std::vector<Value>{Value(), Str(kPngType)}; }},
      {"malformed URL", [&] { return std::vector<Value>{Str("no such:// url"), Str(kPngType)}; }},
      {"URL without type", [&] { return std::vector<Value>{Str("file://" + folder + "/a.png"), Value()}; }},
      {"unknown type to file", [&] { return std::vector<Value>{Folder(folder + "/b.x"), Str("public.nothing")}; }},
      {"nil type in memory", [&] { return std::vector<Value>{Value()}; }},
      {"unknown type in memory", [&] { return std::vector<Value>{Str("public.nothing")}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallResult r = rt().New("CGImageDestinationZEK", c.args());
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(RaisedOf(r), "");
    ObjectRef instance = r.value.object();
    EXPECT_EQ(Handle(instance), 0);
    EXPECT_FALSE(Finalize(instance));
    EXPECT_EQ(TextOf(rt().Call(instance, "Data")), "<nil>");
    // Adding to an empty instance does nothing, after the argument tests.
    EXPECT_EQ(RaisedOf(rt().Call(instance, "AddImage", {Image()})), "");
    EXPECT_EQ(RaisedOf(rt().Call(instance, "SetProperties", {Value(rt().MakeDictionary())})), "");
  }
}

// The same kinds of bad input as for the constructors, but here the result is nil and no instance
// exists to inspect. The method is named outright, so a nil folder item can be tested here without
// the overload choice getting in the way.
TEST_F(DestinationTest, FactoriesReturnNilWithoutAnExceptionForBadArguments) {
  Load();
  struct Case {
    const char* name;
    const char* method;
    std::function<std::vector<Value>()> args;
  };
  const Case cases[] = {
      {"URL nil", "CreateWithURL", [&] { return std::vector<Value>{Value(), Str(kPngType)}; }},
      {"URL malformed", "CreateWithURL", [&] { return std::vector<Value>{Str("no such:// url"), Str(kPngType)}; }},
      {"file nil", "CreateWithFile", [&] { return std::vector<Value>{Value(), Str(kPngType)}; }},
      {"data nil type", "CreateWithData", [&] { return std::vector<Value>{Value()}; }},
      {"data unknown type", "CreateWithData", [&] { return std::vector<Value>{Str("public.nothing")}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallResult r = rt().CallShared("CGImageDestinationZEK", c.method, c.args());
    // ok() covers errors in making the call, while an exception raised by the plugin is checked
    // apart from it, on the next line.
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(RaisedOf(r), "");
    EXPECT_TRUE(r.value.is_nil());
  }
}

// Runs the same calls on an instance without a destination and on one with a working PNG
// destination. Equal exceptions from both show that the argument is tested before the instance's
// own state.
TEST_F(DestinationTest, NilImageAndNilSourceRaiseEvenOnAnEmptyInstance) {
  Load();
  ObjectRef empty = rt().NewInstance("CGImageDestinationZEK");
  ObjectRef working = ObjectOf(rt().CallShared("CGImageDestinationZEK", "CreateWithData", {Str(kPngType)}));
  ASSERT_TRUE(working);
  ObjectRef failed_source = rt().New("CGImageSourceZEK", {Value()}).value.object();  // raised, holds nothing
  ASSERT_TRUE(failed_source);
  // This object is not nil itself but holds no image; the table expects the same exception for it
  // as for nil.
  ObjectRef empty_image = rt().MakeSibling("CGImageZEK", nullptr);
  struct Case {
    const char* method;
    std::vector<Value> args;
    const char* raised;
  };
  const Case cases[] = {
      {"AddImage", {Value()}, "NilObjectException: image is nil"},
      {"AddImage", {Value(empty_image)}, "NilObjectException: image is nil"},
      {"AddImageCF", {Value()}, "NilObjectException: image is nil"},
      {"AddImageFromSource", {Value(), Value::Int32(0)}, "NilObjectException: source is nil"},
      {"AddImageFromSource", {Value(failed_source), Value::Int32(0)}, "NilObjectException: source is nil"},
      {"AddImageFromSourceCF", {Value(), Value::Int32(0)}, "NilObjectException: source is nil"},
  };
  // Six rows on two destinations make twelve calls, and in none of them may the exception differ
  // from the table.
  for (const ObjectRef* destination : {&empty, &working}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.method);
      CallResult r = rt().Call(*destination, c.method, c.args);
      ASSERT_TRUE(r.ok()) << r.error;
      EXPECT_EQ(RaisedOf(r), c.raised);
    }
  }
  // The rejected calls must not have added an image, and a destination without images cannot be
  // finalized.
  EXPECT_FALSE(Finalize(working)) << "nothing was added";
}

// Takes one PNG through its whole life in memory, once per way of creating it: no Data before
// Finalize, the encoded bytes after it, then the same bytes decoded by a source.
TEST_F(DestinationTest, InMemoryPngComesBackFromDataAsRawBytes) {
  Load();
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "CreateWithData" : "Constructor");
    ObjectRef png = shared ? ObjectOf(rt().CallShared("CGImageDestinationZEK", "CreateWithData", {Str(kPngType)}))
                           : ObjectOf(rt().New("CGImageDestinationZEK", {Str(kPngType)}));
    ASSERT_TRUE(png);
    EXPECT_NE(Handle(png), 0);
    EXPECT_EQ(TextOf(rt().Call(png, "Data")), "<nil>") << "nothing written yet";
    ASSERT_EQ(RaisedOf(rt().Call(png, "AddImage", {Image(5, 3)})), "");
    ASSERT_TRUE(Finalize(png));

    CallResult data = rt().Call(png, "Data");
    ASSERT_EQ(data.value.kind(), Value::Kind::kString) << data.value.Describe();
    const std::string bytes = data.value.string().bytes();
    ASSERT_GE(bytes.size(), 8u);
    // The eight bytes are the PNG signature, so this proves real encoded output. The explicit
    // length fixes the comparison at eight bytes.
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    // The bytes are not text, so the string must be marked as raw bytes rather than UTF-8.
    EXPECT_EQ(data.value.string().encoding(), static_cast<uint32_t>(kREALEncodingRawBytes));
    // Every call makes a new string of the same bytes.
    CallResult again = rt().Call(png, "Data");
    // Both strings are still held here, so different addresses mean two separate strings and not a
    // reused one.
    EXPECT_NE(again.value.string().get(), data.value.string().get());
    EXPECT_EQ(again.value.string().bytes(), bytes);

    ObjectRef back = ObjectOf(rt().CallShared("CGImageSourceZEK", "CreateWithData", {data.value}));
    ASSERT_TRUE(back);
    EXPECT_EQ(TextOf(rt().Call(back, "Type")), kPngType);
    ObjectRef properties = ObjectOf(rt().Call(back, "PropertiesAtIndex", {Value::Int32(0)}));
    // Width 5 is what Image(5, 3) put in, so the picture survived encoding and decoding.
    EXPECT_EQ(rt().Unbox(rt().DictionaryLookup(properties.get(), Key("kCGImagePropertyPixelWidth"))).int32(), 5);
  }
}

// The copy goes to a file, by folder item and by URL; what comes back holds
// the camera's Exif.
TEST_F(DestinationTest, AddImageFromSourceCopiesACameraJpegWithItsExif) {
  const std::string path = CameraJpegFixture();
  // An empty path means the fixture could not be written; stopping here keeps that from looking
  // like a failed copy.
  ASSERT_FALSE(path.empty());
  ExpectCopyToFilesKeepsTheCameraExif(path);
}

// AddImageCF takes its properties as a variant. A dictionary must reach the encoder, while a
// string or nil must act as if no properties were given, without an exception.
TEST_F(DestinationTest, PropertiesGivenAsVariantReachTheEncodedImage) {
  Load();
  // Orientation 6 differs from the default 1, so reading 6 back proves the dictionary was used.
  ObjectRef orientation_six = rt().MakeDictionary({{Key("kCGImagePropertyOrientation"), Value::Int32(6)}});
  struct Case {
    const char* name;
    Value properties;
    int32_t orientation;  // read back; 1 where the variant means no properties
  };
  const Case cases[] = {
      {"Dictionary", Value(orientation_six), 6},
      {"string", Str("no properties"), 1},
      {"nil", Value(), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ObjectRef jpeg = ObjectOf(rt().CallShared("CGImageDestinationZEK", "CreateWithData", {Str(kJpegType)}));
    // SetPropertiesCF gets a string here, which must neither raise nor spoil the image added next.
    ASSERT_EQ(RaisedOf(rt().Call(jpeg, "SetPropertiesCF", {Str("ignored")})), "");
    ASSERT_EQ(RaisedOf(rt().Call(jpeg, "AddImageCF", {Image(8, 8), c.properties})), "");
    ASSERT_TRUE(Finalize(jpeg));
    ObjectRef back = ObjectOf(rt().CallShared("CGImageSourceZEK", "CreateWithData", {rt().Call(jpeg, "Data").value}));
    ASSERT_TRUE(back);
    ObjectRef properties = ObjectOf(rt().Call(back, "PropertiesAtIndex", {Value::Int32(0)}));
    Value orientation = rt().Unbox(rt().DictionaryLookup(properties.get(), Key("kCGImagePropertyOrientation")));
    // A missing entry is read as 1, the default orientation, so the string and nil cases pass
    // whether the encoder leaves the entry out or writes 1.
    EXPECT_EQ(orientation.kind() == Value::Kind::kInt32 ? orientation.int32() : 1, c.orientation)
        << orientation.Describe();
  }
}

// The expected list is asked from ImageIO at run time rather than written down, so the test
// follows whatever types the system can write.
TEST_F(DestinationTest, TypeIdentifiersAreTheWritableTypesInImageIOsOrder) {
  Load();
  // The Copy function returns a reference the caller owns; Adopt takes it over, so it is released
  // with `expected` and the leak check in TearDown stays balanced.
  auto expected = CFRef<CFArrayRef>::Adopt(CGImageDestinationCopyTypeIdentifiers());
  ASSERT_TRUE(expected);
  std::vector<std::string> want;
  for (CFIndex i = 0; i < CFArrayGetCount(expected.get()); ++i) {
    char text[256] = {};
    CFStringGetCString(static_cast<CFStringRef>(CFArrayGetValueAtIndex(expected.get(), i)), text, sizeof text,
                       kCFStringEncodingUTF8);
    want.push_back(text);
  }
  ObjectRef array = ObjectOf(rt().CallShared("CGImageDestinationZEK", "TypeIdentifiers"));
  ASSERT_TRUE(array);
  // Comparing whole vectors checks the number of types and their order as well as the texts.
  EXPECT_EQ(StringsOf(array), want);
  // Two empty lists would pass the comparison above; requiring PNG rules that out.
  EXPECT_NE(std::find(want.begin(), want.end(), kPngType), want.end());
}

}  // namespace
