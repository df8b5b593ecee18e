// CGImageSourceZEK: the instance data and every method, shared method and
// the destructor as registered in the class's tables (source_class.cpp).
// Instance methods take the instance first; shared methods take only their
// declared arguments. Results that are objects or strings pass to the host.
#ifndef ZEK_PLUGIN_IMAGESOURCE_SOURCE_CLASS_H
#define ZEK_PLUGIN_IMAGESOURCE_SOURCE_CLASS_H

#include "entry/classes.h"
#include "entry/instance_data.h"
#include "zek_sdk/abi.h"
#include "platform/platform.h"

// The instance data: the wrapped image source, owned, or nil. The host's
// records were laid out for 32-bit words; here the field is a machine word,
// which the 16 bytes the class is registered with hold.
struct CGImageSourceData {
  CGImageSourceRef source;
};
static_assert(sizeof(CGImageSourceData) <= 16, "fits the registered instance data");

inline CGImageSourceData* SourceDataOf(REALobject instance) {
  return InstanceData<CGImageSourceData>(instance, CGImageSourceClass);
}

// Creation and lifetime.
void rbCGImageSourceCreateWithURL(REALobject instance, REALfolderItem file, REALdictionary options);
void rbCGImageSourceCreateWithData(REALobject instance, REALstring data, REALdictionary options);
void rbCGImageSourceCreateIncremental(REALobject instance, REALdictionary options);
REALobject rbCGImageSourceCreateWithURL2(REALfolderItem file, REALdictionary options);
REALobject rbCGImageSourceCreateWithURL3(REALstring url, REALdictionary options);
REALobject rbCGImageSourceCreateWithData2(REALstring data, REALdictionary options);
REALobject rbCGImageSourceCreateIncremental2(REALdictionary options);
REALarrayString rbCGImageSourceCopyTypeIdentifiers();
void CGImageSourceDestructor(REALobject instance);

// Queries, properties and images.
int32_t rbCGImageSourceGetCount(REALobject instance);
int32_t rbCGImageSourceGetStatusAtIndex(REALobject instance, int32_t index);
int32_t rbCGImageSourceGetStatus(REALobject instance);
REALstring rbCGImageSourceGetType(REALobject instance);
REALdictionary rbCGImageSourceCopyProperties(REALobject instance, REALdictionary options);
REALdictionary rbCGImageSourceCopyPropertiesAtIndex(REALobject instance, int32_t index, REALdictionary options);
REALobject rbCGImageSourceCopyPropertiesCF(REALobject instance, REALobject options);
REALobject rbCGImageSourceCopyPropertiesAtIndexCF(REALobject instance, int32_t index, REALobject options);
REALobject rbCGImageSourceCreateImageAtIndex(REALobject instance, int32_t index, REALdictionary options);
REALobject rbCGImageSourceCreateThumbnailAtIndex(REALobject instance, int32_t index, REALdictionary options);
void rbCGImageSourceUpdateData(REALobject instance, REALstring data, RBBoolean final);

#endif  // ZEK_PLUGIN_IMAGESOURCE_SOURCE_CLASS_H
