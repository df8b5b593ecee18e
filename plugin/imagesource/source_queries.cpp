// CGImageSourceZEK: the queries of the wrapped source. Each method returns
// its empty value on an instance without a source; only StatusAtIndex tests
// its index, the others pass it on to ImageIO, which gives nothing for an
// index it rejects.
#include "bridge/strings.h"
#include "bridge/to_cf.h"
#include "bridge/to_host.h"
#include "entry/exceptions.h"
#include "host/references.h"
#include "host/siblings.h"
#include "imagesource/class_support.h"
#include "imagesource/source_class.h"

namespace {

// The result is borrowed: the instance stays the owner, so the methods below must not release it.
CGImageSourceRef SourceOf(REALobject instance) {
  return SourceDataOf(instance)->source;
}

void ReleaseIfAny(CFTypeRef reference) {
  if (reference != nullptr) CFRelease(reference);
}

// A new host Dictionary filled with the converted entries of `properties`,
// or nil when the host makes none. The dictionary method cache is cleared
// after the walk, so a later Dictionary at the same address is looked up
// afresh.
REALdictionary NewHostDictionary(CFDictionaryRef properties) {
  // `properties` must not be null, because CFDictionaryApplyFunction needs a real dictionary; the
  // caller tests it first. The new dictionary travels as the context argument, so the applier
  // receives it with every entry.
  auto new_instance = host::PluginNewInstance();
  REALdictionary dictionary = new_instance ? new_instance("Dictionary") : nullptr;
  if (dictionary != nullptr) {
    CFDictionaryApplyFunction(properties, &MyCFDictionaryApplierFunction, dictionary);
    LastDictionary = nullptr;
  }
  return dictionary;
}

// A new CGImageZEK holding its own reference to `image` (the tag word is
// not the image wrapper's concern), or nil.
REALobject NewImageObject(CGImageRef image) {
  auto new_instance = host::PluginNewInstance();
  REALobject object = new_instance ? new_instance("CGImageZEK") : nullptr;
  // The wrapper gets a reference of its own and the caller still releases the one it holds: 1 to 2
  // here, then back to 1. If no object was made, the caller's release frees the image.
  if (object != nullptr) host::SetSiblingReference(object, CGImageRetain(image));
  return object;
}

using CopyPropertiesFn = CFDictionaryRef (*)(CGImageSourceRef source, int32_t index, CFDictionaryRef options);

// The index is unnamed and ignored; it is there only so the function fits CopyPropertiesFn. The
// callers for the whole container pass 0.
CFDictionaryRef CopyContainerProperties(CGImageSourceRef source, int32_t, CFDictionaryRef options) {
  return CGImageSourceCopyProperties(source, options);
}

// The cast turns -1 into the largest size_t, 18446744073709551615 on a 64-bit system, so ImageIO
// finds no such image and the host gets nil.
CFDictionaryRef CopyImageProperties(CGImageSourceRef source, int32_t index, CFDictionaryRef options) {
  return CGImageSourceCopyPropertiesAtIndex(source, static_cast<size_t>(index), options);
}

// Shared body of Properties and PropertiesAtIndex, with `copy` choosing between container and
// image. The source is tested before the options are converted, so the early return has nothing to
// release. When ImageIO has no properties the result is nil, not an empty Dictionary.
REALdictionary CopyPropertiesAsDictionary(REALobject instance, int32_t index, REALdictionary options,
                                          CopyPropertiesFn copy) {
  CGImageSourceRef source = SourceOf(instance);
  if (source == nullptr) return nullptr;
  CFDictionaryRef cf_options = NewCFDictionary(options);
  CFDictionaryRef properties = copy(source, index, cf_options);
  REALdictionary result = nullptr;
  if (properties != nullptr) {
    result = NewHostDictionary(properties);
    CFRelease(properties);
  }
  ReleaseIfAny(cf_options);
  return result;
}

// Same order of steps as CopyPropertiesAsDictionary, but the CoreFoundation dictionary is wrapped
// as it is, without converting its entries. Options of an unsupported type become null, so the
// call goes ahead as if none were given.
REALobject CopyPropertiesAsWrapper(REALobject instance, int32_t index, REALobject options, CopyPropertiesFn copy) {
  CGImageSourceRef source = SourceOf(instance);
  if (source == nullptr) return nullptr;
  CFDictionaryRef cf_options = CopyOptionsVariantAsCFDictionary(options);
  CFDictionaryRef properties = copy(source, index, cf_options);
  REALobject result = nullptr;
  if (properties != nullptr) {
    result = NewPropertiesWrapper(properties);
    // The wrapper retained the dictionary for itself, so this gives up only the reference from the
    // Copy call. It is needed even when no wrapper was made.
    CFRelease(properties);
  }
  ReleaseIfAny(cf_options);
  return result;
}

using CreateImageFn = CGImageRef (*)(CGImageSourceRef source, size_t index, CFDictionaryRef options);

// `create` has the exact signature of the two ImageIO functions, so they are passed in directly,
// without adapters like those for the properties.
REALobject CreateImageObject(REALobject instance, int32_t index, REALdictionary options, CreateImageFn create) {
  CGImageSourceRef source = SourceOf(instance);
  if (source == nullptr) return nullptr;
  CFDictionaryRef cf_options = NewCFDictionary(options);
  // A negative index reaches ImageIO as a huge one, which it rejects.
  CGImageRef image = create(source, static_cast<size_t>(index), cf_options);
  REALobject result = nullptr;
  if (image != nullptr) {
    result = NewImageObject(image);
    CGImageRelease(image);
  }
  ReleaseIfAny(cf_options);
  return result;
}

}  // namespace

