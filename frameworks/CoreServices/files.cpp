// The file manager calls on top of the path table.
#include <CoreServices/Files.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "file_table.h"
#include "stored_names.h"

namespace {

using zek::cs::ResolvedRef;

std::string_view LastComponent(const std::string& path) {
  // The root has nothing after its slash and would otherwise yield an empty name. The view
  // returned points into `path`, which must outlive it.
  if (path == "/") return path;
  return std::string_view(path).substr(path.rfind('/') + 1);
}

std::string ParentPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // For "/usr" the slash is at 0 and cutting there would leave an empty string, so the root is
  // named outright. The root is its own parent here.
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// A volume's root: the root of everything, or a folder on another device
// than its parent (a mount point). Bind mounts of a folder of the same
// device are not told apart.
bool IsVolumeRoot(const ResolvedRef& item) {
  if (item.path == "/") return true;
  struct stat parent {};
  // If the parent cannot be examined, the item is treated as an ordinary one.
  if (stat(ParentPath(item.path).c_str(), &parent) != 0) return false;
  return parent.st_dev != item.info.st_dev;
}

// A node ID for an item that is not a volume root: the inode folded with
// the device to 32 bits, never 0, 1 or 2 (which mean none, a root's parent
// and a root).
UInt32 NodeIDOf(const struct stat& info) {
  const uint64_t ino = static_cast<uint64_t>(info.st_ino);
  // The multiplication spreads the device number over the 64 bits, so equal inode numbers on
  // different devices seldom give the same ID. Folding to 32 bits loses information, so two items
  // can still share one.
  const uint64_t mixed = ino ^ (static_cast<uint64_t>(info.st_dev) * 0x9E3779B97F4A7C15ull);
  const auto id = static_cast<UInt32>(mixed ^ (mixed >> 32));
  // Moves the reserved values out of the way: 0, 1 and 2 become 3, 4 and 5.
  return id <= fsRtDirID ? id + 3 : id;
}

// Maps a device number to -1...-32000, which fits SInt16 and is never 0. Device 2049 gives -2050;
// numbers 32000 apart share a value.
SInt16 VolumeOf(const struct stat& info) { return static_cast<SInt16>(-(static_cast<int>(info.st_dev % 32000) + 1)); }

OSErr FillSpec(const ResolvedRef& item, bool is_root, FSSpec& spec) {
  std::memset(&spec, 0, sizeof spec);
  const std::string_view name = LastComponent(item.path);
  // The first byte of spec.name holds the length, so the text has one byte less than the array.
  if (name.size() > sizeof spec.name - 1) return bdNamErr;
  spec.vRefNum = VolumeOf(item.info);
  spec.name[0] = static_cast<unsigned char>(name.size());
  std::memcpy(spec.name + 1, name.data(), name.size());
  if (item.path == "/") {
    // The parent ref stays zero from the memset, and FSpMakeFSRef takes that together with the
    // name "/" as the root.
    spec.parID = fsRtParID;
    return noErr;
  }
  const std::string parent = ParentPath(item.path);
  struct stat parent_info {};
  if (stat(parent.c_str(), &parent_info) != 0) return fnfErr;
  // A mount point reports the root's parent ID but still gets a ref to its real parent folder
  // below, which is what FSpMakeFSRef uses to find it again.
  spec.parID = is_root ? static_cast<SInt32>(fsRtParID) : static_cast<SInt32>(NodeIDOf(parent_info));
  return zek::cs::MakeRefForPath(parent.c_str(), spec.parent);
}

}  // namespace

OSErr FSGetCatalogInfo(const FSRef* ref, FSCatalogInfoBitmap whichInfo, FSCatalogInfo* catalogInfo,
                       HFSUniStr255* outName, FSSpec* fsSpec, FSRef* parentRef) {
  if (ref == nullptr) return paramErr;
  ResolvedRef item;
  // The ref is resolved into a local copy before any output is written, so parentRef may point to
  // the same FSRef as ref. The outputs are then filled one after another, and a late error leaves
  // the earlier ones written.
  if (const OSErr err = zek::cs::ResolveRef(*ref, item); err != noErr) return err;
  const bool is_root = IsVolumeRoot(item);

  if (catalogInfo != nullptr) {
    // Fields not asked for are left as they were.
    if (whichInfo & kFSCatInfoNodeID) catalogInfo->nodeID = is_root ? UInt32{fsRtDirID} : NodeIDOf(item.info);
    if (whichInfo & kFSCatInfoNodeFlags) {
      catalogInfo->nodeFlags = S_ISDIR(item.info.st_mode) ? kFSNodeIsDirectoryMask : 0;
    }
    if (whichInfo & kFSCatInfoVolume) catalogInfo->volume = VolumeOf(item.info);
    if (whichInfo & kFSCatInfoDataSizes) catalogInfo->dataLogicalSize = static_cast<UInt64>(item.info.st_size);
    if (whichInfo & kFSCatInfoParentDirID) {
      struct stat parent {};
      // A parent that cannot be examined is reported with the same ID as the parent of a root.
      catalogInfo->parentDirID = is_root || stat(ParentPath(item.path).c_str(), &parent) != 0
                                     ? static_cast<UInt32>(fsRtParID)
                                     : NodeIDOf(parent);
    }
  }
  if (outName != nullptr) {
    // NAME_MAX bytes never decode to more than 255 units.
    const std::u16string units = zek::cs::UnitsFromStoredName(LastComponent(item.path));
    std::memset(outName, 0, sizeof *outName);
    outName->length = static_cast<UInt16>(units.size() < 255 ? units.size() : 255);
    std::memcpy(outName->unicode, units.data(), outName->length * sizeof(UniChar));
  }
  if (fsSpec != nullptr) {
    if (const OSErr err = FillSpec(item, is_root, *fsSpec); err != noErr) return err;
  }
  if (parentRef != nullptr) {
    // For a volume root the ref stays zero, meaning no parent; IsZeroRef recognises it and
    // ResolveRef answers nsvErr.
    std::memset(parentRef->hidden, 0, sizeof parentRef->hidden);
    if (!is_root) {
      if (const OSErr err = zek::cs::MakeRefForPath(ParentPath(item.path).c_str(), *parentRef); err != noErr) {
        return err;
      }
    }
  }
  return noErr;
}

