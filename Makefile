# zarnutil: `make` builds build/zarnutil, build/zarnfs and the demo image;
# `make run` opens the demo image; `make test` builds and runs every test in a
# normal and a sanitizer build; `make install` installs both programs and
# their manual pages under PREFIX (DESTDIR is put in front, for staging).
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX     ?= /usr/local
DESTDIR    ?=

.PHONY: all setup configure configure-asan build run test test-normal test-asan install clean

all: build

setup:
	@sh scripts/setup.sh

# Configuring again each time is quick, and a build folder made before a
# change to the build files then knows every target (the tests' among them).
configure:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null

configure-asan:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DZARN_SANITIZE=ON > /dev/null

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: setup build
	./$(BUILD)/zarnutil $(BUILD)/demo.zarn

test-normal: build
	cmake --build $(BUILD) -j $(JOBS) --target tests
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: configure-asan
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target all tests
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

test: setup
	$(MAKE) test-normal
	$(MAKE) test-asan

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