// 0 can mean either no source or a source that holds no images yet, as with an incremental one
// before its first data.
int32_t rbCGImageSourceGetCount(REALobject instance) {
  CGImageSourceRef source = SourceOf(instance);
  if (source == nullptr) return 0;
  return static_cast<int32_t>(CGImageSourceGetCount(source));
}

int32_t rbCGImageSourceGetStatusAtIndex(REALobject instance, int32_t index) {
  CGImageSourceRef source = SourceOf(instance);
  if (source == nullptr) return 0;
  // The count is made signed so that the comparison below does not mix signed and unsigned values.
  // With a count of 3, indexes 0 to 2 go on to ImageIO, while -1 and 3 raise the exception.
  const auto count = static_cast<int64_t>(CGImageSourceGetCount(source));
  if (index >= 0 && index < count) {
    return static_cast<int32_t>(CGImageSourceGetStatusAtIndex(source, static_cast<size_t>(index)));
  }
  RaiseOutOfBoundsException(index, 0, count, "index", "StatusAtIndex");
  return 0;
}

int32_t rbCGImageSourceGetStatus(REALobject instance) {
  CGImageSourceRef source = SourceOf(instance);
  if (source == nullptr) return 0;
  return static_cast<int32_t>(CGImageSourceGetStatus(source));
}

REALstring rbCGImageSourceGetType(REALobject instance) {
  CGImageSourceRef source = SourceOf(instance);
  if (source == nullptr) return nullptr;
  return CFString2RBString(CGImageSourceGetType(source));  // borrowed: not released
}

REALdictionary rbCGImageSourceCopyProperties(REALobject instance, REALdictionary options) {
  return CopyPropertiesAsDictionary(instance, 0, options, &CopyContainerProperties);
}

REALdictionary rbCGImageSourceCopyPropertiesAtIndex(REALobject instance, int32_t index, REALdictionary options) {
  return CopyPropertiesAsDictionary(instance, index, options, &CopyImageProperties);
}

REALobject rbCGImageSourceCopyPropertiesCF(REALobject instance, REALobject options) {
  return CopyPropertiesAsWrapper(instance, 0, options, &CopyContainerProperties);
}

REALobject rbCGImageSourceCopyPropertiesAtIndexCF(REALobject instance, int32_t index, REALobject options) {
  return CopyPropertiesAsWrapper(instance, index, options, &CopyImageProperties);
}

REALobject rbCGImageSourceCreateImageAtIndex(REALobject instance, int32_t index, REALdictionary options) {
  return CreateImageObject(instance, index, options, &CGImageSourceCreateImageAtIndex);
}

// The result is also nil when the image has no embedded thumbnail and the options do not ask
// ImageIO to make one.
REALobject rbCGImageSourceCreateThumbnailAtIndex(REALobject instance, int32_t index, REALdictionary options) {
  return CreateImageObject(instance, index, options, &CGImageSourceCreateThumbnailAtIndex);
}

// ImageIO expects all the data gathered so far on each call, not just the new part: after 1000
// bytes, a further 500 are delivered as one string of 1500. Data that does not convert is ignored,
// and then `final` is not passed on either.
void rbCGImageSourceUpdateData(REALobject instance, REALstring data, RBBoolean final) {
  CGImageSourceRef source = SourceOf(instance);
  if (source == nullptr) return;
  CFDataRef bytes = RBString2CFData(data);
  if (bytes == nullptr) return;
  CGImageSourceUpdateData(source, bytes, final != 0);
  CFRelease(bytes);
}
