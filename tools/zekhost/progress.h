// A one-line progress bar on stderr for batches: files done, rate and time
// left. Shown only when stderr is a terminal; error lines printed through
// Note() keep the bar below them.
#ifndef ZEKHOST_PROGRESS_H
#define ZEKHOST_PROGRESS_H

#include <chrono>
#include <cstddef>
#include <string>

namespace zekhost {

class Progress {
 public:
  // `enabled` defaults to whether stderr is a terminal.
  explicit Progress(size_t total);
  Progress(size_t total, bool enabled);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void Done(size_t files_done);
  // Clears the bar for good: what follows starts a clean line.
  void Finish();
  // Prints one line on stderr above the bar.
  void Note(const std::string& line);
  // The bar's text for `done` of `total` after `seconds` (for tests).
  static std::string Line(size_t done, size_t total, double seconds, int width);

 private:
  void Draw(bool force);
  void Clear();

  size_t total_;
  size_t done_ = 0;
  bool enabled_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_;
};

}  // namespace zekhost

#endif
