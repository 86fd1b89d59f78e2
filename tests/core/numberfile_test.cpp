// Number files: the exact byte layout, round trips in memory and on disk, stale words before the
// trailer, and files that cannot be numbers.
#include "core/numberfile.h"

#include "core/producttesting.h"
#include "core/recordtesting.h"
#include "storage/scratchfiles.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

using namespace vastreal_internal;

namespace {

using bytes = std::vector<unsigned char>;

bytes filebytes(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writebytes(const char* name, const bytes& content) {
  std::ofstream out(name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(content.data()), std::streamsize(content.size()));
}

void append32(bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void append64(bytes& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// Writes a copy of the record to the file and reads it back; the copy is consumed, the file is
// taken over by the new record.
recordimage roundtrip(vrstruct* a, const char* name) {
  vrstruct* copy = new vrstruct(*a, ALLWORDS, AUTOMATIC, ALLWORDS);
  writefile(copy, name);
  EXPECT_TRUE(std::filesystem::exists(name));
  vrstruct* back = readfile(name);
  EXPECT_FALSE(std::filesystem::exists(name)) << "the file keeps its name after reading";
  EXPECT_EQ(back->linkcount, 1);
  EXPECT_TRUE(isnormalised(back));
  recordimage image = imageof(back);
  release(back);
  return image;
}

class NumberfileOnDisk : public smallsettings {};

} // namespace

// Limbs as little-endian words, then size, prec, exp and sign as 32-bit little-endian words.
TEST(Numberfile, ByteLayout) {
  vrstruct* a = makerecord(-1, -3, {0x0102030405060708ull, 42}, 5);
  writefile(a, "small.num");
  bytes want;
  append64(want, 0x0102030405060708ull);
  append64(want, 42);
  append32(want, 2);
  append32(want, 5);
  append32(want, static_cast<uint32_t>(-3));
  append32(want, static_cast<uint32_t>(-1));
  EXPECT_EQ(filebytes("small.num"), want);
  vrstruct* back = readfile("small.num");
  EXPECT_EQ(imageof(back), (recordimage{-1, -3, 5, MEMORY, {0x0102030405060708ull, 42}}));
  EXPECT_FALSE(std::filesystem::exists("small.num"));
  EXPECT_EQ(livescratchfiles(), 0) << "a short number lives in memory";
  release(back);
}

// The zero record's file is the trailer alone: size 0, prec EXACT, exp 0, sign 0.
TEST(Numberfile, ZeroIsTheTrailerAlone) {
  writefile(zerorecord(), "zero.num");
  const bytes want = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(filebytes("zero.num"), want);
  vrstruct* back = readfile("zero.num");
  EXPECT_EQ(imageof(back), (recordimage{0, 0, EXACT, MEMORY, {}}));
  release(back);
  EXPECT_FALSE(std::filesystem::exists("zero.num"));
}

TEST(Numberfile, RoundTripInMemory) {
  std::mt19937_64 random(testseed());
  vrstruct* a = makerecord(1, 7, randomlimbs(random, 300), 400);
  EXPECT_EQ(roundtrip(a, "memory.num"), imageof(a));
  release(a);
}

// An existing file of the same name is replaced.
TEST(Numberfile, ReplacesAnOldFile) {
  writebytes("old.num", bytes(100, 0xAB));
  vrstruct* a = makerecord(1, 1, {12345});
  EXPECT_EQ(roundtrip(a, "old.num"), imageof(a));
  release(a);
}

TEST_F(NumberfileOnDisk, RoundTrip) {
  std::mt19937_64 random(testseed());
  for (uint32_t size : {8u, 9u, 100u}) {
    vrstruct* a = makerecord(-1, -40, randomlimbs(random, size));
    EXPECT_EQ(roundtrip(a, "disk.num"), imageof(a)) << size << " limbs";
    release(a);
  }
  EXPECT_EQ(livescratchfiles(), 0);
}

// A store shrunk on disk keeps its longer file; the file written holds only the store's words
// and the trailer, and reads back as the store.
TEST_F(NumberfileOnDisk, StaleWordsBeforeTheTrailer) {
  std::mt19937_64 random(testseed());
  limbs v = randomlimbs(random, 40);
  v[19] = 1;
  vrstruct* a = makerecord(1, 2, v);
  a->changelocation(DISK, 20);
  v.resize(20);
  writefile(a, "stale.num");
  EXPECT_EQ(filebytes("stale.num").size(), 20u * 8 + 16);
  vrstruct* back = readfile("stale.num");
  EXPECT_EQ(imageof(back), (recordimage{1, 2, EXACT, DISK, v}));
  release(back);
}

TEST(NumberfileDeathTest, UnreadableFiles) {
  writebytes("short.num", bytes(12, 0));
  EXPECT_DEATH(readfile("short.num"), "Assertion failed at vrstruct line [0-9]+: fs.good \\(\\)");
  // A trailer that claims three limbs in a file holding one.
  bytes claims;
  append64(claims, 7);
  append32(claims, 3);
  append32(claims, EXACT);
  append32(claims, 1);
  append32(claims, 1);
  writebytes("claims.num", claims);
  EXPECT_DEATH(readfile("claims.num"), "Assertion failed at vrstruct line [0-9]+: fs.good \\(\\)");
  EXPECT_DEATH(readfile("missing.num"), "Assertion failed at datastru line [0-9]+: !i");
  EXPECT_DEATH(writefile(nullptr, "null.num"), "Assertion failed at vrstruct line [0-9]+: a");
}
