#include "interrupts.h"

#include <ImageIO/ZEKImageIOPrivate.h>
#include <dlfcn.h>
#include <signal.h>

#include <initializer_list>

namespace zekhost {

namespace {

using RemovePartialFiles = decltype(&ZEKImageIORemovePartialFiles);

// Set before the handler is installed, read only by it.
RemovePartialFiles g_remove = nullptr;

void OnInterrupt(int signal_number) {
  g_remove();
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

}  // namespace

void CleanUpPartialFilesOnInterrupt() {
  // The plugin's own ImageIO: the one already loaded, not one linked here.
  void* imageio = ::dlopen("libImageIO.so", RTLD_LAZY | RTLD_NOLOAD);
  if (!imageio) return;
  g_remove = reinterpret_cast<RemovePartialFiles>(::dlsym(imageio, "ZEKImageIORemovePartialFiles"));
  ::dlclose(imageio);  // the plugin keeps it loaded
  if (!g_remove) return;
  struct sigaction action {};
  action.sa_handler = &OnInterrupt;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGINT, SIGTERM}) ::sigaction(signal_number, &action, nullptr);
}

}  // namespace zekhost
