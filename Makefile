# The two commands of the README: `make run` builds and starts the program, `make test` builds and
# runs every test (the normal build, then the sanitizer build).
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
RUN_DIR ?= run

.PHONY: all build run start test test-normal test-asan bench bench-report fuzz clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# The run directory is the program directory; shipped files that are missing there are copied
# in from the build, files already there are used as they are.
run: build start

start:
	mkdir -p $(RUN_DIR)
	for f in $(BUILD)/share/*; do [ -e "$(RUN_DIR)/$${f##*/}" ] || cp "$$f" "$(RUN_DIR)/"; done
	cd $(RUN_DIR) && "$(abspath $(BUILD))/quillbinder"

test: test-normal test-asan

test-normal: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQB_SANITIZE=ON >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

bench:
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DQB_BUILD_BENCH=ON -DQB_BUILD_TESTS=OFF >/dev/null
	cmake --build build-bench -j $(JOBS)

# Every speed figure in one table, as paired ratios to its peer (see bench/bench_report.py);
# BENCH_N plans (default 1,000,000).
BENCH_N ?= 1000000
bench-report:
	/usr/bin/python3 bench/bench_report.py --n $(BENCH_N)

fuzz:
	CXX=clang++ CC=clang cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQB_BUILD_FUZZ=ON -DQB_BUILD_TESTS=OFF >/dev/null
	cmake --build build-fuzz -j $(JOBS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-bench build-fuzz
