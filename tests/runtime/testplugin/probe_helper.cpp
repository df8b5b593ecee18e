// A library the probe bundle carries in its own Frameworks folder, found
// through the module's $ORIGIN-relative search path.
extern "C" __attribute__((visibility("default"))) int ZekProbeHelperWantsChildClass() { return 1; }
