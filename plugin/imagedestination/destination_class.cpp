// The class definition record of CGImageDestinationZEK. Method and
// shared-method tables are filled in by the class implementation.
#include "entry/classes.h"

namespace {

REALproperty CGImageDestinationProperties[] = {
    {nullptr, "Handle", "Integer", 6, kREALDirectAccess, kREALDirectAccess, 0, nullptr, 0, nullptr, 0, nullptr},
};

}  // namespace

REALclassDefinition CGImageDestinationClass = {
    12, "CGImageDestinationZEK", nullptr, 8, 0, nullptr, nullptr,
    CGImageDestinationProperties, 1,
    nullptr, 0,                    // methods
    nullptr, 0, nullptr, 0,        // events, event instances
    nullptr, nullptr, 0,           // interfaces, bindings
    nullptr, 0,                    // constants
    4,                             // class flags
    nullptr, 0,                    // shared properties
    nullptr, 0,                    // shared methods
    nullptr, 0, nullptr, 0,        // delegates, enums
};
