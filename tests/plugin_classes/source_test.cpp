// CGImageSourceZEK through the host: constructors and factories on good and
// bad input, the queries, properties as Dictionary and as wrapper objects,
// options in both forms, images and thumbnails, incremental feeding, and
// TypeIdentifiers.
#include <CoreGraphics/CoreGraphics.h>
#include <ImageIO/ImageIO.h>

#include "ZEK/CFRef.h"
#include "source_fixture.h"

using zek::CFRef;

namespace {


// A constructor runs on an instance that the host has already made, so the exception comes back
// together with an object, and that object must still answer as an empty one. The shared method
// makes its own instance, so after the same exception its result is nil.
TEST_F(SourceTest, NilFolderItemRaisesInvalidFolderItemAndLeavesTheInstanceEmpty) {
  Load();
  CallResult made = rt().New("CGImageSourceZEK", {Value()});
  ASSERT_TRUE(made.ok()) << made.error;
  EXPECT_EQ(RaisedOf(made), "NilObjectException: invalid folderitem");
  ObjectRef instance = made.value.object();
  EXPECT_EQ(Int(rt().Call(instance, "Count")), 0);
  // A Handle of 0 goes with an instance that has no image source behind it; sources that did open
  // are expected to show a nonzero one.
  EXPECT_EQ(rt().GetProperty(instance.get(), "Handle")->int64(), 0);

  CallResult shared = rt().CallShared("CGImageSourceZEK", "CreateWithFile", {Value()});
  EXPECT_EQ(RaisedOf(shared), "NilObjectException: invalid folderitem");
  EXPECT_TRUE(shared.value.is_nil());
}

// A nil string and a text that does not parse as a URL end in the same exception and a nil result,
// so a caller cannot tell them apart by the message. The valid row proves that the failures come
// from the input.
TEST_F(SourceTest, CreateWithURLRaisesForNilAndMalformedStrings) {
  const std::string path = CameraJpegFixture();
  ASSERT_FALSE(path.empty());
  Load();
  struct Case {
    const char* name;
    // nullopt is passed to the host as a nil Value, which is not the same argument as an empty
    // string.
    std::optional<std::string> url;
    bool works;
  };
  const Case cases[] = {
      {"nil", std::nullopt, false},
      {"not a URL", std::string("no such:// url with spaces"), false},
      {"file URL", "file://" + path, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Value url = c.url ? Str(*c.url) : Value();
    CallResult r = rt().CallShared("CGImageSourceZEK", "CreateWithURL", {url});
    ASSERT_TRUE(r.ok()) << r.error;
    if (!c.works) {
      EXPECT_EQ(RaisedOf(r), "NilObjectException: invalid URL");
      EXPECT_TRUE(r.value.is_nil());
      continue;
    }
    ObjectRef source = ObjectOf(r);
    ASSERT_TRUE(source);
    EXPECT_EQ(Int(rt().Call(source, "Count")), 1);
    EXPECT_EQ(TextOf(rt().Call(source, "Type")), "public.jpeg");
  }
}

// The type of the argument picks the route: a folder item goes to the file overload, a string to
// the data overload. The shared methods and the constructors must agree on the same 1152 x 768
// JPEG.
TEST_F(SourceTest, EveryWayOfOpeningAFileSeesTheSameImage) {
  const std::string path = CameraJpegFixture();
  ASSERT_FALSE(path.empty());
  Load();
  const std::string bytes = ReadFileBytes(path);
  ASSERT_FALSE(bytes.empty());
  // Holding the four sources in one vector keeps them alive together, so a source that depended on
  // state shared with another would show up in the queries below.
  std::vector<std::pair<std::string, ObjectRef>> sources;
  sources.emplace_back("CreateWithFile", SourceFromFile(path));
  sources.emplace_back("CreateWithData",
                       ObjectOf(rt().CallShared("CGImageSourceZEK", "CreateWithData", {Str(bytes, kREALEncodingRawBytes)})));
  sources.emplace_back("Constructor(file)", ObjectOf(rt().New("CGImageSourceZEK", {Folder(path)})));
  sources.emplace_back("Constructor(data)",
                       ObjectOf(rt().New("CGImageSourceZEK", {Str(bytes, kREALEncodingRawBytes)})));
  for (const auto& [how, source] : sources) {
    SCOPED_TRACE(how);
    ASSERT_TRUE(source);
    EXPECT_NE(rt().GetProperty(source.get(), "Handle")->int64(), 0);
    EXPECT_EQ(Int(rt().Call(source, "Count")), 1);
    // Status 0 is ImageIO's kCGImageStatusComplete; unfinished or failed sources give negative
    // values.
    EXPECT_EQ(Int(rt().Call(source, "Status")), 0);
    EXPECT_EQ(TextOf(rt().Call(source, "Type")), "public.jpeg");
    ObjectRef image = ObjectOf(rt().Call(source, "CreateImageAtIndex", {Value::Int32(0)}));
    ASSERT_TRUE(image);
    EXPECT_EQ(CGImageGetWidth(ImageIn(image)), 1152u);
    EXPECT_EQ(CGImageGetHeight(ImageIn(image)), 768u);
  }
}

// Nil data is treated more gently than a nil folder item: the factory returns nil and raises
// nothing.
TEST_F(SourceTest, NilDataGivesNoSourceAndNoException) {
  Load();
  CallResult shared = rt().CallShared("CGImageSourceZEK", "CreateWithData", {Value()});
  ASSERT_TRUE(shared.ok()) << shared.error;
  EXPECT_FALSE(shared.exception);
  EXPECT_TRUE(shared.value.is_nil());

  // The constructor form: direct_test.cpp (the host picks the file overload for nil).
}

// A source the host cannot wrap is released, not leaked (the ledgers).
TEST_F(SourceTest, FactoryWithoutAnInstanceReturnsNilAndReleasesTheSource) {
  const std::string path = CameraJpegFixture();
  ASSERT_FALSE(path.empty());
  zekrt::HostConfig config;
  // Only the source class is refused. The file itself is good, so a nil result below comes from
  // the missing instance and not from a failed open.
  config.unmakeable_classes = {"CGImageSourceZEK"};
  Load(config);
  EXPECT_TRUE(rt().CallShared("CGImageSourceZEK", "CreateWithFile", {Folder(path)}).value.is_nil());
  // The incremental factory needs no input, so this covers the same release on a path where no
  // file or data is involved.
  EXPECT_TRUE(rt().CallShared("CGImageSourceZEK", "CreateIncremental").value.is_nil());
}

TEST_F(SourceTest, EmptyInstanceAnswersEveryQueryWithItsEmptyValue) {
  Load();
  // NewInstance leaves the object without a source. New with no arguments would not do here,
  // because Constructor() gives the instance an incremental source and a nonzero Handle.
  ObjectRef empty = rt().NewInstance("CGImageSourceZEK");
  for (const char* method : {"Count", "Status"}) EXPECT_EQ(Int(rt().Call(empty, method)), 0) << method;
  // With no source the answer is 0 for an index below, at or beyond the start, whereas a source
  // with no images raises for index 0.
  for (int32_t index : {-1, 0, 7}) {
    CallResult r = rt().Call(empty, "StatusAtIndex", {Value::Int32(index)});
    EXPECT_EQ(Int(r), 0);
    EXPECT_FALSE(r.exception) << "no source, no range test";
  }
  for (const char* method : {"Type", "Properties", "PropertiesCF"}) {
    CallResult r = rt().Call(empty, method);
    ASSERT_TRUE(r.ok()) << method << ": " << r.error;
    EXPECT_TRUE(r.value.is_nil()) << method;
  }
  for (const char* method : {"PropertiesAtIndex", "PropertiesAtIndexCF", "CreateImageAtIndex", "CreateThumbnailAtIndex"}) {
    CallResult r = rt().Call(empty, method, {Value::Int32(0)});
    ASSERT_TRUE(r.ok()) << method << ": " << r.error;
    EXPECT_TRUE(r.value.is_nil()) << method;
  }
  // Feeding bytes, even marked as final, to an instance without a source must be harmless: there
  // is nothing to update and nothing to raise.
  CallResult update = rt().Call(empty, "UpdateData", {Str("abc"), Value::Boolean(true)});
  ASSERT_TRUE(update.ok()) << update.error;
  EXPECT_FALSE(update.exception);
}

TEST_F(SourceTest, StatusAtIndexRaisesOutsideTheImagesWithTheHostsRangeText) {
  const std::string path = ThreePageTiffFixture();
  ASSERT_FALSE(path.empty());
  Load();
  ObjectRef tiff = SourceFromFile(path);
  ASSERT_TRUE(tiff);
  ASSERT_EQ(Int(rt().Call(tiff, "Count")), 3);
  // An incremental source that has had no data exists but holds no images, so unlike an empty
  // instance it does reach the range test.
  ObjectRef no_images = ObjectOf(rt().CallShared("CGImageSourceZEK", "CreateIncremental"));
  ASSERT_TRUE(no_images);
  ASSERT_EQ(Int(rt().Call(no_images, "Count")), 0);

  struct Case {
    // The rows point at the local references above instead of holding their own, so those locals
    // must outlive the table.
    ObjectRef* source;
    int32_t index;
    const char* raised;  // "" when the status comes back
  };
  // The upper bound in the text is the count less one: 3 images give "0 to 2", and 0 images give
  // "0 to -1", which makes even index 0 too big.
  const Case cases[] = {
      {&tiff, 0, ""},
      {&tiff, 2, ""},
      {&tiff, -1,
       "OutOfBoundsException: Parameter index to method StatusAtIndex is too small. Range is 0 to 2, but value is -1."},
      {&tiff, 3,
       "OutOfBoundsException: Parameter index to method StatusAtIndex is too big. Range is 0 to 2, but value is 3."},
      {&no_images, 0,
       "OutOfBoundsException: Parameter index to method StatusAtIndex is too big. Range is 0 to -1, but value is 0."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    CallResult r = rt().Call(*c.source, "StatusAtIndex", {Value::Int32(c.index)});
    EXPECT_EQ(RaisedOf(r), c.raised);
    // The result stays an integer 0 when the exception is raised. A nil value would make Int
    // answer -1000 and fail here.
    EXPECT_EQ(Int(r), 0);
  }
  // Only StatusAtIndex tests its index; ImageIO answers nothing beyond it.
  for (const char* method : {"PropertiesAtIndex", "CreateImageAtIndex"}) {
    CallResult r = rt().Call(tiff, method, {Value::Int32(3)});
    EXPECT_EQ(RaisedOf(r), "") << method;
    EXPECT_TRUE(r.value.is_nil()) << method;
  }
}

TEST_F(SourceTest, PropertiesAreDictionariesWithNestedDictionaries) {
  const std::string path = CameraJpegFixture();
  ASSERT_FALSE(path.empty());
  // The shared check loads the plugin itself, which is why this test does not call Load. The
  // made-up fixture differs from the corpus photo in its Make text but must have the same width of
  // 1152.
  ExpectNestedPropertyDictionaries(path, "ZekCam");
}

// The dictionary wrapper is preferred; the plain one stands in only when
// the host cannot make the first, holding the same dictionary.
TEST_F(SourceTest, PropertiesCFWrapsInCFDictionaryZEKOrElseCFObjectZEK) {
  const std::string path = CameraJpegFixture();
  ASSERT_FALSE(path.empty());
  struct Case {
    const char* name;
    std::set<std::string> unmakeable;
    const char* wrapper;  // nullptr: no result
  };
  const Case cases[] = {
      {"both classes", {}, "CFDictionaryZEK"},
      {"only CFObjectZEK", {"CFDictionaryZEK"}, "CFObjectZEK"},
      {"neither", {"CFDictionaryZEK", "CFObjectZEK"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zekrt::HostConfig config;
    // The refused classes steer the fallback: with none refused the first choice is used, with
    // CFDictionaryZEK refused the plain wrapper, and with both refused the result is nil.
    config.unmakeable_classes = c.unmakeable;
    Load(config);
    ObjectRef source = SourceFromFile(path);
    for (const bool at_index : {false, true}) {
      CallResult r = at_index ? rt().Call(source, "PropertiesAtIndexCF", {Value::Int32(0)})
                              : rt().Call(source, "PropertiesCF");
      ASSERT_TRUE(r.ok()) << r.error;
      if (c.wrapper == nullptr) {
        EXPECT_TRUE(r.value.is_nil());
        continue;
      }
      ObjectRef wrapper = ObjectOf(r);
      ASSERT_TRUE(wrapper);
      EXPECT_EQ(rt().ClassOf(wrapper.get()), c.wrapper);
      auto wrapped = static_cast<CFDictionaryRef>(rt().WrappedReference(wrapper.get()));
      ASSERT_NE(wrapped, nullptr);
      EXPECT_EQ(CFGetTypeID(wrapped), CFDictionaryGetTypeID());
      // Pixel width belongs to a single image, so it is looked for only in the per-image
      // dictionary and not in the container's.
      if (at_index) {
        EXPECT_TRUE(CFDictionaryContainsKey(wrapped, kCGImagePropertyPixelWidth));
      }
    }
    // Every row needs a host with its own configuration, so the fixture is taken down and set up
    // again inside the loop. The source belongs to the old host and has to be dropped before that
    // host goes. The last SetUp leaves the fixture ready for the framework's own TearDown.
    source = ObjectRef();
    TearDown();
    SetUp();
  }
}

TEST_F(SourceTest, PropertiesCFRefusesAWrapperThatIsNotReadyToBeFilled) {
  const std::string path = CameraJpegFixture();
  ASSERT_FALSE(path.empty());
  zekrt::HostConfig config;
  // No class is refused here, so the wrapper object can be made; the nil result comes from the
  // altered tag.
  config.faults.wrapper_tag = 0x12345678u;
  Load(config);
  ObjectRef source = SourceFromFile(path);
  CallResult r = rt().Call(source, "PropertiesCF");
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_TRUE(r.value.is_nil());
}

TEST_F(SourceTest, OptionsAsDictionaryAndAsCFDictionaryZEKGiveTheSameProperties) {
  const std::string path = CameraJpegFixture();
  ASSERT_FALSE(path.empty());
  Load();
  ObjectRef source = SourceFromFile(path);
  ObjectRef host_options = rt().MakeDictionary({{Key("kCGImageSourceShouldCache"), Value::Boolean(false)}});
  const void* keys[] = {kCGImageSourceShouldCache};
  const void* values[] = {kCFBooleanFalse};
  // The new dictionary's reference is handed over to the sibling object, so it is not released
  // here.
  ObjectRef wrapped_options = rt().MakeSibling(
      "CFDictionaryZEK", CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks,
                                            &kCFTypeDictionaryValueCallBacks));
  // This object has the right class but wraps no dictionary, and it must count as no options.
  ObjectRef empty_wrapper = rt().MakeSibling("CFDictionaryZEK", nullptr);

  auto properties_with = [&](const Value& options) {
    ObjectRef wrapper = ObjectOf(rt().Call(source, "PropertiesAtIndexCF", {Value::Int32(0), options}));
    auto dictionary = static_cast<CFDictionaryRef>(wrapper ? rt().WrappedReference(wrapper.get()) : nullptr);
    // The wrapper is released when the lambda returns, so the dictionary is retained first to
    // outlive it.
    return dictionary ? CFRef<CFDictionaryRef>::Retain(dictionary) : CFRef<CFDictionaryRef>();
  };
  CFRef<CFDictionaryRef> plain = properties_with(Value());
  ASSERT_TRUE(plain);
  // Unsupported kinds are no options, without an exception.
  const std::pair<const char*, Value> options[] = {
      {"Dictionary", Value(host_options)},
      {"CFDictionaryZEK", Value(wrapped_options)},
      {"empty CFDictionaryZEK", Value(empty_wrapper)},
      {"number", Value::Int32(5)},
      {"string", Str("options")},
  };
  for (const auto& [name, value] : options) {
    SCOPED_TRACE(name);
    CFRef<CFDictionaryRef> got = properties_with(value);
    ASSERT_TRUE(got);
    // CFEqual compares contents, as separate calls may return separate dictionaries. The caching
    // option does not change the properties, so accepted and ignored options alike must match the
    // plain result.
    EXPECT_TRUE(CFEqual(got.get(), plain.get()));
  }
}

TEST_F(SourceTest, ThumbnailsHonourTheMaximumPixelSizeAndAreNewEachTime) {
  const std::string path = CameraJpegFixture();
  ASSERT_FALSE(path.empty());
  Load();
  ObjectRef source = SourceFromFile(path);
  ObjectRef options = rt().MakeDictionary({
      {Key("kCGImageSourceCreateThumbnailFromImageAlways"), Value::Boolean(true)},
      {Key("kCGImageSourceThumbnailMaxPixelSize"), Value::Int32(64)},
  });
  ObjectRef first = ObjectOf(rt().Call(source, "CreateThumbnailAtIndex", {Value::Int32(0), Value(options)}));
  ObjectRef second = ObjectOf(rt().Call(source, "CreateThumbnailAtIndex", {Value::Int32(0), Value(options)}));
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_NE(first.get(), second.get());
  CGImageRef thumbnail = ImageIn(first);
  // The limit applies to the longer side: 1152 x 768 scaled by 64/1152 gives a width of 64 and a
  // height of about 43, hence the landscape check that follows.
  EXPECT_EQ(std::max(CGImageGetWidth(thumbnail), CGImageGetHeight(thumbnail)), 64u);
  EXPECT_LT(CGImageGetHeight(thumbnail), CGImageGetWidth(thumbnail));
  EXPECT_EQ(CFGetRetainCount(ImageIn(second)), 1) << "each object holds its own reference";
}

TEST_F(SourceTest, IncrementalSourceIsFedThroughUpdateData) {
  const std::string path = CameraJpegFixture();
  ASSERT_FALSE(path.empty());
  Load();
  const std::string bytes = ReadFileBytes(path);
  ObjectRef source = ObjectOf(rt().New("CGImageSourceZEK"));
  ASSERT_TRUE(source);
  ASSERT_NE(rt().GetProperty(source.get(), "Handle")->int64(), 0) << "Constructor() makes an incremental source";
  EXPECT_EQ(Int(rt().Call(source, "Count")), 0);

  // A nil string hands ImageIO nothing.
  ASSERT_TRUE(rt().Call(source, "UpdateData", {Value(), Value::Boolean(false)}).ok());
  EXPECT_EQ(Int(rt().Call(source, "Count")), 0);

  // Half the bytes with the final flag false leaves the source waiting for more.
  ASSERT_TRUE(rt().Call(source, "UpdateData", {Str(bytes.substr(0, bytes.size() / 2), kREALEncodingRawBytes),
                                                Value::Boolean(false)}).ok());
  EXPECT_LT(Int(rt().Call(source, "Status")), 0) << "not complete with half the bytes";

  // ImageIO expects all the data gathered so far on each update, not just the new part, so the
  // whole file is passed here and not its second half.
  ASSERT_TRUE(rt().Call(source, "UpdateData", {Str(bytes, kREALEncodingRawBytes), Value::Boolean(true)}).ok());
  EXPECT_EQ(Int(rt().Call(source, "Status")), 0);
  EXPECT_EQ(Int(rt().Call(source, "Count")), 1);
  EXPECT_EQ(Int(rt().Call(source, "StatusAtIndex", {Value::Int32(0)})), 0);
  ObjectRef image = ObjectOf(rt().Call(source, "CreateImageAtIndex", {Value::Int32(0)}));
  ASSERT_TRUE(image);
  EXPECT_EQ(CGImageGetWidth(ImageIn(image)), 1152u);
}

TEST_F(SourceTest, TypeIdentifiersAreImageIOsInItsOrder) {
  Load();
  // The expected list is read from ImageIO at run time, because the supported types differ between
  // systems. The Copy call returns an owned reference, which Adopt takes over without another
  // retain.
  auto expected = CFRef<CFArrayRef>::Adopt(CGImageSourceCopyTypeIdentifiers());
  ASSERT_TRUE(expected);
  std::vector<std::string> want;
  for (CFIndex i = 0; i < CFArrayGetCount(expected.get()); ++i) {
    char text[256] = {};
    CFStringGetCString(static_cast<CFStringRef>(CFArrayGetValueAtIndex(expected.get(), i)), text, sizeof text,
                       kCFStringEncodingUTF8);
    want.push_back(text);
  }
  ObjectRef array = ObjectOf(rt().CallShared("CGImageSourceZEK", "TypeIdentifiers"));
  ASSERT_TRUE(array);
  EXPECT_EQ(rt().ArrayElementType(array.get()), kREALTypeString);
  EXPECT_EQ(StringsOf(array), want);
  // Two empty lists would also compare equal, so one type that must be present is checked as well.
  EXPECT_NE(std::find(want.begin(), want.end(), "public.jpeg"), want.end());
}

}  // namespace
