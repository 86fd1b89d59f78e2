// Tuning parameters of the library, read once at start-up from "vastreal.ini" in the current
// directory and from the environment (which wins), and the block sizes derived from them.
// Sizes in words are counts of 64-bit limbs. Written only by initsettings().
#pragma once

#include <cstdint>
#include <string>

namespace vastreal_internal {

extern uint32_t Ramsize;        // bytes the library may plan for; input to Maxblocksize
extern uint32_t CacheL1size;    // bytes; input to Cachemaxblocksize and Cacheblocksize
extern uint32_t CacheL2size;    // bytes; input to Cachetreshold
extern uint32_t Cacheburst;     // bytes of one cache line; input to Cacheburstblocksize
extern uint32_t Memorytreshold; // words; longer numbers live in scratch files
extern uint32_t Blocksize;      // words per chunk of the streaming loops; <= Memorytreshold
extern uint32_t NProcessors;    // threads the library may use (the worker pool); >= 1
extern uint32_t Productcheck;   // 1: long products checked by residues (productcheck.h), 0: not

extern uint32_t Maxblocksize;        // words of the workspace; 2^k or 3*2^k
extern uint32_t Cachetreshold;       // words that fit the second-level cache; power of two
extern uint32_t Cacheburstblocksize; // words per cache burst; power of two, >= 1
extern uint32_t Cachemaxblocksize;   // words that fit the first-level cache; power of two
extern uint32_t Cacheblocksize;      // side of a square that fits the first-level cache

extern bool vastrealinitok;
// The shared buffer of Maxblocksize words, aligned to Cacheburstblocksize words; lent out by
// wordalloc (storage/workspace.h).
extern uint64_t* workspace;

inline constexpr uint32_t DEFAULT_RAMSIZE = 16777216;
inline constexpr uint32_t DEFAULT_CACHEL1SIZE = 8192;
inline constexpr uint32_t DEFAULT_CACHEL2SIZE = 262144;
inline constexpr uint32_t DEFAULT_CACHEBURST = 32;
inline constexpr uint32_t DEFAULT_MEMORYTRESHOLD = 16384;
inline constexpr uint32_t DEFAULT_BLOCKSIZE = 16384;
inline constexpr uint32_t DEFAULT_PRODUCTCHECK = 1;
inline constexpr uint32_t RAMSIZE_RESERVE = 2097152;            // bytes kept back from Ramsize
inline constexpr uint32_t DEFAULT_MAXBLOCKSIZE_BYTES = 1048576; // MAXBLOCKSIZE not a number
inline constexpr unsigned SETTINGS_LINE_LENGTH = 255;

// Reads the settings, derives the block sizes and allocates the workspace. Returns false on
// success or when start-up has already run, true when the workspace could not be allocated.
// Settings that give no usable sizes are refused: one line on standard error, exit status 1.
bool initsettings();
// Frees the workspace; does nothing when start-up has not run.
void deinitsettings();

// Why the current parameters cannot be used, or an empty string when they can.
std::string settingsproblem();

// Rounding down: the largest 2^k or 3*2^k (floorpow23), power of two (floorpow2), or power of
// two whose square (floorpow4root) is at most n; 0 for n = 0.
uint32_t floorpow23(uint32_t n);
uint32_t floorpow2(uint32_t n);
uint32_t floorpow4root(uint32_t n);

// Clean-up hooks run at exit before the workspace is freed, lowest order first: the program's
// constants (order 0), then the function module's caches (order 1). A hook releases static
// numbers; the library's exit sequence then calls deinitsettings(). Registering a hook again does
// nothing; there is room for 8 different hooks, and a ninth stops with the assertion facility.
inline constexpr int RELEASE_PROGRAM = 0;
inline constexpr int RELEASE_FUNCTIONS = 1;
void registerrelease(int order, void (*release)());

} // namespace vastreal_internal
