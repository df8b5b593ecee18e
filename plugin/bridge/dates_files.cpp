// Dates and file locations between the host and CoreFoundation.
#include "bridge/dates_files.h"

#include <cstring>

#include "bridge/strings.h"
#include "host/references.h"
#include "host/services.h"

namespace {

// The host Date's fields, in the order they are read and written.
constexpr const char* kDateFields[] = {"Year", "Month", "Day", "Hour", "Minute", "Second"};
enum { kYear, kMonth, kDay, kHour, kMinute, kSecond, kFieldCount };

// The calendar record keeps month, day, hour and minute in 8 bits.
SInt8 LowEightBits(int32_t value) {
  return static_cast<SInt8>(static_cast<uint8_t>(static_cast<uint32_t>(value) & 0xFFu));
}

constexpr UInt32 kNodeIDInfo = kFSCatInfoNodeID;
constexpr UInt32 kRootFolderNodeID = fsRtDirID;
constexpr CFIndex kMaxNameUnits = 255;

// On the platform the file system matches names regardless of Unicode
// normalization and names are handed over decomposed. Linux compares names
// byte for byte, so there a name must reach the disk exactly as the user
// wrote it ("café.jpg" decomposed would be a different file).
CFStringRef CopyNameForFileSystem(CFStringRef name) {
#ifdef __APPLE__
  CFMutableStringRef decomposed = CFStringCreateMutableCopy(kCFAllocatorDefault, 0, name);
  if (decomposed == nullptr) {
    CFRetain(name);
    return name;
  }
  CFStringNormalize(decomposed, kCFStringNormalizationFormD);
  return decomposed;
#else
  CFRetain(name);
  return name;
#endif
}

// The absolute text of `url` as a string variant, or nil.
REALobject NewURLTextVariant(CFURLRef url) {
  CFURLRef absolute = CFURLCopyAbsoluteURL(url);
  if (absolute == nullptr) return nullptr;
  REALstring text = CFString2RBString(CFURLGetString(absolute));
  CFRelease(absolute);
  if (text == nullptr) return nullptr;
  auto to_variant = host::StringToVariant();
  REALobject variant = to_variant ? to_variant(text) : nullptr;
  host::UnlockString(text);
  return variant;
}

// An existing item: from its parent folder and stored name, or, when a
// catalog call fails, from its FSSpec. Nil when neither works.
REALobject NewFolderItemForExisting(const FSRef& ref) {
  FSCatalogInfo info = {};
  FSRef parent = {};
  if (FSGetCatalogInfo(&ref, kNodeIDInfo, &info, nullptr, nullptr, &parent) == noErr) {
    if (info.nodeID == kRootFolderNodeID) std::memset(&parent, 0, sizeof parent);
    HFSUniStr255 name = {};
    const OSErr name_error = FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, &name, nullptr, nullptr);
    const OSErr parent_error = FSGetCatalogInfo(&parent, kFSCatInfoNone, nullptr, nullptr, nullptr, nullptr);
    if (name_error == noErr && parent_error == noErr) {
      auto from_parent = host::REALFolderItemFromParentFSRef();
      return from_parent ? from_parent(&parent, &name) : nullptr;
    }
  }
  FSSpec spec = {};
  if (FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr) != noErr) return nullptr;
  auto from_spec = host::FolderItemFromFSSpec();
  return from_spec ? from_spec(&spec) : nullptr;
}

// An item not yet existing, in an existing folder; nil otherwise.
REALobject NewFolderItemForNew(CFURLRef url) {
  CFURLRef parent_url = CFURLCreateCopyDeletingLastPathComponent(kCFAllocatorDefault, url);
  if (parent_url == nullptr) return nullptr;
  FSRef parent = {};
  if (!CFURLGetFSRef(parent_url, &parent)) {
    CFRelease(parent_url);
    return nullptr;
  }
  CFStringRef component = CFURLCopyLastPathComponent(url);
  if (component == nullptr) {
    CFRelease(parent_url);
    return nullptr;
  }
  CFStringRef name = CopyNameForFileSystem(component);
  CFIndex length = CFStringGetLength(name);
  if (length < 0) length = 0;
  if (length > kMaxNameUnits) length = kMaxNameUnits;
  HFSUniStr255 unicode_name = {};
  unicode_name.length = static_cast<UInt16>(length);
  CFStringGetCharacters(name, CFRangeMake(0, length), unicode_name.unicode);

  auto from_parent = host::REALFolderItemFromParentFSRef();
  REALobject item = from_parent ? from_parent(&parent, &unicode_name) : nullptr;
  CFRelease(name);
  CFRelease(component);
  CFRelease(parent_url);
  return item;
}

