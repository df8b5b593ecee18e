// Where the plugin bundle and the system libraries are, found from the
// executable's own place: in an installed tree (PREFIX/bin/zekhost, the rest
// in PREFIX/lib/zek) or in the build tree (build/tools/zekhost), so either
// runs without flags.
#ifndef ZEKHOST_LOCATIONS_H
#define ZEKHOST_LOCATIONS_H

#include <string>
#include <string_view>

namespace zekhost {

struct Locations {
  std::string plugin;          // HOME/plugin/ZEKImageIO.bundle
  std::string current_system;  // HOME/system/current
  std::string legacy_system;   // HOME/system/legacy
};

Locations DefaultLocations();

// Makes the process run against `system` ("current" or "legacy"): when the
// libraries in use are the other ones, re-executes itself with
// LD_LIBRARY_PATH changed (and does not return). Returns "" when nothing had
// to change, otherwise why it could not.
std::string UseSystem(std::string_view system, const Locations& where, char** argv);

}  // namespace zekhost

#endif
