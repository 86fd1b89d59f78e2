// The worker pool: one lock over the list of open groups, workers that claim the oldest group's
// next task, and callers that run their own group's tasks (then the newest group of the same
// root) until their group has ended.
//
// Workers are std::threads. A thread that cannot start (no room for its stack, a limit on threads)
// is reported by std::system_error, the one exception the library catches: the pool then runs with
// the workers it has, with the same results, instead of ending without its clean-up.
// The pool is handed out only once every worker it started runs its loop, so that a fork() never
// meets a thread still starting.
// The pool state is created on the first parallel call and never freed before exit: the start-up
// mutex is constant-initialised, so no static needs ordering. fork() handlers hold both locks
// across the fork; the child drops the parent's pool (its workers do not exist there).
#include "config/threadpool.h"

#include "config/settings.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <pthread.h>

namespace vastreal_internal {

namespace {

struct group {
  taskbody body;
  uint32_t count;
  uint32_t next;      // first index not yet claimed
  uint32_t remaining; // tasks not yet ended
  const group* root;  // the group a user thread opened, from which this one descends
};

// The root of the tasks this thread runs now, or null on a user thread outside the pool's work.
// A waiting thread helps only groups of its own root: another user thread's task may take a lock
// (a function cache's) that this thread holds across its parallel work.
thread_local const group* currentroot = nullptr;

struct pool {
  std::mutex lock;
  std::condition_variable wake;     // workers: a group opened, the limit rose, or stop
  std::condition_variable finished; // callers: a task ended
  std::vector<group*> open;         // groups with unclaimed tasks, oldest first
  std::vector<std::thread> workers;  // worker i may claim tasks while i < active
  uint32_t running = 0; // workers that have entered their loop
  uint32_t active = 0;  // workers below this index may claim tasks
  uint32_t refused = 0; // the count wanted when a worker could not be started, else 0
  bool stopping = false;
};

std::mutex startlock; // guards thepool itself
pool* thepool = nullptr;
std::atomic<uint32_t> callers{0}; // threads inside runtasks

// The next index of g; g leaves the open list with its last one. Under the pool's lock.
uint32_t claim(pool& p, group* g) {
  const uint32_t index = g->next++;
  if (g->next == g->count) p.open.erase(std::find(p.open.begin(), p.open.end(), g));
  return index;
}

// Runs task index of g outside the lock; wakes the callers when it was g's last.
void runclaimed(pool& p, std::unique_lock<std::mutex>& held, group* g, uint32_t index) {
  held.unlock();
  const group* before = currentroot;
  currentroot = g->root;
  g->body.call(g->body.context, index);
  currentroot = before;
  held.lock();
  if (--g->remaining == 0) p.finished.notify_all();
}

void workerloop(pool& p, uint32_t self) {
  std::unique_lock<std::mutex> held(p.lock);
  ++p.running;
  p.finished.notify_all();
  for (;;) {
    p.wake.wait(held, [&] { return p.stopping || (self < p.active && !p.open.empty()); });
    if (p.stopping) return;
    group* g = p.open.front();
    runclaimed(p, held, g, claim(p, g));
  }
}

void forkprepare() {
  startlock.lock();
  if (thepool) thepool->lock.lock();
}
void forkparent() {
  if (thepool) thepool->lock.unlock();
  startlock.unlock();
}
void forkchild() {
  // The parent's workers are not in the child: its pool is left behind, never joined.
  if (thepool) thepool->lock.unlock();
  thepool = nullptr;
  startlock.unlock();
}

// The pool with NProcessors - 1 workers allowed to claim, started or grown as needed.
pool& readypool() {
  std::lock_guard<std::mutex> guard(startlock);
  if (!thepool) {
    static bool handlers = false;
    if (!handlers) pthread_atfork(forkprepare, forkparent, forkchild);
    handlers = true;
    thepool = new pool;
  }
  pool& p = *thepool;
  const uint32_t wanted = poolthreads() - 1;
  std::unique_lock<std::mutex> held(p.lock);
  // A worker that cannot be started is done without, and not tried again for the same count.
  while (p.workers.size() < wanted && p.refused != wanted) {
    try {
      p.workers.emplace_back(workerloop, std::ref(p), static_cast<uint32_t>(p.workers.size()));
    } catch (const std::system_error&) {
      p.refused = wanted;
      break;
    }
  }
  p.finished.wait(held, [&] { return p.running == p.workers.size(); });
  const uint32_t allowed = std::min(wanted, static_cast<uint32_t>(p.workers.size()));
  if (p.active != allowed) {
    p.active = allowed;
    p.wake.notify_all();
  }
  return p;
}

} // namespace

uint32_t poolthreads() {
  return NProcessors > 0 ? NProcessors : 1;
}

void runtasks(uint32_t count, taskbody body) {
  callers.fetch_add(1, std::memory_order_relaxed);
  pool& p = readypool();
  group g{body, count, 0, count, currentroot};
  if (!g.root) g.root = &g;
  std::unique_lock<std::mutex> held(p.lock);
  p.open.push_back(&g);
  if (count - 1 >= p.active)
    p.wake.notify_all();
  else
    for (uint32_t i = 1; i < count; ++i) p.wake.notify_one();
  while (g.remaining > 0) {
    group* t = g.next < g.count ? &g : nullptr;
    for (auto other = p.open.rbegin(); !t && other != p.open.rend(); ++other)
      if ((*other)->root == g.root) t = *other;
    if (t)
      runclaimed(p, held, t, claim(p, t));
    else
      p.finished.wait(held);
  }
  callers.fetch_sub(1, std::memory_order_relaxed);
}

bool poolbusy() {
  return callers.load(std::memory_order_relaxed) > 0;
}

void stopthreadpool() {
  std::lock_guard<std::mutex> guard(startlock);
  if (!thepool) return;
  {
    std::lock_guard<std::mutex> held(thepool->lock);
    thepool->stopping = true;
  }
  thepool->wake.notify_all();
  for (std::thread& worker : thepool->workers) worker.join();
  delete thepool;
  thepool = nullptr;
}

} // namespace vastreal_internal
