// Standard base64 (RFC 4648 alphabet, with padding).
#ifndef ZEKHOST_BASE64_H
#define ZEKHOST_BASE64_H

#include <string>
#include <string_view>

namespace zekhost {

std::string Base64Encode(std::string_view bytes);

}  // namespace zekhost

#endif
