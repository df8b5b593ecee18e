// The class definition record of CGImageSourceZEK. Method and shared-method
// tables are filled in by the class implementation.
#include "entry/classes.h"

namespace {

REALproperty CGImageSourceProperties[] = {
    {nullptr, "Handle", "Integer", 6, kREALDirectAccess, kREALDirectAccess, 0, nullptr, 0, nullptr, 0, nullptr},
};

// ImageIO's image status codes.
REALconstant CGImageSourceConstants[] = {
    {"kCGImageStatusUnexpectedEOF = -5", 0, 0, 0, nullptr},
    {"kCGImageStatusInvalidData = -4", 0, 0, 0, nullptr},
    {"kCGImageStatusUnknownType = -3", 0, 0, 0, nullptr},
    {"kCGImageStatusReadingHeader = -2", 0, 0, 0, nullptr},
    {"kCGImageStatusIncomplete = -1", 0, 0, 0, nullptr},
    {"kCGImageStatusComplete = 0", 0, 0, 0, nullptr},
};

}  // namespace

REALclassDefinition CGImageSourceClass = {
    12, "CGImageSourceZEK", nullptr, 4, 0, nullptr, nullptr,
    CGImageSourceProperties, 1,
    nullptr, 0,                    // methods
    nullptr, 0, nullptr, 0,        // events, event instances
    nullptr, nullptr, 0,           // interfaces, bindings
    CGImageSourceConstants, 6,
    4,                             // class flags
    nullptr, 0,                    // shared properties
    nullptr, 0,                    // shared methods
    nullptr, 0, nullptr, 0,        // delegates, enums
};
