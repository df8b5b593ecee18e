// The two class definition records the plugin registers, in this order.
// Each lives with its class; registration (entry/) only needs their addresses.
#ifndef ZEK_PLUGIN_ENTRY_CLASSES_H
#define ZEK_PLUGIN_ENTRY_CLASSES_H

#include "zek_sdk/abi.h"

extern REALclassDefinition CGImageSourceClass;
extern REALclassDefinition CGImageDestinationClass;

#endif
