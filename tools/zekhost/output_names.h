// How zekhost names the files it writes: -o DIR keeps each input's stem
// (and, with -r, the folders below the walked one); a template says the
// name itself (-o 'thumbs/%s_256.jpg').
#ifndef ZEKHOST_OUTPUT_NAMES_H
#define ZEKHOST_OUTPUT_NAMES_H

#include <cstddef>
#include <string>

#include "image_types.h"
#include "input_paths.h"

namespace zekhost {

// An -o value with a % in it is a template.
bool IsOutputTemplate(const std::string& out);

// The template with %s (the input's stem), %e (its extension, no dot), %d
// (its folder, "." for none), %i (its place in the batch, from 1) and %%
// (a %) filled in. Throws UsageError for any other %.
std::string ExpandOutputTemplate(const std::string& pattern, const InputPath& input, size_t index);

// The folders at the start of a template before its first %: its outputs'
// folder when they all share one ("" when the first part already varies).
std::string OutputTemplateFolder(const std::string& pattern);

// FOLDER/BELOW/STEM.EXT for an input written into `folder`.
std::string NameInFolder(const std::string& folder, const InputPath& input, const ImageType& type);

}  // namespace zekhost

#endif  // ZEKHOST_OUTPUT_NAMES_H
