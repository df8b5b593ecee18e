// The global concurrent queues: one process-wide pool of worker threads,
// as many as the cores, started one at a time when work finds no idle
// worker, and kept for the life of the process. Each priority has its own
// FIFO; a free worker takes the oldest item of the highest priority.
#include <dispatch/dispatch.h>

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

struct dispatch_queue_s {
  int rank;  // 0 is served first
};

namespace {

constexpr int kPriorityCount = 4;

// Ordered by rank: high, default, low, background.
dispatch_queue_s g_global_queues[kPriorityCount] = {{0}, {1}, {2}, {3}};

int RankOfPriority(long identifier) {
  switch (identifier) {
    case DISPATCH_QUEUE_PRIORITY_HIGH: return 0;
    case DISPATCH_QUEUE_PRIORITY_DEFAULT: return 1;
    case DISPATCH_QUEUE_PRIORITY_LOW: return 2;
    case DISPATCH_QUEUE_PRIORITY_BACKGROUND: return 3;
    default: return -1;
  }
}

#if !ZEK_LEGACY_SYSTEM

struct WorkItem {
  dispatch_function_t function;
  void* context;
};

class WorkerPool {
 public:
  void Submit(int rank, WorkItem item) {
    std::unique_lock lock(mutex_);
    waiting_[rank].push_back(item);
    ++waiting_count_;
    // Idle workers that were woken but have not yet taken anything still
    // count as idle, so compare with all the waiting work, not just this item.
    if (waiting_count_ > idle_workers_ && workers_ < MaxWorkers()) StartWorker();
    lock.unlock();
    work_ready_.notify_one();
  }

 private:
  static std::size_t MaxWorkers() {
    static const std::size_t count = [] {
      unsigned cores = std::thread::hardware_concurrency();
      return cores < 2 ? std::size_t{2} : std::size_t{cores};
    }();
    return count;
  }

  // Called with mutex_ held. A thread that cannot start leaves the work to
  // the workers already running (there is at least one unless this was the
  // first, in which case the next submission tries again).
  void StartWorker() {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return;
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    if (pthread_create(&thread, &attr, &WorkerMain, this) == 0) {
      ++workers_;
      pthread_setname_np(thread, "zek.dispatch");
    }
    pthread_attr_destroy(&attr);
  }

  static void* WorkerMain(void* self) {
    static_cast<WorkerPool*>(self)->Serve();
    return nullptr;
  }

  [[noreturn]] void Serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      WorkItem item{};
      if (TakeNext(item)) {
        lock.unlock();
        item.function(item.context);
        lock.lock();
        continue;
      }
      ++idle_workers_;
      work_ready_.wait(lock);
      --idle_workers_;
    }
  }

  bool TakeNext(WorkItem& item) {
    for (auto& fifo : waiting_) {
      if (!fifo.empty()) {
        item = fifo.front();
        fifo.pop_front();
        --waiting_count_;
        return true;
      }
    }
    return false;
  }

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::deque<WorkItem> waiting_[kPriorityCount];
  std::size_t waiting_count_ = 0;
  std::size_t workers_ = 0;
  std::size_t idle_workers_ = 0;
};

// Never destroyed: detached workers may still be waiting on it while the
// process exits.
WorkerPool& Pool() {
  static WorkerPool* pool = new WorkerPool;
  return *pool;
}

#endif  // !ZEK_LEGACY_SYSTEM

}  // namespace

dispatch_queue_t dispatch_get_global_queue(long identifier, unsigned long flags) {
  if (flags != 0) return nullptr;
  const int rank = RankOfPriority(identifier);
  return rank < 0 ? nullptr : &g_global_queues[rank];
}

#if !ZEK_LEGACY_SYSTEM
void dispatch_async_f(dispatch_queue_t queue, void* context, dispatch_function_t work) {
  if (queue == nullptr || work == nullptr) return;
  Pool().Submit(queue->rank, WorkItem{work, context});
}
#endif
