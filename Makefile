# make run   installs what is missing, builds, and runs the shell on its sample content
# make test  installs what is missing, builds, and runs the test suite
PRESET ?= debug
BUILD_DIR := build/$(PRESET)
# Build and test parallelism: make build JOBS=4 (default: every core).
JOBS ?= $(shell nproc)
export JAVA_HOME := /usr/lib/jvm/java-17-openjdk-amd64

.PHONY: all deps configure build run test test-asan test-tsan bench fuzz format clean

all: build

deps:
	@bash scripts/install-deps.sh

# CI sets MANNA_WARNINGS_AS_ERRORS=ON: warnings fail the build there.
MANNA_WARNINGS_AS_ERRORS ?= OFF

configure: deps
	@cmake --preset $(PRESET) -DMANNA_WARNINGS_AS_ERRORS=$(MANNA_WARNINGS_AS_ERRORS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# The sample shows a trip to the background and back; ARGS replaces it. It ends
# by itself once the game has started and the trip is done; RUN_UNTIL= keeps it
# running until Ctrl-C. QUIET=1 shows warnings, errors, the download bar and
# the last lines only. Then one more boot with the server stopped plays the
# cached version (boot.playCachedWhenUpdateFails in the sample's settings).
ARGS ?= --background-at 6 --foreground-at 7
RUN_UNTIL ?= --until-start
QUIET ?=
RUN_VIEW := $(if $(filter 1 yes true,$(QUIET)),--quiet,)

run: build
	@$(BUILD_DIR)/src/app/manna run $(RUN_UNTIL) $(RUN_VIEW) $(ARGS)
	@echo "manna run: once more with the server stopped: the device plays the verified version it holds"
	@$(BUILD_DIR)/src/app/manna run --until-start --server-stopped $(RUN_VIEW)

test: build
	@ctest --test-dir $(BUILD_DIR) -j $(JOBS) --output-on-failure

test-asan:
	@$(MAKE) --no-print-directory test PRESET=asan-ubsan

test-tsan:
	@$(MAKE) --no-print-directory test PRESET=tsan TSAN_ONLY=1

bench:
	@$(MAKE) --no-print-directory build PRESET=release
	@bash bench/run.sh

# The fuzz targets in build/fuzz/fuzz/, built with clang and the whole tree
# instrumented; scripts/fuzz.sh runs them.
fuzz:
	@bash scripts/install-deps.sh fuzz
	@CC=clang CXX=clang++ cmake -S . -B build/fuzz -DMANNA_BUILD_FUZZ=ON >/dev/null
	@cmake --build build/fuzz -j $(JOBS) --target manna_fuzz

format:
	@git ls-files '*.h' '*.cpp' | xargs clang-format -i

clean:
	@rm -rf build
