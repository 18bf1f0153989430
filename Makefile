# Tolvane: every target sets up what it needs on a fresh Debian machine.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps build test run asan bench fuzz format clean screenshots deb test-package

all: build

deps:
	@scripts/install-deps.sh build

build: deps
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)

test: build
	ctest --test-dir build --output-on-failure -j $(JOBS)

run: build
	scripts/run-example.sh

# Every page, dialog and question of the desktop as PNG files in build/screenshots/ (Xvfb).
screenshots: build
	@scripts/install-deps.sh screenshots
	scripts/screenshots.sh

asan: deps
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOLVANE_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build build-asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp \
	  ctest --test-dir build-asan --output-on-failure -j $(JOBS)

bench:
	@scripts/install-deps.sh bench
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANE_TESTS=OFF -DTOLVANE_BENCH=ON
	cmake --build build-bench -j $(JOBS)
	scripts/run-benchmarks.sh build-bench

fuzz:
	@scripts/install-deps.sh fuzz
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTOLVANE_TESTS=OFF -DTOLVANE_FUZZ=ON
	cmake --build build-fuzz -j $(JOBS)
	scripts/run-fuzzers.sh build-fuzz

# The Debian packages (dpkg-buildpackage, debhelper) in build-deb/; not part of make test (slow).
deb:
	scripts/build-deb.sh

# Builds the package in a fresh clone, runs lintian, installs, upgrades and purges it in a private
# overlay of /usr, /etc, /var and /opt (the machine itself is not changed).
test-package:
	scripts/test-package.sh

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build build-asan build-bench build-fuzz build-deb
