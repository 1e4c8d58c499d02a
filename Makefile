# The two commands of the README: `make run` builds and starts the program, `make test` builds and
# runs every test (the normal build, then the sanitizer build). Each first checks the Debian
# packages its step needs (tools/packages.txt) and installs the missing ones.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
RUN_DIR ?= run
# The project's own builds treat warnings as errors; a plain cmake build (a packager's) does not.
CMAKE_FLAGS = -DQB_WERROR=ON
NEED_PACKAGES = sh tools/need_packages.sh

.PHONY: all build build-program run start test test-normal test-asan bench bench-report fuzz package \
        packages packages-test clean

all: build

packages:
	@$(NEED_PACKAGES) build

packages-test:
	@$(NEED_PACKAGES) test
	@sh tools/need_npm.sh

# The benchmarks are built with the tests, so that a change that breaks one is seen by make test.
build: packages-test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) -DQB_BUILD_TESTS=ON \
	  -DQB_BUILD_BENCH=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# Only what `make run` starts: the program, the companion and the shipped program files. A new
# build directory is made without the tests; one that has them keeps them (make test builds them).
build-program: packages
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) \
	  $(if $(wildcard $(BUILD)/CMakeCache.txt),,-DQB_BUILD_TESTS=OFF) >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target quillbinder quillbinder-files program_files

# The run directory is the program directory; shipped files that are missing there are copied
# in from the build, files already there are used as they are.
run: build-program
	$(MAKE) --no-print-directory start

start:
	mkdir -p $(RUN_DIR)
	for f in $(BUILD)/share/*; do [ -e "$(RUN_DIR)/$${f##*/}" ] || cp "$$f" "$(RUN_DIR)/"; done
	cd $(RUN_DIR) && "$(abspath $(BUILD))/quillbinder"

test: test-normal test-asan

test-normal: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: packages-test
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQB_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# The Debian package of the normal build, written into $(BUILD)/: quillbinder_VERSION_ARCH.deb.
package: build
	cmake --build $(BUILD) --target package

bench: packages-test
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DQB_BUILD_BENCH=ON -DQB_BUILD_TESTS=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build build-bench -j $(JOBS)

# Every speed figure in one table, as paired ratios to its peer (see bench/bench_report.py);
# BENCH_N plans (default 1,000,000).
BENCH_N ?= 1000000
bench-report:
	/usr/bin/python3 bench/bench_report.py --n $(BENCH_N)

fuzz: packages-test
	CXX=clang++ CC=clang cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQB_BUILD_FUZZ=ON -DQB_BUILD_TESTS=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build build-fuzz -j $(JOBS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-bench build-fuzz
