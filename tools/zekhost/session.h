// One run of the plugin: the host runtime with the plugin bundle loaded, and
// the few things every command needs from it - key texts from the key
// accessors, calls by method name with their failures as text, host values.
#ifndef ZEKHOST_SESSION_H
#define ZEKHOST_SESSION_H

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zekrt/Runtime.h"

namespace zekhost {

inline constexpr std::string_view kSourceClass = "CGImageSourceZEK";
inline constexpr std::string_view kDestinationClass = "CGImageDestinationZEK";

// What a call gave: the value, or why there is none (the runtime's error, or
// the exception the plugin raised, as "NilObjectException: invalid folderitem").
struct Outcome {
  zekrt::Value value;
  std::string error;
  bool ok() const noexcept { return error.empty(); }
};

class Session {
 public:
  // Loads the bundle (or .so) at `plugin_path`; nullptr with `error` set
  // when it cannot.
  static std::unique_ptr<Session> Open(const std::string& plugin_path, std::string& error);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  zekrt::Runtime& rt() noexcept { return *rt_; }

  // The text of the key accessor `name` of either class ("kCGImagePropertyExifDictionary")
  // as a host string value, asked once per process; nil when the running
  // system lacks the key or the plugin has no such accessor.
  const zekrt::Value& Key(std::string_view name);

  Outcome Shared(std::string_view class_name, std::string_view method, const std::vector<zekrt::Value>& args = {});
  Outcome Call(const zekrt::ObjectRef& self, std::string_view method, const std::vector<zekrt::Value>& args = {});

  zekrt::Value Text(std::string_view utf8) { return zekrt::Value(rt_->MakeString(utf8)); }
  zekrt::Value File(const std::string& path);  // a folder item for `path` (made absolute)
  // A host Dictionary of the pairs whose key is not nil (a key the system lacks
  // leaves its entry out).
  zekrt::Value Dictionary(const std::vector<std::pair<zekrt::Value, zekrt::Value>>& entries);

  // "" when no host object or string is alive beyond this session's own
  // cache; otherwise the runtime's report.
  std::string LeakReport();

 private:
  explicit Session(std::unique_ptr<zekrt::Runtime> rt) : rt_(std::move(rt)) {}
  Outcome Finish(zekrt::CallResult result, std::string_view method);

  std::unique_ptr<zekrt::Runtime> rt_;
  std::map<std::string, zekrt::Value, std::less<>> keys_;
};

// Status codes of an image source by their meaning ("invalid data").
std::string StatusName(int32_t status);

}  // namespace zekhost

#endif
