// The library's worker threads and fork-join on them.
//
// One pool for the process: NProcessors - 1 workers, started on the first parallel call (so a
// run with NProcessors = 1 never starts a thread) and joined at exit. parallelfor(n, body) runs
// body(0) .. body(n - 1) on up to NProcessors threads, the calling thread among them, and returns
// when every task has ended. A thread waiting for its tasks runs queued tasks meanwhile (its own
// group's first, then the newest group of the same user thread's work), so tasks may fork tasks
// of their own: nested splits share the threads and never deadlock, and a task of one user
// thread never runs inside another's (which may hold a lock across its parallel work).
//
// Invariants the callers keep:
//   - Work is split only where neither the thread that runs a task nor the order in which tasks
//     run changes a result: every result is the same for every NProcessors.
//   - A task sets up any per-thread state it uses (the current modulus) itself: it may run on any
//     thread, and a waiting thread may run other groups' tasks between its own.
//   - Tasks do not throw. A task that stops the program (the assertion facility) ends the process
//     from its thread.
// After fork() the child has no workers; the pool forgets them there and starts new ones when the
// child first asks for parallel work.
#pragma once

#include <cstdint>

namespace vastreal_internal {

// A task body: call(context, index) for index < count.
struct taskbody {
  void (*call)(const void* context, uint32_t index);
  const void* context;
};

// Runs body for every index below count on the pool and returns when all have ended. requires
// count >= 1.
void runtasks(uint32_t count, taskbody body);

// Threads that may work at once: NProcessors, at least 1.
uint32_t poolthreads();

// Joins the workers (at exit; the next parallel call starts them again).
void stopthreadpool();

// Whether some thread is inside runtasks now (for the radix change, which must not happen
// while parallel work runs; a relaxed read).
bool poolbusy();

// body(i) for i < n, in parallel where the pool has threads; in order on the calling thread when
// n < 2 or NProcessors is 1.
template <class F> void parallelfor(uint32_t n, const F& body) {
  if (n == 0) return;
  if (n == 1 || poolthreads() <= 1) {
    for (uint32_t i = 0; i < n; ++i) body(i);
    return;
  }
  runtasks(
      n, {[](const void* context, uint32_t i) { (*static_cast<const F*>(context))(i); }, &body});
}

// a() and b() at once where a thread is free.
template <class A, class B> void parallelinvoke(const A& a, const B& b) {
  parallelfor(2, [&](uint32_t i) {
    if (i == 0)
      a();
    else
      b();
  });
}

} // namespace vastreal_internal
