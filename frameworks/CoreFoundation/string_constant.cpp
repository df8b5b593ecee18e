// Constant strings: CFSTR("text") gives one immortal string per distinct
// text, shared by every caller in the process.
#include "string_object.h"

#include "encoding.h"

#include <mutex>
#include <string>
#include <unordered_map>

using namespace zek::cf;

namespace {

struct ConstantTable {
  std::mutex mutex;
  std::unordered_map<std::string, ZEKCFString*> strings;  // immortal, never freed
};

ConstantTable& Table() {
  static ConstantTable* table = new ConstantTable;  // outlives every static user
  return *table;
}

bool IsASCII(const char* s) {
  for (; *s != '\0'; ++s)
    if (static_cast<unsigned char>(*s) >= 0x80) return false;
  return true;
}

}  // namespace

CFStringRef ZEKCFStringMakeConstantString(const char* c_str) {
  if (c_str == nullptr) return nullptr;
  ConstantTable& table = Table();
  std::lock_guard lock(table.mutex);
  auto found = table.strings.find(c_str);
  if (found != table.strings.end()) return found->second;
  auto* str = new ZEKCFString(ToUTF16(c_str));
  str->type_id = kStringType;
  str->flags = Object::kImmortal;
  auto inserted = table.strings.emplace(c_str, str).first;
  if (IsASCII(c_str)) str->c_ptr = inserted->first.c_str();
  return str;
}
