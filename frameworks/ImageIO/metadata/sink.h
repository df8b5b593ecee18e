// Gathers converted values per dictionary, then merges them into an
// image's property dictionary without replacing what is there.
#ifndef ZEK_IMAGEIO_METADATA_SINK_H
#define ZEK_IMAGEIO_METADATA_SINK_H

#include "metadata/exiv2_glue.h"
#include "metadata/tags.h"

#include <ZEK/CFRef.h>

#include <array>
#include <span>

namespace zekio::meta {

class PropertySink {
 public:
  // Stores `value` under the row's key unless an earlier row gave one.
  void Add(const TagRow& row, CFTypeRef value);

  // Every row whose source is in these blocks, in table order; one pass
  // over what the block holds. `makers_only` leaves out the directories
  // the Exif walker reads itself.
  void AddExif(const Exiv2::ExifData& exif, bool makers_only = false);
  // The Exif MakerNote's bytes, for the makers whose notes we parse
  // ourselves (makernotes/parsers.h); others are left to AddExif.
  void AddMakerNote(std::span<const uint8_t> note);
  void AddIptc(const Exiv2::IptcData& iptc);
  void AddXmp(const Exiv2::XmpData& xmp);

  // {CIFF} rows read Canon's maker-note groups, which only a CRW's heap
  // makes CIFF data: its reader says so, every other file leaves them out.
  void KeepCiff() { keep_ciff_ = true; }

  // Keys already in `props` (and in its sub-dictionaries) stay.
  void MergeInto(CFMutableDictionaryRef props) const;

 private:
  std::array<zek::CFRef<CFMutableDictionaryRef>, static_cast<size_t>(Dict::kCount)> dicts_;
  bool keep_ciff_ = false;
};

}  // namespace zekio::meta

#endif  // ZEK_IMAGEIO_METADATA_SINK_H
