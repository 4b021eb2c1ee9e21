/*
 * Runs one shared body on a fixed set of workers, keeping per worker a thread, a finished flag and
 * a mark for a refused start. Starting joins the previous run before replacing the body, since
 * running threads call it through the pool. Refused workers are made up for on the calling thread
 * once the others are joined.
 */
#include "engine/worker_pool.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

namespace textoril {

std::thread startWorkerThread(int32_t /*worker*/, std::function<void()> body) {
  try {
    return std::thread(std::move(body));
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  return std::thread();
}

WorkerPool::WorkerPool(int32_t size, ThreadStarter starter)
    : size_(std::max(size, 1)), starter_(std::move(starter)), workers_(new Worker[static_cast<size_t>(size_)]) {}

WorkerPool::~WorkerPool() {
  requestCancel();
  waitAll();
}

void WorkerPool::startWorker(int32_t worker) {
  Worker& state = workers_[static_cast<size_t>(worker)];
  state.notStarted = false;
  // Cleared before the thread exists, since a short body may set it before the starter even
  // returns.
  state.finished.store(false, std::memory_order_relaxed);
  try {
    state.thread = starter_(worker, [this, worker] {
      body_(worker);
      // Set before the callback, so a caller it wakes can already see this worker as finished.
      workers_[static_cast<size_t>(worker)].finished.store(true, std::memory_order_release);
      if (workerEnded_) workerEnded_();
    });
  } catch (const std::exception&) {  // the body's copy could not be had: as a thread refused
    state.thread = std::thread();
  }
  if (!state.thread.joinable()) {
    state.notStarted = true;
    state.finished.store(true, std::memory_order_relaxed);
  }
}

void WorkerPool::start(Body body, std::function<void()> workerEnded) {
  waitAll();
  body_ = std::move(body);  // no worker runs now: none reads them
  workerEnded_ = std::move(workerEnded);
  cancelRequested_.store(0, std::memory_order_relaxed);
  for (int32_t worker = 0; worker < size_; ++worker) startWorker(worker);
}

bool WorkerPool::anyRunning() {
  for (int32_t worker = 0; worker < size_; ++worker) {
    Worker& state = workers_[static_cast<size_t>(worker)];
    if (!state.thread.joinable()) continue;
    if (!state.finished.load(std::memory_order_acquire)) return true;
    // Joins only after the body has ended, so the wait is at most for workerEnded_ to return.
    state.thread.join();
  }
  return false;
}

void WorkerPool::waitAll() {
  for (int32_t worker = 0; worker < size_; ++worker) {
    Worker& state = workers_[static_cast<size_t>(worker)];
    if (state.thread.joinable()) state.thread.join();
  }
}

void WorkerPool::finish() {
  waitAll();
  for (int32_t worker = 0; worker < size_; ++worker) {
    Worker& state = workers_[static_cast<size_t>(worker)];
    if (!state.notStarted) continue;
    // Cleared first, so a second finish() does not run the body again.
    state.notStarted = false;
    if (!cancelRequested()) body_(worker);
  }
}

void WorkerPool::run(Body body) {
  waitAll();
  body_ = std::move(body);
  workerEnded_ = {};
  cancelRequested_.store(0, std::memory_order_relaxed);
  // An earlier start() may have left this set; finish() would then run body 0 twice.
  workers_[0].notStarted = false;
  for (int32_t worker = 1; worker < size_; ++worker) startWorker(worker);
  body_(0);
  finish();
}

}  // namespace textoril
