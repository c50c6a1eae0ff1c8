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

# A failing test is run once more before it counts: the live-window tests
# drive a real X server and can lose a race on a heavily loaded machine.
CTEST_FLAGS ?= --output-on-failure --repeat until-pass:2

test: build
	cd $(BUILD) && ctest $(CTEST_FLAGS) -j $(JOBS)

test-sanitize:
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DTORVANE_SANITIZE=ON >/dev/null
	cmake --build build-sanitize -j $(JOBS)
	cd build-sanitize && ctest $(CTEST_FLAGS) -j $(JOBS)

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
