/*
 * Finds the plugin bundle and the two system library folders from the executable's own path, and
 * switches between the systems by restarting the process. The dynamic loader takes LD_LIBRARY_PATH
 * at program start, so UseSystem edits the environment and then executes the same program again. A
 * marker variable tells the new process which system it already has; path and marker must change
 * together, or it would restart again or keep the wrong libraries.
 */
#include "locations.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

namespace zekhost {

namespace {

// Set in the re-executed process: which system its LD_LIBRARY_PATH selects.
constexpr const char* kSystemMarker = "ZEKHOST_SYSTEM_IN_USE";

std::string ExecutableDir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return ".";
  return exe.parent_path().string();
}

// LD_LIBRARY_PATH without the entry `dir`.
std::string WithoutEntry(const char* path, const std::string& dir) {
  std::string out;
  std::stringstream in(path ? path : "");
  std::string entry;
  while (std::getline(in, entry, ':')) {
    // Entries are compared as text. "/a::/old:/b" without "/old" gives "/a:/b"; the empty entry
    // goes too.
    if (entry.empty() || entry == dir) continue;
    if (!out.empty()) out += ':';
    out += entry;
  }
  return out;
}

}  // namespace

Locations DefaultLocations() {
  // Installed: PREFIX/bin/zekhost beside PREFIX/lib/zek; in the build tree:
  // build/tools/zekhost beside build/plugin and build/system. The bundle
  // tells which one this is.
  const std::filesystem::path exe_dir(ExecutableDir());
  std::filesystem::path home = (exe_dir / ZEKHOST_INSTALL_HOME_FROM_BIN).lexically_normal();
  std::error_code ec;
  // With the error code a missing bundle gives false instead of an exception, and the folder above
  // the executable's is taken: build/tools gives build.
  if (!std::filesystem::is_directory(home / "plugin" / "ZEKImageIO.bundle", ec)) home = exe_dir.parent_path();
  return Locations{(home / "plugin" / "ZEKImageIO.bundle").string(), (home / "system" / "current").string(),
                   (home / "system" / "legacy").string()};
}

std::string UseSystem(std::string_view system, const Locations& where, char** argv) {
  const char* marker = std::getenv(kSystemMarker);
  bool legacy_now = marker != nullptr && std::strcmp(marker, "legacy") == 0;
  // Any word other than "legacy" counts as current here; Run refuses other words beforehand.
  bool want_legacy = system == "legacy";
  if (want_legacy == legacy_now) return "";
  // The legacy entry is taken out first in both directions, so it is not added twice and does not
  // linger after switching back.
  std::string rest = WithoutEntry(std::getenv("LD_LIBRARY_PATH"), where.legacy_system);
  if (want_legacy) {
    if (!std::filesystem::is_directory(where.legacy_system)) return "no legacy system at " + where.legacy_system;
    // Put in front so that its libraries are found before those of the other entries.
    rest = rest.empty() ? where.legacy_system : where.legacy_system + ":" + rest;
    setenv(kSystemMarker, "legacy", 1);
  } else {
    unsetenv(kSystemMarker);
  }
  if (rest.empty()) {
    unsetenv("LD_LIBRARY_PATH");
  } else {
    setenv("LD_LIBRARY_PATH", rest.c_str(), 1);
  }
  // Returns only on failure. The new process gets the same arguments, comes back to UseSystem and
  // passes the early return thanks to the marker.
  execv("/proc/self/exe", argv);
  return std::string("cannot restart itself: ") + std::strerror(errno);
}

}  // namespace zekhost
