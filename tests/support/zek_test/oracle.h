// Independent programs the tests compare against. Each is called by its own
// binary name and checked to be what it claims (an earlier `convert` on the
// PATH may be another program). `./zek test` installs them; a missing or
// wrong one fails the calling test.
#ifndef ZEK_TEST_ORACLE_H
#define ZEK_TEST_ORACLE_H

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

#include <unistd.h>

namespace zektest {

enum class Oracle { kImageMagickConvert, kImageMagickIdentify, kExiftool };

// Everything the shell command prints on stdout (stderr is left alone).
inline std::string CaptureOutput(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[65536];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

namespace oracle_detail {

struct Tool {
  const char* binary;
  const char* version_args;
  const char* must_say;  // in the version output; "" for a bare version number
  const char* package;
};

inline const Tool& Describe(Oracle which) {
  static const Tool kTools[] = {
      {"convert-im6.q16", "-version", "ImageMagick", "imagemagick"},
      {"identify-im6.q16", "-version", "ImageMagick", "imagemagick"},
      {"exiftool", "-ver", "", "libimage-exiftool-perl"},
  };
  return kTools[static_cast<int>(which)];
}

inline std::string FindOnPath(const std::string& binary) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + binary;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// "" when the tool is there and says it is itself, else what is wrong.
inline std::string Check(const Tool& tool, const std::string& path) {
  if (path.empty()) return std::string(tool.binary) + " not found on PATH";
  const std::string said = CaptureOutput("'" + path + "' " + tool.version_args + " 2>/dev/null");
  const bool ok = *tool.must_say ? said.find(tool.must_say) != std::string::npos
                                 : !said.empty() && std::isdigit(static_cast<unsigned char>(said[0]));
  return ok ? std::string() : path + " " + tool.version_args + " does not name " + (*tool.must_say ? tool.must_say : "a version");
}

}  // namespace oracle_detail

// The absolute path of the oracle program; "" and a failure of the calling
// test when it is missing or is not the program it should be.
inline std::string OracleTool(Oracle which) {
  static std::mutex mutex;
  static std::map<Oracle, std::pair<std::string, std::string>> found;  // path, problem
  std::lock_guard<std::mutex> lock(mutex);
  auto it = found.find(which);
  if (it == found.end()) {
    const auto& tool = oracle_detail::Describe(which);
    const std::string path = oracle_detail::FindOnPath(tool.binary);
    it = found.emplace(which, std::make_pair(path, oracle_detail::Check(tool, path))).first;
  }
  if (!it->second.second.empty()) {
    ADD_FAILURE() << "oracle tool unusable: " << it->second.second << " (package "
                  << oracle_detail::Describe(which).package << "; ./zek test installs it)";
    return {};
  }
  return it->second.first;
}

}  // namespace zektest

#endif  // ZEK_TEST_ORACLE_H
