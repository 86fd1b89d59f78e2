// The end of a run by a signal: an interrupted or terminated run removes its scratch files (they
// can hold gigabytes) and then ends by the same signal, as it would have without the handler.
#pragma once

// Installs the handler for SIGINT, SIGTERM, SIGHUP and SIGQUIT.
void removescratchfilesonsignal();
