# zarnutil: `make` builds build/zarnutil and the demo image; `make run` opens
# the demo image; `make test` builds and runs every test in a normal and a
# sanitizer build; `make install` installs the program and its manual page
# under PREFIX (DESTDIR is put in front, for staging).
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX     ?= /usr/local
DESTDIR    ?=

.PHONY: all setup build run test test-normal test-asan install clean

all: build

setup:
	@sh scripts/setup.sh

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

$(ASAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DZARN_SANITIZE=ON

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: setup build
	./$(BUILD)/zarnutil $(BUILD)/demo.zarn

test-normal: build
	cmake --build $(BUILD) -j $(JOBS) --target tests
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target all tests
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

test: setup
	$(MAKE) test-normal
	$(MAKE) test-asan

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
