/*
 * Opens a path or standard input as an image source and judges whether it holds readable images.
 * OpenSource() gets the object from the plugin, through OpenFile() for a path, then reads its
 * type, count and status and turns them into one error text. Failures before a source exists leave
 * made false; later ones set error but keep the source.
 */
#include "source_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "input_paths.h"
#include "json_writer.h"

namespace zekhost {

namespace {

constexpr const char* kNotAFormat = "not a format zekhost can read";
// Standard input is held in memory whole: at most this much of it.
constexpr size_t kStandardInputLimit = size_t{1} << 30;

// Anything that is not an integer counts as 0, and a 64-bit value is cut to 32 bits.
int32_t IntegerOf(const zekrt::Value& v) {
  if (v.kind() == zekrt::Value::Kind::kInt32) return v.int32();
  if (v.kind() == zekrt::Value::Kind::kInt64) return static_cast<int32_t>(v.int64());
  return 0;
}

// The source of a file on disk; `out.error` says why there is none.
Outcome OpenFile(Session& session, const std::string& path, OpenedSource& out) {
  // Missing paths and folders are answered here, in the system's words, before the plugin is
  // asked.
  std::error_code ec;
  auto st = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(st)) {
    out.error = std::strerror(ENOENT);
    return {};
  }
  if (std::filesystem::is_directory(st)) {
    out.error = std::strerror(EISDIR);
    return {};
  }
  std::string plugin_path = path;
  if (!IsValidUtf8(path)) {
    // The descriptor is stored in out rather than in a local, so it stays open after this function
    // returns and the /proc path keeps naming the file.
    out.named_by_fd = OpenFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (out.named_by_fd.get() < 0) {
      out.error = std::strerror(errno);
      return {};
    }
    plugin_path = "/proc/self/fd/" + std::to_string(out.named_by_fd.get());
  }
  Outcome made = session.Shared(kSourceClass, "CreateWithFile", {session.File(plugin_path)});
  if (made.ok() && made.value.kind() != zekrt::Value::Kind::kObject) {
    // The call worked but made no object: access() tells a file the user may not read from one
    // whose format is unknown.
    out.error = ::access(path.c_str(), R_OK) != 0 ? std::strerror(errno) : kNotAFormat;
  }
  return made;
}

}  // namespace

// Closes the descriptor held so far before taking the other's, and leaves -1 behind so that it is
// closed once. The self check keeps an object assigned to itself from closing its own.
OpenFd& OpenFd::operator=(OpenFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

OpenFd::~OpenFd() {
  if (fd_ >= 0) ::close(fd_);
}

OpenedSource OpenSource(Session& session, const std::string& path) {
  OpenedSource out;
  Outcome made;
  if (path == kStandardStream) {
    const std::string* bytes = StandardInput(out.error, kStandardInputLimit);
    if (!bytes) return out;
    // Passed as a host string marked as raw bytes, since the input is binary data and not text.
    made = session.Shared(kSourceClass, "CreateWithData",
                          {zekrt::Value(session.rt().MakeString(*bytes, kREALEncodingRawBytes))});
    if (made.ok() && made.value.kind() != zekrt::Value::Kind::kObject) {
      out.error = kNotAFormat;
      return out;
    }
  } else {
    made = OpenFile(session, path, out);
  }
  if (!made.ok()) {
    out.error = made.error;
    return out;
  }
  // OpenFile() returns an empty Outcome, which counts as ok, when it has put its reason in
  // out.error; without this test the code below would use an object that was never made.
  if (!out.error.empty()) return out;
  out.made = true;
  out.source = made.value.object();
  Outcome type = session.Call(out.source, "Type");
  if (type.ok()) out.type = NodeFromHost(session.rt(), type.value);
  out.count = IntegerOf(session.Call(out.source, "Count").value);
  out.status = IntegerOf(session.Call(out.source, "Status").value);
  // The type is tested first, so an unknown format is reported as such whatever its status. With a
  // type, status -4 and count 1, error is "cannot read image (invalid data)" and partial is true.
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
