#include "workers.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <stdexcept>
#include <thread>

#include "cli.h"

extern char** environ;

namespace zekhost {
namespace {

// Items go to a worker as a count of fields, then each field as its length
// and its bytes; results come back as "R status outlen errlen\n" and the
// bytes of both streams. Paths may hold any byte but NUL.
std::string EncodeItem(const WorkItem& item) {
  std::string s = std::to_string(item.positionals.size()) + "\n";
  for (const auto& p : item.positionals) s += std::to_string(p.size()) + "\n" + p;
  return s;
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::optional<size_t> ReadNumberLine(FILE* in) {
  char line[32];
  if (!std::fgets(line, sizeof line, in)) return std::nullopt;
  char* end = nullptr;
  unsigned long long v = std::strtoull(line, &end, 10);
  if (end == line || *end != '\n') return std::nullopt;
  return static_cast<size_t>(v);
}

std::optional<std::vector<std::string>> ReadItem(FILE* in) {
  std::optional<size_t> fields = ReadNumberLine(in);
  if (!fields || *fields > 64) return std::nullopt;
  std::vector<std::string> out;
  for (size_t i = 0; i < *fields; ++i) {
    std::optional<size_t> size = ReadNumberLine(in);
    if (!size || *size > (1u << 20)) return std::nullopt;
    std::string s(*size, '\0');
    if (std::fread(s.data(), 1, s.size(), in) != s.size()) return std::nullopt;
    out.push_back(std::move(s));
  }
  return out;
}

// What a memory file holds, which is then emptied for the next item.
std::string Drain(int fd) {
  std::string s;
  off_t size = ::lseek(fd, 0, SEEK_END);
  if (size > 0) {
    s.resize(static_cast<size_t>(size));
    ssize_t got = ::pread(fd, s.data(), s.size(), 0);
    s.resize(got > 0 ? static_cast<size_t>(got) : 0);
  }
  if (::ftruncate(fd, 0) != 0) s += "";
  ::lseek(fd, 0, SEEK_SET);
  return s;
}

// Items a worker holds at once: the one it is on and the next, already in
// its pipe, so it never waits for the parent (busy, or not scheduled on a
// loaded machine) between items.
constexpr size_t kItemsInFlight = 2;

struct Worker {
  pid_t pid = -1;
  int to = -1;    // its stdin
  int from = -1;  // its stdout
  std::string buffer;
  std::deque<size_t> items;  // handed to it, in the order it answers them
};

bool Start(Worker& w, const std::vector<std::string>& command) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return false;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<char*> argv;
  for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (rc != 0) {
    ::close(in[1]);
    ::close(out[0]);
    return false;
  }
  w = Worker{pid, in[1], out[0], {}, {}};
  return true;
}

// Closes the worker's pipes and waits for it; its exit status, or -signal.
int Stop(Worker& w) {
  if (w.to >= 0) ::close(w.to);
  if (w.from >= 0) ::close(w.from);
  w.to = w.from = -1;
  int status = 0;
  while (::waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
  }
  w.pid = -1;
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// A whole result at the front of the buffer, taken off it.
std::optional<WorkResult> TakeResult(std::string& buffer) {
  size_t eol = buffer.find('\n');
  if (eol == std::string::npos) return std::nullopt;
  int status = 0;
  size_t out_size = 0, err_size = 0;
  if (std::sscanf(buffer.c_str(), "R %d %zu %zu", &status, &out_size, &err_size) != 3) {
    throw std::runtime_error("a worker sent something that is not a result");
  }
  if (buffer.size() < eol + 1 + out_size + err_size) return std::nullopt;
  WorkResult r;
  r.status = status;
  r.out = buffer.substr(eol + 1, out_size);
  r.err = buffer.substr(eol + 1 + out_size, err_size);
  buffer.erase(0, eol + 1 + out_size + err_size);
  return r;
}

}  // namespace

size_t DefaultWorkerCount() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<size_t>(n);
  }
  unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

int RunInWorkers(const std::vector<std::string>& worker_command, const std::vector<WorkItem>& items, size_t workers,
                 const std::function<void(size_t index)>& started, const std::function<void(size_t done)>& finished,
                 const std::function<void(size_t index, const WorkResult&)>& emit) {
  // A worker gone away must not kill the parent on its next write.
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  std::vector<std::optional<WorkResult>> results(items.size());
  std::vector<Worker> pool(std::min(workers, items.size()));
  size_t next_item = 0, next_emit = 0, done = 0;
  int worst = 0;

  auto complete = [&](size_t index, WorkResult r) {
    results[index] = std::move(r);
    finished(++done);
    while (next_emit < results.size() && results[next_emit]) {
      emit(next_emit, *results[next_emit]);
      results[next_emit].reset();
      ++next_emit;
    }
  };
  // Items of a worker that died before it reached them, handed out again
  // first.
  std::deque<size_t> again;
  auto items_left = [&] { return !again.empty() || next_item < items.size(); };
  auto take_item = [&] {
    if (again.empty()) return next_item++;
    size_t index = again.front();
    again.pop_front();
    return index;
  };
  auto hand_out = [&](Worker& w) {
    while (items_left() && w.items.size() < kItemsInFlight) {
      size_t index = take_item();
      if (!items[index].refusal.empty()) {
        complete(index, {1, "", items[index].refusal + "\n"});
        continue;
      }
      if (w.pid < 0 && !Start(w, worker_command)) {
        complete(index, {1, "", "zekhost: " + items[index].file + ": cannot start a worker (" + std::strerror(errno) + ")\n"});
        continue;
      }
      started(index);
      std::string message = EncodeItem(items[index]);
      w.items.push_back(index);
      if (!WriteAll(w.to, message.data(), message.size())) {
        // Its death shows as the end of its output.
        break;
      }
    }
    // Nothing left: closing its input lets it finish what it holds.
    if (!items_left() && w.to >= 0) {
      ::close(w.to);
      w.to = -1;
    }
  };

  for (auto& w : pool) hand_out(w);
  for (;;) {
    std::vector<pollfd> fds;
    std::vector<Worker*> owners;
    for (auto& w : pool) {
      if (w.from >= 0) {
        fds.push_back({w.from, POLLIN, 0});
        owners.push_back(&w);
      }
    }
    if (fds.empty()) break;
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      Worker& w = *owners[i];
      char chunk[1 << 16];
      ssize_t n = ::read(w.from, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        w.buffer.append(chunk, static_cast<size_t>(n));
        while (auto r = TakeResult(w.buffer)) {
          if (w.items.empty()) throw std::runtime_error("a worker sent a result it was not asked for");
          size_t index = w.items.front();
          w.items.pop_front();
          complete(index, std::move(*r));
          hand_out(w);
        }
        continue;
      }
      // The worker ended: normally after its input closed, or it died.
      int status = Stop(w);
      if (!w.items.empty()) {
        const size_t lost = w.items.front();
        w.items.pop_front();
        // The ones behind it were never begun: another worker takes them.
        again.insert(again.begin(), w.items.begin(), w.items.end());
        w.items.clear();
        std::string why = status < 0 ? "signal " + std::to_string(-status) : "exit status " + std::to_string(status);
        complete(lost, {1, "", "zekhost: " + items[lost].file + ": the worker stopped (" + why + ")\n"});
        w.buffer.clear();
        hand_out(w);
      } else if (status > worst) {
        worst = status;
      }
    }
  }
  sigaction(SIGPIPE, &previous, nullptr);
  return worst;
}

