// The scratch files of this process: exclusive creation under the next free number, and a
// registry of the files created and not yet removed, so that a failed run can remove them.
// A number whose name is already taken in the current directory (a file, a directory or a
// symbolic link, also a dangling one) is skipped: a scratch file is always a new file.
// The registry lives in plain static storage and a malloc'd overflow array that is never
// freed, so stores destroyed during static destruction can still deregister their files.
//
// Open descriptors: at most scratchdescriptorlimit() scratch files are open at once, whatever
// the number of live files; a file is opened again on demand, and the least recently used one
// that no transfer holds is closed to make room. A file's descriptor is closed when the file is
// removed or renamed by this module (right after a removal, before a rename); the removal by
// name at a failure or a signal works with descriptors still open (the system frees the space
// when the process ends). Numbers are never reused, so a descriptor of a removed file is never
// taken for another file.
//
// Threads: any thread may create, use and remove scratch files at once. The registry (the file
// counter, the live and spare files) is guarded by one spin lock, taken with every signal held
// off in the taking thread, so that a signal handler on another thread (which takes the same
// lock, and keeps it while the process ends) always sees the registry and the files agree. The
// descriptor table has a mutex of its own, never taken by a handler; a transfer holds its
// descriptor (scratchdescriptorhold) so that no other thread closes it meanwhile. No thread
// holds both locks at once, so a handler that interrupts a holder of the descriptor lock still
// gets the registry.
#pragma once

#include "config/sourcewhere.h"

#include <atomic>
#include <cstdint>

namespace vastreal_internal {

// Counts of transfers (one read or write call each) between digit stores and their scratch
// files, and of the bytes they moved, including the transfers of the disk transforms on a
// store's stream; they only grow. For tests and benchmarks.
extern std::atomic<uint64_t> scratchreads;
extern std::atomic<uint64_t> scratchwrites;
extern std::atomic<uint64_t> scratchbytesread;
extern std::atomic<uint64_t> scratchbyteswritten;

// A scratch file for a store of about wanted bytes: a spare file (below) when there is one, else
// a new one. A new file takes numbers from scratchfilecounter until one names no existing
// entry, is created empty and exclusively (open for reading and writing, its descriptor kept)
// and registered. Installs the failure clean-up. A file that cannot be created (unwritable
// directory, no space) stops the run: "fs->good ()" at the caller's line, then the file's name
// and the system's reason.
// A spare file still holds the words of its last store: its length is not zero, and its
// words are not zeros.
int32_t newscratchfile(uint64_t wanted = 0, sourcewhere where = sourcewhere::current());

// Spare files: a store's file that goes is kept, under its name and registered, for the next
// store that needs one, when the other live files keep the computation on disk. Writing over
// the pages a file already has costs the system a fraction of new pages for a new file (and
// their release when it is removed). At most MAXSPAREFILES spares of SPAREBYTES in all; the
// spares go as soon as no other scratch file is live, so a finished computation leaves none.
// The count, not the bytes, is what binds a long run: the files of one product (two transforms,
// three pass results, its limbs) and those of the numbers around it go and come back together,
// and with 8 spares pi to 10^8 digits created 328 files (2.4 GB written into new pages), with 16
// it creates 64 (1.7 GB; 952 MB of scratch space at the peak against 839). Spares hold no
// descriptor of their own beyond the bounded table of open ones.
inline constexpr int32_t MAXSPAREFILES = 16;
inline constexpr uint64_t SPAREBYTES = uint64_t{1} << 30;

// Gives up scratch file n of a store of about bytes bytes: kept as a spare, or removed.
void releasescratchfile(int32_t n, uint64_t bytes);

// The number of spare files.
int32_t sparescratchfiles();

// Removes the spare files now.
void removesparescratchfiles();

// Removes scratch file n (a missing file is not an error), closes its descriptor and
// deregisters it.
void removescratchfile(int32_t n);

// Closes the descriptor of scratch file n and deregisters it without removing it (it is
// renamed away next).
void forgetscratchfile(int32_t n);

// The name of scratch file n (scratchname's form), in a buffer of its own.
struct scratchfilename {
  char text[16];
};
scratchfilename nameofscratchfile(int32_t n);

// A descriptor of scratch file n open for reading and writing, held for one transfer: the kept
// one, or the file opened again (its name may be a link the file was adopted through). While
// it is held no other thread closes it. get() is -1, with error() the errno value, when the
// file cannot be opened.
class scratchdescriptorhold {
public:
  explicit scratchdescriptorhold(int32_t n);
  ~scratchdescriptorhold();
  scratchdescriptorhold(const scratchdescriptorhold&) = delete;
  scratchdescriptorhold& operator=(const scratchdescriptorhold&) = delete;
  int get() const { return descriptor; }
  int error() const { return openerror; }

private:
  int descriptor;
  int openerror = 0;
};

// Closes the descriptor of scratch file n, if one is open; the file stays.
void closescratchdescriptor(int32_t n);

// Closes every kept descriptor; the files stay and are opened again when next used.
void closescratchdescriptors();

// The number of scratch-file descriptors open now, and the most that are kept open: an eighth
// of the process's soft limit on open files, at least 1 and at most MAXSCRATCHDESCRIPTORS.
int32_t openscratchdescriptors();
int32_t scratchdescriptorlimit();
inline constexpr int32_t MAXSCRATCHDESCRIPTORS = 32;

// Stops the run for a failed access to scratch file n: "Assertion failed at <source> line
// <where>: <condition>", then a line with the file's name and the text of the system error
// (error an errno value; 0 for a file that ended before the bytes asked for).
[[noreturn]] void scratchfailure(int32_t n, int error, const char* source, const char* condition,
                                 sourcewhere where);

// The number of registered scratch files that belong to stores (spares not counted).
int32_t livescratchfiles();

// Removes every registered scratch file; the clean-up that an assertion failure runs.
void removeallscratchfiles();

// The same from a signal handler: only async-signal-safe calls (the names formatted by hand,
// unlink). A file registered or removed at the moment of the signal may be missed.
void removeallscratchfilesatsignal();

} // namespace vastreal_internal
