/* File references on Linux paths. An FSRef is 80 opaque bytes naming an
   existing file or folder; it is copied freely and never released. Our
   FSRefs index a bounded table of recently used paths with a generation
   count, so a process that touches many files keeps bounded memory and an
   FSRef whose entry was reused reads as nsvErr, never as another file.

   Names (HFSUniStr255, FSSpec) are the bytes the file system stores,
   decoded as UTF-8 without any normalization; each byte that is not part
   of a valid UTF-8 sequence becomes the unit U+F700 + byte (a private-use
   unit), and such units turn back into the same byte, so every name makes a
   round trip. */
#ifndef ZEK_CS_FILES_H
#define ZEK_CS_FILES_H

#include <CoreFoundation/CoreFoundation.h>
#include <CoreServices/MacErrors.h>

struct FSRef {
  UInt8 hidden[80];
};
typedef struct FSRef FSRef;
typedef FSRef* FSRefPtr;

/* A name of at most 255 UTF-16 units. */
typedef struct HFSUniStr255 {
  UInt16 length;
  UniChar unicode[255];
} HFSUniStr255;
typedef const HFSUniStr255* ConstHFSUniStr255Param;

/* The older file specification: a volume, a parent folder and a Pascal
   string name (length byte, then at most 63 bytes of UTF-8). Ours carry the
   parent folder as an FSRef as well, since Linux has no catalog IDs to look
   a parent up by. A name longer than 63 bytes does not fit: FSGetCatalogInfo
   then answers bdNamErr for the FSSpec. */
typedef struct FSSpec {
  SInt16 vRefNum;
  SInt32 parID;
  Str63 name;
  FSRef parent;
} FSSpec;
typedef FSSpec* FSSpecPtr;

typedef UInt32 FSCatalogInfoBitmap;
enum {
  kFSCatInfoNone = 0x00000000,
  kFSCatInfoVolume = 0x00000008,
  kFSCatInfoParentDirID = 0x00000004,
  kFSCatInfoNodeID = 0x00000010,
  kFSCatInfoDataSizes = 0x00004000,
  kFSCatInfoNodeFlags = 0x00000002
};

enum {
  kFSNodeIsDirectoryMask = 0x0010
};

enum {
  fsRtParID = 1, /* the parent ID of a volume's root folder */
  fsRtDirID = 2  /* the node ID of a volume's root folder */
};

/* Only the fields asked for in whichInfo are filled. */
typedef struct FSCatalogInfo {
  UInt16 nodeFlags;
  SInt16 volume;
  UInt32 parentDirID;
  UInt32 nodeID;
  UInt64 dataLogicalSize;
} FSCatalogInfo;

CF_EXTERN_C_BEGIN

/* Any of catalogInfo, outName, fsSpec and parentRef may be NULL. A volume's
   root folder (node ID 2) has no parent: parentRef is set to 80 zero bytes.
   Its FSSpec names it inside the folder it is mounted on ("/" for the
   root of everything, with a zero parent). Errors: paramErr for a NULL
   ref, nsvErr for an all-zero or stale ref, fnfErr when the item has gone. */
CF_EXPORT OSErr FSGetCatalogInfo(const FSRef* ref, FSCatalogInfoBitmap whichInfo, FSCatalogInfo* catalogInfo,
                                 HFSUniStr255* outName, FSSpec* fsSpec, FSRef* parentRef);
/* fnfErr when the item the FSSpec names does not exist. */
CF_EXPORT OSErr FSpMakeFSRef(const FSSpec* source, FSRef* newRef);
/* POSIX path to FSRef; fnfErr when nothing exists at the path. isDirectory
   may be NULL. */
CF_EXPORT OSStatus FSPathMakeRef(const UInt8* path, FSRef* ref, Boolean* isDirectory);
/* FSRef to a NUL-terminated POSIX path; paramErr when it does not fit. */
CF_EXPORT OSStatus FSRefMakePath(const FSRef* ref, UInt8* path, UInt32 pathBufferSize);
/* The item named `name` inside the folder `parentRef`; fnfErr when it does
   not exist. */
CF_EXPORT OSErr FSMakeFSRefUnicode(const FSRef* parentRef, UniCharCount nameLength, const UniChar* name,
                                   UInt32 textEncodingHint, FSRef* newRef);
/* 0 when both name the same item. */
CF_EXPORT OSErr FSCompareFSRefs(const FSRef* ref1, const FSRef* ref2);

CF_EXTERN_C_END

#endif /* ZEK_CS_FILES_H */
