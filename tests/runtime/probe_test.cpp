// The runtime as the probe plugin sees it: registration in both record
// layouts, calls of every argument and result type through declarations,
// exceptions, absent services, leaks, Dictionary methods, variants, arrays,
// strings, folder items, siblings and the yield hook.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "probe_fixture.h"

namespace {

using zekrt::CallResult;
using zekrt::HostConfig;
using zekrt::ObjectRef;
using zekrt::Runtime;
using zekrt::Value;

// ---- Registration in both layouts -------------------------------------------

struct LayoutCase {
  const char* label;
  // Empty means the host tells the plugin no version. The two rows below pair that with interface
  // version 9 and 25-field records, and 2013.03 with version 12 and 29 fields.
  std::optional<double> version;
  int32_t interface_version;
  int record_fields;
};

// gtest finds this overload through the argument's type and prints the label in failure messages,
// where it would otherwise dump the struct's raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.label; }

// The second base adds GetParam() to the shared fixture, so the other tests can go on using
// RuntimeFixture without a parameter.
class ProbeLayoutTest : public RuntimeFixture, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(ProbeLayoutTest, RegistersEverythingAndCallsThroughDeclarations) {
  HostConfig config;
  config.version = GetParam().version;
  LoadProbe(config);
  EXPECT_EQ(rt().AnnouncedInterfaceVersion(), GetParam().interface_version);
  EXPECT_EQ(rt().ClassNames(), (std::vector<std::string>{"Probe", "ProbeChild"}));

  const zekrt::ClassView* probe = rt().FindClass("Probe");
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->record_fields, GetParam().record_fields);
  EXPECT_EQ(probe->interface_version, static_cast<uint32_t>(GetParam().interface_version));
  // An assertion rather than an expectation, because front() and back() below are undefined on an
  // empty list. A method added to the probe's table changes this count, and one added at the end
  // changes the back() check as well.
  ASSERT_EQ(probe->methods.size(), 46u);
  EXPECT_EQ(probe->methods.front().declaration, "Constructor()");
  EXPECT_EQ(probe->methods.back().declaration, "FillWrapper(cls as string, text as string) as variant");
  EXPECT_EQ(probe->constants, (std::vector<std::string>{"kAnswer = 42", "kName = \"probe\""}));
  ASSERT_EQ(probe->shared_methods.size(), 3u);
  ASSERT_EQ(probe->properties.size(), 2u);
  EXPECT_TRUE(probe->properties[0].direct);
  // The expected offset is 8 on a 64-bit build and 4 on a 32-bit one, so it is written as a
  // pointer size and not as a number.
  EXPECT_EQ(probe->properties[1].param, static_cast<intptr_t>(sizeof(void*))) << "Counter follows the Handle word";

  // The offset written into field 5 is what the plugin's methods use.
  ObjectRef p = NewProbe();
  auto offset = rt().Call(p, "DataOffset");
  ASSERT_TRUE(offset.ok()) << offset.error;
  EXPECT_EQ(offset.value.int64(), probe->data_offset);
  // A plugin that took 24 for granted, or used one class's offset for the other, would be noticed
  // here: the offset must differ from both.
  EXPECT_NE(probe->data_offset, 24u);
  EXPECT_NE(rt().FindClass("ProbeChild")->data_offset, probe->data_offset);

  // Six argument types travel in one call, so an argument passed in the wrong width or register
  // would disturb the joined text. 2.5 and 0.25 are exact in binary and print without rounding,
  // and 1 << 40 has 32 zero low bits, so cutting it to 32 bits would print 0.
  EXPECT_EQ(Text(rt().Call(p, "Mix", {Value::Int32(-3), Value::Double(2.5), Value::Boolean(true), Str("s"),
                                      Value::Single(0.25f), Value::Int64(int64_t{1} << 40)})),
            "-3|2.5|1|s|0.25|1099511627776");
}

