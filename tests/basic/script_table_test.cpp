// Small scripts, one behaviour each: every statement, every value kind, the
// choices the dialect leaves to the runtime (integer widths, "\" and Mod,
// string case, Format masks), each error message and the exception classes,
// the plugin's own exceptions with the classes and messages it raises. Each
// runs in process on the delivered plugin; after each, no host object,
// host string or CoreFoundation object is alive.
#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/ZEKCFTestSupport.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "run_script.h"
#include "zekrt/Runtime.h"

namespace {

// Runs a table of short scripts through the interpreter and compares what each one leaves behind.
// A row gives the script text with the exact stdout, stderr and exit status it must produce, and
// BasicScript.Runs turns each row of kCases into a test of its own. The body loads a fresh runtime
// with the plugin, runs the script in process, then checks the outputs, the host's leak report and
// its recorded problems. The CoreFoundation object count is taken before the runtime is loaded and
// compared after it is destroyed, so that order must stay.
struct Case {
  // Becomes the last part of the test's name, so it must be unique in the table and use only ASCII
  // letters, digits and underscores, as GoogleTest requires. The script never sees it and runs as
  // t.bas.
  const char* name;
  std::string source;
  // A script that fails midway still has to list what it printed before: NilObjectDereference
  // expects "before" here and its message in `err`.
  std::string out;       // all of stdout
  // A row that leaves this out demands an empty stderr. Runtime errors name the script and line,
  // and parse errors add a column counted from 1: in `a = 3 $ 4` the `$` is the seventh character,
  // hence t.bas:2:7. A block left open is reported where the text ends, so a script of three
  // complete lines gives 4:1.
  std::string err = "";  // all of stderr
  // 0 for a script that runs to its end, 1 when it stops on an uncaught exception or an error such
  // as an unknown name, 2 when it does not parse. An exception that the script catches itself
  // leaves it at 0, as in TryCatchFinally.
  int status = 0;
};

// A Function the image cases share: a width x height 24-bit BMP as bytes.
const std::string kBmp = R"(
Function Bmp(w As Integer, h As Integer) As String
  Dim row As Integer = ((w * 3 + 3) \ 4) * 4
  Dim m As New MemoryBlock(54 + row * h)
  m.Byte(0) = 66
  m.Byte(1) = 77
  m.UInt32Value(2) = m.Size
  m.UInt32Value(10) = 54
  m.UInt32Value(14) = 40
  m.UInt32Value(18) = w
  m.UInt32Value(22) = h
  m.UInt16Value(26) = 1
  m.UInt16Value(28) = 24
  Return m.StringValue(0, m.Size)
End Function
)";

