/*
 * Registers the sibling classes from a fixed table and releases what their objects wrap.
 * AddSiblingClasses skips rows the configuration leaves out and gives each class its kind, base
 * and data size. ReleaseSiblingReference later uses that kind to choose how to release the wrapped
 * word. Both rely on the data starting at kREALSiblingDataOffset.
 */
#include "siblings.h"

#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>

#include <cstring>

namespace zekrt {

namespace {

struct SiblingRow {
  const char* name;
  const char* base;
  SiblingKind kind;
  int doubles;
};

constexpr SiblingRow kSiblings[] = {
#define SIBLING(name, base, kind, doubles) {#name, base, SiblingKind::kind, doubles},
#include "siblings.def"
#undef SIBLING
};

// Wrapped reference (one machine word) and the 32-bit tag after it.
constexpr uint32_t kWrapperDataSize = 16;

}  // namespace

void Runtime::Impl::AddSiblingClasses() {
  if (!config.siblings) return;
  for (const SiblingRow& row : kSiblings) {
    if (config.absent_siblings.count(row.name)) continue;
    auto cls = std::make_unique<ClassInfo>();
    cls->name = row.name;
    cls->kind = ClassKind::kSibling;
    cls->sibling = row.kind;
    cls->geometry_values = row.doubles;
    // The base is looked up while the table is being walked, so a base listed in it has to come
    // before its subclasses.
    cls->super = *row.base ? FindClass(row.base) : nullptr;  // a left-out base leaves it rootless
    cls->data_offset = kREALSiblingDataOffset;
    // Geometry stores only its numbers: four doubles take 32 bytes.
    cls->data_size = row.kind == SiblingKind::kGeometry ? static_cast<uint32_t>(row.doubles * sizeof(double))
                                                        : kWrapperDataSize;
    cls->view.name = cls->name;
    cls->view.super_name = cls->super ? cls->super->name : "";
    cls->view.kind = ClassKind::kSibling;
    cls->view.data_offset = cls->data_offset;
    cls->view.data_size = cls->data_size;
    AddClass(std::move(cls));
  }
}

void ReleaseSiblingReference(const ClassInfo* cls, REALobject object) {
  if (cls->sibling == SiblingKind::kGeometry) return;
  void* word = nullptr;
  char* at = reinterpret_cast<char*>(object) + kREALSiblingDataOffset;
  std::memcpy(&word, at, sizeof word);
  if (!word) return;
  // Cleared before the release, so a repeated call finds nil and stops.
  std::memset(at, 0, sizeof word);
  if (cls->sibling == SiblingKind::kCGImage) {
    CGImageRelease(static_cast<CGImageRef>(word));
    return;
  }
  CFRelease(word);
}

}  // namespace zekrt
