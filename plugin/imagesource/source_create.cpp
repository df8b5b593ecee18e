// CGImageSourceZEK: the three constructors, the four shared factories,
// TypeIdentifiers and the destructor. Every path releases what it made.
#include "bridge/dates_files.h"
#include "bridge/strings.h"
#include "bridge/to_cf.h"
#include "entry/exceptions.h"
#include "host/references.h"
#include "imagesource/class_support.h"
#include "imagesource/source_class.h"

namespace {

constexpr const char kInvalidFolderItem[] = "invalid folderitem";
constexpr const char kInvalidURL[] = "invalid URL";

// Callers return right after this call; raising does not leave the method for them.
void RaiseNilObject(const char* message) {
  RaiseException("NilObjectException", message, kREALEncodingASCII, 0);
}

// CFRelease must not be given null, and both the options and the converted data can be null here.
void ReleaseIfAny(CFTypeRef reference) {
  if (reference != nullptr) CFRelease(reference);
}

// The common last steps of the factories: a new instance holding its own
// reference to `source`; the plugin's reference is dropped either way, so a
// source for which no instance could be made is released.
REALobject WrapNewSource(CGImageSourceRef source) {
  // A null source, ImageIO's answer when it cannot create one, becomes nil without an exception.
  if (source == nullptr) return nullptr;
  REALobject instance = nullptr;
  if (auto new_instance = host::PluginNewInstance()) instance = new_instance("CGImageSourceZEK");
  if (instance != nullptr) {
    // Counting the plugin's references, the source goes from 1 to 2 here and back to 1 at the
    // release below, which leaves the instance as owner. Without an instance it goes from 1 to 0.
    CFRetain(source);
    SourceDataOf(instance)->source = source;
  }
  CFRelease(source);
  return instance;
}

// A CFURL from a URL string, or nil for a nil string, one that does not
// convert, or text that is no URL.
CFURLRef CreateURLFromString(REALstring url) {
  if (url == nullptr) return nullptr;
  CFStringRef text = RBString2CFString(url);
  if (text == nullptr) return nullptr;
  // The URL does not take over the text, so the text is released whether or not parsing succeeded.
  CFURLRef result = CFURLCreateWithString(nullptr, text, nullptr);
  CFRelease(text);
  return result;
}

}  // namespace

// The file is converted before the options, so the failure path has nothing to release. The new
// source is stored without a retain: the reference from the Create call is the one the destructor
// gives back.
void rbCGImageSourceCreateWithURL(REALobject instance, REALfolderItem file, REALdictionary options) {
  CFURLRef url = CreateCFURLfromFolderItem(file);
  if (url == nullptr) {
    RaiseNilObject(kInvalidFolderItem);
    return;
  }
  CFDictionaryRef cf_options = NewCFDictionary(options);
  SourceDataOf(instance)->source = CGImageSourceCreateWithURL(url, cf_options);
  ReleaseIfAny(cf_options);
  CFRelease(url);
}

void rbCGImageSourceCreateWithData(REALobject instance, REALstring data, REALdictionary options) {
  CFDictionaryRef cf_options = NewCFDictionary(options);
  CFDataRef bytes = RBString2CFData(data);
  // Data that does not convert leaves the instance without a source and raises nothing; the query
  // methods then return their empty values.
  SourceDataOf(instance)->source = bytes ? CGImageSourceCreateWithData(bytes, cf_options) : nullptr;
  ReleaseIfAny(cf_options);
  ReleaseIfAny(bytes);
}

void rbCGImageSourceCreateIncremental(REALobject instance, REALdictionary options) {
  CFDictionaryRef cf_options = NewCFDictionary(options);
  // The source starts without image data; the bytes arrive later through UpdateData.
  SourceDataOf(instance)->source = CGImageSourceCreateIncremental(cf_options);
  ReleaseIfAny(cf_options);
}

// Unlike the constructor, which leaves an instance with a nil source when ImageIO fails, the
// factory returns nil.
REALobject rbCGImageSourceCreateWithURL2(REALfolderItem file, REALdictionary options) {
  CFURLRef url = CreateCFURLfromFolderItem(file);
  if (url == nullptr) {
    RaiseNilObject(kInvalidFolderItem);
    return nullptr;
  }
  CFDictionaryRef cf_options = NewCFDictionary(options);
  REALobject instance = WrapNewSource(CGImageSourceCreateWithURL(url, cf_options));
  ReleaseIfAny(cf_options);
  CFRelease(url);
  return instance;
}

REALobject rbCGImageSourceCreateWithURL3(REALstring url_string, REALdictionary options) {
  CFURLRef url = CreateURLFromString(url_string);
  if (url == nullptr) {
    RaiseNilObject(kInvalidURL);
    return nullptr;
  }
  CFDictionaryRef cf_options = NewCFDictionary(options);
  REALobject instance = WrapNewSource(CGImageSourceCreateWithURL(url, cf_options));
  ReleaseIfAny(cf_options);
  CFRelease(url);
  return instance;
}

REALobject rbCGImageSourceCreateWithData2(REALstring data, REALdictionary options) {
  CFDictionaryRef cf_options = NewCFDictionary(options);
  CFDataRef bytes = RBString2CFData(data);
  // Nil data gives nil quietly here, whereas the file and URL factories raise a NilObjectException
  // for an argument they cannot convert.
  REALobject instance = bytes ? WrapNewSource(CGImageSourceCreateWithData(bytes, cf_options)) : nullptr;
  ReleaseIfAny(cf_options);
  ReleaseIfAny(bytes);
  return instance;
}

REALobject rbCGImageSourceCreateIncremental2(REALdictionary options) {
  CFDictionaryRef cf_options = NewCFDictionary(options);
  REALobject instance = WrapNewSource(CGImageSourceCreateIncremental(cf_options));
  ReleaseIfAny(cf_options);
  return instance;
}

// The Copy call gives the plugin its own reference, which is dropped only after the host array has
// been filled.
REALarrayString rbCGImageSourceCopyTypeIdentifiers() {
  CFArrayRef identifiers = CGImageSourceCopyTypeIdentifiers();
  REALarrayString array = NewTypeIdentifierArray(identifiers);
  ReleaseIfAny(identifiers);
  return array;
}

// The source can be nil when creation failed, hence the test. Clearing the field afterwards keeps
// a released pointer from being used or released again.
void CGImageSourceDestructor(REALobject instance) {
  CGImageSourceData* data = SourceDataOf(instance);
  if (data->source != nullptr) {
    CFRelease(data->source);
    data->source = nullptr;
  }
}
