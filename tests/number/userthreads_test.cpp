// The library's results for every thread count of the worker pool, and the library used from
// several user threads at once, each on numbers of its own, with the pool at two threads: every
// result, printed in full, equals the one the same computation gives on one thread. The caches
// are filled both before the threads start and by the threads themselves (a radix change
// empties them); in the disk case the threads share the scratch files and the workspace.
#include "config/radix.h"
#include "config/settings.h"
#include "number/vastreal.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace vastreal_internal;

namespace {

constexpr int USERTHREADS = 4;

// A number of the given digits in the current radix from random digits (the text constructor).
vastreal randomnumber(std::mt19937_64& random, uint32_t digits) {
  std::string text = "0.";
  for (uint32_t i = 0; i < digits; ++i)
    text += "0123456789abcdefghijklmnopqrstuvwxyz"[random() % Basedigit];
  if (text.back() == '0') text.back() = '1';
  return vastreal(text.c_str(), digits);
}

std::string text(const vastreal& x) {
  std::ostringstream out;
  out << x << ' ' << fixednotation << x;
  return out.str();
}

// One job: products (schoolbook and transform lengths), a quotient, roots, exp and log, pi,
// all printed. seed picks the operands; digits their length.
std::string job(uint64_t seed, uint32_t digits) {
  std::mt19937_64 random(seed);
  const vastreal a = randomnumber(random, digits), b = randomnumber(random, digits);
  const vastreal small = randomnumber(random, 60);
  std::string out;
  out += text(a * b) + '\n';
  out += text(a * a) + '\n';
  out += text(small * b) + '\n';
  out += text(a / b) + '\n';
  out += text(sqrt(a)) + '\n';
  out += text(root(b, 3)) + '\n';
  const vastreal x = randomnumber(random, digits / 8);
  out += text(exp(x)) + '\n';
  out += text(log(x + vastreal(1))) + '\n';
  out += text(pi(digits / 4)) + '\n';
  return out;
}

// The jobs of thread t: two of its own and one that every thread runs.
std::vector<uint64_t> seedsof(int t) {
  return {testseed() + 2 * static_cast<uint64_t>(t) + 1,
          testseed() + 2 * static_cast<uint64_t>(t) + 2, testseed()};
}

// Runs every thread's jobs on one thread, then on USERTHREADS threads at once; the same texts.
void comparethreads(uint32_t digits) {
  std::vector<std::vector<std::string>> expected(USERTHREADS), got(USERTHREADS);
  for (int t = 0; t < USERTHREADS; ++t)
    for (uint64_t seed : seedsof(t)) expected[t].push_back(job(seed, digits));
  std::vector<std::thread> threads;
  for (int t = 0; t < USERTHREADS; ++t)
    threads.emplace_back([&, t] {
      for (uint64_t seed : seedsof(t)) got[t].push_back(job(seed, digits));
    });
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < USERTHREADS; ++t) {
    ASSERT_EQ(got[t].size(), expected[t].size());
    for (size_t j = 0; j < got[t].size(); ++j)
      EXPECT_EQ(got[t][j], expected[t][j])
          << "thread " << t << ", job " << j << ", " << digits << " digits, radix " << Basedigit;
  }
}

// Every thread computes pi and a logarithm to the same precision while the caches are empty;
// the results equal those of one thread.
void fillcachesatonce(uint32_t digits) {
  auto compute = [&] {
    const vastreal x("0.7", digits); // each thread's own
    return text(pi(digits)) + ' ' + text(log(x)) + ' ' + text(exp(x));
  };
  const auto emptycaches = [] {
    const int32_t radix = static_cast<int32_t>(Basedigit);
    selectbase(radix == 10 ? 16 : 10);
    pi(100);
    log(vastreal("0.5", 100));
    selectbase(radix);
  };
  emptycaches();
  const std::string expected = compute();
  emptycaches();
  std::vector<std::string> got(USERTHREADS);
  std::vector<std::thread> threads;
  for (int t = 0; t < USERTHREADS; ++t) threads.emplace_back([&, t] { got[t] = compute(); });
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < USERTHREADS; ++t) EXPECT_EQ(got[t], expected) << "thread " << t;
}

} // namespace

// The same jobs with NProcessors 1, 2, 4 and 9 (more than the pool has work for): the same texts.
TEST(UserThreads, SameResultsForEveryThreadCount) {
  for (uint32_t digits : {1000u, 20000u}) {
    NProcessors = 1;
    const std::string expected = job(testseed(), digits);
    for (uint32_t threads : {2u, 4u, 9u}) {
      NProcessors = threads;
      EXPECT_EQ(job(testseed(), digits), expected)
          << threads << " threads, " << digits << " digits";
    }
  }
  restartsettings();
}

TEST(UserThreads, IndependentNumbersGiveTheSingleThreadResults) {
  restartsettings({{"NPROCESSORS", "2"}});
  // Each user thread's first use of the caches finds them filled to the precisions asked.
  for (uint32_t digits : {1000u, 6000u}) {
    SCOPED_TRACE(digits);
    comparethreads(digits);
  }
  radixguard radix(7);
  comparethreads(1500);
  restartsettings();
}

TEST(UserThreads, CachesFilledByThreadsAtOnce) {
  restartsettings({{"NPROCESSORS", "2"}});
  fillcachesatonce(2000);
  restartsettings();
}

// Numbers of more than 64 words in scratch files, and transforms longer than 1024 words on disk:
// the threads share the scratch-file numbering and the one workspace.
TEST(UserThreads, NumbersOnDisk) {
  restartsettings({{"NPROCESSORS", "2"}, {"MEMORYTRESHOLD", "64"}, {"MAXBLOCKSIZE", "8192"}});
  comparethreads(2000);
  EXPECT_TRUE(scratchfiles().empty());
  restartsettings();
}
