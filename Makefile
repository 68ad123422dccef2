# The two commands that do everything on a fresh machine:
#   make demo   build the programs only (optimised, in build-demo/), then run
#               the toolchain on the sample in examples/
#   make test   build everything with AddressSanitizer and UBSan (in build/)
#               and run every test, then check the optimised programs
#               (build-demo/) against them
# Both print one line per target built and what fails; the tests' whole
# output is kept in build/ctest.log.  JOBS=n sets the compile jobs.
BUILD      ?= build
DEMO_BUILD ?= build-demo
JOBS       ?= $(shell nproc 2>/dev/null || echo 4)

SHELL := bash
# No "Entering directory" lines from this make's children (examples/ and the
# make that cmake --build runs).
MAKEFLAGS += --no-print-directory

.PHONY: all demo test deps test-deps build demo-build clean fuzz

all: build

# install_quietly TEXT PACKAGES: installs PACKAGES with apt-get; their
# output is shown only when the installation fails.
define install_quietly
echo "installing $(1)"; \
log=$$(mktemp); \
if ! { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $(2); } >"$$log" 2>&1; then \
  cat "$$log"; rm -f "$$log"; exit 1; \
fi; \
rm -f "$$log"
endef

# Tools the build and the tests need.  As root they are installed with
# apt-get; otherwise the missing ones are named and the run stops.
NEEDED_CMDS = cmake g++ nasm srec_cat srec_info srec_cmp python3
NEEDED_PKGS = cmake g++ make nasm srecord python3 libgtest-dev libx86emu-dev
deps:
	@missing=""; \
	for c in $(NEEDED_CMDS); do command -v $$c >/dev/null 2>&1 || missing="$$missing $$c"; done; \
	[ -f /usr/include/gtest/gtest.h ] || missing="$$missing gtest"; \
	[ -f /usr/include/x86emu.h ] || missing="$$missing x86emu"; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then \
	    $(call install_quietly,packages for:$$missing,$(NEEDED_PKGS)); \
	  else \
	    echo "missing:$$missing"; \
	    echo "install the packages: $(NEEDED_PKGS)"; \
	    exit 1; \
	  fi; \
	fi

# The ROM boot test needs qemu; without it (and not root) that test skips.
test-deps: deps
	@if ! command -v qemu-system-i386 >/dev/null 2>&1; then \
	  if [ "$$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then \
	    $(call install_quietly,qemu-system-x86 for the ROM boot test,qemu-system-x86); \
	  else \
	    echo "qemu-system-i386 is missing: the ROM boot test will be skipped (package qemu-system-x86)"; \
	  fi; \
	fi

# cmake_build DIR: builds DIR, printing one line per target built; compiler
# messages and errors pass through.
define cmake_build
set -o pipefail; \
cmake --build $(1) -j $(JOBS) | { grep --line-buffered 'Built target' || true; }
endef

build: test-deps
	@echo "== building the programs and the tests with AddressSanitizer and UBSan in $(BUILD)/"
	@cmake -S . -B $(BUILD) -DZOL_SANITIZE=ON >/dev/null
	@$(call cmake_build,$(BUILD))

# CTest's lines for the tests that passed and its "Start" lines; every other
# line (failures with their output, skipped tests, the summary) is shown.
CTEST_PASSED = ^ +Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +\#[0-9]+: .* Passed +[0-9.]+ sec$$

# Every test of the sanitized build, then the shipped programs (optimised)
# against the tested ones on a large generated program.
test: build demo-build
	@echo "== running the tests (the whole output: $(BUILD)/ctest.log)"
	@cd $(BUILD) && { ctest --output-on-failure -j $(JOBS) >ctest.log 2>&1; status=$$?; \
	  grep -v -E '$(CTEST_PASSED)' ctest.log | cat -s; exit $$status; }
	@echo "== the optimised programs against the tested ones"
	@tests/release/check.sh $(abspath $(BUILD))/bin $(abspath $(DEMO_BUILD))/bin

# The programs alone, without the test suites or the sanitizers.
demo-build: deps
	@echo "== building the programs (optimised) in $(DEMO_BUILD)/"
	@cmake -S . -B $(DEMO_BUILD) -DCMAKE_BUILD_TYPE=Release -DZOL_TESTS=OFF -DZOL_SANITIZE=OFF >/dev/null
	@$(call cmake_build,$(DEMO_BUILD))

demo: demo-build
	@$(MAKE) -C examples BIN=$(abspath $(DEMO_BUILD))/bin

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
