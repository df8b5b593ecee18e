/*
 * Draws and erases a single line on stderr. Done() stores the count and goes through Draw(), which
 * takes its text from Line(); Note() erases the bar, prints, then draws it again; Finish() and the
 * destructor erase it. drawn_ records whether a bar is on screen, and while enabled_ is false
 * neither Draw() nor Clear() writes.
 */
#include "progress.h"

#include <unistd.h>

#include <cstdio>

namespace zekhost {

namespace {

constexpr int kBarWidth = 30;
// Redrawing more often than this costs more than it shows.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

// Rounds to the nearest second before splitting, so 59.6 gives "1:00"; hours appear from 3600 on,
// so 3725 gives "1:02:05".
std::string Clock(double seconds) {
  long s = static_cast<long>(seconds + 0.5);
  char buf[32];
  if (s >= 3600) {
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
  }
  return buf;
}

}  // namespace

Progress::Progress(size_t total) : Progress(total, isatty(STDERR_FILENO) == 1) {}

Progress::Progress(size_t total, bool enabled)
    : total_(total), enabled_(enabled), start_(std::chrono::steady_clock::now()) {}

Progress::~Progress() { Clear(); }

std::string Progress::Line(size_t done, size_t total, double seconds, int width) {
  // done must not exceed total, or width - filled would wrap around. 5 of 12 at width 30 fills 12
  // places; a total of 0 leaves the bar empty.
  size_t filled = total ? done * static_cast<size_t>(width) / total : 0;
  std::string bar = "[" + std::string(filled, '#') + std::string(static_cast<size_t>(width) - filled, '.') + "]";
  char buf[160];
  double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  std::string left = rate > 0 ? Clock(static_cast<double>(total - done) / rate) + " left" : "--:-- left";
  std::snprintf(buf, sizeof buf, " %zu/%zu files  %.1f files/s  %s", done, total, rate, left.c_str());
  return bar + buf;
}

void Progress::Done(size_t files_done) {
  done_ = files_done;
  Draw(done_ == total_);
}

void Progress::Finish() {
  Clear();
  enabled_ = false;
}

void Progress::Note(const std::string& line) {
  Clear();
  std::fprintf(stderr, "%s\n", line.c_str());
  Draw(true);
}

void Progress::Draw(bool force) {
  if (!enabled_) return;
  auto now = std::chrono::steady_clock::now();
  // The first draw and forced ones skip the wait, so the final count shows even right after
  // another redraw.
  if (!force && drawn_ && now - last_draw_ < kRedrawInterval) return;
  last_draw_ = now;
  double seconds = std::chrono::duration<double>(now - start_).count();
  std::fprintf(stderr, "\r%s\x1b[K", Line(done_, total_, seconds, kBarWidth).c_str());
  std::fflush(stderr);
  drawn_ = true;
}

void Progress::Clear() {
  if (!enabled_ || !drawn_) return;
  std::fprintf(stderr, "\r\x1b[K");
  std::fflush(stderr);
  drawn_ = false;
}

}  // namespace zekhost
