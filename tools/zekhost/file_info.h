// What `info` tells of one file, read once through the plugin: shared by
// info and the contact sheet.
#ifndef ZEKHOST_FILE_INFO_H
#define ZEKHOST_FILE_INFO_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "input_paths.h"
#include "session.h"
#include "source_files.h"
#include "value_model.h"

namespace zekhost {

struct FileInfo {
  std::string file;
  OpenedSource opened;
  Node properties;
  int32_t first = 0;  // the index of images[0]
  std::optional<int32_t> page;
  std::vector<Node> images;
};

// Opens the input and reads its properties (only its page's image when it
// names one); a file that cannot be read keeps its error in `opened` (and
// what its headers tell when `partial`).
FileInfo ReadInfo(Session& session, const InputPath& input);

// The file as one dictionary: file, type, count, status, then error or
// properties, images and each image's composite group, as `info --json`
// prints it.
Node InfoNode(const FileInfo& info);

}  // namespace zekhost

#endif
