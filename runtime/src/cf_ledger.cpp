// Runtime::CoreFoundationLeakReport: asks our CoreFoundation's leak ledger.
// The ledger is not part of the platform, so it is looked up by name: a
// program built against another CoreFoundation still links and gets "".
#include <CoreFoundation/CFBase.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "zekrt/Runtime.h"

namespace zekrt {

std::string Runtime::CoreFoundationLeakReport() {
  using CountFn = CFIndex (*)();
  using DumpFn = void (*)(FILE*);
  auto count = reinterpret_cast<CountFn>(dlsym(RTLD_DEFAULT, "ZEKCFGetLiveObjectCount"));
  auto dump = reinterpret_cast<DumpFn>(dlsym(RTLD_DEFAULT, "ZEKCFDumpLiveObjects"));
  if (!count || !dump) return "";
  CFIndex live = count();
  if (live == 0) return "";
  std::string report = std::to_string(live) + " CoreFoundation objects alive\n";
  char* text = nullptr;
  size_t size = 0;
  if (FILE* out = open_memstream(&text, &size)) {
    dump(out);
    std::fclose(out);
    report.append(text, size);
  }
  std::free(text);
  return report;
}

}  // namespace zekrt
