// CGImageDestinationZEK: the instance data and every method, shared method
// and the destructor as registered in the class's tables
// (destination_class.cpp). Instance methods take the instance first; shared
// methods take only their declared arguments.
#ifndef ZEK_PLUGIN_IMAGEDESTINATION_DESTINATION_CLASS_H
#define ZEK_PLUGIN_IMAGEDESTINATION_DESTINATION_CLASS_H

#include "entry/classes.h"
#include "entry/instance_data.h"
#include "zek_sdk/abi.h"
#include "platform/platform.h"

// The instance data: the wrapped destination and, for an in-memory one, the
// buffer it writes into; both owned, or nil. Machine words here where the
// host's records had 32-bit ones; the registered 16 bytes hold both.
struct CGImageDestinationData {
  CGImageDestinationRef destination;
  CFMutableDataRef data;
};
static_assert(sizeof(CGImageDestinationData) <= 16, "fits the registered instance data");

inline CGImageDestinationData* DestinationDataOf(REALobject instance) {
  return InstanceData<CGImageDestinationData>(instance, CGImageDestinationClass);
}

// Creation and lifetime.
void rbCGImageDestinationCreateWithURL(REALobject instance, REALstring url, REALstring type, int32_t count);
void rbCGImageDestinationCreateWithFile(REALobject instance, REALfolderItem file, REALstring type, int32_t count);
void rbCGImageDestinationCreateWithData(REALobject instance, REALstring type, int32_t count);
REALobject rbCGImageDestinationCreateWithURL2(REALstring url, REALstring type, int32_t count);
REALobject rbCGImageDestinationCreateWithFile2(REALfolderItem file, REALstring type, int32_t count);
REALobject rbCGImageDestinationCreateWithData2(REALstring type, int32_t count);
REALarrayString rbCGImageDestinationCopyTypeIdentifiers();
void CGImageDestinationDestructor(REALobject instance);

// Properties, images and output.
void rbCGImageDestinationSetProperties(REALobject instance, REALdictionary options);
void rbCGImageDestinationSetPropertiesCF(REALobject instance, REALobject options);
void rbCGImageDestinationAddImage(REALobject instance, REALobject image, REALdictionary properties);
void rbCGImageDestinationAddImageCF(REALobject instance, REALobject image, REALobject properties);
void rbCGImageDestinationAddImageFromSource(REALobject instance, REALobject source, int32_t index,
                                            REALdictionary options);
void rbCGImageDestinationAddImageFromSourceCF(REALobject instance, REALobject source, int32_t index,
                                              REALobject options);
RBBoolean rbCGImageDestinationFinalize(REALobject instance);
REALstring CopyData(REALobject instance);

#endif  // ZEK_PLUGIN_IMAGEDESTINATION_DESTINATION_CLASS_H
