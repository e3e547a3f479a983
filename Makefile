# make run   - install what is missing, build, start Tarvelo on http://localhost:8050
# make test  - install what is missing, build (with sanitizers), run every test
# make bench - build optimised and run the benchmarks in bench/
# make fuzz  - build the libFuzzer targets with clang-14 and run each for FUZZ_SECONDS
# make windows      - cross-build the Windows program into build/windows/dist/
# make windows-test - build the Windows unit tests and run them, then the end-to-end suite, under Wine

JOBS ?= $(shell nproc)
RELEASE_DIR := build/release
TEST_DIR := build/test
# A compiler cache, when the machine has one, makes rebuilds in other checkouts cheap.
CCACHE := $(shell command -v ccache 2>/dev/null)
CMAKE_LAUNCHER := $(if $(CCACHE),-DCMAKE_CXX_COMPILER_LAUNCHER=$(CCACHE))
# Paths inside the checkout are hashed relative to it, so another checkout
# (a worktree, CI's fresh clone in another folder) reuses the cached objects.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: all deps build build-test build-bench run test unit e2e bench fuzz clean windows windows-test

all: build

deps:
	@bash scripts/install-deps

# The server and the Tally simulator only: tests and benchmarks are built by
# the targets that run them.
build: deps
	@echo "[make] configuring and building (release) in $(RELEASE_DIR)"
	@cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_LAUNCHER) >/dev/null
	@cmake --build $(RELEASE_DIR) -j $(JOBS) --target tarvelo tally-sim
	@bash scripts/copy-assets

build-bench: build
	@cmake --build $(RELEASE_DIR) -j $(JOBS) --target benchmarks

build-test: deps
	@echo "[make] configuring and building (debug, sanitizers) in $(TEST_DIR)"
	@cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARVELO_SANITIZE=ON $(CMAKE_LAUNCHER) >/dev/null
	@cmake --build $(TEST_DIR) -j $(JOBS) --target tarvelo tally-sim unit_tests integration_tests
	@bash scripts/copy-assets

run: build
	@bash scripts/run-local $(RELEASE_DIR)

# The first undefined-behaviour report stops the sanitized program, so a test
# that meets one fails.
test: export UBSAN_OPTIONS := halt_on_error=1:print_stacktrace=1
test: build-test
	@echo "[make] unit and integration tests"
	@cd $(TEST_DIR) && ctest --output-on-failure -j $(JOBS)
	@echo "[make] browser tests"
	@TARVELO_BIN=$(CURDIR)/$(TEST_DIR)/tarvelo TALLY_SIM_BIN=$(CURDIR)/$(TEST_DIR)/tally-sim node --test --test-concurrency=1 tests/e2e/

bench: build-bench
	@bash scripts/run-benchmarks $(RELEASE_DIR)

FUZZ_DIR := build/fuzz
FUZZ_SECONDS ?= 60
fuzz: deps
	@dpkg-query -W -f='$${Status}' clang-14 2>/dev/null | grep -q "install ok installed" || \
	  (echo "[make] installing clang-14 for the fuzzers" && apt-get update -qq && \
	   DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends clang-14)
	@echo "[make] configuring and building the fuzz targets in $(FUZZ_DIR)"
	@cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
	  -DTARVELO_FUZZ=ON $(CMAKE_LAUNCHER) >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS)
	@bash scripts/run-fuzzers $(FUZZ_DIR) $(FUZZ_SECONDS)

windows:
	@bash scripts/install-deps --windows
	@JOBS=$(if $(filter-out 1,$(JOBS)),2,1) bash scripts/build-windows

windows-test:
	@bash scripts/install-deps --windows
	@JOBS=$(if $(filter-out 1,$(JOBS)),2,1) bash scripts/build-windows unit_tests
	@bash scripts/windows-test

clean:
	rm -rf build
