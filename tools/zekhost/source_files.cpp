#include "source_files.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace zekhost {

namespace {

constexpr const char* kNotAFormat = "not a format zekhost can read";

int32_t IntegerOf(const zekrt::Value& v) {
  if (v.kind() == zekrt::Value::Kind::kInt32) return v.int32();
  if (v.kind() == zekrt::Value::Kind::kInt64) return static_cast<int32_t>(v.int64());
  return 0;
}

}  // namespace

OpenedSource OpenSource(Session& session, const std::string& path) {
  OpenedSource out;
  std::error_code ec;
  auto st = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(st)) {
    out.error = std::strerror(ENOENT);
    return out;
  }
  if (std::filesystem::is_directory(st)) {
    out.error = std::strerror(EISDIR);
    return out;
  }
  Outcome made = session.Shared(kSourceClass, "CreateWithFile", {session.File(path)});
  if (!made.ok()) {
    out.error = made.error;
    return out;
  }
  if (made.value.kind() != zekrt::Value::Kind::kObject) {
    out.error = ::access(path.c_str(), R_OK) != 0 ? std::strerror(errno) : kNotAFormat;
    return out;
  }
  out.made = true;
  out.source = made.value.object();
  Outcome type = session.Call(out.source, "Type");
  if (type.ok()) out.type = NodeFromHost(session.rt(), type.value);
  out.count = IntegerOf(session.Call(out.source, "Count").value);
  out.status = IntegerOf(session.Call(out.source, "Status").value);
  if (out.type.kind != Node::Kind::kString) {
    out.error = kNotAFormat;
  } else if (out.status < 0) {
    out.error = "cannot read image (" + StatusName(out.status) + ")";
    out.partial = out.count > 0;
  } else if (out.count <= 0) {
    out.error = "cannot read image (no images)";
  }
  return out;
}

}  // namespace zekhost
