// How a number the plugin hands back is written in zekhost's output.
#ifndef ZEKHOST_NUMBER_TEXT_H
#define ZEKHOST_NUMBER_TEXT_H

#include <string>

namespace zekhost {

// The shortest decimal text that reads back as the same number, at the
// number's own precision. The bridge widens single-precision numbers to
// doubles, so a double that is exactly a float is written as the shortest
// text that reads back as that float (a GIF's 0.1 s delay: "0.1", not
// "0.10000000149011612"); every other double as the shortest that reads
// back as that double.
std::string NumberText(double v);

}  // namespace zekhost

#endif  // ZEKHOST_NUMBER_TEXT_H
