/* Our platform headers must stay plain C: this file includes every one of
   them as C and reports the sizes that the host and the plugin rely on. */
#include <CoreGraphics/CoreGraphics.h>
#include <CoreGraphics/ZEKCGPrivate.h>
#include <CoreServices/CoreServices.h>
#include <CoreServices/ZEKCSPrivate.h>
#include <CoreText/CoreText.h>
#include <dispatch/dispatch.h>

#include "c_headers.h"

size_t ZEKTestSizeOfCGFloat(void) { return sizeof(CGFloat); }
size_t ZEKTestSizeOfCGRect(void) { return sizeof(CGRect); }
size_t ZEKTestSizeOfFSRef(void) { return sizeof(FSRef); }
size_t ZEKTestSizeOfHFSUniStr255(void) { return sizeof(HFSUniStr255); }
size_t ZEKTestSizeOfAbsoluteTime(void) { return sizeof(AbsoluteTime); }