// The lambda turns each label into a test name suffix. gtest accepts letters, digits and
// underscores there and wants the suffixes unique, so a new row needs a label of that form.
INSTANTIATE_TEST_SUITE_P(BothRecordLayouts, ProbeLayoutTest,
                         ::testing::Values(LayoutCase{"current", 2013.03, 12, 29},
                                           LayoutCase{"untold", std::nullopt, 9, 25}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(RuntimeFixture, EachLoadHasFreshPluginStatics) {
  // The short layout replaces the record's tables; a reused module would
  // then read short tables as long ones on the second load.
  for (std::optional<double> version : {std::optional<double>(), std::optional<double>(2013.03)}) {
    HostConfig config;
    config.version = version;
    LoadProbe(config);
    ObjectRef p = NewProbe();
    EXPECT_EQ(Text(rt().Call(p, "Mix", {Value::Int32(1), Value::Double(2), Value::Boolean(false), Str("x"),
                                        Value::Single(3), Value::Int64(4)})),
              "1|2|0|x|3|4");
    // The handle must go before the leak report, since it keeps the instance alive and a live
    // instance would be listed. The runtime goes next, because a second one cannot start while the
    // first lives.
    p = ObjectRef();
    EXPECT_EQ(rt().LeakReport(), "");
    rt_.reset();
  }
}

TEST_F(RuntimeFixture, LoadsABundleFolderAndReportsBadPaths) {
  auto bundle = Runtime::Load(ZEKRT_PROBE_BUNDLE);
  ASSERT_TRUE(bundle) << bundle.error();
  EXPECT_EQ((*bundle)->ClassNames().size(), 2u);
  // The first runtime is still held by bundle, so this load must be refused. The reset below ends
  // that runtime; without it the load of the bad path could fail for the same reason as this one
  // and say nothing about the path.
  auto twice = Runtime::Load(ZEKRT_PROBE_BUNDLE);
  EXPECT_FALSE(twice) << "a second runtime while one is alive";
  bundle->reset();
  EXPECT_THAT(Runtime::Load("/nonexistent/Probe.bundle").error(), ::testing::HasSubstr("no plugin"));
}

// The module is loaded from an in-memory copy, whose $ORIGIN is no folder of
// the bundle: the libraries it needs from the bundle are loaded first.
TEST_F(RuntimeFixture, ABundleModuleFindsTheLibrariesItCarriesThroughItsOriginPath) {
  auto bundle = Runtime::Load(ZEKRT_PROBE_HELPER_BUNDLE);
  ASSERT_TRUE(bundle) << bundle.error();
  EXPECT_EQ((*bundle)->ClassNames().size(), 2u) << "the helper library answered";
}

// ---- Every argument and result type ------------------------------------------

struct EchoCase {
  const char* method;
  Value argument;
  // Differs from the argument only in the Not rows. The Echo rows expect the same value in the
  // same type.
  Value expected;
};

TEST_F(RuntimeFixture, EveryScalarTypeCrossesBothWays) {
  LoadProbe();
  ObjectRef p = NewProbe();
  // The values sit where a wrong width shows: 1e300 is far beyond the range of a single, INT64_MIN
  // + 1 loses its upper half in 32 bits, and INT32_MIN and -1 change if they are widened without
  // their sign.
  const EchoCase cases[] = {
      {"Echo32", Value::Int32(INT32_MIN), Value::Int32(INT32_MIN)},
      {"Echo32", Value::Int32(-1), Value::Int32(-1)},  // stays signed 32-bit
      {"Echo64", Value::Int64(INT64_MIN + 1), Value::Int64(INT64_MIN + 1)},
      {"EchoSingle", Value::Single(-1.5f), Value::Single(-1.5f)},
      {"EchoDouble", Value::Double(1e300), Value::Double(1e300)},
      {"Not", Value::Boolean(true), Value::Boolean(false)},
      {"Not", Value::Boolean(false), Value::Boolean(true)},
  };
  for (const EchoCase& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.argument.Describe());
    CallResult r = rt().Call(p, c.method, {c.argument});
    ASSERT_TRUE(r.ok()) << r.error;
    // Describe() names the type along with the value, as in "int32 -7", so an int64 coming back
    // for an int32 fails even when the numbers agree.
    EXPECT_EQ(r.value.Describe(), c.expected.Describe());
  }
}

TEST_F(RuntimeFixture, StringsObjectsAndVariantsComeBackAsReferences) {
  LoadProbe();
  ObjectRef p = NewProbe();
  // These bytes are not valid UTF-8, so a step that decoded and encoded them again would change
  // them. Both the bytes and the encoding number have to return as they went in.
  CallResult s = rt().Call(p, "EchoString", {Str("\xE9t\xE9", 0x0500)});
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s.value.string().bytes(), "\xE9t\xE9");
  EXPECT_EQ(s.value.string().encoding(), 0x0500u);
  // Nil has to stay nil on the way through and not turn into an empty string.
  EXPECT_TRUE(rt().Call(p, "EchoString", {Value()}).value.is_nil());

  ObjectRef d = rt().MakeDictionary({{Str("k"), Value::Int32(1)}});
  CallResult same = rt().Call(p, "EchoDictionary", {d});
  EXPECT_EQ(same.value.object(), d);
  EXPECT_FALSE(rt().Call(p, "EchoDictionary", {NewProbe()}).ok()) << "a Probe is no Dictionary";

  // The result is an object holding the double, which is why the type is asked through the object
  // pointer and the number is read only after Unbox.
  CallResult boxed = rt().Call(p, "EchoVariant", {Value::Double(0.5)});  // scalars are boxed for variants
  EXPECT_EQ(rt().VarType(boxed.value.object().get()), kREALTypeDouble);
  EXPECT_EQ(rt().Unbox(boxed.value).dbl(), 0.5);
}

TEST_F(RuntimeFixture, ConstructorsDefaultsAndOverloads) {
  LoadProbe();
  // The Constructor without arguments leaves Counter at 100 and the one taking an integer stores
  // its argument. That tells the two overloads apart, and both apart from an instance whose
  // Constructor was not run.
  EXPECT_EQ(rt().Call(NewProbe(), "Counter").value.int32(), 100);
  CallResult seven = rt().New("Probe", {Value::Int32(7)});
  ASSERT_TRUE(seven.ok()) << seven.error;
  EXPECT_EQ(rt().Call(seven.value.object(), "Counter").value.int32(), 7);
  EXPECT_FALSE(rt().New("Probe", {Str("x")}).ok()) << "no Constructor takes a string";

  // "PluginNewInstance" runs no Constructor: the shared factory starts from 0.
  CallResult made = rt().CallShared("Probe", "MakeProbe", {Value::Int32(5)});
  ASSERT_TRUE(made.ok()) << made.error;
  EXPECT_EQ(rt().ClassOf(made.value.object().get()), "Probe");
  EXPECT_EQ(rt().Call(made.value.object(), "Counter").value.int32(), 5);
  // Exactly one, although Probe objects were also made with New above: those do not pass through
  // the plugin's service, so the count belongs to MakeProbe alone.
  EXPECT_EQ(rt().ServiceCalls("PluginNewInstance"), 1u);

  ObjectRef p = NewProbe();
  // The omitted second argument takes its declared default: 2 + 1 = 3, against 2 + 5 = 7 when it
  // is given.
  EXPECT_EQ(rt().Call(p, "Sum", {Value::Int32(2)}).value.int32(), 3);
  EXPECT_EQ(rt().Call(p, "Sum", {Value::Int32(2), Value::Int32(5)}).value.int32(), 7);
  // A method can also be picked by its whole declaration, here with the name in lower case, so the
  // lookup does not depend on case. The default applies as before: 1 + 1 = 2.
  EXPECT_EQ(rt().Call(p, "sum(a as integer, b as integer=1) as integer", {Value::Int32(1)}).value.int32(), 2);
  // The first parameter has no default, so a call without arguments fails. In the next line the
  // text "1" is refused too: strings are not converted to integers on the way in.
  EXPECT_FALSE(rt().Call(p, "Sum", {}).ok());
  EXPECT_FALSE(rt().Call(p, "Echo32", {Str("1")}).ok());
  EXPECT_EQ(Text(rt().CallShared("Probe", "Greeting", {Str("you")})), "hello you");
  EXPECT_EQ(rt().CallShared("ProbeChild", "Twice", {Value::Int32(21)}).value.int32(), 42) << "inherited";

  CallResult child = rt().New("ProbeChild");
  ASSERT_TRUE(child.ok()) << child.error;
  EXPECT_EQ(rt().Call(child.value.object(), "Counter").value.int32(), 100) << "base Constructor and data";
  EXPECT_EQ(rt().Call(child.value.object(), "ChildCounter").value.int32(), 0) << "its own data, elsewhere";
}

