# Front door over CMake. `make test` configures a Release build in build/, builds and runs every
# test; `make pi DIGITS=1000 [METHOD=0] [BASE=10]` builds if needed and computes pi; `make bench`
# builds the benchmarks in a Release tree of their own (build-bench/), runs every benchmark
# executable, then every script bench/*.sh (the pi comparison against a GMP peer, the plot of
# the library's comparison with MPFR) with that tree as argument; `make sanitize` builds and runs the tests again with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan/; `make tsan` builds them with ThreadSanitizer in
# build-tsan/ and runs them with NPROCESSORS=4 (death tests re-run the binary rather than fork
# a process with threads; tests/tsan.supp holds the suppressions). Neither is part of make test.
BUILD   ?= build
ASAN    ?= build-asan
TSAN    ?= build-tsan
BENCH   ?= build-bench
DIGITS  ?= 1000
METHOD  ?= 0
BASE    ?= 10
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build test sanitize tsan pi configure bench fuzz

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

configure: $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure

$(ASAN)/CMakeCache.txt:
	cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Release -DVASTREAL_SANITIZE=ON

sanitize: $(ASAN)/CMakeCache.txt
	cmake --build $(ASAN) -j $(JOBS)
	ctest --test-dir $(ASAN) -j $(JOBS) --output-on-failure

$(TSAN)/CMakeCache.txt:
	cmake -S . -B $(TSAN) -DCMAKE_BUILD_TYPE=Release -DVASTREAL_TSAN=ON

tsan: $(TSAN)/CMakeCache.txt
	cmake --build $(TSAN) -j $(JOBS)
	NPROCESSORS=4 GTEST_DEATH_TEST_STYLE=threadsafe \
	  TSAN_OPTIONS="suppressions=$(CURDIR)/tests/tsan.supp halt_on_error=1" \
	  ctest --test-dir $(TSAN) -j $(JOBS) --output-on-failure

pi: build
	./$(BUILD)/diduze $(DIGITS) $(METHOD) $(BASE)

bench:
	cmake -S . -B $(BENCH) -DCMAKE_BUILD_TYPE=Release -DVASTREAL_BENCH=ON -DVASTREAL_TESTS=OFF
	cmake --build $(BENCH) -j $(JOBS)
	set -e; for program in $(BENCH)/bench/*_bench; do echo "== $$program"; $$program; done
	@test -x $(BENCH)/bench/library_bench || echo "note: no library_bench (the comparison" \
	  "with MPFR): install MPFR (apt-get install libmpfr-dev) and run make bench again"
	set -e; for script in bench/*.sh; do echo "== $$script"; bash $$script $(BENCH); done

# `make fuzz [FUZZTIME=600]` builds the text fuzz target with clang 14's libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer, and runs it for FUZZTIME seconds in $(BUILD)-fuzz/run (the
# scratch files go there); the corpus grows in $(BUILD)-fuzz/corpus. Not part of make test.
# Units named *avx2* get the instruction set their pragma asks for, which clang does not read
# (doubletransformavx2.cpp AVX2 and FMA), and units named *avx512* AVX-512 F, DQ and IFMA.
FUZZTIME ?= 600
FUZZDIR  ?= $(BUILD)-fuzz
FUZZFLAGS = -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined \
  -fno-sanitize-recover=undefined -fconstexpr-steps=100000000 -I. -MMD -MP
FUZZSOURCES = $(wildcard config/*.cpp storage/*.cpp limbs/*.cpp core/*.cpp convolution/*.cpp \
  number/*.cpp) \
  fuzz/textio_fuzz.cpp
FUZZOBJECTS = $(patsubst %.cpp,$(FUZZDIR)/obj/%.o,$(FUZZSOURCES))

$(FUZZDIR)/obj/%.o: %.cpp
	@mkdir -p $(dir $@)
	clang++-14 $(FUZZFLAGS) $(if $(findstring avx2,$<),-mavx2) \
	  $(if $(findstring doubletransformavx2,$<),-mfma) \
	  $(if $(findstring avx512,$<),-mavx2 -mfma -mavx512f -mavx512dq -mavx512ifma) -c $< -o $@

$(FUZZDIR)/textio_fuzz: $(FUZZOBJECTS)
	clang++-14 -fsanitize=fuzzer,address,undefined $^ -o $@

fuzz: $(FUZZDIR)/textio_fuzz
	mkdir -p $(FUZZDIR)/corpus $(FUZZDIR)/run
	cd $(FUZZDIR)/run && ../textio_fuzz -max_total_time=$(FUZZTIME) ../corpus

-include $(FUZZOBJECTS:.o=.d)