const Case kCases[] = {
    // ---- statements ----
    {"DimAndAssign", "Dim a As Integer = 2\nDim b, c As String\nb = \"x\"\nc = b + b\na = a * 3\nPrint Str(a) + c\n", "6xx\n"},
    {"DimAsNew", "Dim d As New Dictionary\nd.Value(\"k\") = 1\nPrint d.Count\n", "1\n"},
    {"VarInfersType", "Var n = 41\nn = n + 1\nPrint n\n", "42\n"},
    {"IfElseIfElse",
     "For i As Integer = 1 To 3\n  If i = 1 Then\n    Print \"one\"\n  ElseIf i = 2 Then\n    Print \"two\"\n  Else\n    Print \"many\"\n  End If\nNext\n",
     "one\ntwo\nmany\n"},
    {"IfOnOneLine", "Dim x As Integer = 5\nIf x > 3 Then Print \"big\" Else Print \"small\"\n", "big\n"},
    {"ForToStep", "For i As Integer = 10 To 1 Step -4\n  Print i\nNext i\n", "10\n6\n2\n"},
    {"ForDownToAndDouble", "For x As Double = 0 To 1 Step 0.5\n  Print x\nNext\nFor j As Integer = 2 DownTo 1\n  Print j\nNext\n", "0\n0.5\n1\n2\n1\n"},
    {"ForEach", "Dim a() As String = Split(\"a,b,c\", \",\")\nFor Each s As String In a\n  Print s\nNext\n", "a\nb\nc\n"},
    {"WhileWend", "Dim i As Integer\nWhile i < 3\n  i = i + 1\nWend\nPrint i\n", "3\n"},
    {"DoLoopUntilAndWhile",
     "Dim i As Integer\nDo\n  i = i + 1\nLoop Until i >= 4\nPrint i\nDo While i > 0\n  i = i - 3\nLoop\nPrint i\nDo Until True\nLoop\n",
     "4\n-2\n"},
    {"SelectCase",
     "For Each v As Integer In Array3()\n  Select Case v\n  Case 1, 2\n    Print \"low\"\n  Case 3 To 5\n    Print \"mid\"\n  Case Is > 50\n    Print \"huge\"\n  Case Else\n    Print \"other\"\n  End Select\nNext\n"
     "Function Array3() As Integer()\n  Dim a() As Integer\n  a.Append 2\n  a.Append 4\n  a.Append 9\n  a.Append 99\n  Return a\nEnd Function\n",
     "low\nmid\nother\nhuge\n"},
    {"SelectCaseStrings", "Select Case \"Apple\"\nCase \"apple\"\n  Print \"same, case aside\"\nEnd Select\n", "same, case aside\n"},
    {"SubFunctionReturnDefaults",
     "Sub Greet(name As String, Optional_ As String = \"!\")\n  Print \"hi \" + name + Optional_\nEnd Sub\n"
     "Function Twice(x As Double) As Double\n  Return x * 2\nEnd Function\n"
     "Function Fact(n As Integer) As Integer\n  If n <= 1 Then Return 1\n  Return n * Fact(n - 1)\nEnd Function\n"
     "Greet \"ann\"\nGreet(\"bob\", \"?\")\nPrint Twice(1.25)\nPrint Fact(10)\n",
     "hi ann!\nhi bob?\n2.5\n3628800\n"},
    {"ArgumentsAreCopiesOfScalars", "Sub Bump(x As Integer)\n  x = x + 1\nEnd Sub\nDim v As Integer = 1\nBump(v)\nPrint v\n", "1\n"},
    {"ExitAndContinue",
     "For i As Integer = 1 To 10\n  If i Mod 2 = 0 Then Continue\n  If i > 7 Then Exit For\n  Print i\nNext\n"
     "Dim n As Integer\nWhile True\n  n = n + 1\n  If n = 3 Then Exit While\nWend\nPrint n\n"
     "Sub Early()\n  Print \"in\"\n  Exit Sub\n  Print \"never\"\nEnd Sub\nEarly\n",
     "1\n3\n5\n7\n3\nin\n"},
    {"ExitOuterLoopFromInner",
     "For i As Integer = 1 To 3\n  For j As Integer = 1 To 3\n    If j = 2 Then Continue For\n    If i = 2 Then Exit For\n    Print Str(i) + Str(j)\n  Next\nNext\n",
     "11\n13\n31\n33\n"},
    {"PrintForms", "Print\nPrint 1.5\nPrint True\nPrint &c1020FF\nPrint Nil\n", "\n1.5\nTrue\n&c1020FF\n\n"},
    {"TryCatchFinally",
     "Try\n  Raise New KeyNotFoundException(\"gone\")\nCatch e As NilObjectException\n  Print \"wrong\"\nCatch e As KeyNotFoundException\n  Print \"caught \" + e.Message\nFinally\n  Print \"finally\"\nEnd Try\n",
     "caught gone\nfinally\n"},
    {"CatchAllAndRethrowThroughFinally",
     "Sub Inner()\n  Try\n    Dim a() As Integer\n    Print a(3)\n  Finally\n    Print \"cleanup\"\n  End Try\nEnd Sub\n"
     "Try\n  Inner\nCatch err\n  Print \"outer \" + err.Message\nEnd Try\n",
     "cleanup\nouter index 3 is outside 0 to -1\n"},
    {"RaiseWithNumber",
     "Try\n  Raise New RuntimeException(\"custom\", 42)\nCatch e As RuntimeException\n  Print e.Message + \" \" + Str(e.ErrorNumber)\nEnd Try\n"
     "Dim e2 As New OutOfBoundsException\ne2.Message = \"set later\"\nTry\n  Raise e2\nCatch x As RuntimeException\n  Print x.Message + \" \" + Str(x IsA OutOfBoundsException)\nEnd Try\n",
     "custom 42\nset later True\n"},
    {"CommentsAndContinuation",
     "' a comment\n// another\nRem and the old kind\nDim s As String = \"a\" + _\n  \"b\" ' trailing\nPrint s // done\n", "ab\n"},
    {"ColonSeparatesStatements", "Dim a As Integer = 1 : a = a + 1 : Print a\n", "2\n"},

    // ---- value kinds ----
    {"IntegerWrapsAt32Bits", "Dim i As Integer = 2147483647\ni = i + 1\nPrint i\nDim j As Int64 = 2147483647\nj = j + 1\nPrint j\n",
     "-2147483648\n2147483648\n"},
    {"UnsignedKinds",
     "Dim b As UInt8 = 250\nb = b + 10\nPrint b\nDim u As UInt32 = 0\nu = u - 1\nPrint u\nDim w As UInt64 = 0\nw = w - 1\nPrint w\nDim s As Int8 = 127\ns = s + 1\nPrint s\nDim h As UInt16 = &hFFFF\nPrint h\n",
     "4\n4294967295\n18446744073709551615\n-128\n65535\n"},
    {"IntegerDivisionAndMod", "Print 7 \\ 2\nPrint -7 \\ 2\nPrint 7 Mod 3\nPrint -7 Mod 3\nPrint 7.9 \\ 2\nPrint 7 / 2\nPrint 2 ^ 10\n",
     "3\n-3\n1\n-1\n3\n3.5\n1024\n"},
    {"OperatorPrecedence",
     "Print 2 + 3 * 4\nPrint 7 - 2 - 1\nPrint 5 + 7 Mod 3\nPrint 9 Mod 4 \\ 2\nPrint 12 \\ 2 * 3\nPrint 2 ^ 3 ^ 2\nPrint -2 ^ 2\n"
     "Print 1 + 2 = 3\nPrint True Or False And False\nPrint Not 1 > 2 And 2 > 1\nPrint \"a\" + \"b\" = \"ab\"\n",
     "14\n4\n6\n1\n2\n512\n-4\nTrue\nTrue\nTrue\nTrue\n"},
    {"DoubleToIntegerTruncates", "Dim i As Integer = 2.9\nDim j As Integer = -2.9\nPrint i\nPrint j\n", "2\n-2\n"},
    {"SingleAndDouble", "Dim s As Single = 0.1\nDim d As Double = 0.1\nPrint s\nPrint d\nPrint s * 2\nPrint 1e3 + 0.5\n", "0.1\n0.1\n0.2\n1000.5\n"},
    {"Booleans", "Dim t As Boolean = True\nPrint t And Not False\nPrint False Or t\nPrint t Xor t\nPrint 6 And 3\nPrint 6 Or 1\n",
     "True\nTrue\nFalse\n2\n7\n"},
    {"StringsCompareWithoutCase", "Print \"abc\" = \"ABC\"\nPrint \"a\" < \"B\"\nPrint \"b\" <> \"B\"\n", "True\nTrue\nFalse\n"},
    {"StringConcatenation", "Dim n As Integer = 3\nPrint \"n=\" & n & \", \" & 1.5 & \", \" & True\nPrint \"x\" + \"y\"\n", "n=3, 1.5, True\nxy\n"},
    {"Utf8Strings", "Dim s As String = \"Zürich, 東京\"\nPrint Len(s)\nPrint LenB(s)\nPrint Mid(s, 2, 4)\nPrint Right(s, 2)\nPrint Asc(\"é\")\nPrint Chr(8364)\n",
     "10\n15\nüric\n東京\n233\n€\n"},
    {"VariantHoldsAnyKind",
     "Dim v As Variant = 5\nPrint VarType(v)\nv = \"12.5\"\nDim d As Double = v\nPrint d + 1\nv = True\nPrint VarType(v)\nv = Nil\nPrint v Is Nil\n",
     "2\n13.5\n11\nTrue\n"},
    {"ColorLiteral", "Dim c As Color = &cFF8000\nPrint c\nPrint c = &cff8000\nDim v As Variant = c\nPrint VarType(v)\n", "&cFF8000\nTrue\n16\n"},
    {"NilAndObjects",
     "Dim d As Dictionary\nPrint d Is Nil\nd = New Dictionary\nDim e As Dictionary = d\nPrint e Is d\nPrint d IsA Dictionary\nPrint d = e\nPrint (New Dictionary) Is d\n",
     "True\nTrue\nTrue\nTrue\nFalse\n"},
    {"Arrays",
     "Dim a() As String\nPrint UBound(a)\na.Append \"x\"\na.Append \"y\"\na.Insert(0, \"w\")\nPrint Join(a, \"-\")\nPrint a.Ubound\nPrint a.IndexOf(\"Y\")\na.Remove(1)\nPrint Join(a)\nDim b(2) As Integer\nb(1) = 7\nPrint Str(b(0)) + Str(b(1)) + Str(UBound(b))\n",
     "-1\nw-x-y\n2\n2\nw y\n072\n"},
    {"ArraysAreShared", "Dim a() As Integer\nDim b() As Integer = a\nb.Append 1\nPrint UBound(a)\n", "0\n"},
    {"Dictionary",
     "Dim d As New Dictionary\nd.Value(\"one\") = 1\nd.Value(2) = \"two\"\nd.Value(\"one\") = 11\nPrint d.Count\nPrint d.HasKey(\"one\")\nPrint d.HasKey(\"ONE\")\nPrint d.Value(2)\n"
     "Print d.Lookup(\"three\", 3)\nFor Each k As Variant In d.Keys\n  Print k\nNext\nFor Each v As Variant In d.Values\n  Print v\nNext\nd.Remove(2)\nPrint d.Count\n",
     "2\nTrue\nFalse\ntwo\n3\none\n2\n11\ntwo\n1\n"},
    {"DateValues",
     "Dim d As New Date(2024, 2, 29, 13, 5, 9)\nPrint d.Year\nPrint d.SQLDateTime\nDim now As New Date\nPrint now.Year >= 2024\nDim dict As New Dictionary\ndict.Value(\"when\") = d\nDim back As Date = dict.Value(\"when\")\nPrint back.Month\n",
     "2024\n2024-02-29 13:05:09\nTrue\n2\n"},
    {"FolderItems",
     "Dim f As New FolderItem(\"/tmp\")\nPrint f.Name\nPrint f.Exists\nDim c As FolderItem = f.Child(\"no-such-file-zek\")\nPrint c.Exists\nPrint c.Length\nPrint c.Parent.Name\nPrint c.Name\n",
     "tmp\nTrue\nFalse\n0\ntmp\nno-such-file-zek\n"},
    {"MemoryBlocks",
     "Dim m As New MemoryBlock(8)\nm.Byte(0) = 65\nm.UInt16Value(1) = &h4342\nm.UInt32Value(4) = &h44434241\nPrint m.Size\nPrint m.StringValue(0, 3)\nPrint m.StringValue(4, 4)\nPrint m.UInt32Value(4)\nPrint m.Byte(2)\n",
     "8\nABC\nABCD\n1145258561\n67\n"},
    {"StandardLibrary",
     "Print Str(3) + Str(-2.5)\nPrint Val(\"12.5kg\") + 1\nPrint Left(\"hello\", 2) + Right(\"hello\", 2) + Mid(\"hello\", 2)\nPrint InStr(\"Hello\", \"L\")\nPrint InStr(4, \"abcabc\", \"b\")\n"
     "Print Uppercase(\"abc\") + Lowercase(\"DEF\")\nPrint \"[\" + Trim(\"  x y  \") + \"]\"\nPrint UBound(Split(\"a b c\"))\nPrint Join(Split(\"1;2;3\", \";\"), \"+\")\n"
     "Print Microseconds >= 0\nPrint Args(0)\nPrint UBound(Args)\nPrint Abs(-4)\nPrint Round(2.5)\n",
     "3-2.5\n13.5\nheloello\n3\n5\nABCdef\n[x y]\n2\n1+2+3\nTrue\nt.bas\n0\n4\n3\n"},
    {"FormatMasks",
     "Print Format(1234.567, \"#,##0.00\")\nPrint Format(3.14159, \"0.0\")\nPrint Format(7, \"000\")\nPrint Format(0.25, \"0%\")\nPrint Format(-5.5, \"-0.0\")\n"
     "Print Format(-5.5, \"0.0\")\nPrint Format(0, \"#\")\nPrint Format(2.5, \"+#.##\")\nPrint Format(-3, \"0;(0)\")\nPrint Format(1234567, \"#,###\")\nPrint Format(42, \"\\$#\")\n",
     "1,234.57\n3.1\n007\n25%\n-5.5\n5.5\n\n+2.5\n(3)\n1,234,567\n$42\n"},

    // ---- the plugin through its declarations ----
    {"PluginSharedMethodsAndConstants",
     "Print CGImageSourceZEK.kCGImagePropertyExifDictionary\nPrint CGImageSourceZEK.kCGImageStatusUnexpectedEOF\nPrint CGImageDestinationZEK.kCGImageDestinationLossyCompressionQuality\n"
     "Dim types() As String = CGImageSourceZEK.TypeIdentifiers\nPrint types.IndexOf(\"public.jpeg\") >= 0\n",
     "{Exif}\n-5\nkCGImageDestinationLossyCompressionQuality\nTrue\n"},
    {"PluginInstanceMethods",
     kBmp + "Dim src As CGImageSourceZEK = CGImageSourceZEK.CreateWithData(Bmp(5, 3))\nPrint src.Count\nPrint src.Type\nPrint src.Status = CGImageSourceZEK.kCGImageStatusComplete\n"
     "Print src.Handle <> 0\nDim p As Dictionary = src.PropertiesAtIndex(0)\nPrint p.Value(CGImageSourceZEK.kCGImagePropertyPixelWidth)\nDim img As CGImageZEK = src.CreateImageAtIndex(0)\nPrint img IsA CGImageZEK\n"
     "Dim dest As New CGImageDestinationZEK(\"public.png\", 1)\ndest.AddImage(img)\nPrint dest.Finalize\nDim png As String = dest.Data\nPrint Left(MidB(png, 2, 3), 3)\n"
     "Dim back As New CGImageSourceZEK(png)\nPrint back.Type + \" \" + Str(back.PropertiesAtIndex(0).Value(CGImageSourceZEK.kCGImagePropertyPixelHeight))\n",
     "1\ncom.microsoft.bmp\nTrue\nTrue\n5\nTrue\nTrue\nPNG\npublic.png 3\n"},
    {"PluginPropertiesCFAndFinalizeMT",
     kBmp + "Dim src As New CGImageSourceZEK(Bmp(4, 4))\nDim cf As Variant = src.PropertiesAtIndexCF(0)\nPrint cf IsA CFDictionaryZEK\n"
     "Dim dest As CGImageDestinationZEK = CGImageDestinationZEK.CreateWithData(\"public.tiff\")\ndest.AddImageFromSource(src, 0)\nPrint dest.FinalizeMT\nPrint LenB(dest.Data) > 0\n",
     "True\nTrue\nTrue\n"},
    {"PluginEmptyStringIsNilUrl",
     "Try\n  Dim s As CGImageSourceZEK = CGImageSourceZEK.CreateWithURL(\"\")\nCatch e As NilObjectException\n  Print e.Message\nEnd Try\n"
     "Dim s2 As CGImageSourceZEK = CGImageSourceZEK.CreateWithData(\"\")\nPrint s2 Is Nil\n",
     "invalid URL\nTrue\n"},
    {"PluginNilFolderItem",
     "Dim f As FolderItem\nTry\n  Dim s As New CGImageSourceZEK(f)\nCatch e As NilObjectException\n  Print \"ctor: \" + e.Message\nEnd Try\n"
     "Try\n  Dim s As CGImageSourceZEK = CGImageSourceZEK.CreateWithFile(f)\nCatch e As NilObjectException\n  Print \"shared: \" + e.Message\nEnd Try\n",
     "ctor: invalid folderitem\nshared: invalid folderitem\n"},
    {"PluginNilImageAndSource",
     "Dim d As CGImageDestinationZEK = CGImageDestinationZEK.CreateWithData(\"public.png\", 1)\nTry\n  d.AddImage(Nil)\nCatch e As NilObjectException\n  Print e.Message\nEnd Try\n"
     "Try\n  d.AddImageFromSource(Nil, 0)\nCatch e As NilObjectException\n  Print e.Message\nEnd Try\n"
     "Try\n  Dim s As New CGImageSourceZEK(Nil)\nCatch e As NilObjectException\n  Print \"nil chooses the file constructor: \" + e.Message\nEnd Try\n",
     "image is nil\nsource is nil\nnil chooses the file constructor: invalid folderitem\n"},
    {"PluginOutOfBounds",
     kBmp + "Dim s As CGImageSourceZEK = CGImageSourceZEK.CreateWithData(Bmp(2, 2))\nDim at() As Integer\nat.Append -1\nat.Append 1\nFor Each i As Integer In at\n  Try\n    Print s.StatusAtIndex(i)\n  Catch e As OutOfBoundsException\n    Print e.Message\n  End Try\nNext\n",
     "Parameter index to method StatusAtIndex is too small. Range is 0 to 0, but value is -1.\n"
     "Parameter index to method StatusAtIndex is too big. Range is 0 to 0, but value is 1.\n"},
    {"PluginUncaughtException", "Dim f As FolderItem\nDim s As CGImageSourceZEK = CGImageSourceZEK.CreateWithFile(f)\nPrint \"not reached\"\n", "",
     "t.bas:2: NilObjectException: invalid folderitem\n", 1},
    {"PluginWrongArgumentType", "Dim d As New Dictionary\nPrint CGImageSourceZEK.CreateWithFile(d)\n", "",
     "t.bas:2: TypeMismatchException: CreateWithFile: no overload of \"CreateWithFile\" takes these arguments\n", 1},

    // ---- errors ----
    {"ParseErrorNamesLineAndColumn", "Print 1\nIf x Then\n  Print 2\n", "", "t.bas:4:1: parse error: expected 'end', found end of script\n", 2},
    {"ParseErrorBadToken", "Dim a As Integer\na = 3 $ 4\n", "", "t.bas:2:7: parse error: unexpected character '$'\n", 2},
    {"ParseErrorUnclosedString", "Print \"abc\n", "", "t.bas:1:7: parse error: string not closed\n", 2},
    {"ParseErrorStrayEnd", "Print 1\nNext\n", "", "t.bas:2:1: parse error: unexpected 'Next'\n", 2},
    {"NilObjectDereference", "Dim d As Dictionary\nPrint \"before\"\nPrint d.Count\n", "before\n", "t.bas:3: NilObjectException: 'Count' of a Nil object\n", 1},
    {"ArrayOutOfBounds", "Dim a(1) As Integer\na(2) = 5\n", "", "t.bas:2: OutOfBoundsException: index 2 is outside 0 to 1\n", 1},
    {"TypeMismatch", "Dim i As Integer\ni = \"five\"\n", "", "t.bas:2: TypeMismatchException: expected Integer, got String\n", 1},
    {"TypeMismatchInOperator", "Print \"a\" + 1\n", "", "t.bas:1: TypeMismatchException: cannot apply '+' to String and Integer\n", 1},
    {"KeyNotFound", "Dim d As New Dictionary\nPrint d.Value(\"k\")\n", "", "t.bas:2: KeyNotFoundException: no key \"k\"\n", 1},
    {"DivisionByZero", "Dim z As Integer\nPrint 1 \\ z\n", "", "t.bas:2: RuntimeException: division by zero\n", 1},
    {"UncaughtInsideFunctionNamesItsLine", "Sub Fail()\n  Raise New RuntimeException(\"deep\")\nEnd Sub\nFail\n", "", "t.bas:2: RuntimeException: deep\n", 1},
    {"UnknownName", "Print nothing\n", "", "t.bas:1: error: unknown name 'nothing'\n", 1},
    {"WrongArgumentCount", "Print Left(\"a\")\n", "", "t.bas:1: error: Left takes 2 arguments, not 1\n", 1},
    {"ExceptionClassesAreRuntimeExceptions",
     "Dim names() As String = Split(\"NilObjectException OutOfBoundsException KeyNotFoundException TypeMismatchException RuntimeException\")\n"
     "For Each n As String In names\n  Try\n    Select Case n\n    Case \"NilObjectException\"\n      Dim d As Dictionary\n      Print d.Count\n"
     "    Case \"OutOfBoundsException\"\n      Print Args(9)\n    Case \"KeyNotFoundException\"\n      Print (New Dictionary).Value(1)\n"
     "    Case \"TypeMismatchException\"\n      Dim b As Boolean = 1\n    Case Else\n      Print 1 Mod 0\n    End Select\n"
     "  Catch e As RuntimeException\n    Print n + \" \" + Str(e IsA RuntimeException) + \" \" + Str(e IsA NilObjectException)\n  End Try\nNext\n",
     "NilObjectException True True\nOutOfBoundsException True False\nKeyNotFoundException True False\nTypeMismatchException True False\nRuntimeException True False\n"},
};