TEST_F(RuntimeFixture, HandleIsReadAsAMachineWordAtOffsetZero) {
  LoadProbe();
  ObjectRef p = NewProbe();
  // Word-size specific: the field is one machine word, 4 bytes on a 32-bit
  // build, directly followed by Counter, which must stay untouched.
  const int64_t address = sizeof(void*) == 8 ? int64_t{0x12345678} << 8 : int64_t{0x12345678};
  // On a 64-bit build the value is 0x1234567800, which needs more than 32 bits; a four-byte read
  // would return 0x34567800. The Counter check below would catch a write that ran on past the
  // word.
  ASSERT_TRUE(rt().Call(p, "SetHandle", {Value::Int64(address)}).ok());
  EXPECT_EQ(rt().GetProperty(p.get(), "Handle")->int64(), address);
  EXPECT_EQ(rt().GetProperty(p.get(), "Counter")->int32(), 100);
  // SetProperty answers with an error text, and the empty string means success. Reading Counter
  // through the plugin's own method then shows that the host wrote to the place the plugin reads.
  EXPECT_EQ(rt().SetProperty(p.get(), "Counter", Value::Int32(9)), "");
  EXPECT_EQ(rt().Call(p, "Counter").value.int32(), 9);
  EXPECT_FALSE(rt().GetProperty(p.get(), "NoSuch"));
}

// ---- Exceptions, absent services, leaks -----------------------------------------

TEST_F(RuntimeFixture, RaisedExceptionsReachTheCaller) {
  HostConfig config;
  config.unmakeable_classes = {"OutOfBoundsException"};
  LoadProbe(config);
  ObjectRef p = NewProbe();
  // The class the probe asks for, and the class the caller should receive. A class that is unknown
  // or cannot be made falls back to RuntimeException while the message is kept.
  struct Case {
    const char* asked;
    const char* raised;
  } const cases[] = {
      {"NilObjectException", "NilObjectException"},
      {"NoSuchException", "RuntimeException"},
      {"OutOfBoundsException", "RuntimeException"},  // cannot be made here
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    CallResult r = rt().Call(p, "Raise", {Str(c.asked), Str("invalid folderitem", kREALEncodingASCII)});
    // ok() tells whether the call could be made, not whether the method raised. A raised exception
    // travels beside it in r.exception, so both have to be checked.
    ASSERT_TRUE(r.ok()) << r.error;
    ASSERT_TRUE(r.exception);
    zekrt::ExceptionView e = rt().DescribeException(r.exception.get());
    EXPECT_EQ(e.class_name, c.raised);
    EXPECT_EQ(e.message, "invalid folderitem");
    EXPECT_EQ(e.message_encoding, static_cast<uint32_t>(kREALEncodingASCII));
    EXPECT_EQ(e.error_number, 7);
    EXPECT_TRUE(rt().IsA(r.exception.get(), "RuntimeException"));
  }
  // A later call on the same object must come back without an exception, or the last one raised in
  // the loop would be blamed on a method that raised nothing.
  EXPECT_FALSE(rt().Call(p, "Counter").exception) << "nothing is left pending";
}

