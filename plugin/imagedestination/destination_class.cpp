// The class definition record of CGImageDestinationZEK and its tables, in
// registration order, with the declaration strings exactly as the host
// receives them ("properties as dictionary=nil" in AddImage, " = nil"
// everywhere else).
#include <iterator>

#include "imagedestination/destination_class.h"
#include "imagedestination/finalize_mt.h"
#include "keys/key_accessors.h"

namespace {

// The cast drops the function's type, so the compiler cannot check it against the declaration
// text. A changed parameter has to be changed in both places by hand.
#define METHOD(function, declaration) \
  {reinterpret_cast<REALproc>(&function), nullptr, declaration, 4, 0, nullptr}

// Both accessor slots hold kREALDirectAccess instead of a plugin function. The 0 after them
// matches the offset of `destination` in CGImageDestinationData, so that member has to stay first.
REALproperty CGImageDestinationProperties[] = {
    {nullptr, "Handle", "Integer", 6, kREALDirectAccess, kREALDirectAccess, 0, nullptr, 0, nullptr, 0, nullptr},
};

// The three Constructor entries differ only in their declared parameters: two strings select the
// URL form, a folderitem and a string the file form, and a single string such as "public.png" the
// in-memory form.
REALmethodDefinition CGImageDestinationMethods[] = {
    METHOD(rbCGImageDestinationCreateWithURL, "Constructor(url as string, type as string, count as integer = 1)"),
    METHOD(rbCGImageDestinationCreateWithFile,
           "Constructor(file as folderitem, type as string, count as integer = 1)"),
    METHOD(rbCGImageDestinationCreateWithData, "Constructor(type as string, count as integer = 1)"),
    METHOD(rbCGImageDestinationSetProperties, "SetProperties(options as dictionary = nil)"),
    METHOD(rbCGImageDestinationSetPropertiesCF, "SetPropertiesCF(options as variant)"),
    METHOD(rbCGImageDestinationAddImage, "AddImage(image as CGImageZEK, properties as dictionary=nil)"),
    METHOD(rbCGImageDestinationAddImageFromSource,
           "AddImageFromSource(source as CGImageSourceZEK, index as integer, options as dictionary = nil)"),
    METHOD(rbCGImageDestinationAddImageCF, "AddImageCF(image as CGImageZEK, properties as variant = nil)"),
    METHOD(rbCGImageDestinationAddImageFromSourceCF,
           "AddImageFromSourceCF(source as CGImageSourceZEK, index as integer, options as variant = nil)"),
    METHOD(rbCGImageDestinationFinalize, "Finalize as boolean"),
    METHOD(CopyData, "Data as string"),
    METHOD(rbCGImageDestinationFinalizeMT, "FinalizeMT as boolean"),
};
static_assert(std::size(CGImageDestinationMethods) == 12);

// The key accessors first, then the factories and TypeIdentifiers.
REALmethodDefinition CGImageDestinationSharedMethods[] = {
#define KEY_ACCESSOR(name, kind) KEY_ACCESSOR_ENTRY(name),
#include "keys/destination_keys.def"
#undef KEY_ACCESSOR
    METHOD(rbCGImageDestinationCreateWithURL2,
           "CreateWithURL(url as string, type as string, count as integer = 1) as CGImageDestinationZEK"),
    METHOD(rbCGImageDestinationCreateWithFile2,
           "CreateWithFile(file as folderitem, type as string, count as integer = 1) as CGImageDestinationZEK"),
    METHOD(rbCGImageDestinationCreateWithData2,
           "CreateWithData(type as string, count as integer = 1) as CGImageDestinationZEK"),
    METHOD(rbCGImageDestinationCopyTypeIdentifiers, "TypeIdentifiers as string()"),
};
// A key added to destination_keys.def lengthens this table and stops the build until the number
// here is raised too.
static_assert(std::size(CGImageDestinationSharedMethods) == 11, "7 key accessors, then 4 of the class");

#undef METHOD

}  // namespace

// Not const, because MyREALRegisterClass rewrites it: the 12 gives way to the negotiated version,
// and the data size 8 is rounded up to (8 + 15) / 16 * 16 = 16, room for both pointers of
// CGImageDestinationData. The 0 after the size is the offset the host fills in, so
// DestinationDataOf is valid only after registration. Values are positional; the last row is
// fields 26 to 29, which interface 9 leaves out. The property count is a literal and must follow
// its table by hand, while the method counts come from std::size.
REALclassDefinition CGImageDestinationClass = {
    12, "CGImageDestinationZEK", nullptr, 8, 0, nullptr, reinterpret_cast<REALproc>(&CGImageDestinationDestructor),
    CGImageDestinationProperties, 1,
    CGImageDestinationMethods, static_cast<uint32_t>(std::size(CGImageDestinationMethods)),
    nullptr, 0, nullptr, 0,        // events, event instances
    nullptr, nullptr, 0,           // interfaces, bindings
    nullptr, 0,                    // constants
    4,                             // class flags
    nullptr, 0,                    // shared properties
    CGImageDestinationSharedMethods, static_cast<uint32_t>(std::size(CGImageDestinationSharedMethods)),
    nullptr, 0, nullptr, 0,        // delegates, enums
};
