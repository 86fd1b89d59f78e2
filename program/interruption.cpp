// Scratch-file removal on SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE.
#include "program/interruption.h"

#include "storage/scratchfiles.h"

#include <csignal>

#include <pthread.h>

using namespace vastreal_internal;

namespace {

constexpr int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// Only async-signal-safe calls. The action's mask holds off every handled signal until the
// signal that ran the handler is let through at the end, which ends the process; signals held
// meanwhile are never delivered.
extern "C" void onsignal(int signal) {
  removeallscratchfilesatsignal();
  struct sigaction standard = {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signal, &standard, nullptr);
  std::raise(signal); // pending, as the signal is held
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
}

} // namespace

void removescratchfilesonsignal() {
  struct sigaction action = {};
  action.sa_handler = onsignal;
  sigemptyset(&action.sa_mask);
  for (int s : SIGNALS) sigaddset(&action.sa_mask, s);
  action.sa_flags = 0; // no SA_RESETHAND: a second signal must find the handler, not the default
  for (int s : SIGNALS) {
    struct sigaction before = {};
    if (sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(s, &action, nullptr);
  }
}
