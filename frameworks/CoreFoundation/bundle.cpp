// CFBundle: a folder with Contents/Info.plist and an executable under
// Contents/Linux/ (Contents/MacOS/ is looked at too), loaded with dlopen.
#include "cf_internal.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

using namespace zek::cf;

const CFStringRef kCFBundleInfoDictionaryVersionKey = CFSTR("CFBundleInfoDictionaryVersion");
const CFStringRef kCFBundleExecutableKey = CFSTR("CFBundleExecutable");
const CFStringRef kCFBundleIdentifierKey = CFSTR("CFBundleIdentifier");
const CFStringRef kCFBundleVersionKey = CFSTR("CFBundleVersion");
const CFStringRef kCFBundleNameKey = CFSTR("CFBundleName");
const CFStringRef kCFBundleDevelopmentRegionKey = CFSTR("CFBundleDevelopmentRegion");

// The bundle owns its URL, its info dictionary and the handle of the loaded executable. What the
// Get functions return is borrowed from it and is only good while the bundle lives.
struct ZEKCFBundle : Object {
  ~ZEKCFBundle() {
    if (handle != nullptr) dlclose(handle);
    CFRelease(url);
    CFRelease(info);
  }
  std::string path;  // the bundle folder, no trailing slash
  CFURLRef url = nullptr;
  CFDictionaryRef info = nullptr;
  // NULL while the executable isn't loaded; the load and unload functions use it as their state.
  void* handle = nullptr;
};

namespace {

// stat follows symbolic links, so a link to a folder counts as a folder.
bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Tries Contents/Info.plist, then Info.plist in the folder itself. A file that is absent or whose
// root isn't a dictionary is passed over, and with neither usable the result is an empty
// dictionary, so that lookups in `info` simply find nothing. The caller owns the result.
CFDictionaryRef ReadInfo(const std::string& folder) {
  for (const char* place : {"/Contents/Info.plist", "/Info.plist"}) {
    std::string file = folder + place;
    FILE* f = std::fopen(file.c_str(), "rb");
    if (f == nullptr) continue;
    std::vector<UInt8> bytes;
    UInt8 chunk[4096];
    size_t n;
    // Reading stops once 16 MiB have been collected, which bounds the memory a wrong file can
    // take.
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0 && bytes.size() < (size_t{16} << 20))
      bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    CFDataRef data = CFDataCreate(nullptr, bytes.data(), static_cast<CFIndex>(bytes.size()));
    CFPropertyListRef plist = CFPropertyListCreateWithData(nullptr, data, kCFPropertyListImmutable, nullptr, nullptr);
    CFRelease(data);
    if (CFGetTypeID(plist) == kDictionaryType) return static_cast<CFDictionaryRef>(plist);
    if (plist != nullptr) CFRelease(plist);
  }
  return CFDictionaryCreate(nullptr, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                            &kCFTypeDictionaryValueCallBacks);
}

// Strips trailing slashes but keeps a lone "/", since paths are built below by adding "/Contents"
// and the like. Returns NULL if the path isn't a folder; a missing Info.plist is no failure.
ZEKCFBundle* OpenBundle(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (!IsDirectory(path)) return nullptr;
  auto* bundle = Create<ZEKCFBundle>(kBundleType);
  if (bundle == nullptr) return nullptr;
  bundle->path = path;
  bundle->url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(path.data()),
                                                        static_cast<CFIndex>(path.size()), true);
  bundle->info = ReadInfo(path);
  return bundle;
}

// Looks up the executable's name in the info dictionary and returns the first regular file found.
// For the name "foo" in /opt/Foo.bundle that is Contents/Linux/foo, then Contents/MacOS/foo, then
// foo in the bundle folder. The result is empty when the key is missing, isn't a string or no such
// file exists.
std::string ExecutablePath(const ZEKCFBundle* bundle) {
  auto name = static_cast<CFStringRef>(CFDictionaryGetValue(bundle->info, kCFBundleExecutableKey));
  if (CFGetTypeID(name) != kStringType) return {};
  std::string file = UTF8Of(name);
  for (const char* place : {"/Contents/Linux/", "/Contents/MacOS/", "/"}) {
    std::string candidate = bundle->path + place + file;
    if (IsFile(candidate)) return candidate;
  }
  return {};
}

