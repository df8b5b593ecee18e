// Converting an entry the Exif walker found, by Kind, to the CF value the
// exiv2 reader gives for the same bytes. The common shapes (text, integers,
// rationals, their arrays) convert from the bytes directly; any other
// type/kind pair goes through an exiv2 value of the entry, so both readers
// agree on every field.
#ifndef ZEK_IMAGEIO_METADATA_ENTRY_VALUES_H
#define ZEK_IMAGEIO_METADATA_ENTRY_VALUES_H

#include "metadata/exif_walker.h"
#include "metadata/tags.h"

#include <ZEK/CFRef.h>

namespace zekio::meta {

// `comment`: exiv2 reads this tag's UNDEFINED value as a comment value.
zek::CFRef<CFTypeRef> CreateCFValue(const ExifEntry& entry, Kind kind, bool comment);

}  // namespace zekio::meta

#endif  // ZEK_IMAGEIO_METADATA_ENTRY_VALUES_H
