# Front door over CMake. `make test` configures a Release build in build/, builds and runs every
# test; `make pi DIGITS=1000 [METHOD=0] [BASE=10]` builds if needed and computes pi; `make bench`
# times diduze against a GMP peer.
BUILD   ?= build
DIGITS  ?= 1000
METHOD  ?= 0
BASE    ?= 10
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build test pi configure bench

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

configure: $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure

pi: build
	./$(BUILD)/diduze $(DIGITS) $(METHOD) $(BASE)

bench: build
	bash bench/pi_compare.sh $(BUILD)
