// RaiseException and RaiseOutOfBoundsException.
#include "entry/exceptions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/references.h"
#include "host/services.h"

namespace {

// Counts the terminator, so snprintf cuts the text after 217 characters; long names shorten the
// message instead of overrunning the buffer.
constexpr size_t kRangeMessageSize = 218;
// Both formats take two strings and then three long long values in the same order, because one
// snprintf call serves either; change them together.
constexpr const char kTooSmallText[] = "Parameter %s to method %s is too small. Range is %lld to %lld, but value is %lld.";
constexpr const char kTooBigText[] = "Parameter %s to method %s is too big. Range is %lld to %lld, but value is %lld.";

// Nil for null or empty text or when the host cannot build the string; without the encoding
// service the string is still returned.
REALstring NewMessageString(const char* message, uint32_t encoding) {
  if (message == nullptr || message[0] == '\0') return nullptr;
  auto build = host::REALBuildString();
  if (build == nullptr) return nullptr;
  REALstring s = build(message, static_cast<int32_t>(std::strlen(message)));
  if (s == nullptr) return nullptr;
  if (auto set_encoding = host::REALSetStringEncoding()) set_encoding(s, encoding);
  return s;
}

// A class the host cannot instantiate falls back to RuntimeException, so nil means that failed too
// or the service is absent.
REALobject NewExceptionObject(const char* class_name) {
  auto new_instance = host::PluginNewInstance();
  if (new_instance == nullptr) return nullptr;
  REALobject exception = new_instance(class_name);
  if (exception == nullptr) exception = new_instance("RuntimeException");
  return exception;
}

}  // namespace

void RaiseException(const char* class_name, const char* message, uint32_t message_encoding, int32_t error_number) {
  REALstring message_string = NewMessageString(message, message_encoding);
  if (REALobject exception = NewExceptionObject(class_name)) {
    // Each service is optional: a missing setter loses only its property, and the exception is
    // still raised.
    if (auto set_string = host::REALSetPropValueString()) set_string(exception, "Message", message_string);
    if (auto set_int = host::REALSetPropValueInt()) set_int(exception, "ErrorNumber", error_number);
    if (auto raise = host::RuntimeRaiseException()) raise(exception);
    host::UnlockObject(exception);
  }
  host::UnlockString(message_string);
}

// Does not check the range itself: any value not below lower_bound is reported as too big.
// upper_limit is exclusive: bounds 0 and 5 with value 5 give "Range is 0 to 4".
void RaiseOutOfBoundsException(int64_t value, int64_t lower_bound, int64_t upper_limit, const char* parameter_name,
                               const char* method_name) {
  auto* buffer = static_cast<char*>(std::calloc(kRangeMessageSize, 1));
  if (buffer == nullptr) {
    RaiseException("OutOfBoundsException", "Out of Bounds", kREALEncodingASCII, 0);
    return;
  }
  const char* format = value < lower_bound ? kTooSmallText : kTooBigText;
  // The last allowed value, without overflow for the smallest limit.
  const auto last = static_cast<long long>(static_cast<uint64_t>(upper_limit) - 1);
  std::snprintf(buffer, kRangeMessageSize, format, parameter_name, method_name, static_cast<long long>(lower_bound),
                last, static_cast<long long>(value));
  RaiseException("OutOfBoundsException", buffer, kREALEncodingASCII, 0);
  std::free(buffer);
}
