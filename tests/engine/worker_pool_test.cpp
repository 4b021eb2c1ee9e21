/*
 * Checks that a pool runs its body once for each worker number, either through run(), which
 * blocks, or through start() followed by finish(). A thread starter passed to the pool can refuse
 * chosen workers, whose bodies then fall to the calling thread. A cancel request lasts until the
 * next start(), and destroying the pool makes one too before it joins.
 */
#include "engine/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace textoril {
namespace {

// Refuses a thread to the workers in `failing`, as a system out of threads does.
ThreadStarter refusing(std::set<int32_t> failing) {
  return [failing](int32_t worker, std::function<void()> body) {
    // An empty std::thread, which is not joinable, stands for the refusal.
    if (failing.count(worker) != 0) return std::thread();
    return std::thread(std::move(body));
  };
}

// Which worker ran on which thread, and how often.
struct Record {
  std::mutex mutex;
  std::vector<int32_t> runs;
  std::vector<std::thread::id> threads;
  void add(int32_t worker) {
    std::lock_guard lock(mutex);
    runs[static_cast<size_t>(worker)] += 1;
    threads[static_cast<size_t>(worker)] = std::this_thread::get_id();
  }
  explicit Record(int32_t size) : runs(static_cast<size_t>(size)), threads(static_cast<size_t>(size)) {}
};

TEST(WorkerPool, EveryWorkerRunsOnceAndARefusedOneRunsOnTheCallingThread) {
  struct Case {
    int32_t size;
    std::set<int32_t> failing;
  };
  // With {4, {2}}, start() and finish() leave only worker 2 to this thread, while run() leaves it
  // 0 and 2.
  for (const Case& c : std::vector<Case>{{1, {}}, {4, {}}, {4, {2}}, {4, {0, 1, 2, 3}}, {3, {0}}}) {
    for (const bool blocking : {false, true}) {
      WorkerPool pool(c.size, refusing(c.failing));
      Record record(c.size);
      const auto body = [&record](int32_t worker) { record.add(worker); };
      if (blocking) {
        pool.run(body);
      } else {
        pool.start(body);
        pool.finish();
      }
      for (int32_t w = 0; w < c.size; ++w) {
        EXPECT_EQ(record.runs[static_cast<size_t>(w)], 1) << "worker " << w << (blocking ? ", run" : ", start");
        // run() does worker 0 here; a refused worker is done here in either way.
        const bool here = c.failing.count(w) != 0 || (blocking && w == 0);
        EXPECT_EQ(record.threads[static_cast<size_t>(w)] == std::this_thread::get_id(), here) << "worker " << w;
      }
    }
  }
}

TEST(WorkerPool, ACancelKeepsARefusedWorkerFromRunningAndIsClearedByTheNextStart) {
  WorkerPool pool(3, refusing({1}));
  Record record(3);
  const auto body = [&record](int32_t worker) { record.add(worker); };
  pool.start(body);
  // Worker 1 must not have run yet: start() leaves a refused body for finish(), which skips it
  // once a cancel is set.
  pool.requestCancel();
  pool.finish();
  EXPECT_EQ(record.runs[1], 0);
  EXPECT_TRUE(pool.cancelRequested());
  pool.start(body);
  EXPECT_FALSE(pool.cancelRequested());
  pool.finish();
  EXPECT_EQ(record.runs[1], 1);
}

TEST(WorkerPool, RunningUntilTheBodiesEndAndTheHookAfterEach) {
  WorkerPool pool(2);
  std::atomic<bool> open{false};
  std::atomic<int32_t> ended{0};
  // The bodies spin until `open` is set, so the two checks below cannot race with their end.
  pool.start(
      [&open](int32_t) {
        while (!open.load()) std::this_thread::yield();
      },
      [&ended] { ended.fetch_add(1); });
  EXPECT_TRUE(pool.anyRunning());
  EXPECT_EQ(ended.load(), 0);
  open.store(true);
  while (pool.anyRunning()) std::this_thread::yield();
  // The hook has to finish before its worker stops counting as running, or this could read less
  // than 2.
  EXPECT_EQ(ended.load(), 2);
}

TEST(WorkerPool, GoingAwayCancelsAndJoinsWorkersStillGoing) {
  // Declared outside the block so that it outlives the workers that add to it.
  std::atomic<int32_t> stopped{0};
  {
    WorkerPool pool(3);
    pool.start([&pool, &stopped](int32_t) {
      while (!pool.cancelRequested()) std::this_thread::yield();
      stopped.fetch_add(1);
    });
  }
  EXPECT_EQ(stopped.load(), 3);
}

}  // namespace
}  // namespace textoril