int ServeWorkItems(const std::function<int(const std::vector<std::string>& positionals)>& run_one) {
  std::fflush(stdout);
  int results = ::dup(1);
  int saved_err = ::dup(2);
  int out = memfd_create("zekhost-out", MFD_CLOEXEC);
  int err = memfd_create("zekhost-err", MFD_CLOEXEC);
  if (results < 0 || saved_err < 0 || out < 0 || err < 0) {
    std::fprintf(stderr, "zekhost: cannot set up the worker (%s)\n", std::strerror(errno));
    return 1;
  }
  // Nothing but results goes to the parent's pipe.
  ::dup2(out, 1);
  while (auto positionals = ReadItem(stdin)) {
    ::dup2(err, 2);
    int status;
    try {
      status = run_one(*positionals);
    } catch (const UsageError& e) {
      std::fprintf(stderr, "zekhost: %s (try 'zekhost --help')\n", e.what());
      status = 2;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(saved_err, 2);
    std::string o = Drain(out), e = Drain(err);
    std::string head = "R " + std::to_string(status) + " " + std::to_string(o.size()) + " " + std::to_string(e.size()) + "\n";
    if (!WriteAll(results, head.data(), head.size()) || !WriteAll(results, o.data(), o.size()) ||
        !WriteAll(results, e.data(), e.size())) {
      return 1;
    }
  }
  ::dup2(saved_err, 2);
  return 0;
}

}  // namespace zekhost
