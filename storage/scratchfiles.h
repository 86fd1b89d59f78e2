// The scratch files of this process: exclusive creation under the next free number, and a
// registry of the files created and not yet removed, so that a failed run can remove them.
// A number whose name is already taken in the current directory (a file, a directory or a
// symbolic link, also a dangling one) is skipped: a scratch file is always a new file.
// The registry lives in plain static storage and a malloc'd overflow array that is never
// freed, so stores destroyed during static destruction can still deregister their files.
#pragma once

#include <cstdint>

// Counts of transfers (one read or write call each) between digit stores and their scratch
// files, and of the bytes they moved, including the transfers of the disk transforms on a
// store's stream; they only grow. For tests and benchmarks.
extern uint64_t scratchreads;
extern uint64_t scratchwrites;
extern uint64_t scratchbytesread;
extern uint64_t scratchbyteswritten;

// Takes numbers from scratchfilecounter until one names no existing entry, creates that file
// empty and exclusively, registers it and returns its number. Returns -1 when the file cannot
// be created (unwritable directory, no space). Installs the failure clean-up.
int32_t newscratchfile();

// Removes scratch file n (a missing file is not an error) and deregisters it.
void removescratchfile(int32_t n);

// Deregisters scratch file n without removing it (it has been renamed away).
void forgetscratchfile(int32_t n);

// The number of registered scratch files.
int32_t livescratchfiles();

// Removes every registered scratch file; the clean-up that an assertion failure runs.
void removeallscratchfiles();

// The same from a signal handler: only async-signal-safe calls (the names formatted by hand,
// unlink). A file registered or removed at the moment of the signal may be missed.
void removeallscratchfilesatsignal();
