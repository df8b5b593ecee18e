#include "loader.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace zekrt {

namespace fs = std::filesystem;

namespace {

// The text of <string> after <key>name</key> in an XML property list.
std::string PlistString(const std::string& xml, const std::string& key) {
  size_t at = xml.find("<key>" + key + "</key>");
  if (at == std::string::npos) return {};
  size_t open = xml.find("<string>", at);
  if (open == std::string::npos) return {};
  open += 8;
  size_t close = xml.find("</string>", open);
  if (close == std::string::npos) return {};
  std::string value = xml.substr(open, close - open);
  size_t first = value.find_first_not_of(" \t\r\n");
  size_t last = value.find_last_not_of(" \t\r\n");
  return first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
}

}  // namespace

Expected<std::string> ModulePathOf(const std::string& path) {
  std::error_code ec;
  if (!fs::is_directory(path, ec)) {
    if (!fs::is_regular_file(path, ec)) return Expected<std::string>::Error("no plugin at " + path);
    return path;
  }
  fs::path plist = fs::path(path) / "Contents" / "Info.plist";
  std::ifstream in(plist);
  if (!in) return Expected<std::string>::Error("bundle without Contents/Info.plist: " + path);
  std::stringstream text;
  text << in.rdbuf();
  std::string executable = PlistString(text.str(), "CFBundleExecutable");
  if (executable.empty() || executable.find('/') != std::string::npos)
    return Expected<std::string>::Error("Info.plist names no usable CFBundleExecutable: " + plist.string());
  fs::path module = fs::path(path) / "Contents" / "Linux" / executable;
  if (!fs::is_regular_file(module, ec)) return Expected<std::string>::Error("bundle executable missing: " + module.string());
  return module.string();
}

Expected<void*> LoadPrivateCopy(const std::string& module_path) {
  // The copy sits beside the original, so $ORIGIN-relative search paths of
  // the module still find its libraries.
  std::string copy = module_path + ".zekrt-XXXXXX";
  int fd = ::mkstemp(copy.data());
  if (fd < 0) return Expected<void*>::Error("cannot make a private copy of " + module_path);
  ::close(fd);
  std::error_code ec;
  fs::copy_file(module_path, copy, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    fs::remove(copy, ec);
    return Expected<void*>::Error("cannot copy " + module_path + ": " + ec.message());
  }
  void* handle = ::dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  std::string why = handle ? "" : ::dlerror();
  fs::remove(copy, ec);  // the mapping stays valid
  if (!handle) return Expected<void*>::Error("cannot load " + module_path + ": " + why);
  return handle;
}

}  // namespace zekrt