CFURLRef URLForPath(const std::string& path, bool is_directory) {
  return CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(path.data()),
                                                 static_cast<CFIndex>(path.size()), is_directory);
}

// The main bundle lives as long as the process: it and everything it holds
// become immortal, so they do not count as live objects in tests.
void MakeImmortalDeep(CFTypeRef cf) {
  // Ends the recursion for a URL without a base, whose base URL is NULL.
  if (cf == nullptr) return;
  MakeImmortal(cf);
  CFTypeID type = CFGetTypeID(cf);
  if (type == kDictionaryType) {
    CFDictionaryApplyFunction(
        static_cast<CFDictionaryRef>(cf),
        [](const void* key, const void* value, void*) {
          MakeImmortalDeep(key);
          MakeImmortalDeep(value);
        },
        nullptr);
  } else if (type == kArrayType) {
    auto array = static_cast<CFArrayRef>(cf);
    for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) MakeImmortalDeep(CFArrayGetValueAtIndex(array, i));
  } else if (type == kURLType) {
    // A URL holds further objects, its string and its base, so these are followed as well.
    MakeImmortalDeep(CFURLGetString(static_cast<CFURLRef>(cf)));
    MakeImmortalDeep(CFURLGetBaseURL(static_cast<CFURLRef>(cf)));
  }
}

CFStringRef BundleDescription(CFTypeRef cf) {
  return CreateStringFromUTF8("<CFBundle " + static_cast<const ZEKCFBundle*>(cf)->path + ">");
}

}  // namespace

const ClassDescriptor zek::cf::kBundleClass = {"CFBundle", &Destroy<ZEKCFBundle>, nullptr, nullptr,
                                               &BundleDescription};

CFTypeID CFBundleGetTypeID(void) { return kBundleType; }

CFBundleRef CFBundleGetMainBundle(void) {
  // The folder of the running program; made once and kept (immortal).
  static CFBundleRef main_bundle = [] {
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    // readlink writes no terminating zero, so the string is built from the returned length. If the
    // link can't be read, the current folder stands in.
    std::string folder = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string(".");
    size_t slash = folder.rfind('/');
    // Cuts off the program's name: "/usr/bin/tool" gives "/usr/bin". For "/tool" the slash is at
    // 0, and one character is kept so that the result is "/" and not empty.
    folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash == 0 ? 1 : slash);
    ZEKCFBundle* bundle = OpenBundle(folder);
    if (bundle != nullptr) {
      // MakeImmortalDeep doesn't look inside a bundle, so its URL and info dictionary are passed
      // to it one by one.
      MakeImmortal(bundle);
      MakeImmortalDeep(bundle->url);
      MakeImmortalDeep(bundle->info);
    }
    return static_cast<CFBundleRef>(bundle);
  }();
  return main_bundle;
}

// Opens a new bundle on each call, which the caller must release. Returns NULL if the URL has no
// path that fits the buffer or the path isn't a folder.
CFBundleRef CFBundleCreate(CFAllocatorRef, CFURLRef bundle_url) {
  UInt8 path[PATH_MAX];
  if (!CFURLGetFileSystemRepresentation(bundle_url, true, path, sizeof path)) return nullptr;
  return OpenBundle(reinterpret_cast<const char*>(path));
}

CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle) {
  return IsKind(bundle, kBundleType) ? static_cast<CFURLRef>(CFRetain(bundle->url)) : nullptr;
}

CFURLRef CFBundleCopyExecutableURL(CFBundleRef bundle) {
  if (!IsKind(bundle, kBundleType)) return nullptr;
  std::string path = ExecutablePath(bundle);
  return path.empty() ? nullptr : URLForPath(path, false);
}

// A folder without Contents is treated as a flat bundle, which is its own resource folder. Whether
// Contents/Resources exists isn't checked.
CFURLRef CFBundleCopyResourcesDirectoryURL(CFBundleRef bundle) {
  if (!IsKind(bundle, kBundleType)) return nullptr;
  std::string contents = bundle->path + "/Contents";
  return URLForPath(IsDirectory(contents) ? contents + "/Resources" : bundle->path, true);
}

