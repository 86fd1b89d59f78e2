// Block-range routines against a plain reference on limb vectors, in memory and on disk, with
// chunks small enough that every range crosses chunk borders.
#include "core/blockrange.h"
#include "recordtesting.h"
#include "storage/workspace.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace vastreal_internal;

namespace {

const std::vector<std::pair<std::string, std::string>> SMALLBLOCKS = {
    {"MEMORYTRESHOLD", "8"}, {"BLOCKSIZE", "4"}, {"MAXBLOCKSIZE", "512"}};

using limbs = std::vector<uint64_t>;

// d = v + c (add) or v - c (subtract) in radix Base; returns the carry or borrow.
uint64_t reflimb(uint64_t& d, uint64_t v, uint64_t c, bool subtract) {
  const __int128 s = subtract ? __int128(v) - __int128(c) : __int128(v) + __int128(c);
  if (s < 0) {
    d = uint64_t(s + __int128(Base));
    return 1;
  }
  if (s >= __int128(Base)) {
    d = uint64_t(s - __int128(Base));
    return 1;
  }
  d = uint64_t(s);
  return 0;
}

// d[ds..ds+n) = x[xs..) op y[ys..) op c from the end, y absent (null) standing for zeros and x
// absent for a zero minuend; returns the carry or borrow.
uint64_t refrange(limbs& d, uint32_t ds, const limbs* x, uint32_t xs, const limbs* y, uint32_t ys,
                  uint32_t n, uint64_t c, bool subtract) {
  for (uint32_t i = n; i > 0;) {
    --i;
    const uint64_t a = x ? (*x)[xs + i] : 0;
    const uint64_t b = y ? (*y)[ys + i] : 0;
    uint64_t t;
    const uint64_t c1 = reflimb(t, a, b, subtract);
    const uint64_t c2 = reflimb(d[ds + i], t, c, subtract);
    c = c1 + c2;
  }
  return c;
}

// Random limbs, sometimes runs of 0 or Base - 1 so that carries and borrows travel far.
limbs randomlimbs(std::mt19937_64& random, uint32_t n) {
  limbs v(n);
  const int mode = int(random() % 4);
  for (uint64_t& x : v) {
    switch (mode) {
    case 0:
      x = random() % Base;
      break;
    case 1:
      x = Base - 1;
      break;
    case 2:
      x = 0;
      break;
    default:
      x = random() % 3 == 0 ? random() % Base : (random() % 2 ? Base - 1 : 0);
    }
  }
  return v;
}

// A store holding the words: in memory when wanted and the workspace rule allows it (one array
// above Memorytreshold at a time, none above Maxblocksize), else on disk.
datastore* makestore(const limbs& words, bool wantmemory) {
  const uint32_t n = uint32_t(words.size());
  const bool memory = wantmemory && (n <= Memorytreshold || (!workspaceused && n <= Maxblocksize));
  datastore* a = new datastore(n, nullptr, memory ? MEMORY : DISK, false);
  writewords(a, 0, words);
  return a;
}

uint64_t randomcarry(std::mt19937_64& random, bool anyvalue) {
  if (!anyvalue) return random() % 2;
  switch (random() % 4) {
  case 0:
    return 0;
  case 1:
    return 1;
  case 2:
    return Base - 1;
  default:
    return random() % Base;
  }
}

enum routine {
  CARRYIN,
  BORROWIN,
  COPYADD,
  COPYSUB,
  NEGATECOPY,
  ADDBLOCKS,
  SUBBLOCKS,
  COPYBLOCKS,
  PREPENDLIMB,
  SHIFTAPPEND,
  NROUTINES
};
const char* const ROUTINENAMES[NROUTINES] = {"carryin",     "borrowin",   "copyadd",   "copysub",
                                             "negatecopy",  "addblocks",  "subblocks", "copyblocks",
                                             "prependlimb", "shiftappend"};

// One random call of the routine against the reference: the destination's words inside and
// outside the range, the sources (unchanged) and the returned carry. Returns false on failure.
bool checkonce(std::mt19937_64& random, routine which, uint32_t maxcount, int round) {
  const uint32_t count = uint32_t(random() % (maxcount + 1));
  const uint32_t ds = uint32_t(random() % 6), xs = uint32_t(random() % 6),
                 ys = uint32_t(random() % 6);
  const bool prefix = which == PREPENDLIMB || which == SHIFTAPPEND;
  limbs d = randomlimbs(random, prefix ? count + 1 : ds + count + uint32_t(random() % 6));
  limbs x = randomlimbs(random, prefix ? count + 1 : xs + count + uint32_t(random() % 6));
  limbs y = randomlimbs(random, ys + count + uint32_t(random() % 6));
  const uint64_t c = randomcarry(random, which <= COPYSUB);
  datastore* dst = makestore(d, random() % 2);
  datastore* a = makestore(x, random() % 2);
  datastore* b = makestore(y, random() % 2);

  limbs expected = d;
  uint64_t want = 0, got = 0;
  switch (which) {
  case CARRYIN:
  case BORROWIN: {
    // In place: the reference stops where the carry dies, like the routine.
    const bool sub = which == BORROWIN;
    want = c;
    for (uint32_t i = count; i > 0 && want != 0;) {
      --i;
      want = reflimb(expected[ds + i], expected[ds + i], want, sub);
    }
    got = sub ? borrowin(dst, ds, count, c) : carryin(dst, ds, count, c);
    break;
  }
  case COPYADD:
  case COPYSUB:
    want = refrange(expected, ds, &x, xs, nullptr, 0, count, c, which == COPYSUB);
    got = which == COPYSUB ? copysub(dst, ds, a, xs, count, c) : copyadd(dst, ds, a, xs, count, c);
    break;
  case NEGATECOPY:
    want = refrange(expected, ds, nullptr, 0, &x, xs, count, c, true);
    got = negatecopy(dst, ds, a, xs, count, c);
    break;
  case ADDBLOCKS:
  case SUBBLOCKS:
    want = refrange(expected, ds, &x, xs, &y, ys, count, c, which == SUBBLOCKS);
    got = which == SUBBLOCKS ? subblocks(dst, ds, a, xs, b, ys, count, c)
                             : addblocks(dst, ds, a, xs, b, ys, count, c);
    break;
  case COPYBLOCKS:
    std::copy(x.begin() + xs, x.begin() + xs + count, expected.begin() + ds);
    copyblocks(dst, ds, a, xs, count);
    break;
  case PREPENDLIMB:
    expected[0] = c;
    std::copy(x.begin(), x.begin() + count, expected.begin() + 1);
    prependlimb(dst, a, count, c);
    break;
  case SHIFTAPPEND:
    std::copy(x.begin() + 1, x.begin() + 1 + count, expected.begin());
    expected[count] = c;
    shiftappend(dst, a, count, c);
    break;
  default:
    break;
  }

  bool ok = true;
  auto fail = [&](const std::string& what) {
    ADD_FAILURE() << ROUTINENAMES[which] << " round " << round << ": " << what << " (count "
                  << count << ", starts " << ds << "/" << xs << "/" << ys << ", sizes " << d.size()
                  << "/" << x.size() << "/" << y.size() << ", locations " << dst->location << "/"
                  << a->location << "/" << b->location << ", carry in " << c << ")";
    ok = false;
  };
  if (dst->gotdata || a->gotdata || b->gotdata) fail("a block left out");
  if (workspaceused != (dst->location == MEMORY && dst->size > Memorytreshold) +
                           (a->location == MEMORY && a->size > Memorytreshold) +
                           (b->location == MEMORY && b->size > Memorytreshold))
    fail("the workspace was left lent");
  if (got != want) fail("carry " + std::to_string(got) + ", expected " + std::to_string(want));
  const limbs result = readwords(dst);
  for (size_t i = 0; i < result.size() && ok; ++i)
    if (result[i] != expected[i])
      fail("index " + std::to_string(i) + ": got " + std::to_string(result[i]) + ", expected " +
           std::to_string(expected[i]));
  if (readwords(a) != x || readwords(b) != y) fail("a source changed");
  delete dst;
  delete a;
  delete b;
  return ok;
}

} // namespace

