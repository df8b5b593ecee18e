/* Preloaded into zekhost by the tests: a write into a file below the folder
   ZEK_TEST_FULL_DISK names fails with ENOSPC, as on a full disk; every
   other write goes through. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef ssize_t (*WriteFunction)(int, const void*, size_t);

static int IsBelowFullFolder(int fd) {
  const char* folder = getenv("ZEK_TEST_FULL_DISK");
  if (folder == NULL || *folder == '\0') return 0;
  char link[64], target[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return 0;
  target[n] = '\0';
  size_t length = strlen(folder);
  return strncmp(target, folder, length) == 0 && target[length] == '/';
}

__attribute__((visibility("default"))) ssize_t write(int fd, const void* bytes, size_t count) {
  static WriteFunction real_write = NULL;
  if (real_write == NULL) real_write = (WriteFunction)dlsym(RTLD_NEXT, "write");
  if (count > 0 && IsBelowFullFolder(fd)) {
    errno = ENOSPC;
    return -1;
  }
  return real_write(fd, bytes, count);
}
