// Scratch-file removal on SIGINT, SIGTERM, SIGHUP and SIGQUIT.
#include "program/interruption.h"

#include "storage/scratchfiles.h"

#include <csignal>

namespace {

constexpr int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void onsignal(int signal) {
  removeallscratchfilesatsignal();
  // The handler was reset on entry (SA_RESETHAND): the signal now takes its default action.
  std::raise(signal);
}

} // namespace

void removescratchfilesonsignal() {
  struct sigaction action = {};
  action.sa_handler = onsignal;
  sigemptyset(&action.sa_mask);
  for (int s : SIGNALS) sigaddset(&action.sa_mask, s);
  action.sa_flags = SA_RESETHAND;
  for (int s : SIGNALS) sigaction(s, &action, nullptr);
}
