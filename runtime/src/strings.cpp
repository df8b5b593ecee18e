// Host strings (the older-host record with the bytes behind it) and the RAII
// owners of host references.
#include <cstdlib>
#include <cstring>

#include "internal.h"

namespace zekrt {

// Tests the address against the set of live strings and never reads through it, so a stale or
// foreign handle gives nullptr.
StringRep* Runtime::Impl::Rep(REALstring s) const {
  if (!s) return nullptr;
  auto* rep = reinterpret_cast<StringRep*>(s);
  return strings.count(rep) ? rep : nullptr;
}

REALstring Runtime::Impl::NewString(std::string_view bytes, uint32_t encoding) {
  // One pad byte before the text (the old record points one before it) and
  // four zero bytes after it, so any reader finds a terminator.
  auto* buffer = static_cast<char*>(std::calloc(bytes.size() + 5, 1));
  if (!buffer) return nullptr;
  // For "abc" the block has 8 bytes: the pad, three letters and four zeros.
  if (!bytes.empty()) std::memcpy(buffer + 1, bytes.data(), bytes.size());
  auto* rep = new StringRep{};
  rep->buffer = buffer;
  rep->record.bytes_minus_one = buffer;
  rep->record.byte_count = static_cast<intptr_t>(bytes.size());
  rep->set_encoding(encoding);
  // This first reference belongs to the caller, who must unlock it or hand it to Adopt.
  rep->refs() = 1;
  rep->serial = next_serial++;
  strings.insert(rep);
  return reinterpret_cast<REALstring>(rep);
}

void Runtime::Impl::LockString(REALstring s) {
  StringRep* rep = Rep(s);
  if (!rep) {
    Problem("REALLockString on a handle that is not a live string");
    return;
  }
  ++rep->refs();
}

void Runtime::Impl::UnlockString(REALstring s) {
  StringRep* rep = Rep(s);
  if (!rep) {
    Problem("REALUnlockString on a handle that is not a live string");
    return;
  }
  if (--rep->refs() > 0) return;
  // Removed from the live set before the memory goes, so Rep no longer accepts the handle.
  strings.erase(rep);
  std::free(rep->buffer);
  delete rep;
}

// ---- RAII owners ------------------------------------------------------------

ObjectRef ObjectRef::Adopt(REALobject object) noexcept { return ObjectRef(object); }
// Retain adds a reference of its own, while Adopt takes over one the caller already has. Mixing
// them up leaks the object or releases it too early.
ObjectRef ObjectRef::Retain(REALobject object) noexcept {
  if (object)
    if (auto* rt = CurrentImpl()) rt->Lock(object);
  return ObjectRef(object);
}
ObjectRef::ObjectRef(const ObjectRef& other) noexcept : object_(other.object_) {
  if (object_)
    if (auto* rt = CurrentImpl()) rt->Lock(object_);
}
// With no current runtime the destructor does nothing, so an owner may outlive it.
ObjectRef::~ObjectRef() {
  if (object_)
    if (auto* rt = CurrentImpl()) rt->Unlock(object_);
}

StringRef StringRef::Adopt(REALstring s) noexcept { return StringRef(s); }
StringRef StringRef::Retain(REALstring s) noexcept {
  if (s)
    if (auto* rt = CurrentImpl()) rt->LockString(s);
  return StringRef(s);
}
StringRef::StringRef(const StringRef& other) noexcept : string_(other.string_) {
  if (string_)
    if (auto* rt = CurrentImpl()) rt->LockString(string_);
}
StringRef::~StringRef() {
  if (string_)
    if (auto* rt = CurrentImpl()) rt->UnlockString(string_);
}

std::string StringRef::bytes() const {
  if (!string_) return {};
  // Reads the record directly, without Rep, relying on the reference this owner holds to keep it
  // alive.
  return std::string(reinterpret_cast<const StringRep*>(string_)->view());
}

uint32_t StringRef::encoding() const {
  if (!string_) return kREALEncodingRawBytes;
  return reinterpret_cast<const StringRep*>(string_)->encoding();
}

}  // namespace zekrt
