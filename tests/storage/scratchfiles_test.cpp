// Scratch files: exclusive creation that never touches a file of another owner, the registry
// of live files, and failures of the file system that stop the run and leave no file behind.
#include "storage/datastore.h"
#include "storage/scratchfiles.h"
#include "storage/workspace.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <memory>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vastreal_internal;

namespace fs = std::filesystem;

namespace {

const char* const STREAMFAILURE = "Assertion failed at datastru line [0-9]+: fs->good \\(\\)";

class Scratchfiles : public testing::Test {
protected:
  void SetUp() override {
    restartsettings({{"MEMORYTRESHOLD", "8"}, {"BLOCKSIZE", "4"}, {"MAXBLOCKSIZE", "256"}});
  }
  void TearDown() override { restartsettings(); }
};

std::string slurp(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writetext(const std::string& name, const std::string& text) {
  std::ofstream(name, std::ios::binary) << text;
}

// The next scratch names are taken by a file, a symbolic link to a file and a dangling link:
// each store that goes to disk skips them, and none of them is opened, changed or removed.
TEST_F(Scratchfiles, TakenNamesAreSkippedAndLeftUntouched) {
  struct {
    const char* what;
    void (*go)(); // puts one store on disk and destroys it
  } roads[] = {
      {"construction", [] { datastore s(20, nullptr, DISK, true); }},
      {"copy",
       [] {
         datastore m(3, nullptr, MEMORY, true);
         datastore s(m, ALLWORDS, DISK, 20);
       }},
      {"changelocation",
       [] {
         datastore s(3, nullptr, MEMORY, true);
         s.changelocation(DISK, 20);
       }},
      {"adoptfile",
       [] {
         writetext("adopted.bin", std::string(16, 'a'));
         datastore s(3, nullptr, MEMORY, true);
         s.adoptfile("adopted.bin");
         EXPECT_EQ(s.size, 2u);
       }},
  };
  writetext("target.txt", "the link's target");
  for (const auto& road : roads) {
    SCOPED_TRACE(road.what);
    int32_t n = scratchfilecounter;
    std::string file = scratchname(n), link = scratchname(n + 1), dangling = scratchname(n + 2);
    writetext(file, "someone else's file");
    fs::create_symlink("target.txt", link);
    fs::create_symlink("nowhere.txt", dangling);

    int32_t live = livescratchfiles();
    road.go();
    EXPECT_EQ(scratchfilecounter, n + 4); // the fourth number was free
    EXPECT_EQ(livescratchfiles(), live);
    EXPECT_FALSE(fs::exists(scratchname(n + 3))) << "the store's own file stayed";

    EXPECT_EQ(slurp(file), "someone else's file");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(slurp("target.txt"), "the link's target");
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_FALSE(fs::exists("nowhere.txt"));
    fs::remove(file);
    fs::remove(link);
    fs::remove(dangling);
  }
}

TEST_F(Scratchfiles, RegistryFollowsTheLiveFiles) {
  int32_t live = livescratchfiles();
  {
    datastore a(20, nullptr, DISK, true);
    datastore b(20, nullptr, DISK, true);
    EXPECT_EQ(livescratchfiles(), live + 2);
    b.changelocation(MEMORY);
    EXPECT_EQ(livescratchfiles(), live + 1);
    a.handoverfile("kept.bin");
    EXPECT_EQ(livescratchfiles(), live);
  }
  EXPECT_TRUE(fs::exists("kept.bin")); // handed over: no longer a scratch file
  // More files than the registry keeps in its static part.
  {
    std::vector<datastore> many;
    for (int i = 0; i < 200; ++i) many.emplace_back(1, nullptr, DISK, true);
    EXPECT_EQ(livescratchfiles(), live + 200);
    EXPECT_EQ(scratchfiles().size(), 200u);
  }
  EXPECT_EQ(livescratchfiles(), live);
  EXPECT_TRUE(scratchfiles().empty());
}

// Many live files, few descriptors: under a limit of 32 open files at most 4 scratch files are
// open at once, and each file is opened again when it is next used.
TEST_F(Scratchfiles, OpenDescriptorsStayUnderTheFileLimit) {
  EXPECT_EXIT(
      {
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = 32;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) std::_Exit(3);
        std::vector<datastore> many;
        int32_t most = 0;
        for (uint64_t i = 0; i < 100; ++i) {
          many.emplace_back(2, nullptr, DISK, false);
          uint64_t* block = many.back().prepareblock(0, 2);
          block[0] = i;
          block[1] = ~i;
          many.back().storeblock();
          most = std::max(most, openscratchdescriptors());
        }
        bool right = true;
        for (uint64_t i = 0; i < 100; ++i) {
          const uint64_t* block = many[i].fetchblock(0, 2);
          right = right && block[0] == i && block[1] == ~i;
          many[i].dropblock();
          most = std::max(most, openscratchdescriptors());
        }
        const bool limited = scratchdescriptorlimit() == 4 && most == 4;
        many.clear();
        std::_Exit(right && limited ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_TRUE(scratchfiles().empty());
}

namespace {

// The body of the test below, in a child: exit code 0 when every check holds.
[[noreturn]] void sharestoresamongthreads() {
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = 32;
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) std::_Exit(3);
  constexpr int THREADS = 8, STORES = 24;
  constexpr uint32_t WORDS = 16, BLOCK = 4;
  std::atomic<int> wrong{0}, most{0}, ready{0};
  const int32_t live = livescratchfiles();
  auto work = [&](int t) {
    ++ready;
    while (ready < THREADS) std::this_thread::yield();
    std::vector<std::unique_ptr<datastore>> stores;
    for (int i = 0; i < STORES; ++i) {
      stores.push_back(std::make_unique<datastore>(WORDS, nullptr, DISK, false));
      const uint64_t tag = (uint64_t(t) << 32) | uint64_t(i) << 8;
      for (uint32_t p = 0; p < WORDS; p += BLOCK) {
        uint64_t* b = stores.back()->prepareblock(p, BLOCK);
        for (uint32_t j = 0; j < BLOCK; ++j) b[j] = tag + p + j;
        stores.back()->storeblock();
      }
      // Every third store goes at once: its file becomes a spare for another thread.
      if (i % 3 == 2) stores.pop_back();
    }
    for (size_t i = 0, kept = 0; i < stores.size(); ++i, ++kept) {
      const int original = static_cast<int>(kept + kept / 2);
      const uint64_t tag = (uint64_t(t) << 32) | uint64_t(original) << 8;
      for (uint32_t p = 0; p < WORDS; p += BLOCK) {
        const uint64_t* b = stores[i]->fetchblock(p, BLOCK);
        for (uint32_t j = 0; j < BLOCK; ++j)
          if (b[j] != tag + p + j) ++wrong;
        stores[i]->dropblock();
      }
      int open = openscratchdescriptors();
      for (int seen = most; open > seen && !most.compare_exchange_weak(seen, open);) {
      }
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) threads.emplace_back(work, t);
  for (std::thread& thread : threads) thread.join();
  const bool clean = livescratchfiles() == live && sparescratchfiles() == 0;
  std::_Exit(wrong == 0 && most <= scratchdescriptorlimit() && clean ? 0 : 1);
}

} // namespace

// Threads that create, fill, read and remove stores on disk at once, under a limit of 32 open
// files (4 kept descriptors): every store reads back its own words, the descriptors stay within
// the limit, and the registry and the directory end empty. Blocks of 4 words come from the heap,
// so the threads never ask for the one workspace.
TEST_F(Scratchfiles, ThreadsShareTheRegistryAndTheDescriptors) {
  EXPECT_EXIT(sharestoresamongthreads(), testing::ExitedWithCode(0), "");
  EXPECT_TRUE(scratchfiles().empty());
}

// A store's file that goes is kept for the next store while other stores are on disk; the
// next store never sees the stale words (zero fill, copy tails, growth), a handed-over file
// holds only its store's words, and the spares go with the last live file.
TEST_F(Scratchfiles, SpareFilesAreReusedWithoutStaleWords) {
  std::vector<uint64_t> ones(40, ~uint64_t{0});
  auto filled = [&](uint32_t n) {
    uint64_t* words = wordalloc(n);
    for (uint32_t i = 0; i < n; ++i) words[i] = ones[i];
    return words;
  };
  auto words = [](datastore& s) {
    std::vector<uint64_t> got(s.size);
    for (uint32_t i = 0; i < s.size; ++i) {
      got[i] = s.fetchblock(i, 1)[0];
      s.dropblock();
    }
    return got;
  };
  const int32_t live = livescratchfiles();
  {
    datastore anchor(20, nullptr, DISK, true);
    int32_t reused;
    {
      datastore stale(30, filled(30), DISK, false);
      reused = stale.fileindex;
    }
    EXPECT_EQ(sparescratchfiles(), 1);
    EXPECT_EQ(livescratchfiles(), live + 1);
    {
      datastore zeros(25, nullptr, DISK, true);
      EXPECT_EQ(zeros.fileindex, reused);
      EXPECT_EQ(words(zeros), std::vector<uint64_t>(25, 0));
    }
    {
      datastore source(3, filled(3), MEMORY, false);
      datastore copy(source, ALLWORDS, DISK, 28);
      EXPECT_EQ(copy.fileindex, reused);
      std::vector<uint64_t> want(28, 0);
      for (int i = 0; i < 3; ++i) want[i] = ones[i];
      EXPECT_EQ(words(copy), want);
      copy.resize(2);
      copy.resize(35);
      want.assign(35, 0);
      want[0] = want[1] = ones[0];
      EXPECT_EQ(words(copy), want);
    }
    {
      datastore m(4, filled(4), MEMORY, false);
      m.changelocation(DISK, 30);
      EXPECT_EQ(m.fileindex, reused);
      m.handoverfile("handed.bin");
      EXPECT_EQ(fs::file_size("handed.bin"), 30u * 8);
      fs::remove("handed.bin");
    }
  }
  EXPECT_EQ(sparescratchfiles(), 0);
  EXPECT_EQ(livescratchfiles(), live);
  EXPECT_TRUE(scratchfiles().empty());
}

// An assertion failure while scratch files exist removes them before the process ends. The
// child lists its files on standard error before it fails, so the parent knows them.
TEST_F(Scratchfiles, FailureRemovesTheFilesOfTheRun) {
  ASSERT_TRUE(scratchfiles().empty());
  int32_t n = scratchfilecounter;
  std::string names;
  for (int32_t i = 0; i < 3; ++i) names += std::string(scratchname(n + i)) + " ";
  EXPECT_DEATH(
      {
        datastore a(20, nullptr, DISK, true);
        datastore b(3, nullptr, MEMORY, true);
        b.changelocation(DISK, 40);
        datastore c(b, ALLWORDS, AUTOMATIC, ALLWORDS);
        std::string listed;
        for (const std::string& name : scratchfiles()) listed += name + " ";
        std::fprintf(stderr, "files: %s\n", listed.c_str());
        c.fetchblock(0, 1);
        c.fetchblock(0, 1);
      },
      "files: [0-9. vr]+\n.*Assertion failed at datastru line [0-9]+: !gotdata");
  EXPECT_TRUE(scratchfiles().empty()) << "left behind of " << names;
}

// The storage failure names the file and the system's reason on the line after the
// assertion's own.
std::string storagefailure(const std::string& reason) {
  return std::string(STREAMFAILURE) + "\nScratch file [0-9]{8,}\\.vr: " + reason + "\n";
}

// A scratch file that can no longer be read or written stops the run: one cut short, one
// removed by someone else (seen when its descriptor has been closed to make room for others,
// here all of them), one that would pass the file-size limit.
TEST_F(Scratchfiles, DamagedScratchFileStops) {
  EXPECT_DEATH(
      {
        datastore s(20, nullptr, DISK, true);
        fs::resize_file(scratchname(s.fileindex), 8 * 10);
        s.fetchblock(8, 4);
      },
      storagefailure("ends before the words asked for"));
  EXPECT_DEATH(
      {
        datastore s(20, nullptr, DISK, true);
        fs::remove(scratchname(s.fileindex));
        closescratchdescriptors();
        s.prepareblock(0, 4);
        s.storeblock();
      },
      storagefailure("No such file or directory"));
  EXPECT_DEATH(
      {
        datastore s(20, nullptr, DISK, true);
        fs::remove(scratchname(s.fileindex));
        closescratchdescriptors();
        s.changelocation(MEMORY);
      },
      storagefailure("No such file or directory"));
  EXPECT_DEATH(
      {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = 100;
        setrlimit(RLIMIT_FSIZE, &limit);
        datastore s(20, nullptr, DISK, false);
        s.prepareblock(0, 20);
        s.storeblock();
      },
      storagefailure("File too large"));
  EXPECT_TRUE(scratchfiles().empty());
}

// A full disk: the store's file is a link to /dev/full, which refuses every write, short or
// long, and cannot be extended.
TEST_F(Scratchfiles, FullDiskStops) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  restartsettings({{"MEMORYTRESHOLD", "8"}, {"BLOCKSIZE", "4"}, {"MAXBLOCKSIZE", "65536"}});
  for (uint32_t count : {1u, 4096u}) {
    SCOPED_TRACE("block of " + std::to_string(count) + " words");
    EXPECT_DEATH(
        {
          fs::create_symlink("/dev/full", "full.bin");
          datastore s(0, nullptr, MEMORY, false);
          s.adoptfile("full.bin");
          s.prepareblock(0, count);
          s.storeblock();
        },
        storagefailure("No space left on device"));
  }
  EXPECT_DEATH(
      {
        fs::create_symlink("/dev/full", "full.bin");
        datastore s(0, nullptr, MEMORY, false);
        s.adoptfile("full.bin");
        s.resize(5);
      },
      STREAMFAILURE);
  EXPECT_TRUE(scratchfiles().empty());
}

constexpr uid_t NOBODY = 65534;

// Enters dir and, when running as root, becomes the unprivileged user nobody, for whom the
// directory is not writable. Returns false when the switch is refused.
bool enterasnobody(const char* dir) {
  if (chdir(dir) != 0) return false;
  if (geteuid() != 0) return true;
  return setgroups(0, nullptr) == 0 && setgid(NOBODY) == 0 && setuid(NOBODY) == 0;
}

// Whether a child that enters dir as above really cannot create a file there.
bool unwritableforchild(const char* dir) {
  pid_t child = fork();
  if (child == 0) {
    if (!enterasnobody(dir)) _exit(2);
    std::FILE* f = std::fopen("probe", "wbx");
    _exit(f ? 1 : 0);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(Scratchfiles, UnwritableDirectoryStops) {
  fs::create_directory("locked");
  fs::permissions("locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
  bool possible = unwritableforchild("locked");
  if (possible) {
    EXPECT_DEATH(
        {
          if (!enterasnobody("locked")) std::abort();
          datastore s(20, nullptr, DISK, true);
        },
        storagefailure("Permission denied"));
    EXPECT_DEATH(
        {
          datastore m(3, nullptr, MEMORY, true);
          if (!enterasnobody("locked")) std::abort();
          m.changelocation(DISK);
        },
        storagefailure("Permission denied"));
  }
  fs::permissions("locked", fs::perms::owner_all);
  fs::remove_all("locked");
  if (!possible) GTEST_SKIP() << "cannot run a child without write permission on a directory";
}

} // namespace
