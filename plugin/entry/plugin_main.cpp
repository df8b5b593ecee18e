// Start-up: keep the resolver, learn the host's version, announce the
// interface version and register the two classes, source first.
#include "entry/plugin_main.h"

#include "entry/classes.h"
#include "host/services.h"

REALResolver gResolver = nullptr;
double rbversion_rbversion = 0.0;
int32_t CurrentREALControlVersion = 12;

namespace {

// First match wins; a host that does not tell its version gets 9.
struct VersionStep {
  double from_host_version;
  int32_t interface_version;
};
constexpr VersionStep kInterfaceVersions[] = {
    {2013.03, 12},
    {2013.0, 11},
    {2012.0, 10},
};

int32_t ChooseInterfaceVersion(double host_version) {
  for (const VersionStep& step : kInterfaceVersions) {
    if (host_version >= step.from_host_version) return step.interface_version;
  }
  return 9;
}

}  // namespace

ZEK_PLUGIN_EXPORT void REALPluginMain(REALResolver resolver) {
  gResolver = resolver;
  auto register_version = host::RegisterPluginVersion();
  if (auto get_version = host::REALGetRBVersion()) rbversion_rbversion = get_version();
  CurrentREALControlVersion = ChooseInterfaceVersion(rbversion_rbversion);
  // Every host that loads plugins offers this; a null entry is still not
  // called, so a broken host gets unannounced classes instead of a crash.
  if (register_version) register_version(CurrentREALControlVersion);

  MyREALRegisterClass(&CGImageSourceClass);
  MyREALRegisterClass(&CGImageDestinationClass);
}
