// Exceptions raised into the user's program: the only way the plugin
// reports misuse. The host's raise service returns normally; the caller then
// releases what it holds and returns its empty value.
#ifndef ZEK_PLUGIN_ENTRY_EXCEPTIONS_H
#define ZEK_PLUGIN_ENTRY_EXCEPTIONS_H

#include <cstdint>

// Raises a new instance of the host class `class_name` ("RuntimeException"
// when the host cannot make that class) with "Message" set to `message` in
// `message_encoding` (a nil string for a nil or empty message) and
// "ErrorNumber" set to `error_number`. Does nothing when no exception object
// can be made.
void RaiseException(const char* class_name, const char* message, uint32_t message_encoding, int32_t error_number);

// Raises "OutOfBoundsException" for `value` outside lower_bound up to
// upper_limit - 1, with the host's range text naming the parameter and the
// method; with the fixed text "Out of Bounds" when memory runs out.
void RaiseOutOfBoundsException(int64_t value, int64_t lower_bound, int64_t upper_limit, const char* parameter_name,
                               const char* method_name);

#endif  // ZEK_PLUGIN_ENTRY_EXCEPTIONS_H
