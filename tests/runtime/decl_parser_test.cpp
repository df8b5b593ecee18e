// The declaration parser over every form the host's declarations take, and
// the errors it reports instead of guessing.
#include <gtest/gtest.h>

#include "zekrt/Runtime.h"

namespace {

using zekrt::NormalizeDeclaration;
using zekrt::ParseDeclaration;

// Table-driven checks of the declaration parser and the normalizer. Each readable declaration is
// parsed, its parameters and result are flattened into short strings, and those are compared with
// the row's expected strings. Unreadable declarations must come back as an error value with a
// recognisable message. The normalizer is tested apart from the parser, by comparing normalized
// texts with each other and once with a literal.
struct Good {
  const char* declaration;
  const char* name;
  // "name:type" per parameter, with "[]" for arrays, "=x" for a default, "!" for Assigns
  std::vector<std::string> params;
  const char* result;  // "" for none; "string[]" for an array result
};

// Folds one parameter into a single string so that a mismatch prints readably. "Assigns _value As
// Variant" becomes "!_value:variant", and "parts() as string" becomes "parts:string[]".
std::string Shape(const zekrt::Param& p) {
  std::string s = (p.assigns ? "!" : "") + p.name + ":" + p.type + (p.array ? "[]" : "");
  // The default is optional; without one nothing is appended, so "a:integer" and "b:integer=1"
  // stay distinct.
  if (p.default_value) s += "=" + *p.default_value;
  return s;
}

// The rows fix the case rules: names keep their spelling ("Index"), while types are lowered
// ("CGImageZEK" gives "cgimagezek"). ByVal leaves no trace in the result. In the Join row the
// default keeps its quotes, and the comma inside them does not split the parameter list.
const Good kGood[] = {
    {"Count as integer", "Count", {}, "integer"},
    {"Finalize", "Finalize", {}, ""},
    {"Close()", "Close", {}, ""},
    {"Constructor(file as folderitem, options as dictionary = nil)", "Constructor",
     {"file:folderitem", "options:dictionary=nil"}, ""},
    {"AddImage(image as CGImageZEK, properties as dictionary=nil)", "AddImage",
     {"image:cgimagezek", "properties:dictionary=nil"}, ""},
    {"Value(key As Variant, Assigns _value As Variant)", "Value", {"key:variant", "!_value:variant"}, ""},
    {"Value(key As Variant) As Variant", "Value", {"key:variant"}, "variant"},
    {"Key(index As Integer) As Variant", "Key", {"index:integer"}, "variant"},
    {"LenB( s as string ) as integer", "LenB", {"s:string"}, "integer"},
    {"VarType(value As Variant) As Int32", "VarType", {"value:variant"}, "int32"},
    {"TrueItem(Index as integer) as Folderitem", "TrueItem", {"Index:integer"}, "folderitem"},
    {"TypeIdentifiers as string()", "TypeIdentifiers", {}, "string[]"},
    {"Join(parts() as string, sep as string = \", \") as string", "Join", {"parts:string[]", "sep:string=\", \""},
     "string"},
    {"Sum(a as integer, b as integer = 1) as integer", "Sum", {"a:integer", "b:integer=1"}, "integer"},
    {"  Spaced  (  a   AS   Int64  ,  ByVal b as Double  )   AS   Boolean  ", "Spaced", {"a:int64", "b:double"},
     "boolean"},
    {"CreateThumbnailAtIndex(index as integer, options as dictionary = nil) as CGImageZEK", "CreateThumbnailAtIndex",
     {"index:integer", "options:dictionary=nil"}, "cgimagezek"},
};

TEST(DeclarationParser, ReadsEveryForm) {
  for (const Good& g : kGood) {
    SCOPED_TRACE(g.declaration);
    auto sig = ParseDeclaration(g.declaration);
    // Guards the dereferences below. A failure here leaves the whole test, so later rows are not
    // tried.
    ASSERT_TRUE(sig) << sig.error();
    EXPECT_EQ(sig->name, g.name);
    std::vector<std::string> shapes;
    for (const auto& p : sig->params) shapes.push_back(Shape(p));
    EXPECT_EQ(shapes, g.params);
    // "TypeIdentifiers as string()" has type "string" with the array flag set and gives
    // "string[]". "Finalize" and "Close()" have no result type and both give the empty string.
    std::string result = sig->result_type ? *sig->result_type + (sig->result_array ? "[]" : "") : "";
    EXPECT_EQ(result, g.result);
  }
}

TEST(DeclarationParser, ConstructorIsRecognisedInAnyCase) {
  // Dereferences the parse result without a check, so both texts in this test must be valid
  // declarations.
  EXPECT_TRUE(ParseDeclaration("constructor(x as integer)")->IsConstructor());
  // Shares the beginning "Construct" with the real name, which shows that a common prefix is not
  // enough.
  EXPECT_FALSE(ParseDeclaration("Constructed as integer")->IsConstructor());
}

TEST(DeclarationParser, RejectsWhatItCannotRead) {
  const char* const kBad[] = {
      "",                                           // no name
      "(a as integer)",                             // no name
      "F(a)",                                       // parameter without a type
      "F(a as)",                                    // 'as' without a type
      "F(a as integer",                             // unclosed
      "F(a as integer,)",                           // empty parameter
      "F(a as integer = )",                         // default without a value
      "F as",                                       // result without a type
      "F(a as integer) as integer extra",           // trailing text
      "F(Assigns a as integer, b as integer)",      // Assigns not last
      "F(ByRef a as integer)",                      // not supported by this host
      "F(a as integer) as string(",                 // broken array result
  };
  // Uses EXPECT checks throughout, so one wrongly accepted text does not hide the rows after it.
  for (const char* text : kBad) {
    SCOPED_TRACE(text);
    auto sig = ParseDeclaration(text);
    EXPECT_FALSE(sig);
    // The error may be read only when parsing failed; an accepted text has already been reported
    // by the check above.
    if (!sig) {
      EXPECT_NE(sig.error().find("cannot read declaration"), std::string::npos);
    }
  }
}

TEST(DeclarationParser, NormalizedFormsMatchAcrossCaseAndSpacing) {
  EXPECT_EQ(NormalizeDeclaration("LenB( s as string ) as integer"), NormalizeDeclaration("lenb(S As String) As Integer"));
  // The one check against literal text: everything in lower case, single spaces between words, and
  // no space after the comma.
  EXPECT_EQ(NormalizeDeclaration("Value(key As Variant,  Assigns _value As Variant)"),
            "value(key as variant,assigns _value as variant)");
  // The reading and the assigning form share the name Value, so they must stay different after
  // normalizing or one could be taken for the other.
  EXPECT_NE(NormalizeDeclaration("Value(key As Variant) As Variant"),
            NormalizeDeclaration("Value(key As Variant, Assigns _value As Variant)"));
  // Spaces around the equals sign of a default do not count, unlike in an exact text comparison.
  EXPECT_EQ(NormalizeDeclaration("F(a as integer = 1)"), NormalizeDeclaration("F(a as integer=1)"));
}

}  // namespace