class BasicScript : public ::testing::TestWithParam<Case> {};

// Only a failed load ends the test early. The later checks record a failure and go on, so one run
// can show a wrong output and a leak together.
TEST_P(BasicScript, Runs) {
  const Case& c = GetParam();
  // A baseline, not an expected zero: if 7 objects are alive here, 7 must be alive at the end,
  // whatever earlier tests in the process kept. Taking it before Load also covers objects made
  // while the plugin loads.
  CFIndex cf_live = ZEKCFGetLiveObjectCount();
  {
    // Each row gets its own runtime, so objects and strings left by one script cannot disturb the
    // leak report of the next.
    auto loaded = zekrt::Runtime::Load(ZEK_PLUGIN_BUNDLE);
    // ASSERT returns from the body on failure, so `loaded` is dereferenced below only when it
    // holds a runtime.
    ASSERT_TRUE(loaded) << loaded.error();
    // Ownership moves out of `loaded`, which makes `rt` the sole owner. The runtime is therefore
    // destroyed at the end of the inner block, before the last CoreFoundation count.
    std::unique_ptr<zekrt::Runtime> rt = std::move(*loaded);
    std::ostringstream out, err;
    // The name only labels the source, which is passed as text: expected messages start with it
    // and Args(0) prints it. The empty list means no further arguments, so UBound(Args) is 0 in
    // the StandardLibrary row. A failing script comes back as a status and text in `err`, which
    // lets the checks below run for it too.
    int status = basic::RunSource(*rt, "t.bas", c.source, {}, out, err);
    // Extra or missing output fails as surely as a wrong value. In IntegerWrapsAt32Bits,
    // 2147483647 + 1 must print as -2147483648 for Integer and as 2147483648 for Int64.
    EXPECT_EQ(out.str(), c.out);
    EXPECT_EQ(err.str(), c.err);
    EXPECT_EQ(status, c.status);
    // Asked after RunSource has returned, when the script's variables should be gone, and before
    // `rt` is destroyed, since the report comes from the runtime itself. Rows that raise pass
    // through here too, so an exception leaving a function must release that function's locals as
    // well.
    EXPECT_EQ(rt->LeakReport(), "") << "host objects or strings outlived the script";
    // Each recorded problem becomes a failure with its own text, even when the script's output is
    // right. ADD_FAILURE does not leave the loop, so all of them are listed.
    for (const std::string& problem : rt->Problems()) ADD_FAILURE() << "host problem: " << problem;
  }
  // Read only after the inner block has ended, because objects held by a live runtime would be
  // counted as leaks. Equality works in both directions: a lower count means the test released
  // something that was alive before it.
  EXPECT_EQ(ZEKCFGetLiveObjectCount(), cf_live) << "CoreFoundation objects outlived the script";
  // Goes to the process's own stderr, since the captured `err` stream ended with the block.
  if (ZEKCFGetLiveObjectCount() != cf_live) ZEKCFDumpLiveObjects(stderr);
}

// Names each test after its row, for example Table/BasicScript.Runs/DimAndAssign, so one script
// can be picked with a GoogleTest filter. Without this function the tests would be numbered, and
// inserting a row would shift the numbers after it. A new row in kCases needs no other
// registration.
INSTANTIATE_TEST_SUITE_P(Table, BasicScript, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
