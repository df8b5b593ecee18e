/*
 * Collects the Exif entries that feed the tag table during one walk, then hands their values to
 * the sink in table order. FirstEntryPerRow keeps the first entry for a row and notes the camera
 * make and maker note on the way. Its views point into the block, which must stay in place until
 * AddExifRows returns.
 */
#include "metadata/exif_reader.h"

#include "metadata/entry_values.h"
#include "metadata/exif_rows.h"
#include "metadata/exif_walker.h"
#include "metadata/maker_notes.h"

#include <optional>
#include <string_view>
#include <vector>

namespace zekio::meta {
namespace {

constexpr uint16_t kMake = 0x010F;
constexpr uint16_t kMakerNote = 0x927C;

class FirstEntryPerRow final : public ExifVisitor {
 public:
  FirstEntryPerRow() : found_(AllTags().size()) {}

  void Entry(const ExifEntry& e) override {
    if (e.ifd == ExifIfd::Image && e.tag == kMake && e.type == 2 && make_.empty()) {
      make_ = std::string_view(reinterpret_cast<const char*>(e.data.data()), e.data.size());
    }
    if (e.ifd == ExifIfd::Photo && e.tag == kMakerNote && !has_maker_note_) {
      has_maker_note_ = true;
      maker_note_ = e.data;
    }
    // One tag can feed several rows, and each of them keeps its own first entry.
    for (const ExifRow& r : ExifRowsFor(ExifGroupOf(e.ifd), e.tag)) {
      if (!found_[r.row]) found_[r.row] = Found{e, r.comment};
    }
  }

  void AddTo(PropertySink& sink) const {
    std::span<const TagRow> rows = AllTags();
    for (size_t i = 0; i < rows.size(); ++i) {
      if (found_[i]) sink.Add(rows[i], CreateCFValue(found_[i]->entry, rows[i].kind, found_[i]->comment).get());
    }
  }

  // The make decides, so a maker note alone is not enough.
  bool WantsMakerNotes() const { return has_maker_note_ && MakerNotesFeedRows(make_); }
  std::span<const uint8_t> maker_note() const { return maker_note_; }

 private:
  struct Found {
    ExifEntry entry;
    bool comment;
  };
  std::vector<std::optional<Found>> found_;
  std::string_view make_;
  bool has_maker_note_ = false;
  std::span<const uint8_t> maker_note_;
};

}  // namespace

void AddExifRows(std::span<const uint8_t> tiff, PropertySink& sink, uint64_t page_ifd) noexcept {
  try {
    FirstEntryPerRow visitor;
    // A failed walk adds nothing, even if entries were found before it failed.
    if (!WalkExif(tiff, visitor, page_ifd)) return;
    visitor.AddTo(sink);
    sink.AddMakerNote(visitor.maker_note());
    if (page_ifd == 0 && visitor.WantsMakerNotes()) AddMakerNoteRows(tiff, sink);
  } catch (...) {
    // Out of memory for the table: no Exif rather than a crash.
  }
}

}  // namespace zekio::meta