TEST_F(RuntimeFixture, AbsentServicesAnswerNil) {
  HostConfig config;
  config.version = std::nullopt;
  config.absent_services = {"REALConvertString", "PluginDisposeStringData"};
  LoadProbe(config);
  ObjectRef p = NewProbe();
  // Services can be missing for three reasons: the first two are listed in absent_services,
  // REALGetRBVersion is missing because the host has no version to tell, and the last name is
  // unknown to the host.
  for (const char* name : {"REALConvertString", "PluginDisposeStringData", "REALGetRBVersion", "NoSuchService"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(rt().Call(p, "HasService", {Str(name)}).value.boolean());
  }
  EXPECT_TRUE(rt().Call(p, "HasService", {Str("REALBuildString")}).value.boolean());
  // With REALConvertString absent the probe answers nil instead of calling through an empty
  // pointer.
  EXPECT_TRUE(rt().Call(p, "Convert", {Str("a"), Value::Int32(kREALEncodingASCII)}).value.is_nil());

  // Switched between calls.
  rt().config().absent_services.insert("REALBuildString");
  EXPECT_FALSE(rt().Call(p, "HasService", {Str("REALBuildString")}).value.boolean());
  // HasService was called for this name once before and once after the switch, and each call asks
  // the host anew. The bound is a minimum because the probe may also look the service up for its
  // own use.
  EXPECT_GE(rt().ServiceLookups("REALBuildString"), 2u);
}

TEST_F(RuntimeFixture, ALeakedHostStringIsReported) {
  LoadProbe();
  ObjectRef p = NewProbe();
  ASSERT_TRUE(rt().Call(p, "LeakString", {Str("forgotten")}).ok());
  // The probe is released first, so the leaked string is the one thing left: one live string, and
  // no live object.
  p = ObjectRef();
  EXPECT_EQ(rt().LiveStrings(), 1u);
  EXPECT_THAT(rt().LeakReport(), ::testing::HasSubstr("\"forgotten\""));
  EXPECT_EQ(rt().LiveObjects(), 0u);
  rt_.reset();  // frees what leaked, so the ledgers below balance
}

// ---- Dictionary methods, variants ----------------------------------------------

TEST_F(RuntimeFixture, DictionaryMethodsFoundByDeclaration) {
  LoadProbe();
  ObjectRef p = NewProbe();
  // Entries keep the order they are given in, which DictKey depends on: its index starts at 0, so
  // index 1 below answers "k".
  ObjectRef d = rt().MakeDictionary({{Value::Int32(1), Str("one")}, {Str("k"), Value::Double(2.5)}});
  EXPECT_EQ(rt().Call(p, "DictCount", {d}).value.int32(), 2);
  EXPECT_EQ(rt().Unbox(rt().Call(p, "DictGet", {d, Value::Int64(1)}).value).string().bytes(), "one")
      << "keys compare by value across integer widths";
  EXPECT_EQ(rt().Unbox(rt().Call(p, "DictKey", {d, Value::Int32(1)}).value).string().bytes(), "k");

  ASSERT_TRUE(rt().Call(p, "DictSet", {d, Str("k"), Value::Boolean(true)}).ok());
  ObjectRef key_object = rt().MakeDictionary();
  ASSERT_TRUE(rt().Call(p, "DictSet", {d, key_object, Value::Int32(3)}).ok());
  // This key is as empty as key_object, yet it is a different object and must add an entry of its
  // own. The total is then four: 1, "k", key_object and this one, since setting "k" again replaced
  // its value and added nothing.
  ASSERT_TRUE(rt().Call(p, "DictSet", {d, rt().MakeDictionary(), Value::Int32(4)}).ok()) << "objects by identity";
  auto entries = rt().DictionaryEntries(d.get());
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[1].second.Describe(), "boolean true") << "replaced in place";
  EXPECT_EQ(entries[2].first.object(), key_object);

  CallResult missing = rt().Call(p, "DictGet", {d, Str("nope")});
  ASSERT_TRUE(missing.exception);
  EXPECT_EQ(rt().DescribeException(missing.exception.get()).class_name, "KeyNotFoundException");
  // With four entries the valid indexes are 0 to 3, so 4 is the first one past the end.
  CallResult beyond = rt().Call(p, "DictKey", {d, Value::Int32(4)});
  ASSERT_TRUE(beyond.exception);
  EXPECT_EQ(rt().DescribeException(beyond.exception.get()).class_name, "OutOfBoundsException");
  // One call for each of the three DictSet calls above. Services are counted by full declaration,
  // so reading values with DictGet adds nothing here.
  EXPECT_EQ(rt().ServiceCalls("Value(key As Variant, Assigns _value As Variant)"), 3u);
}

struct VariantCase {
  const char* label;
  // A function and not a ready value, because strings, dates, dictionaries and boxed variants have
  // to be made by a live runtime, which does not exist until LoadProbe has run.
  std::function<Value(Runtime&)> make;
  int32_t type;
  const char* text;     // VariantToString
  const char* numbers;  // VariantToInt32, Int64, Single, Double
};

TEST_F(RuntimeFixture, VariantsOfEveryTypeCode) {
  LoadProbe();
  ObjectRef p = NewProbe();
  // Whole numbers are cut, not rounded: -2.75 gives -2. The int64 row gives 0 as an int32 because
  // the low 32 bits of 1 << 33 are all zero. The color 0x112233 is 1122867 in decimal, and
  // fractional types print six significant digits, hence 1.12287e+06. Types without a text or a
  // number answer nil and 0, and the odd code -3 is passed on unchanged.
  const VariantCase cases[] = {
      {"int32", [](Runtime&) { return Value::Int32(-7); }, 2, "-7", "-7 -7 -7 -7"},
      {"int64", [](Runtime&) { return Value::Int64(int64_t{1} << 33); }, 3, "8589934592",
       "0 8589934592 8.58993e+09 8.58993e+09"},
      {"single", [](Runtime&) { return Value::Single(0.5f); }, 4, "0.5", "0 0 0.5 0.5"},
      {"double", [](Runtime&) { return Value::Double(-2.75); }, 5, "-2.75", "-2 -2 -2.75 -2.75"},
      {"currency", [](Runtime& rt) { return Value(rt.MakeVariantOfType(kREALTypeCurrency, Value::Double(1.25))); }, 6,
       "1.25", "1 1 1.25 1.25"},
      {"string", [](Runtime& rt) { return Value(rt.MakeString("12")); }, 8, "12", "12 12 12 12"},
      {"boolean", [](Runtime&) { return Value::Boolean(true); }, 11, "True", "1 1 1 1"},
      {"color", [](Runtime& rt) { return Value(rt.MakeVariantOfType(kREALTypeColor, Value::Int32(0x112233))); }, 16,
       "&h00112233", "1122867 1122867 1.12287e+06 1.12287e+06"},
      {"odd code", [](Runtime& rt) { return Value(rt.MakeVariantOfType(-3, Value(rt.MakeString("x")))); }, -3, "x",
       "0 0 0 0"},
      {"date", [](Runtime& rt) { return Value(rt.MakeDate(2014, 6, 22, 12, 0, 0)); }, 7, "(nil)", "0 0 0 0"},
      {"dictionary", [](Runtime& rt) { return Value(rt.MakeDictionary()); }, 9, "(nil)", "0 0 0 0"},
      {"nil", [](Runtime&) { return Value(); }, 0, "(nil)", "0 0 0 0"},
  };
  for (const VariantCase& c : cases) {
    SCOPED_TRACE(c.label);
    Value v = c.make(rt());
    EXPECT_EQ(rt().Call(p, "VarTypeOf", {v}).value.int32(), c.type);
    CallResult text = rt().Call(p, "VariantText", {v});
    // Nil is spelled out as "(nil)" so that the table can tell a missing text from an empty one.
    EXPECT_EQ(text.value.is_nil() ? "(nil)" : text.value.string().bytes(), c.text);
    EXPECT_EQ(Text(rt().Call(p, "VariantNumbers", {v})), c.numbers);
  }
}

