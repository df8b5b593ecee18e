// CGImageDestinationZEK: properties, images, Finalize and Data. The nil
// image and nil source tests come before everything else, so an instance
// without a destination still raises them; an instance whose FinalizeMT
// waits for its worker does nothing at all (finalize_mt.h).
#include "bridge/strings.h"
#include "bridge/to_cf.h"
#include "entry/exceptions.h"
#include "host/siblings.h"
#include "imagedestination/destination_class.h"
#include "imagedestination/finalize_mt.h"
#include "imagesource/class_support.h"
#include "imagesource/source_class.h"

namespace {

void ReleaseIfAny(CFTypeRef reference) {
  if (reference != nullptr) CFRelease(reference);
}

CGImageDestinationRef DestinationOf(REALobject instance) {
  return DestinationDataOf(instance)->destination;
}

// The image of a CGImageZEK argument, borrowed: ImageIO retains what it
// keeps. Nil for a nil object or an empty one.
CGImageRef ImageOf(REALobject image) {
  if (image == nullptr) return nullptr;
  return static_cast<CGImageRef>(const_cast<void*>(host::SiblingReference(image)));
}

// The source of a CGImageSourceZEK argument, found through that class's
// own record; borrowed.
CGImageSourceRef SourceOf(REALobject source) {
  if (source == nullptr) return nullptr;
  return SourceDataOf(source)->source;
}

void SetProperties(REALobject instance, CFDictionaryRef properties) {
  CGImageDestinationSetProperties(DestinationOf(instance), properties);
  ReleaseIfAny(properties);
}

// Takes over `properties`.
void AddImage(REALobject instance, REALobject image, CFDictionaryRef (*convert)(REALobject), REALobject properties) {
  CGImageRef cg_image = ImageOf(image);
  if (cg_image == nullptr) {
    RaiseException("NilObjectException", "image is nil", kREALEncodingASCII, 0);
    return;
  }
  CGImageDestinationRef destination = DestinationOf(instance);
  if (destination == nullptr) return;
  CFDictionaryRef cf_properties = convert(properties);
  CGImageDestinationAddImage(destination, cg_image, cf_properties);
  ReleaseIfAny(cf_properties);
}

void AddImageFromSource(REALobject instance, REALobject source, int32_t index,
                        CFDictionaryRef (*convert)(REALobject), REALobject options) {
  CGImageSourceRef cg_source = SourceOf(source);
  if (cg_source == nullptr) {
    RaiseException("NilObjectException", "source is nil", kREALEncodingASCII, 0);
    return;
  }
  CGImageDestinationRef destination = DestinationOf(instance);
  if (destination == nullptr) return;
  CFDictionaryRef cf_options = convert(options);
  CGImageDestinationAddImageFromSource(destination, cg_source, static_cast<size_t>(index), cf_options);
  ReleaseIfAny(cf_options);
}

// The two ways a dictionary argument arrives, as one converter type.
CFDictionaryRef CopyDictionaryArgument(REALobject dictionary) {
  return NewCFDictionary(dictionary);
}

CFDictionaryRef CopyVariantArgument(REALobject variant) {
  return CopyOptionsVariantAsCFDictionary(variant);
}

}  // namespace

void rbCGImageDestinationSetProperties(REALobject instance, REALdictionary options) {
  if (IsFinalizingInBackground(instance) || DestinationOf(instance) == nullptr) return;
  SetProperties(instance, NewCFDictionary(options));
}

void rbCGImageDestinationSetPropertiesCF(REALobject instance, REALobject options) {
  if (IsFinalizingInBackground(instance) || DestinationOf(instance) == nullptr) return;
  SetProperties(instance, CopyOptionsVariantAsCFDictionary(options));
}

void rbCGImageDestinationAddImage(REALobject instance, REALobject image, REALdictionary properties) {
  if (IsFinalizingInBackground(instance)) return;
  AddImage(instance, image, &CopyDictionaryArgument, properties);
}

void rbCGImageDestinationAddImageCF(REALobject instance, REALobject image, REALobject properties) {
  if (IsFinalizingInBackground(instance)) return;
  AddImage(instance, image, &CopyVariantArgument, properties);
}

void rbCGImageDestinationAddImageFromSource(REALobject instance, REALobject source, int32_t index,
                                            REALdictionary options) {
  if (IsFinalizingInBackground(instance)) return;
  AddImageFromSource(instance, source, index, &CopyDictionaryArgument, options);
}

void rbCGImageDestinationAddImageFromSourceCF(REALobject instance, REALobject source, int32_t index,
                                              REALobject options) {
  if (IsFinalizingInBackground(instance)) return;
  AddImageFromSource(instance, source, index, &CopyVariantArgument, options);
}

RBBoolean rbCGImageDestinationFinalize(REALobject instance) {
  if (IsFinalizingInBackground(instance)) return false;
  CGImageDestinationRef destination = DestinationOf(instance);
  if (destination == nullptr) return false;
  return CGImageDestinationFinalize(destination) ? 1 : 0;
}

REALstring CopyData(REALobject instance) {
  if (IsFinalizingInBackground(instance)) return nullptr;
  return CFData2RBString(DestinationDataOf(instance)->data);
}