OSErr FSpMakeFSRef(const FSSpec* source, FSRef* newRef) {
  if (source == nullptr || newRef == nullptr || source->name[0] == 0) return paramErr;
  // The spec's name is a length byte followed by the text, with no terminator to rely on, so the
  // length is passed explicitly.
  const std::string name(reinterpret_cast<const char*>(source->name + 1), source->name[0]);
  // A spec without a parent ref can name just the root, as FillSpec writes it. This has to come
  // before the slash test below, which would refuse the name "/".
  if (zek::cs::IsZeroRef(source->parent)) {
    return name == "/" ? zek::cs::MakeRefForPath("/", *newRef) : static_cast<OSErr>(dirNFErr);
  }
  if (name.find('/') != std::string::npos) return bdNamErr;
  ResolvedRef parent;
  // A stale parent ref and a parent that has gone both come back as directory not found.
  if (zek::cs::ResolveRef(source->parent, parent) != noErr) return dirNFErr;
  const std::string path = parent.path == "/" ? "/" + name : parent.path + "/" + name;
  return zek::cs::MakeRefForPath(path.c_str(), *newRef);
}

OSStatus FSPathMakeRef(const UInt8* path, FSRef* ref, Boolean* isDirectory) {
  if (path == nullptr || ref == nullptr) return paramErr;
  // A relative path is resolved against the current working directory, because realpath does so.
  if (const OSErr err = zek::cs::MakeRefForPath(reinterpret_cast<const char*>(path), *ref); err != noErr) return err;
  if (isDirectory != nullptr) {
    ResolvedRef item;
    // Resolving the new ref examines the item a second time. If it vanishes in between, an error
    // is returned although `ref` has already been written.
    if (const OSErr err = zek::cs::ResolveRef(*ref, item); err != noErr) return err;
    *isDirectory = S_ISDIR(item.info.st_mode);
  }
  return noErr;
}

OSStatus FSRefMakePath(const FSRef* ref, UInt8* path, UInt32 pathBufferSize) {
  if (ref == nullptr || path == nullptr) return paramErr;
  ResolvedRef item;
  if (const OSErr err = zek::cs::ResolveRef(*ref, item); err != noErr) return err;
  // The extra byte is for the terminating NUL: "/tmp" needs a buffer of 5. A buffer that is too
  // small is left untouched.
  if (item.path.size() + 1 > pathBufferSize) return paramErr;
  std::memcpy(path, item.path.c_str(), item.path.size() + 1);
  return noErr;
}

OSErr FSMakeFSRefUnicode(const FSRef* parentRef, UniCharCount nameLength, const UniChar* name,
                         UInt32 /*textEncodingHint*/, FSRef* newRef) {
  // A null name is accepted with length 0, when there are no units to read.
  if (parentRef == nullptr || newRef == nullptr || (name == nullptr && nameLength != 0)) return paramErr;
  ResolvedRef parent;
  if (const OSErr err = zek::cs::ResolveRef(*parentRef, parent); err != noErr) return err;
  std::string bytes;
  if (!zek::cs::StoredNameFromUnits(std::u16string_view(reinterpret_cast<const char16_t*>(name), nameLength), bytes)) {
    return bdNamErr;
  }
  // The root already ends in a slash, so it is joined without adding a second one.
  const std::string path = parent.path == "/" ? "/" + bytes : parent.path + "/" + bytes;
  return zek::cs::MakeRefForPath(path.c_str(), *newRef);
}

OSErr FSCompareFSRefs(const FSRef* ref1, const FSRef* ref2) {
  if (ref1 == nullptr || ref2 == nullptr) return paramErr;
  ResolvedRef a;
  ResolvedRef b;
  if (const OSErr err = zek::cs::ResolveRef(*ref1, a); err != noErr) return err;
  if (const OSErr err = zek::cs::ResolveRef(*ref2, b); err != noErr) return err;
  // Device and inode are enough here because ResolveRef has just compared birth times for both
  // refs. Two hard links to one file therefore compare as equal even though their paths differ.
  const bool same = a.info.st_dev == b.info.st_dev && a.info.st_ino == b.info.st_ino;
  return same ? static_cast<OSErr>(noErr) : static_cast<OSErr>(fnfErr);
}
