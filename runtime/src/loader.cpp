/*
 * Turns a plugin path into a loaded module handle in two steps. ModulePathOf resolves a bundle
 * folder to the executable its property list names, or accepts a plain file as it is.
 * LoadPrivateCopy then reads that file, copies it into an in-memory file and opens the copy
 * through its descriptor path. Between copy and open it parses the ELF image to find needed
 * libraries lying in the bundle, because the copy no longer has a folder from which they could be
 * found. Failures come back as Expected errors that name the path concerned.
 */
#include "loader.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <sstream>
#include <vector>

namespace zekrt {

namespace fs = std::filesystem;

namespace {

// The text of <string> after <key>name</key> in an XML property list.
std::string PlistString(const std::string& xml, const std::string& key) {
  size_t at = xml.find("<key>" + key + "</key>");
  if (at == std::string::npos) return {};
  size_t open = xml.find("<string>", at);
  if (open == std::string::npos) return {};
  // Skips the 8 characters of the opening tag, so the value starts right behind it.
  open += 8;
  size_t close = xml.find("</string>", open);
  if (close == std::string::npos) return {};
  std::string value = xml.substr(open, close - open);
  // Line breaks and indentation around the value are trimmed; a value of nothing but blanks
  // becomes an empty string, which ModulePathOf refuses like a missing key.
  size_t first = value.find_first_not_of(" \t\r\n");
  size_t last = value.find_last_not_of(" \t\r\n");
  return first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Where a dynamic-section address lies in the file, through the load segments.
std::optional<size_t> FileOffsetOf(std::span<const uint8_t> elf, const ElfW(Ehdr) & header, ElfW(Addr) address) {
  for (size_t i = 0; i < header.e_phnum; ++i) {
    ElfW(Phdr) ph;
    std::memcpy(&ph, elf.data() + header.e_phoff + i * sizeof ph, sizeof ph);
    // Comparing with p_vaddr first keeps the unsigned subtraction from wrapping. The limit is
    // p_filesz, not the size in memory, since a zero-filled tail has no bytes in the file. With
    // p_vaddr 0x2000, p_offset 0x1000 and address 0x2340 the result is 0x1340.
    if (ph.p_type == PT_LOAD && address >= ph.p_vaddr && address - ph.p_vaddr < ph.p_filesz) {
      return static_cast<size_t>(ph.p_offset + (address - ph.p_vaddr));
    }
  }
  return std::nullopt;
}

// The needed libraries of a module that sit in its own folder or in a
// $ORIGIN-relative folder of its search path, as paths.
std::vector<std::string> BundledLibraries(std::span<const uint8_t> elf, const fs::path& folder) {
  std::vector<std::string> found;
  ElfW(Ehdr) header;
  // An image that is too short or not ELF yields an empty list rather than an error; the later
  // dlopen of the copy is what rejects it.
  if (elf.size() < sizeof header) return found;
  std::memcpy(&header, elf.data(), sizeof header);
  // The whole program header table must lie inside the image, as the loops here and in
  // FileOffsetOf copy entries from it without further checks. Dividing the remaining bytes by the
  // entry size avoids a product that could overflow.
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_phentsize != sizeof(ElfW(Phdr)) ||
      header.e_phoff > elf.size() || (elf.size() - header.e_phoff) / sizeof(ElfW(Phdr)) < header.e_phnum) {
    return found;
  }
  std::vector<ElfW(Dyn)> dynamic;
  for (size_t i = 0; i < header.e_phnum; ++i) {
    ElfW(Phdr) ph;
    std::memcpy(&ph, elf.data() + header.e_phoff + i * sizeof ph, sizeof ph);
    // Subtracting the offset from the size, after checking that it is not larger, keeps the bounds
    // test free of overflow.
    if (ph.p_type != PT_DYNAMIC || ph.p_offset > elf.size() || elf.size() - ph.p_offset < ph.p_filesz) continue;
    dynamic.resize(ph.p_filesz / sizeof(ElfW(Dyn)));
    std::memcpy(dynamic.data(), elf.data() + ph.p_offset, dynamic.size() * sizeof(ElfW(Dyn)));
  }
  std::optional<size_t> strtab;
  for (const ElfW(Dyn)& d : dynamic) {
    // DT_STRTAB holds a virtual address, so it has to be mapped back to a file offset before the
    // raw image can be read there.
    if (d.d_tag == DT_STRTAB) strtab = FileOffsetOf(elf, header, d.d_un.d_ptr);
  }
  if (!strtab || *strtab >= elf.size()) return found;
  // Reads one string by its offset in the string table. The length is capped at the end of the
  // image, so a string without a terminator stops there, and an offset past the end gives an empty
  // string.
  auto text_at = [&](size_t offset) -> std::string {
    if (offset >= elf.size() - *strtab) return {};
    const char* start = reinterpret_cast<const char*>(elf.data() + *strtab + offset);
    return std::string(start, strnlen(start, elf.size() - *strtab - offset));
  };
  std::vector<fs::path> folders{folder};
  for (const ElfW(Dyn)& d : dynamic) {
    if (d.d_tag != DT_RUNPATH && d.d_tag != DT_RPATH) continue;
    std::stringstream list(text_at(d.d_un.d_val));
    for (std::string entry; std::getline(list, entry, ':');) {
      for (const char* origin : {"$ORIGIN", "${ORIGIN}"}) {
        // Only the origin prefix is replaced: with folder /a/b the entry $ORIGIN/../lib becomes
        // /a/b/../lib. Entries with any other start are left to the system loader.
        if (entry.rfind(origin, 0) == 0) folders.push_back(folder.string() + entry.substr(std::strlen(origin)));
      }
    }
  }
  for (const ElfW(Dyn)& d : dynamic) {
    if (d.d_tag != DT_NEEDED) continue;
    const std::string name = text_at(d.d_un.d_val);
    // A needed name with a slash is a path, which the dynamic loader opens without searching, so
    // the folders do not apply to it.
    if (name.empty() || name.find('/') != std::string::npos) continue;
    // The module's own folder comes first in the list and the first hit wins, so each needed entry
    // adds at most one path. Libraries found nowhere here, such as the system ones, are simply not
    // listed.
    for (const fs::path& f : folders) {
      std::error_code ec;
      if (fs::is_regular_file(f / name, ec)) {
        found.push_back((f / name).lexically_normal().string());
        break;
      }
    }
  }
  return found;
}

}  // namespace

Expected<std::string> ModulePathOf(const std::string& path) {
  std::error_code ec;
  if (!fs::is_directory(path, ec)) {
    if (!fs::is_regular_file(path, ec)) return Expected<std::string>::Error("no plugin at " + path);
    return path;
  }
  fs::path plist = fs::path(path) / "Contents" / "Info.plist";
  std::ifstream in(plist);
  if (!in) return Expected<std::string>::Error("bundle without Contents/Info.plist: " + path);
  std::stringstream text;
  text << in.rdbuf();
  std::string executable = PlistString(text.str(), "CFBundleExecutable");
  // Refusing a slash keeps the name a direct child of Contents/Linux.
  if (executable.empty() || executable.find('/') != std::string::npos)
    return Expected<std::string>::Error("Info.plist names no usable CFBundleExecutable: " + plist.string());
  fs::path module = fs::path(path) / "Contents" / "Linux" / executable;
  if (!fs::is_regular_file(module, ec)) return Expected<std::string>::Error("bundle executable missing: " + module.string());
  return module.string();
}

Expected<void*> LoadPrivateCopy(const std::string& module_path) {
  std::vector<uint8_t> image;
  if (!ReadWholeFile(module_path, &image)) return Expected<void*>::Error("cannot read " + module_path);
  // An anonymous in-memory file: nothing is written beside the module (its
  // folder may be read-only) and nothing is left behind by a kill.
  const int fd = ::memfd_create("zekrt-plugin", MFD_CLOEXEC);
  if (fd < 0) return Expected<void*>::Error("cannot make an in-memory copy of " + module_path);
  size_t done = 0;
  // write may take fewer bytes than asked, so the loop goes on from the count done. An interrupted
  // call is repeated; a result of 0 counts as failure, as it would otherwise loop forever.
  while (done < image.size()) {
    const ssize_t n = ::write(fd, image.data() + done, image.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return Expected<void*>::Error("cannot copy " + module_path + " into memory");
    }
    done += static_cast<size_t>(n);
  }
  // The copy's $ORIGIN is /proc/self/fd, so the libraries the bundle carries
  // beside the module are loaded first, by their place in the bundle.
  for (const std::string& library : BundledLibraries(image, fs::path(module_path).parent_path())) {
    // The handle is not kept, so the library is never closed. RTLD_NOW makes an unresolved
    // function symbol fail here instead of at its first call.
    if (::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL) == nullptr) {
      const std::string why = ::dlerror();
      ::close(fd);
      return Expected<void*>::Error("cannot load " + library + ": " + why);
    }
  }
  // The descriptor stays open for the life of the process: the loader knows
  // objects by path, and a reused descriptor number would give the earlier copy.
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const std::string why = ::dlerror();
    ::close(fd);
    return Expected<void*>::Error("cannot load " + module_path + ": " + why);
  }
  return handle;
}

}  // namespace zekrt
