# make run   installs what is missing, builds, and runs the shell on its sample content
# make test  installs what is missing, builds, and runs the test suite
PRESET ?= debug
BUILD_DIR := build/$(PRESET)
JOBS ?= $(shell nproc)
export JAVA_HOME := /usr/lib/jvm/java-17-openjdk-amd64

.PHONY: all deps configure build run test test-asan test-tsan bench format clean

all: build

deps:
	@bash scripts/install-deps.sh

# CI sets MANNA_WARNINGS_AS_ERRORS=ON: warnings fail the build there.
MANNA_WARNINGS_AS_ERRORS ?= OFF

configure: deps
	@cmake --preset $(PRESET) -DMANNA_WARNINGS_AS_ERRORS=$(MANNA_WARNINGS_AS_ERRORS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# The sample shows a trip to the background and back; ARGS replaces it.
ARGS ?= --background-at 6 --foreground-at 7

run: build
	@$(BUILD_DIR)/src/app/manna run $(ARGS)

test: build
	@ctest --test-dir $(BUILD_DIR) -j $(JOBS) --output-on-failure

test-asan:
	@$(MAKE) --no-print-directory test PRESET=asan-ubsan

test-tsan:
	@$(MAKE) --no-print-directory test PRESET=tsan TSAN_ONLY=1

bench:
	@$(MAKE) --no-print-directory build PRESET=release
	@bash bench/run.sh

format:
	@git ls-files '*.h' '*.cpp' | xargs clang-format -i

clean:
	@rm -rf build