TEST_F(RuntimeFixture, VariantPropertiesAnswerAsTheServicesDo) {
  LoadProbe();
  ObjectRef p = NewProbe();
  // The answer starts with the type code, 5 for a double. Then 2.5 is read as two whole numbers,
  // cut to 2, and as three fractional ones, which keep the half. The string "7" below has code 8
  // and gives 7 for each of them.
  EXPECT_EQ(Text(rt().Call(p, "VariantProps", {Value::Double(2.5)})), "ok 5 2 2 2.5 2.5 2.5");
  EXPECT_EQ(Text(rt().Call(p, "VariantProps", {Str("7")})), "ok 8 7 7 7 7 7");
  // Faults can be switched on after loading, since the host looks at them while it serves the
  // call. One unreadable property is enough to turn the whole answer into a failure.
  rt().config().faults.failing_property_reads = {"SingleValue"};
  EXPECT_THAT(Text(rt().Call(p, "VariantProps", {Value::Int32(1)})), ::testing::StartsWith("failed"));
}

// ---- Arrays ---------------------------------------------------------------------------

TEST_F(RuntimeFixture, ArraysFilledThroughTheAccessors) {
  LoadProbe();
  ObjectRef p = NewProbe();
  CallResult made = rt().Call(p, "MakeVariants");
  ASSERT_TRUE(made.ok()) << made.error;
  REALobject a = made.value.object().get();
  // An array's code is 4096 plus the code of its elements. Here that is 4096 + 9, and 4104 below
  // is 4096 + 8 for strings.
  EXPECT_EQ(rt().VarType(a), 4105);
  std::vector<std::string> shown;
  for (const Value& v : rt().ArrayElements(a)) shown.push_back(v.Describe());
  EXPECT_EQ(shown, (std::vector<std::string>{"int32 -7", "int64 1099511627776", "double 2.5", "boolean true",
                                             "string \"hello\" (0x8000100)"}));

  CallResult strings = rt().Call(p, "StringArray", {Str("a"), Str("b")});
  ASSERT_TRUE(strings.ok()) << strings.error;
  EXPECT_EQ(rt().VarType(strings.value.object().get()), 4104);
  auto elements = rt().ArrayElements(strings.value.object().get());
  ASSERT_EQ(elements.size(), 3u);
  EXPECT_EQ(elements[0].string().bytes(), "a");
  EXPECT_EQ(elements[1].string().bytes(), "b") << "insert takes (array, index, value)";
  EXPECT_TRUE(elements[2].is_nil());
  // After the array's code each element appears twice, first as the getter returns it and then as
  // read through the storage word. Equal halves mean that both ways agree; a nil element shows as
  // "(nil)" in both.
  EXPECT_EQ(Text(rt().Call(p, "ReadArray", {strings.value})), "4104:a/a,b/b,(nil)/(nil),");
}

TEST_F(RuntimeFixture, TheStorageWordAndItsFaults) {
  LoadProbe();
  ObjectRef p = NewProbe();
  // Makes an array of n elements in the plugin and describes what the host finds in it. The probe
  // stores ten times the index, so three elements read 0, 10, 20, and an element nobody wrote
  // reads nil.
  auto read = [&](int n) {
    std::vector<std::string> out;
    CallResult r = rt().Call(p, "VariantsViaStorage", {Value::Int32(n)});
    for (const Value& v : rt().ArrayElements(r.value.object().get())) out.push_back(v.Describe());
    return out;
  };
  const std::vector<std::string> filled = {"int32 0", "int32 10", "int32 20"};
  EXPECT_EQ(read(3), filled) << "written through the storage word";
  rt().config().faults.nil_array_storage_word = true;
  EXPECT_EQ(read(3), filled) << "written through the setter";
  // The faults add up: the storage word is still nil from the step before, so closing the
  // accessors as well leaves no way in. The array is made all the same, with its elements left
  // nil.
  rt().config().faults.nil_array_accessors = true;
  EXPECT_EQ(read(3), (std::vector<std::string>{"nil", "nil", "nil"})) << "neither way is open";
  EXPECT_EQ(read(0), std::vector<std::string>{});
}

