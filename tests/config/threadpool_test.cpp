// The worker pool: every task runs once, nested splits finish, a forked child can still run
// parallel work, and workers that cannot start are done without.
#include "config/settings.h"
#include "config/threadpool.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <cstdlib>
#include <vector>

using namespace vastreal_internal;

namespace {

// Sets NProcessors for one test and puts it back.
struct threadsfor {
  uint32_t before = NProcessors;
  explicit threadsfor(uint32_t n) { NProcessors = n; }
  ~threadsfor() { NProcessors = before; }
};

// Sum of i for i < n by recursive halving, each split forked on the pool.
uint64_t splitsum(uint64_t lo, uint64_t hi) {
  if (hi - lo < 64) {
    uint64_t s = 0;
    for (uint64_t i = lo; i < hi; ++i) s += i;
    return s;
  }
  const uint64_t mid = lo + (hi - lo) / 2;
  uint64_t left = 0, right = 0;
  parallelinvoke([&] { left = splitsum(lo, mid); }, [&] { right = splitsum(mid, hi); });
  return left + right;
}

} // namespace

TEST(ThreadPool, EveryTaskRunsOnceForEveryThreadCount) {
  for (uint32_t threads : {1u, 2u, 4u, 9u}) {
    threadsfor use(threads);
    std::vector<std::atomic<int>> runs(1000);
    parallelfor(1000, [&](uint32_t i) { runs[i].fetch_add(1); });
    for (uint32_t i = 0; i < 1000; ++i) ASSERT_EQ(runs[i].load(), 1) << threads << " threads, task " << i;
    EXPECT_EQ(splitsum(0, 100000), uint64_t{100000} * 99999 / 2) << threads << " threads";
  }
}

TEST(ThreadPool, ForkedChildRunsParallelWork) {
  threadsfor use(4);
  EXPECT_EQ(splitsum(0, 5000), uint64_t{5000} * 4999 / 2); // the parent's workers are running
  EXPECT_EXIT(
      {
        const bool right = splitsum(0, 5000) == uint64_t{5000} * 4999 / 2;
        std::exit(right ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// A worker that cannot be started (here: no address space for its stack) is done without: the
// tasks run on the threads there are, each once, and the run goes on.
TEST(ThreadPool, WorkersThatCannotStartAreDoneWithout) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's own mappings need the address space";
#endif
  if (ADDRESSSANITIZER) GTEST_SKIP() << "the address-space limit cannot apply under the sanitizer";
  threadsfor use(4);
  EXPECT_EXIT(
      {
        // The child has no workers yet; a stack takes 8 MiB, beyond the limit.
        if (!limitaddressspace(uint64_t{1} << 20)) std::exit(2);
        std::vector<std::atomic<int>> runs(100);
        parallelfor(100, [&](uint32_t i) { runs[i].fetch_add(1); });
        bool right = splitsum(0, 5000) == uint64_t{5000} * 4999 / 2;
        for (const std::atomic<int>& r : runs) right = right && r.load() == 1;
        std::exit(right ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// One user thread holds a lock across its parallel work (as a function cache does while it
// computes); another user thread's tasks take that lock. A waiting thread that ran the other's
// task would wait for a lock it holds itself: it must run only its own user thread's tasks.
TEST(ThreadPool, WaitingThreadRunsOnlyItsOwnUserThreadsTasks) {
  threadsfor use(2);
  std::mutex cache;
  std::atomic<bool> held{false}, done{false}, stuck{false};
  std::thread holder([&] {
    std::lock_guard<std::mutex> guard(cache);
    held = true;
    for (int round = 0; round < 200; ++round) splitsum(0, 20000);
    done = true;
  });
  std::thread other([&] {
    while (!held) std::this_thread::yield();
    while (!done)
      parallelfor(16, [&](uint32_t) {
        // Polled rather than timed: the sanitizers do not follow a timed lock.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        bool got = false;
        while (!(got = cache.try_lock()) && std::chrono::steady_clock::now() < deadline)
          std::this_thread::yield();
        if (got)
          cache.unlock();
        else
          stuck = true;
      });
  });
  holder.join();
  other.join();
  EXPECT_FALSE(stuck);
}
