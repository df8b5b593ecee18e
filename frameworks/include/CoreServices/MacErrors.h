/* The classic result codes used by our CoreServices (noErr is in CFBase.h). */
#ifndef ZEK_CS_MACERRORS_H
#define ZEK_CS_MACERRORS_H

#include <CoreFoundation/CFBase.h>

enum {
  nsvErr = -35,       /* no such volume: a file reference that is stale or all zero */
  ioErr = -36,        /* the file system refused a read */
  bdNamErr = -37,     /* a name that cannot be a file name */
  fnfErr = -43,       /* file or folder not found */
  paramErr = -50,     /* a NULL or out-of-range argument */
  memFullErr = -108,
  dirNFErr = -120,    /* parent folder not found */
  kMPTimeoutErr = -29296
};

#endif /* ZEK_CS_MACERRORS_H */