TEST_F(RuntimeFixture, ArraysOfEveryElementTypeReadBothWays) {
  LoadProbe();
  ObjectRef p = NewProbe();
  struct Case {
    int32_t type;
    std::vector<Value> elements;
    const char* shown;
  };
  // The int64 row prints as 1.09951e+12 because six significant digits are shown. The last row has
  // no elements, so the code and its colon stand alone.
  const Case cases[] = {
      {kREALTypeInt32, {Value::Int32(1), Value::Int32(-2)}, "4098:1/1,-2/-2,"},
      {kREALTypeInt64, {Value::Int64(int64_t{1} << 40)}, "4099:1.09951e+12/1.09951e+12,"},
      {kREALTypeSingle, {Value::Single(0.5f), Value::Single(-4)}, "4100:0.5/0.5,-4/-4,"},
      {kREALTypeDouble, {Value::Double(3.25)}, "4101:3.25/3.25,"},
      {kREALTypeBoolean, {Value::Boolean(true), Value::Boolean(false)}, "4107:1/1,0/0,"},
      {kREALTypeString, {Str("x"), Value()}, "4104:x/x,(nil)/(nil),"},
      {kREALTypeInt32, {}, "4098:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    auto array = rt().MakeArray(c.type, c.elements);
    ASSERT_TRUE(array) << array.error();
    EXPECT_EQ(Text(rt().Call(p, "ReadArray", {*array})), c.shown);
  }
  // Set before the array is made. With the storage word nil the second half of the pair reads -1,
  // while the getter still finds 5.
  rt().config().faults.nil_array_storage_word = true;
  auto hidden = rt().MakeArray(kREALTypeInt32, {Value::Int32(5)});
  EXPECT_EQ(Text(rt().Call(p, "ReadArray", {*hidden})), "4098:5/-1,") << "only the getter reaches it";
}

// ---- Strings --------------------------------------------------------------------------

TEST_F(RuntimeFixture, StringsKeepTheOlderRecordLayout) {
  LoadProbe();
  ObjectRef p = NewProbe();
  struct Case {
    // A std::string, because text in UTF-16 contains zero bytes. That row passes its length of 4
    // explicitly, as a plain literal would end at the first zero.
    std::string bytes;
    uint32_t encoding;
    const char* info;
  } const cases[] = {
      {"h\xC3\xA9llo", kREALEncodingUTF8, "|6|0x8000100|terminated|"},
      {"caf\x8E", kREALEncodingMacRoman, "|4|0x0|terminated|"},
      {std::string("a\0b\0", 4), kREALEncodingUTF16, "|4|0x100|terminated|"},
      {"\xFF\x00\x01", kREALEncodingRawBytes, "|1|0xFFFF|terminated|"},
      {"", kREALEncodingASCII, "|0|0x600|terminated|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.info);
    // StringInfo gives the bytes, their count, the encoding and the terminator check, then the
    // bytes once more. The count is in bytes: the first row has five characters but counts 6, as
    // its accented letter takes two bytes in UTF-8.
    EXPECT_EQ(Text(rt().Call(p, "StringInfo", {Str(c.bytes, c.encoding)})), c.bytes + c.info + c.bytes);
  }
  EXPECT_EQ(rt().Call(p, "LenBOf", {Str("h\xC3\xA9")}).value.int32(), 3);
}

TEST_F(RuntimeFixture, ConversionsBetweenEncodings) {
  LoadProbe();
  ObjectRef p = NewProbe();
  struct Case {
    std::string bytes;
    uint32_t from;
    uint32_t to;
    // Empty means that the conversion must answer nil.
    std::optional<std::string> converted;
  } const cases[] = {
      {"\xC3\xA9", kREALEncodingUTF8, kREALEncodingMacRoman, "\x8E"},
      {"\xC3\xA9", kREALEncodingUTF8, kREALEncodingUTF16, std::string("\xE9\x00", 2)},
      {"\xC3\xA9", kREALEncodingUTF8, 0x10000100, std::string("\x00\xE9", 2)},
      {"\x8E", kREALEncodingMacRoman, kREALEncodingUTF8, "\xC3\xA9"},
      {"\xC3\xA9", kREALEncodingUTF8, kREALEncodingASCII, std::nullopt},  // no ASCII form
      {"\xFF", kREALEncodingRawBytes, kREALEncodingUTF8, std::nullopt},   // raw bytes are no text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes + " to " + std::to_string(c.to));
    // Encodings cross as signed 32-bit integers. The largest one used here, 0x10000100, still fits
    // without turning negative.
    CallResult r = rt().Call(p, "Convert", {Str(c.bytes, c.from), Value::Int32(static_cast<int32_t>(c.to))});
    ASSERT_TRUE(r.ok());
    // Where no conversion exists there are no bytes to compare, so the row ends here and GetData
    // is not asked.
    if (!c.converted) {
      EXPECT_TRUE(r.value.is_nil());
      continue;
    }
    EXPECT_EQ(r.value.string().bytes(), *c.converted);
    EXPECT_EQ(r.value.string().encoding(), c.to);
    char enc[32];
    // Even eight hex digits make this 17 characters plus the terminator, so 32 bytes are enough.
    std::snprintf(enc, sizeof enc, "|0x%X|zeros", c.to);
    // GetData has to deliver the same bytes as Convert, so the two services are held against each
    // other for every row that can be converted.
    EXPECT_EQ(Text(rt().Call(p, "GetData", {Str(c.bytes, c.from), Value::Int32(static_cast<int32_t>(c.to))})),
              *c.converted + enc);
  }
  EXPECT_EQ(Text(rt().Call(p, "GetData", {Str("\xC3\xA9", kREALEncodingUTF8), Value::Int32(kREALEncodingRawBytes)})),
            "\xC3\xA9|0xFFFF|zeros")
      << "0xFFFF asks for the bytes as stored";
}

TEST_F(RuntimeFixture, StringDataFreedByThePluginWhenDisposeIsAbsent) {
  HostConfig config;
  config.absent_services = {"PluginDisposeStringData"};
  LoadProbe(config);
  ObjectRef p = NewProbe();
  EXPECT_EQ(Text(rt().Call(p, "GetData", {Str("abc"), Value::Int32(kREALEncodingRawBytes)})), "abc|0xFFFF|zeros");
  // The plugin has to free the data itself when the host offers no service for it, and the host's
  // count has to fall back to zero when it does.
  EXPECT_EQ(rt().LiveStringData(), 0u);
}

TEST_F(RuntimeFixture, CFStringsFromHostStrings) {
  LoadProbe();
  ObjectRef p = NewProbe();
  // CFString lengths count UTF-16 units, so the three UTF-8 bytes of "h\xC3\xA9" give 2.
  EXPECT_EQ(rt().Call(p, "CFLength", {Str("h\xC3\xA9")}).value.int32(), 2);
  // With the second argument true, a single & is dropped and a double one becomes one: "a&b&&c"
  // turns into "ab&c", 4 units. Left out, the argument counts as false and all 6 stay.
  EXPECT_EQ(rt().Call(p, "CFLength", {Str("a&b&&c"), Value::Boolean(true)}).value.int32(), 4);
  EXPECT_EQ(rt().Call(p, "CFLength", {Str("a&b&&c")}).value.int32(), 6);
  EXPECT_EQ(rt().Call(p, "CFLength", {Str("\xFF", kREALEncodingRawBytes)}).value.int32(), -1) << "raw bytes are no text";
}

// ---- Folder items, dates, memory blocks ----------------------------------------------

class FolderItemTest : public RuntimeFixture {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    // A writable array, not a pointer to a literal: mkdtemp replaces the six X characters in
    // place, and the finished name is then read back from this buffer.
    char pattern[] = "/tmp/zekrt-folder-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // The stream is a temporary, closed at the end of the statement, so the file is complete on
    // disk before a test asks for it.
    std::ofstream(dir_ + "/exists.txt") << "x";
    LoadProbe();
  }
  void TearDown() override {
    // The runtime is taken down before the folder it may still refer to is removed, the reverse of
    // SetUp.
    RuntimeFixture::TearDown();
    std::filesystem::remove_all(dir_);
  }
  std::string dir_;
};

TEST_F(FolderItemTest, FileReferencesOfExistingAndMissingItems) {
  ObjectRef p = NewProbe();
  // An existing file has a reference to itself, its parent and a spec. A missing file in an
  // existing folder still has the parent and a name, and one whose folder is missing too has
  // nothing. The name is its length in UTF-16 units followed by four hex digits for each:
  // "exists.txt" has 10, and the accented name has 8 because its last letter before the dot is the
  // single unit 00E9.
  struct Case {
    std::string path;
    std::string info;
  } const cases[] = {
      {dir_ + "/exists.txt", "self=" + dir_ + "/exists.txt parent=" + dir_ + " name=10:" +
                                 "006500780069007300740073002E007400780074 spec=yes"},
      {dir_ + "/caf\xC3\xA9.png", "self=no parent=" + dir_ + " name=8:00630061006600E9002E0070006E0067 spec=no"},
      {dir_ + "/missing/inner.png", "self=no parent=no spec=no"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Text(rt().Call(p, "FolderInfo", {rt().MakeFolderItem(c.path)})), c.info);
  }
}

TEST_F(FolderItemTest, FolderItemsMadeBackFromReferences) {
  ObjectRef p = NewProbe();
  std::string missing = dir_ + "/new \xC3\xA9.jpg";
  // A parent reference and a name are enough to describe a file that does not exist yet, so the
  // whole path must return, with its space and accented letter. ViaSpec below needs an existing
  // file and answers nil for this one.
  CallResult from_parent = rt().Call(p, "FromParent", {rt().MakeFolderItem(missing)});
  ASSERT_TRUE(from_parent.ok());
  EXPECT_EQ(rt().FolderItemPath(from_parent.value.object().get()), missing);

  std::string existing = dir_ + "/exists.txt";
  CallResult via_spec = rt().Call(p, "ViaSpec", {rt().MakeFolderItem(existing)});
  EXPECT_EQ(rt().FolderItemPath(via_spec.value.object().get()), existing);
  EXPECT_TRUE(rt().Call(p, "ViaSpec", {rt().MakeFolderItem(missing)}).value.is_nil());

  EXPECT_TRUE(rt().Call(p, "IsFolderItem", {rt().MakeFolderItem(missing)}).value.boolean());
  EXPECT_FALSE(rt().Call(p, "IsFolderItem", {rt().MakeDictionary()}).value.boolean());
}

TEST_F(RuntimeFixture, DatesHoldTheirFieldsAndReadsCanFail) {
  LoadProbe();
  ObjectRef p = NewProbe();
  // Day 300 is no day of June. It must come back as 300, which shows that fields are kept as given
  // and not carried over into later months.
  ObjectRef d = rt().MakeDate(2014, 6, 300, 12, 0, 59);
  EXPECT_EQ(Text(rt().Call(p, "DateText", {d})), "2014 6 300 12 0 59 ");
  rt().config().faults.failing_property_reads = {"Minute"};
  EXPECT_EQ(Text(rt().Call(p, "DateText", {d})), "unreadable Minute");
}

TEST_F(RuntimeFixture, MemoryBlocksAndTheirReportedSize) {
  LoadProbe();
  ObjectRef p = NewProbe();
  // The zero byte in the middle shows that the text is copied by size and not up to the first
  // zero: "3:" and three bytes make the five expected.
  EXPECT_EQ(Text(rt().Call(p, "MemoryText", {rt().MakeMemoryBlock(std::string("a\0c", 3))})),
            std::string("3:a\0c", 5));
  EXPECT_EQ(Text(rt().Call(p, "MemoryText", {rt().MakeMemoryBlock("", std::nullopt)})), "0:");
  // A negative size is shown as reported but must not be used as a length, so nothing follows the
  // colon although the block holds "abc".
  EXPECT_EQ(Text(rt().Call(p, "MemoryText", {rt().MakeMemoryBlock("abc", -5)})), "-5:");
}

// ---- Siblings ---------------------------------------------------------------------------

TEST_F(RuntimeFixture, SiblingClassesTheirTagAndSubclassTests) {
  LoadProbe();
  ObjectRef p = NewProbe();
  CallResult set = rt().Call(p, "FillWrapper", {Str("CFSetZEK"), Str("wrapped")});
  ASSERT_TRUE(set.ok());
  ASSERT_TRUE(set.value.object());
  EXPECT_NE(rt().WrappedReference(set.value.object().get()), nullptr);
  EXPECT_EQ(Text(rt().Call(p, "SiblingInfo", {set.value})), "filled 0x52424346");
  // CFSetZEK counts as a CFObjectZEK through its base class, while the unrelated CGImageZEK has to
  // be refused. Without the second check a test that answered yes to everything would pass.
  EXPECT_TRUE(rt().Call(p, "Isa", {set.value, Str("CFObjectZEK")}).value.boolean());
  EXPECT_FALSE(rt().Call(p, "Isa", {set.value, Str("CGImageZEK")}).value.boolean());

  CallResult ns = rt().Call(p, "NewOf", {Str("NSErrorZEK")});
  ASSERT_TRUE(ns.value.object());
  EXPECT_FALSE(rt().Call(p, "Isa", {ns.value, Str("CFObjectZEK")}).value.boolean());
  CallResult image = rt().Call(p, "NewOf", {Str("CGImageZEK")});
  EXPECT_EQ(Text(rt().Call(p, "SiblingInfo", {image.value})), "empty 0x00000000") << "no tag on CGImageZEK";

  ObjectRef rect = rt().MakeGeometry("CGRectZEK", {1, 2, 3.5, 4});
  EXPECT_EQ(rt().GeometryValues(rect.get()), (std::vector<double>{1, 2, 3.5, 4}));

  // With a tag other than the one shown above, the probe must leave the new object alone and
  // answer nil rather than fill it.
  rt().config().faults.wrapper_tag = 0x11111111u;
  EXPECT_TRUE(rt().Call(p, "FillWrapper", {Str("CFObjectZEK"), Str("x")}).value.is_nil()) << "not ready to be filled";
}

TEST_F(RuntimeFixture, SiblingsSwitchOffOneByOneOrAll) {
  HostConfig config;
  config.absent_siblings = {"CFSetZEK"};
  LoadProbe(config);
  ObjectRef p = NewProbe();
  EXPECT_TRUE(rt().Call(p, "NewOf", {Str("CFSetZEK")}).value.is_nil());
  // Switching off one class leaves its base available.
  EXPECT_FALSE(rt().Call(p, "NewOf", {Str("CFObjectZEK")}).value.is_nil());
  // The reference is dropped before its runtime ends, and the runtime ends before the next load,
  // as two cannot be alive together.
  p = ObjectRef();
  rt_.reset();

  config.siblings = false;
  LoadProbe(config);
  p = NewProbe();
  for (const char* name : {"CFObjectZEK", "CGImageZEK", "CGRectZEK", "NSTimerZEK", "CFDictionaryZEK"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(rt().Call(p, "NewOf", {Str(name)}).value.is_nil());
  }
  EXPECT_FALSE(rt().Call(p, "NewOf", {Str("Dictionary")}).value.is_nil()) << "the host's own classes remain";
}

// ---- Yielding and lifetimes ---------------------------------------------------------------

TEST_F(RuntimeFixture, AnInstanceDroppedDuringACallIsDestroyedAfterIt) {
  LoadProbe();
  ObjectRef p = NewProbe();
  ObjectRef other = NewProbe();
  // Start values that the hook must change: if it never ran, 99 and 0 would fail the checks for 0
  // and 5 below.
  size_t destroyed_inside = 99;
  int32_t nested = 0;
  // The hook runs in the middle of the Yield call. Dropping p there leaves the running call as the
  // holder of the instance, so nothing may be destroyed yet, and the nested call uses other
  // because p is already empty.
  rt().config().yield_hook = [&](Runtime& host) {
    p = ObjectRef();  // the program drops its only reference
    destroyed_inside = host.DestroyedCount("Probe");
    nested = host.Call(other, "Echo32", {Value::Int32(5)}).value.int32();  // and calls in again
  };
  ASSERT_TRUE(rt().Call(p, "Yield").ok());
  EXPECT_EQ(destroyed_inside, 0u);
  EXPECT_EQ(nested, 5);
  // One and not two: other is still held here, so the count is the instance that p gave up.
  EXPECT_EQ(rt().DestroyedCount("Probe"), 1u);
  EXPECT_EQ(rt().ServiceCalls("REALYieldToRB"), 1u);
  // The hook refers to locals of this test, while the runtime belongs to the fixture and outlives
  // them.
  rt().config().yield_hook = nullptr;
}

}  // namespace
