// CGImageDestinationZEK: the three constructors, the three shared
// factories, TypeIdentifiers and the destructor. Unlike the image source,
// nothing here raises: a bad URL, folder item or type leaves a constructed
// instance empty and makes a factory return nil.
#include "bridge/dates_files.h"
#include "bridge/strings.h"
#include "host/references.h"
#include "imagedestination/destination_class.h"
#include "imagedestination/finalize_mt.h"
#include "imagesource/class_support.h"

namespace {

// The in-memory buffer's starting capacity; it grows with the output.
constexpr CFIndex kBufferCapacity = 1048576;

void ReleaseIfAny(CFTypeRef reference) {
  if (reference != nullptr) CFRelease(reference);
}

// A CFURL from a URL string: nil for a nil string, one that does not
// convert, or text that is no URL.
CFURLRef CreateURLFromString(REALstring url) {
  if (url == nullptr) return nullptr;
  CFStringRef text = RBString2CFString(url);
  if (text == nullptr) return nullptr;
  CFURLRef result = CFURLCreateWithString(nullptr, text, nullptr);
  CFRelease(text);
  return result;
}

// The common constructor step of the URL and file forms: the URL is
// consumed. ImageIO makes no destination without a URL or a type.
void ConstructForURL(REALobject instance, CFURLRef url, REALstring type, int32_t count) {
  CFStringRef cf_type = RBString2CFString(type);
  DestinationDataOf(instance)->destination =
      (url && cf_type) ? CGImageDestinationCreateWithURL(url, cf_type, static_cast<size_t>(count), nullptr)
                       : nullptr;
  ReleaseIfAny(cf_type);
  ReleaseIfAny(url);
}

// The common last steps of the factories: a new instance holding its own
// reference to `destination` and to `buffer` (nil for URL and file); the
// plugin's references are dropped either way.
REALobject WrapNewDestination(CGImageDestinationRef destination, CFMutableDataRef buffer) {
  REALobject instance = nullptr;
  if (destination != nullptr) {
    if (auto new_instance = host::PluginNewInstance()) instance = new_instance("CGImageDestinationZEK");
    if (instance != nullptr) {
      CGImageDestinationData* data = DestinationDataOf(instance);
      CFRetain(destination);
      data->destination = destination;
      if (buffer != nullptr) CFRetain(buffer);
      data->data = buffer;
    }
  }
  ReleaseIfAny(destination);
  ReleaseIfAny(buffer);
  return instance;
}

// The factory steps of the URL and file forms: the URL is consumed.
REALobject NewForURL(CFURLRef url, REALstring type, int32_t count) {
  if (url == nullptr) return nullptr;
  CFStringRef cf_type = RBString2CFString(type);
  CGImageDestinationRef destination =
      cf_type ? CGImageDestinationCreateWithURL(url, cf_type, static_cast<size_t>(count), nullptr) : nullptr;
  REALobject instance = WrapNewDestination(destination, nullptr);
  ReleaseIfAny(cf_type);
  CFRelease(url);
  return instance;
}

}  // namespace

void rbCGImageDestinationCreateWithURL(REALobject instance, REALstring url, REALstring type, int32_t count) {
  if (IsFinalizingInBackground(instance)) return;
  ConstructForURL(instance, CreateURLFromString(url), type, count);
}

void rbCGImageDestinationCreateWithFile(REALobject instance, REALfolderItem file, REALstring type, int32_t count) {
  if (IsFinalizingInBackground(instance)) return;
  ConstructForURL(instance, CreateCFURLfromFolderItem(file), type, count);
}

void rbCGImageDestinationCreateWithData(REALobject instance, REALstring type, int32_t count) {
  if (IsFinalizingInBackground(instance)) return;
  CGImageDestinationData* data = DestinationDataOf(instance);
  CFStringRef cf_type = RBString2CFString(type);
  // Kept even when ImageIO refuses the type; Data then gives nil.
  data->data = CFDataCreateMutable(kCFAllocatorDefault, kBufferCapacity);
  data->destination = (data->data && cf_type)
                          ? CGImageDestinationCreateWithData(data->data, cf_type, static_cast<size_t>(count), nullptr)
                          : nullptr;
  ReleaseIfAny(cf_type);
}

REALobject rbCGImageDestinationCreateWithURL2(REALstring url, REALstring type, int32_t count) {
  return NewForURL(CreateURLFromString(url), type, count);
}

REALobject rbCGImageDestinationCreateWithFile2(REALfolderItem file, REALstring type, int32_t count) {
  return NewForURL(CreateCFURLfromFolderItem(file), type, count);
}

REALobject rbCGImageDestinationCreateWithData2(REALstring type, int32_t count) {
  CFStringRef cf_type = RBString2CFString(type);
  CFMutableDataRef buffer = CFDataCreateMutable(kCFAllocatorDefault, kBufferCapacity);
  if (buffer == nullptr) {
    ReleaseIfAny(cf_type);
    return nullptr;
  }
  CGImageDestinationRef destination =
      cf_type ? CGImageDestinationCreateWithData(buffer, cf_type, static_cast<size_t>(count), nullptr) : nullptr;
  if (destination == nullptr) {
    CFRelease(buffer);
    ReleaseIfAny(cf_type);
    return nullptr;
  }
  REALobject instance = WrapNewDestination(destination, buffer);
  ReleaseIfAny(cf_type);
  return instance;
}

REALarrayString rbCGImageDestinationCopyTypeIdentifiers() {
  CFArrayRef identifiers = CGImageDestinationCopyTypeIdentifiers();
  REALarrayString array = NewTypeIdentifierArray(identifiers);
  ReleaseIfAny(identifiers);
  return array;
}

void CGImageDestinationDestructor(REALobject instance) {
  CGImageDestinationData* data = DestinationDataOf(instance);
  if (data->destination != nullptr) {
    CFRelease(data->destination);
    data->destination = nullptr;
  }
  if (data->data != nullptr) {
    CFRelease(data->data);
    data->data = nullptr;
  }
}
