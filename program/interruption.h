// The end of a run by a signal: an interrupted or terminated run, or one whose reader of the
// digits has gone (a closed pipe), removes its scratch files (they can hold gigabytes) and then
// ends by the same signal, as it would have without the handler. The handler stays installed
// and every handled signal is held off while it runs, so a repeated or second signal (a
// supervisor that signals the process and then its group) waits and cannot cut the clean-up
// short; the run ends by the signal whose handler ran.
#pragma once

// Installs the handler for SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE. A signal that is
// ignored when the run starts (nohup, a background job of a script) stays ignored; with SIGPIPE
// ignored, a write to a closed pipe fails and the run reports it as a failed write.
void removescratchfilesonsignal();