// The URL of a folder item whose file does not exist yet, from the parent
// folder and name the host gives; nil when that route fails, and `tried` is
// then false so the older record may be asked.
CFURLRef CreateURLForNewItem(REALfolderItem item, bool* tried) {
  *tried = false;
  auto fsref_from_item = host::REALFSRefFromFolderItem();
  if (fsref_from_item == nullptr) return nullptr;
  FSRef parent = {};
  HFSUniStr255 name = {};
  if (!fsref_from_item(item, &parent, &name)) return nullptr;
  CFURLRef parent_url = CFURLCreateFromFSRef(kCFAllocatorDefault, &parent);
  if (parent_url == nullptr) return nullptr;
  CFStringRef given = name.length == 0
                          ? nullptr
                          : CFStringCreateWithCharacters(kCFAllocatorDefault, name.unicode, name.length);
  if (given == nullptr) {
    CFRelease(parent_url);
    return nullptr;
  }
  CFStringRef file_name = CopyNameForFileSystem(given);
  CFRelease(given);
  *tried = true;
  CFURLRef url = CFURLCreateCopyAppendingPathComponent(kCFAllocatorDefault, parent_url, file_name, false);
  CFRelease(parent_url);
  CFRelease(file_name);
  return url;
}

}  // namespace

CFDateRef RBDate2CFDate(REALdate date) {
  if (date == nullptr) return nullptr;
  int32_t fields[kFieldCount] = {};
  for (int i = 0; i < kFieldCount; ++i) {
    auto get_int = host::REALGetPropValueInt();
    if (get_int == nullptr) return nullptr;
    int32_t value = 0;
    if (!get_int(date, kDateFields[i], &value)) return nullptr;
    fields[i] = value;
  }
  CFGregorianDate calendar = {};
  calendar.year = fields[kYear];
  calendar.month = LowEightBits(fields[kMonth]);
  calendar.day = LowEightBits(fields[kDay]);
  calendar.hour = LowEightBits(fields[kHour]);
  calendar.minute = LowEightBits(fields[kMinute]);
  calendar.second = static_cast<double>(fields[kSecond]);
  return CFDateCreate(kCFAllocatorDefault, CFGregorianDateGetAbsoluteTime(calendar, nullptr));
}

REALdate CFDate2RBDate(CFDateRef date) {
  if (date == nullptr) return nullptr;
  const CFGregorianDate calendar = CFAbsoluteTimeGetGregorianDate(CFDateGetAbsoluteTime(date), nullptr);
  auto new_instance = host::PluginNewInstance();
  REALdate result = new_instance ? new_instance("Date") : nullptr;
  if (result == nullptr) return nullptr;
  const int32_t fields[kFieldCount] = {
      calendar.year, calendar.month, calendar.day, calendar.hour, calendar.minute,
      static_cast<int32_t>(calendar.second),  // truncated toward zero
  };
  for (int i = 0; i < kFieldCount; ++i) {
    if (auto set_int = host::REALSetPropValueInt()) set_int(result, kDateFields[i], fields[i]);
  }
  return result;
}

CFURLRef CreateCFURLfromFolderItem(REALfolderItem item) {
  if (item == nullptr) return nullptr;
  if (auto fsref_from_item = host::REALFSRefFromFolderItem()) {
    FSRef ref = {};
    if (fsref_from_item(item, &ref, nullptr)) {
      if (CFURLRef url = CFURLCreateFromFSRef(kCFAllocatorDefault, &ref)) return url;
    }
    bool tried = false;
    CFURLRef url = CreateURLForNewItem(item, &tried);
    if (tried) return url;
  }
  auto fsspec_from_item = host::REALFSSpecFromFolderItem();
  if (fsspec_from_item == nullptr) return nullptr;
  FSSpec spec = {};
  FSRef ref = {};
  if (!fsspec_from_item(&spec, item) || FSpMakeFSRef(&spec, &ref) != noErr) return nullptr;
  return CFURLCreateFromFSRef(kCFAllocatorDefault, &ref);
}

REALobject CFURL2FolderItem(CFURLRef url) {
  if (url == nullptr) return nullptr;
  FSRef ref = {};
  REALobject item = CFURLGetFSRef(url, &ref) ? NewFolderItemForExisting(ref) : NewFolderItemForNew(url);
  if (item != nullptr) return item;
  return NewURLTextVariant(url);
}