// Builds the path and returns a URL only if something is there. The name "icon", type "png" and
// subfolder "art" give Contents/Resources/art/icon.png. A NULL or empty type adds no dot, and a
// resource may also be a folder.
CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef resource_name, CFStringRef resource_type,
                                 CFStringRef sub_dir_name) {
  if (!IsKind(bundle, kBundleType) || resource_name == nullptr) return nullptr;
  std::string folder = IsDirectory(bundle->path + "/Contents") ? bundle->path + "/Contents/Resources" : bundle->path;
  if (sub_dir_name != nullptr) folder += "/" + UTF8Of(sub_dir_name);
  std::string file = folder + "/" + UTF8Of(resource_name);
  if (resource_type != nullptr && CFStringGetLength(resource_type) > 0) file += "." + UTF8Of(resource_type);
  if (!IsFile(file) && !IsDirectory(file)) return nullptr;
  return URLForPath(file, IsDirectory(file));
}

CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle) {
  return IsKind(bundle, kBundleType) ? bundle->info : nullptr;
}

CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key) {
  return IsKind(bundle, kBundleType) ? CFDictionaryGetValue(bundle->info, key) : nullptr;
}

// The string is borrowed from the info dictionary. The type is checked because a property list can
// hold any kind of value under this key.
CFStringRef CFBundleGetIdentifier(CFBundleRef bundle) {
  auto id = static_cast<CFStringRef>(CFBundleGetValueForInfoDictionaryKey(bundle, kCFBundleIdentifierKey));
  return CFGetTypeID(id) == kStringType ? id : nullptr;
}

UInt32 CFBundleGetVersionNumber(CFBundleRef bundle) {
  // "major.minor.bug": major in the top byte, minor and bug in one nibble
  // each, and the release stage "final" (0x80) below them.
  auto version = static_cast<CFStringRef>(CFBundleGetValueForInfoDictionaryKey(bundle, kCFBundleVersionKey));
  if (CFGetTypeID(version) != kStringType) return 0;
  unsigned major = 0, minor = 0, bug = 0;
  std::sscanf(UTF8Of(version).c_str(), "%u.%u.%u", &major, &minor, &bug);
  // Puts two decimal digits into one byte, a nibble each, so that the hex digits read like the
  // decimal ones: 10 becomes 0x10. "10.4.2" gives 0x10428000, and "2" gives 0x02008000 because
  // parts that sscanf doesn't find stay 0.
  auto bcd = [](unsigned v) { return ((v / 10) % 10) << 4 | (v % 10); };
  return (bcd(major) << 24) | ((minor % 10) << 20) | ((bug % 10) << 16) | (0x80u << 8);
}

Boolean CFBundleLoadExecutable(CFBundleRef bundle) {
  if (!IsKind(bundle, kBundleType)) return false;
  // Loading twice must not call dlopen again: it counts its opens, and the single dlclose at
  // unload would then leave the library in place.
  if (bundle->handle != nullptr) return true;
  std::string path = ExecutablePath(bundle);
  if (path.empty()) return false;
  // RTLD_NOW resolves the symbols at once, so a missing one fails here and not in a later call.
  // RTLD_LOCAL keeps the bundle's symbols from being used by libraries loaded after it.
  bundle->handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  return bundle->handle != nullptr;
}

Boolean CFBundleIsExecutableLoaded(CFBundleRef bundle) { return IsKind(bundle, kBundleType) && bundle->handle != nullptr; }

// Pointers obtained from the bundle's executable must not be used after this, since the library
// may be unmapped.
void CFBundleUnloadExecutable(CFBundleRef bundle) {
  if (!IsKind(bundle, kBundleType) || bundle->handle == nullptr) return;
  dlclose(bundle->handle);
  // Clearing the handle keeps the destructor from closing it a second time and lets a later load
  // open the file again.
  bundle->handle = nullptr;
}

// Loads the executable if needed, so the caller doesn't have to do so first. Returns NULL if the
// load fails or the symbol isn't found.
void* CFBundleGetFunctionPointerForName(CFBundleRef bundle, CFStringRef function_name) {
  if (!CFBundleLoadExecutable(bundle) || function_name == nullptr) return nullptr;
  return dlsym(bundle->handle, UTF8Of(function_name).c_str());
}

void* CFBundleGetDataPointerForName(CFBundleRef bundle, CFStringRef symbol_name) {
  // dlsym looks up functions and data in the same way, so one lookup serves both.
  return CFBundleGetFunctionPointerForName(bundle, symbol_name);
}