// Every routine equals the reference over random ranges, locations and carries, with chunks of
// 4 words, carryin/borrowin chunks up to 64 words, and ranges up to 300 limbs.
TEST(Blockrange, RoutinesMatchTheReferenceWithSmallBlocks) {
  restartsettings(SMALLBLOCKS);
  std::mt19937_64 random(testseed());
  for (int which = 0; which < NROUTINES; ++which)
    for (int round = 0; round < 60; ++round)
      if (!checkonce(random, routine(which), round % 3 == 0 ? 300 : 12, round)) break;
  EXPECT_TRUE(scratchfiles().empty());
  restartsettings();
}

// The same at the default sizes, where every range is a single chunk.
TEST(Blockrange, RoutinesMatchTheReferenceAtDefaultSizes) {
  std::mt19937_64 random(testseed() + 1);
  for (int which = 0; which < NROUTINES; ++which)
    for (int round = 0; round < 20; ++round)
      if (!checkonce(random, routine(which), 100, round)) break;
}

TEST(Blockrange, CarryAndBorrowEdgeCases) {
  restartsettings(SMALLBLOCKS);
  const uint64_t M = Base - 1;
  struct row {
    const char* what;
    routine which;
    limbs source;
    uint64_t carry;
    limbs expected;
    uint64_t carryout;
  };
  const row rows[] = {
      {"carry into nothing", CARRYIN, {}, 5, {}, 5},
      {"carry through all Base - 1", CARRYIN, limbs(20, M), 1, limbs(20, 0), 1},
      {"carry Base - 1 into Base - 1", CARRYIN, {7, M}, M, {8, M - 1}, 0},
      {"carry stops at the first limb", CARRYIN, {M, M, 3}, 1, {M, M, 4}, 0},
      {"borrow through zeros", BORROWIN, limbs(20, 0), 1, limbs(20, M), 1},
      {"borrow Base - 1 from 0", BORROWIN, {1, 0}, M, {0, 1}, 0},
      {"copyadd carry 0 copies", COPYADD, {1, 2, 3}, 0, {1, 2, 3}, 0},
      {"copyadd carry through", COPYADD, {4, M, M, M, M, M}, 1, {5, 0, 0, 0, 0, 0}, 0},
      {"copysub borrow through", COPYSUB, {4, 0, 0, 0, 0, 0}, 1, {3, M, M, M, M, M}, 0},
      {"copysub borrow out", COPYSUB, {0, 0}, 1, {M, M}, 1},
      {"negate 1", NEGATECOPY, {1}, 0, {M}, 1},
      {"negate 0", NEGATECOPY, {0}, 0, {0}, 0},
      {"negate 0 with borrow", NEGATECOPY, {0, 0}, 1, {M, M}, 1},
  };
  for (const row& r : rows) {
    const uint32_t n = uint32_t(r.source.size());
    datastore* dst = makestore(r.source, false);
    datastore* src = makestore(r.source, false);
    uint64_t c = 0;
    switch (r.which) {
    case CARRYIN:
      c = carryin(dst, 0, n, r.carry);
      break;
    case BORROWIN:
      c = borrowin(dst, 0, n, r.carry);
      break;
    case COPYADD:
      c = copyadd(dst, 0, src, 0, n, r.carry);
      break;
    case COPYSUB:
      c = copysub(dst, 0, src, 0, n, r.carry);
      break;
    default:
      c = negatecopy(dst, 0, src, 0, n, r.carry);
      break;
    }
    EXPECT_EQ(readwords(dst), r.expected) << r.what;
    EXPECT_EQ(c, r.carryout) << r.what;
    delete dst;
    delete src;
  }
  restartsettings();
}

