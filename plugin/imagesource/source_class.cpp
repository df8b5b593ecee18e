// The class definition record of CGImageSourceZEK and its tables, in
// registration order, with the declaration strings exactly as the host
// receives them (the constructors write their defaults " = nil", the shared
// methods "=nil").
#include <iterator>

#include "imagesource/source_class.h"
#include "keys/key_accessors.h"

namespace {

// The cast to REALproc erases the signature, so the compiler cannot check a function against its
// declaration string; change both together. For example, "StatusAtIndex(index as integer) as
// integer" pairs with a function that takes the instance and an int32_t and returns an int32_t.
#define METHOD(function, declaration) \
  {reinterpret_cast<REALproc>(&function), nullptr, declaration, 4, 0, nullptr}

// Both accessors are the direct access marker instead of plugin functions, so no method here runs
// when Handle is used. The 0 after them matches the offset of `source`, the first field of
// CGImageSourceData; keep that field first.
REALproperty CGImageSourceProperties[] = {
    {nullptr, "Handle", "Integer", 6, kREALDirectAccess, kREALDirectAccess, 0, nullptr, 0, nullptr, 0, nullptr},
};

// Three entries share the name Constructor and differ only in their parameter lists. The entries
// ending in CF exchange variants where their plain counterparts exchange Dictionaries.
REALmethodDefinition CGImageSourceMethods[] = {
    METHOD(rbCGImageSourceCreateWithURL, "Constructor(file as folderitem, options as dictionary = nil)"),
    METHOD(rbCGImageSourceCreateWithData, "Constructor(data as string, options as dictionary = nil)"),
    METHOD(rbCGImageSourceCreateIncremental, "Constructor(options as dictionary = nil)"),
    METHOD(rbCGImageSourceGetCount, "Count as integer"),
    METHOD(rbCGImageSourceGetStatusAtIndex, "StatusAtIndex(index as integer) as integer"),
    METHOD(rbCGImageSourceGetStatus, "Status as integer"),
    METHOD(rbCGImageSourceGetType, "Type as string"),
    METHOD(rbCGImageSourceCopyProperties, "Properties(options as dictionary = nil) as dictionary"),
    METHOD(rbCGImageSourceCopyPropertiesAtIndex,
           "PropertiesAtIndex(index as integer, options as dictionary = nil) as dictionary"),
    METHOD(rbCGImageSourceCopyPropertiesCF, "PropertiesCF(options as variant = nil) as variant"),
    METHOD(rbCGImageSourceCopyPropertiesAtIndexCF,
           "PropertiesAtIndexCF(index as integer, options as variant = nil) as variant"),
    METHOD(rbCGImageSourceCreateImageAtIndex,
           "CreateImageAtIndex(index as integer, options as dictionary = nil) as CGImageZEK"),
    METHOD(rbCGImageSourceCreateThumbnailAtIndex,
           "CreateThumbnailAtIndex(index as integer, options as dictionary = nil) as CGImageZEK"),
    METHOD(rbCGImageSourceUpdateData, "UpdateData(data as string, final as boolean)"),
};
// Stops the build when an entry is lost or added unnoticed: 3 constructors, 4 queries, 4 property
// readers, 2 image creators and UpdateData make 14.
static_assert(std::size(CGImageSourceMethods) == 14);

// ImageIO's image status codes.
REALconstant CGImageSourceConstants[] = {
    {"kCGImageStatusUnexpectedEOF = -5", 0, 0, 0, nullptr},
    {"kCGImageStatusInvalidData = -4", 0, 0, 0, nullptr},
    {"kCGImageStatusUnknownType = -3", 0, 0, 0, nullptr},
    {"kCGImageStatusReadingHeader = -2", 0, 0, 0, nullptr},
    {"kCGImageStatusIncomplete = -1", 0, 0, 0, nullptr},
    {"kCGImageStatusComplete = 0", 0, 0, 0, nullptr},
};
// The values run from -5 to 0, which makes 6. They have to equal ImageIO's own numbers, because
// Status and StatusAtIndex hand its codes on unchanged.
static_assert(std::size(CGImageSourceConstants) == 6);

// The key accessors first, then the factories and TypeIdentifiers.
REALmethodDefinition CGImageSourceSharedMethods[] = {
#define KEY_ACCESSOR(name, kind) KEY_ACCESSOR_ENTRY(name),
#include "keys/source_keys.def"
#undef KEY_ACCESSOR
    METHOD(rbCGImageSourceCreateWithURL2,
           "CreateWithFile(file as folderitem, options as dictionary=nil) as CGImageSourceZEK"),
    METHOD(rbCGImageSourceCreateWithURL3, "CreateWithURL(url as string, options as dictionary=nil) as CGImageSourceZEK"),
    METHOD(rbCGImageSourceCreateWithData2,
           "CreateWithData(data as string, options as dictionary=nil) as CGImageSourceZEK"),
    METHOD(rbCGImageSourceCreateIncremental2, "CreateIncremental(options as dictionary=nil) as CGImageSourceZEK"),
    METHOD(rbCGImageSourceCopyTypeIdentifiers, "TypeIdentifiers as string()"),
};
// The .def file is included with KEY_ACCESSOR defined to expand to one table entry per key, so a
// key added there breaks this check until the total is raised: 292 + 5 = 297.
static_assert(std::size(CGImageSourceSharedMethods) == 297, "292 key accessors, then 5 of the class");

#undef METHOD

}  // namespace

// SourceDataOf also passes this record to InstanceData to find an instance's data. The initializer
// is positional, so a field must not be moved or left out; a table's length follows its pointer,
// and an absent table is nullptr with 0. The property count is written by hand and must follow
// CGImageSourceProperties.
REALclassDefinition CGImageSourceClass = {
    12, "CGImageSourceZEK", nullptr, 4, 0, nullptr, reinterpret_cast<REALproc>(&CGImageSourceDestructor),
    CGImageSourceProperties, 1,
    CGImageSourceMethods, static_cast<uint32_t>(std::size(CGImageSourceMethods)),
    nullptr, 0, nullptr, 0,        // events, event instances
    nullptr, nullptr, 0,           // interfaces, bindings
    CGImageSourceConstants, static_cast<uint32_t>(std::size(CGImageSourceConstants)),
    4,                             // class flags
    nullptr, 0,                    // shared properties
    CGImageSourceSharedMethods, static_cast<uint32_t>(std::size(CGImageSourceSharedMethods)),
    nullptr, 0, nullptr, 0,        // delegates, enums
};
