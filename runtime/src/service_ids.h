// Every host service as a number, from the one service list, for counting.
#ifndef ZEKRT_SERVICE_IDS_H
#define ZEKRT_SERVICE_IDS_H

#include <string_view>

namespace zekrt {

enum ServiceId : int {
#define HOST_SERVICE(Name, Ret, Params) kSvc##Name,
#include "zek_sdk/services.def"
#undef HOST_SERVICE
  kServiceCount
};

// The service's name, or nullptr for an id out of range.
const char* ServiceName(int id) noexcept;
// The id of a service name, or -1.
int ServiceIdOf(std::string_view name) noexcept;

}  // namespace zekrt

#endif  // ZEKRT_SERVICE_IDS_H
