// A fresh folder under /tmp for one test, removed with everything in it.
#ifndef ZEK_TESTS_CORESERVICES_TEMP_FOLDER_H
#define ZEK_TESTS_CORESERVICES_TEMP_FOLDER_H

#include <CoreServices/CoreServices.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// Gives a test its own uniquely named folder and deletes it when the object goes out of scope.
// Child only joins strings, while Touch also creates the file. An empty path_ means no folder was
// made, and then nothing is deleted.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp replaces the six X characters in place, so this must be a writable array.
    char pattern[] = "/tmp/zek-cs-XXXXXX";
    if (mkdtemp(pattern) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    // With an error code, remove_all reports file system errors there instead of throwing out of a
    // destructor.
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  // A copy would delete the folder while the other object still uses it.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string Child(const std::string& name) const { return path_ + "/" + name; }

  // Creates an empty file (name in raw bytes); returns its path.
  std::string Touch(const std::string& name) const {
    const std::string file = Child(name);
    const int fd = open(file.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd >= 0) close(fd);
    return file;
  }

 private:
  std::string path_;
};

inline OSStatus MakeRef(const std::string& path, FSRef& ref) {
  return FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr);
}

inline std::string PathOf(const FSRef& ref) {
  UInt8 buffer[4096];
  if (FSRefMakePath(&ref, buffer, sizeof buffer) != noErr) return "<error>";
  return reinterpret_cast<const char*>(buffer);
}

#endif  // ZEK_TESTS_CORESERVICES_TEMP_FOLDER_H
