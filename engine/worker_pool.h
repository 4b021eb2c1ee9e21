// The engine's one way to run work on threads: starting the workers, a
// worker whose thread cannot start (its work is then done on the calling
// thread, so nothing goes missing), the cancel request the workers look at,
// and joining them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace textoril {

// Starts a thread running `body` for worker `worker`. Returns a thread that is
// not joinable (the null identity), without running body, when none can be
// started. Tests replace it to make a start fail.
using ThreadStarter = std::function<std::thread(int32_t worker, std::function<void()> body)>;
std::thread startWorkerThread(int32_t worker, std::function<void()> body);

// A fixed number of workers, 0..size()-1, each running the same body with its
// own number. All members but requestCancel and cancelRequested are called
// from one controlling thread.
class WorkerPool {
 public:
  using Body = std::function<void(int32_t worker)>;

  // At least one worker. Throws std::bad_alloc when the workers' state cannot be had.
  explicit WorkerPool(int32_t size, ThreadStarter starter = startWorkerThread);
  ~WorkerPool();  // requests a cancel and joins every worker still going
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int32_t size() const { return size_; }

  // Waits for a run still going, clears the cancel request, then starts
  // every worker on a thread of its own, in order, and returns. `workerEnded`,
  // when given, is called on each worker's thread right after its body, so
  // that a waiting caller can look again at once. A worker whose thread
  // cannot start is remembered for finish().
  // REQUIRES: body and workerEnded do not throw.
  void start(Body body, std::function<void()> workerEnded = {});
  // Asks the workers in order and stops at the first still running; one
  // that has ended is joined then. A worker that could not start never runs.
  bool anyRunning();
  // Blocks until every started worker has ended.
  void waitAll();
  // After waitAll: the body of each worker whose thread could not start, on
  // the calling thread, in order, unless a cancel was requested.
  void finish();

  // start's work without returning early: workers 1.. on threads, worker 0
  // on the calling thread, then finish(). For work handed out as it goes, a
  // worker that could not start simply finds nothing left to take.
  void run(Body body);

  // Thread-safe: the workers look at it between their pieces of work.
  void requestCancel() { cancelRequested_.store(1, std::memory_order_relaxed); }
  bool cancelRequested() const { return cancelRequested_.load(std::memory_order_relaxed) != 0; }

 private:
  struct Worker {
    std::thread thread;
    std::atomic<bool> finished{true};
    bool notStarted = false;  // no thread could be had: finish() runs its body
  };

  void startWorker(int32_t worker);

  int32_t size_;
  ThreadStarter starter_;
  std::unique_ptr<Worker[]> workers_;
  Body body_;
  std::function<void()> workerEnded_;
  // Its own cache line: every worker reads it while others write theirs.
  alignas(64) std::atomic<int32_t> cancelRequested_{0};
};

}  // namespace textoril
