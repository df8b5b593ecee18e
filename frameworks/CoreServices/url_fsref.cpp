// The CFURL <-> FSRef bridge declared in CFURL.h. It lives here because
// FSRefs are ours; CoreFoundation only declares it.
#include <CoreFoundation/CoreFoundation.h>
#include <CoreServices/Files.h>

#include <sys/stat.h>

#include <climits>
#include <cstring>

Boolean CFURLGetFSRef(CFURLRef url, struct FSRef* fsref) {
  if (url == nullptr || fsref == nullptr) return false;
  UInt8 path[PATH_MAX];
  // Passing true resolves a relative URL against its base first. A path that does not fit PATH_MAX
  // bytes makes the call fail, so the answer is false rather than a cut path.
  if (!CFURLGetFileSystemRepresentation(url, true, path, sizeof path)) return false;
  return FSPathMakeRef(path, fsref, nullptr) == noErr;
}

CFURLRef CFURLCreateFromFSRef(CFAllocatorRef allocator, const struct FSRef* fsref) {
  if (fsref == nullptr) return nullptr;
  UInt8 path[PATH_MAX];
  if (FSRefMakePath(fsref, path, sizeof path) != noErr) return nullptr;
  struct stat info {};
  // A failed stat, as for an item deleted since the FSRef was made, counts as not a directory; the
  // URL is still created, only without its directory form.
  const bool is_directory = stat(reinterpret_cast<const char*>(path), &info) == 0 && S_ISDIR(info.st_mode);
  return CFURLCreateFromFileSystemRepresentation(allocator, path,
                                                 static_cast<CFIndex>(std::strlen(reinterpret_cast<char*>(path))),
                                                 is_directory);
}
