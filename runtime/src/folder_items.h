// Folder items as Linux paths, to and from the platform's file records.
#ifndef ZEKRT_FOLDER_ITEMS_H
#define ZEKRT_FOLDER_ITEMS_H

#include <optional>
#include <string>

#include <CoreServices/CoreServices.h>

namespace zekrt {

// Without `name`: the FSRef of the item itself, true only if it exists.
// With `name`: the FSRef of its parent folder and the item's name as UTF-16,
// true when the parent exists (whether or not the item does).
bool FolderItemToFSRef(const std::string& path, FSRef* ref, HFSUniStr255* name);
// The FSSpec of an existing item.
bool FolderItemToFSSpec(const std::string& path, FSSpec* spec);
// The path of `name` inside the folder `parent` (the folder itself for a nil
// or empty name); nil when the reference leads nowhere.
std::optional<std::string> PathFromParentFSRef(const FSRef* parent, const HFSUniStr255* name);
std::optional<std::string> PathFromFSSpec(const FSSpec* spec);

}  // namespace zekrt

#endif  // ZEKRT_FOLDER_ITEMS_H