// A long carry on disk takes growing chunks; while another store holds the workspace they stay
// within Memorytreshold, so the heap serves them.
TEST(Blockrange, LongCarriesOnDiskWithAndWithoutTheWorkspace) {
  restartsettings(SMALLBLOCKS);
  for (bool lent : {false, true}) {
    datastore* holder = makestore(limbs(lent ? 40 : 1, 0), true);
    ASSERT_EQ(workspaceused, lent);
    datastore* a = makestore(limbs(300, Base - 1), false);
    EXPECT_EQ(carryin(a, 0, 300, 1), 1u);
    EXPECT_EQ(readwords(a), limbs(300, 0));
    EXPECT_EQ(borrowin(a, 0, 300, 1), 1u);
    EXPECT_EQ(readwords(a), limbs(300, Base - 1));
    EXPECT_EQ(workspaceused, lent);
    delete a;
    delete holder;
  }
  restartsettings();
}

TEST(Blockrange, PrependAndShiftOfNothingWriteTheLimb) {
  datastore* dst = makestore({9}, false);
  datastore* src = makestore({}, false);
  prependlimb(dst, src, 0, 4);
  EXPECT_EQ(readwords(dst), limbs{4});
  datastore* one = makestore({6}, false);
  shiftappend(dst, one, 0, 5);
  EXPECT_EQ(readwords(dst), limbs{5});
  delete dst;
  delete src;
  delete one;
}

TEST(BlockrangeDeathTest, NullStoresStop) {
  datastore* x = makestore({1, 2}, false);
  EXPECT_DEATH(carryin(nullptr, 0, 1, 1), "Assertion failed at vrstruct line [0-9]+: a\n");
  EXPECT_DEATH(copyadd(nullptr, 0, x, 0, 1, 1), "Assertion failed at vrstruct line [0-9]+: a\n");
  EXPECT_DEATH(copyblocks(x, 0, nullptr, 0, 1), "Assertion failed at vrstruct line [0-9]+: b\n");
  EXPECT_DEATH(addblocks(x, 0, x, 0, nullptr, 0, 1, 0),
               "Assertion failed at vrstruct line [0-9]+: b\n");
  delete x;
}
