# The two commands of the README: `make demo` and `make test`.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build

.PHONY: all build demo test test-sanitize fuzz bench clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	./examples/demo/run-demo.sh $(BUILD)

# Extra ctest arguments, e.g. -R Window.
CTEST_FLAGS ?=
export JOBS

test: build
	./tools/run-tests.sh $(BUILD) $(CTEST_FLAGS)

test-sanitize:
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DTORVANE_SANITIZE=ON >/dev/null
	cmake --build build-sanitize -j $(JOBS)
	./tools/run-tests.sh build-sanitize $(CTEST_FLAGS)

# libFuzzer wants a clang that has std::source_location (16 or later).
FUZZ_CXX ?= $(shell command -v clang++-16 || command -v clang++-17 || command -v clang++)

fuzz:
	CXX=$(FUZZ_CXX) cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVANE_FUZZ=ON -DTORVANE_WINDOW=OFF >/dev/null
	cmake --build build-fuzz -j $(JOBS) --target config_fuzz
	./tools/run-fuzzers.sh build-fuzz 60

bench: build
	./perf/run-bench.sh $(BUILD)

clean:
	rm -rf build build-sanitize build-fuzz
