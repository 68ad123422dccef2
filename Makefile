# The two commands that do everything on a fresh machine:
#   make demo   build the programs only (optimised, in build-demo/), then run
#               the toolchain on the sample in examples/
#   make test   build everything with AddressSanitizer and UBSan (in build/)
#               and run every test, then check the optimised programs
#               (build-demo/) against them
BUILD      ?= build
DEMO_BUILD ?= build-demo
JOBS       ?= $(shell nproc 2>/dev/null || echo 4)

.PHONY: all demo test deps test-deps build demo-build clean fuzz

all: build

# Tools the build and the tests need.  As root they are installed with
# apt-get; otherwise the missing ones are named and the run stops.
NEEDED_CMDS = cmake g++ nasm srec_cat srec_info srec_cmp python3
deps:
	@missing=""; \
	for c in $(NEEDED_CMDS); do command -v $$c >/dev/null 2>&1 || missing="$$missing $$c"; done; \
	[ -f /usr/include/gtest/gtest.h ] || missing="$$missing gtest"; \
	[ -f /usr/include/x86emu.h ] || missing="$$missing x86emu"; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then \
	    echo "installing packages for:$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
	      cmake g++ make nasm srecord python3 libgtest-dev libx86emu-dev >/dev/null || exit 1; \
	  else \
	    echo "missing:$$missing"; \
	    echo "install the packages: cmake g++ make nasm srecord python3 libgtest-dev libx86emu-dev"; \
	    exit 1; \
	  fi; \
	fi

# The ROM boot test needs qemu; without it (and not root) that test skips.
test-deps: deps
	@if ! command -v qemu-system-i386 >/dev/null 2>&1; then \
	  if [ "$$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then \
	    echo "installing qemu-system-x86 for the ROM boot test"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq qemu-system-x86 >/dev/null || exit 1; \
	  else \
	    echo "qemu-system-i386 is missing: the ROM boot test will be skipped (package qemu-system-x86)"; \
	  fi; \
	fi

build: test-deps
	cmake -S . -B $(BUILD) -DZOL_SANITIZE=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# Every test of the sanitized build, then the shipped programs (optimised,
# with the linker's own allocator) against the tested ones on a large
# generated program.
test: build demo-build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	tests/release/check.sh $(abspath $(BUILD))/bin $(abspath $(DEMO_BUILD))/bin

# The programs alone, without the test suites or the sanitizers.
demo-build: deps
	cmake -S . -B $(DEMO_BUILD) -DCMAKE_BUILD_TYPE=Release -DZOL_TESTS=OFF -DZOL_SANITIZE=OFF >/dev/null
	cmake --build $(DEMO_BUILD) -j $(JOBS)

demo: demo-build
	@$(MAKE) --no-print-directory -C examples BIN=$(abspath $(DEMO_BUILD))/bin

# The libFuzzer harnesses (clang), each run for FUZZ_TIME seconds in turn;
# FUZZERS picks some of them (default: all).
FUZZ_BUILD ?= build-fuzz
FUZZ_TIME  ?= 60
FUZZERS    ?=
fuzz:
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DZOL_FUZZ=ON -DZOL_TESTS=OFF >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_TIME) $(FUZZERS)

clean:
	rm -rf $(BUILD) $(DEMO_BUILD)
