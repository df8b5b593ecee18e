// Host Date objects and folder items to CoreFoundation dates and URLs, and
// back. All accept nil and give nil; none raises.
#ifndef ZEK_PLUGIN_BRIDGE_DATES_FILES_H
#define ZEK_PLUGIN_BRIDGE_DATES_FILES_H

#include "zek_sdk/abi.h"
#include "platform/platform.h"

// The instant named by the six fields of a host Date, taken as GMT (month,
// day, hour and minute cut to their low 8 bits). Owned by the caller; nil
// when a field cannot be read.
CFDateRef RBDate2CFDate(REALdate date);

// A new host Date with the GMT fields of `date` (seconds truncated), one
// reference for the caller; nil when the host makes no Date.
REALdate CFDate2RBDate(CFDateRef date);

// The file URL of a folder item, also of one whose file does not exist yet
// (its folder's URL plus its name). Owned by the caller; nil when the host
// gives no file reference for the item or its folder.
CFURLRef CreateCFURLfromFolderItem(REALfolderItem item);

// A new host folder item for a file URL (existing, or not yet existing in an
// existing folder), otherwise a new string variant holding the absolute URL
// text; one reference for the caller, nil when neither can be made.
REALobject CFURL2FolderItem(CFURLRef url);

#endif  // ZEK_PLUGIN_BRIDGE_DATES_FILES_H
