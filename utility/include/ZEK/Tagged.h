// The tagged value records of the tools (a kind and one payload member in
// use) are made through this, so each factory is one line.
#ifndef ZEK_TAGGED_H
#define ZEK_TAGGED_H

#include <utility>

namespace zek {

// A default `Record` with `kind` set and its one payload member `field`.
template <typename Record, typename T>
Record Tagged(decltype(Record::kind) kind, T Record::*field, T value) {
  Record out;
  out.kind = kind;
  out.*field = std::move(value);
  return out;
}

}  // namespace zek

#endif  // ZEK_TAGGED_H
