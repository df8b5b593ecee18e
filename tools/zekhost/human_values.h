// --human: camera values in the words and units photographers read them
// in (1/250 s, f/5.6, 50 mm, the flash and metering words), for the tree
// and the tables. JSON keeps the values as stored.
#ifndef ZEKHOST_HUMAN_VALUES_H
#define ZEKHOST_HUMAN_VALUES_H

#include <string_view>

#include "value_model.h"

namespace zekhost {

// The readable form of `value` under `key` of {Exif}, or `value` itself
// when zekhost has none for that key or that value.
Node HumanExifValue(std::string_view key, const Node& value);

// Rewrites the {Exif} entries of one image's properties in place.
void MakeHuman(Node& image);

}  // namespace zekhost

#endif  // ZEKHOST_HUMAN_VALUES_H
