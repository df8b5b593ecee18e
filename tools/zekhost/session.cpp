/*
 * Loads the plugin into a host runtime and passes every command's calls through it. Shared() and
 * Call() hand the runtime's result to Finish(), which folds runtime errors and plugin exceptions
 * into one Outcome. Key() caches host strings in keys_, and these have to go before the runtime,
 * so both the destructor and LeakReport() clear the cache first.
 */
#include "session.h"

#include <filesystem>

namespace zekhost {

std::unique_ptr<Session> Session::Open(const std::string& plugin_path, std::string& error) {
  zekrt::HostConfig config;
  auto loaded = zekrt::Runtime::Load(plugin_path, config);
  if (!loaded) {
    error = "cannot load the plugin " + plugin_path + ": " + loaded.error();
    return nullptr;
  }
  return std::unique_ptr<Session>(new Session(std::move(*loaded)));
}

Session::~Session() {
  keys_.clear();  // host strings, before the runtime that made them
  rt_.reset();
}

// The reference stays valid while other keys are added, as a std::map does not move its entries,
// but LeakReport() ends it.
const zekrt::Value& Session::Key(std::string_view name) {
  auto it = keys_.find(name);
  if (it != keys_.end()) return it->second;
  zekrt::Value text;
  for (auto cls : {kSourceClass, kDestinationClass}) {
    const zekrt::ClassView* view = rt_->FindClass(cls);
    if (!view) continue;
    bool has = false;
    // Looks the accessor up before calling it, and only one without parameters counts. The source
    // class is asked first; the first class that has the accessor decides, even if it gives no
    // string.
    for (const auto& m : view->shared_methods) has = has || (m.signature.name == name && m.signature.params.empty());
    if (!has) continue;
    auto result = rt_->CallShared(cls, name);
    if (result.ok() && result.value.kind() == zekrt::Value::Kind::kString) text = result.value;
    break;
  }
  // A nil result is stored too, so a key that is not there is not looked up again.
  return keys_.emplace(std::string(name), std::move(text)).first->second;
}

// A failed call is checked before an exception, and value is set only when there was neither. The
// method's name goes before runtime errors, while an exception is told by its class and, if it has
// one, its message.
Outcome Session::Finish(zekrt::CallResult result, std::string_view method) {
  Outcome out;
  if (!result.ok()) {
    out.error = std::string(method) + ": " + result.error;
  } else if (result.exception) {
    zekrt::ExceptionView e = rt_->DescribeException(result.exception.get());
    out.error = e.class_name + (e.message_nil ? "" : ": " + e.message);
  } else {
    out.value = std::move(result.value);
  }
  return out;
}

Outcome Session::Shared(std::string_view class_name, std::string_view method, const std::vector<zekrt::Value>& args) {
  return Finish(rt_->CallShared(class_name, method, args), method);
}

Outcome Session::Call(const zekrt::ObjectRef& self, std::string_view method, const std::vector<zekrt::Value>& args) {
  return Finish(rt_->Call(self, method, args), method);
}

zekrt::Value Session::File(const std::string& path) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path, ec);
  // Normalizing works on the text alone: "/a/../b" becomes "/b" and symlinks are not resolved. If
  // no absolute path can be had, the path is used as given.
  return zekrt::Value(rt_->MakeFolderItem(ec ? path : absolute.lexically_normal().string()));
}

zekrt::Value Session::Dictionary(const std::vector<std::pair<zekrt::Value, zekrt::Value>>& entries) {
  std::vector<std::pair<zekrt::Value, zekrt::Value>> present;
  for (const auto& entry : entries) {
    if (!entry.first.is_nil()) present.push_back(entry);
  }
  return zekrt::Value(rt_->MakeDictionary(present));
}

std::string Session::LeakReport() {
  // The cached strings are live host objects and would otherwise show up in the report. A later
  // Key() asks the plugin again.
  keys_.clear();
  return rt_->LeakReport();
}

std::string StatusName(int32_t status) {
  switch (status) {
    case -5: return "unexpected end of file";
    case -4: return "invalid data";
    case -3: return "unknown type";
    case -2: return "reading header";
    case -1: return "incomplete";
    case 0: return "complete";
    default: return "status " + std::to_string(status);
  }
}

}  // namespace zekhost
