// Ending on SIGINT or SIGTERM without leaving a half-written file: the
// handler has the frameworks remove their named temporary files, then the
// process dies of the signal as it would have.
#ifndef ZEKHOST_INTERRUPTS_H
#define ZEKHOST_INTERRUPTS_H

namespace zekhost {

// Call once the plugin (and with it ImageIO) is loaded.
void CleanUpPartialFilesOnInterrupt();

}  // namespace zekhost

#endif
