# zarnutil: `make` builds build/zarnutil, build/zarnfs and the demo image;
# `make run` opens the demo image; `make test` builds and runs every test in a
# normal and an AddressSanitizer build, the library's work on several threads
# under ThreadSanitizer, and each fuzz target over its seeds and for a
# short while; `make fuzz` runs each fuzz target for FUZZ_SECONDS (findings in
# build-fuzz/fuzz-work/<target>/findings); `make install` installs both
# programs and their manual pages under PREFIX (DESTDIR is put in front, for
# staging).
BUILD        ?= build
ASAN_BUILD   ?= build-asan
FUZZ_BUILD   ?= build-fuzz
TSAN_BUILD   ?= build-tsan
FUZZ_SECONDS ?= 60
FUZZ_TEST_SECONDS ?= 15
FUZZ_TARGETS  = image command_line sector host_file
JOBS         ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX       ?= /usr/local
DESTDIR      ?=

.PHONY: all setup configure configure-asan configure-tsan configure-fuzz build run test test-normal test-asan test-tsan \
        fuzz-build test-fuzz \
        fuzz bench install clean

all: build

setup:
	@sh scripts/setup.sh

# Configuring again each time is quick, and a build folder made before a
# change to the build files then knows every target (the tests' among them).
configure:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null

configure-asan:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DZARN_SANITIZE=ON > /dev/null

configure-tsan:
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARN_TSAN=ON > /dev/null

configure-fuzz:
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DZARN_FUZZ=ON \
	    -DZARN_FUZZ_TEST_SECONDS=$(FUZZ_TEST_SECONDS) > /dev/null

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: setup
	$(MAKE) build
	./$(BUILD)/zarnutil $(BUILD)/demo.zarn

test-normal: build
	cmake --build $(BUILD) -j $(JOBS) --target tests
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: configure-asan
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target all tests
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

# The library's work on several threads, under ThreadSanitizer.
test-tsan: configure-tsan
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target zarn_thread_tests
	cd $(TSAN_BUILD) && ctest --output-on-failure -j $(JOBS)

fuzz-build: configure-fuzz
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

test-fuzz: fuzz-build
	cd $(FUZZ_BUILD) && ctest --output-on-failure -j $(JOBS)

# One target at a time: each keeps what it found in its own corpus.
fuzz: setup
	$(MAKE) fuzz-build
	for target in $(FUZZ_TARGETS); do \
	    sh tests/fuzz/run-fuzzer.sh $(FUZZ_BUILD)/fuzz_$$target $(FUZZ_BUILD)/fuzz-seeds/$$target \
	        $(FUZZ_BUILD)/fuzz-work/$$target $(FUZZ_SECONDS) || exit 1; \
	done

# Speed figures, as ratios to references measured in the same run.
bench: setup
	$(MAKE) build
	cmake --build $(BUILD) -j $(JOBS) --target mkbench sitebench
	sh tools/bench/run.sh $(BUILD)

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

test: setup
	$(MAKE) test-normal
	$(MAKE) test-asan
	$(MAKE) test-tsan
	$(MAKE) test-fuzz

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
