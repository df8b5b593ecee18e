#include "output_safety.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "json_writer.h"

namespace zekhost {

namespace {

constexpr const char* kForceHint = " (give --force to replace it)";

}  // namespace

std::string ErrnoText(int error) { return std::strerror(error); }

std::string MakeFolderFor(const std::string& output) {
  const std::filesystem::path folder = std::filesystem::path(output).parent_path();
  if (folder.empty()) return "";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return "cannot make the folder " + folder.string() + " (" + ec.message() + ")";
  return "";
}

std::string WriteFailureReason(const std::string& output, int write_errno) {
  std::string folder = std::filesystem::path(output).parent_path().string();
  if (folder.empty()) folder = ".";
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return ErrnoText(errno);
  if (!S_ISDIR(st.st_mode)) return ErrnoText(ENOTDIR);
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return ErrnoText(errno);
  switch (write_errno) {
    case ENOSPC: case EDQUOT: case EIO: case EFBIG: case EROFS: case EACCES: case EPERM:
    case ENOENT: case ENOTDIR: case ENAMETOOLONG: case ELOOP: case EMLINK: case EISDIR:
      return ErrnoText(write_errno);
    default: return "";
  }
}

InputFiles::InputFiles(const std::vector<std::string>& paths) {
  for (const auto& path : paths) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) by_identity_.emplace(std::make_pair(st.st_dev, st.st_ino), path);
  }
}

const std::string* InputFiles::Find(const std::string& path) const {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return nullptr;
  auto it = by_identity_.find({st.st_dev, st.st_ino});
  return it == by_identity_.end() ? nullptr : &it->second;
}

std::string OutputGuard::Claim(const std::string& input, const std::string& output) {
  // The plugin takes paths as UTF-8: another name would be written as a
  // different one, past the checks made for this one.
  if (!IsValidUtf8(output)) return "cannot write " + output + " (zekhost writes only UTF-8 file names)";
  if (const std::string* same = inputs_.Find(output)) {
    return "the output " + output + " is the input " + *same + "; nothing written";
  }
  auto earlier = claimed_.find(output);
  if (earlier != claimed_.end() && !force_) {
    return output + " is also the output of " + earlier->second + kForceHint;
  }
  struct stat st {};
  bool exists = ::lstat(output.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return "cannot write " + output + " (" + ErrnoText(errno) + ")";
  if (exists && S_ISDIR(st.st_mode)) return "cannot write " + output + " (" + ErrnoText(EISDIR) + ")";
  if (exists && earlier == claimed_.end() && !force_) return output + " exists" + kForceHint;
  claimed_[output] = input;
  std::erase(free_at_claim_, output);
  if (!exists) free_at_claim_.push_back(output);
  return "";
}

std::string OutputGuard::AppearedMeanwhile(const std::string& output) const {
  if (std::find(free_at_claim_.begin(), free_at_claim_.end(), output) == free_at_claim_.end()) return "";
  struct stat st {};
  if (::lstat(output.c_str(), &st) != 0) return "";
  return output + " appeared while it was being written; left as it is";
}

}  // namespace zekhost
