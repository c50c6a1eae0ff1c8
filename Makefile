# The two commands of the README: `make demo` and `make test`. Each first
# sees to what it needs (tools/setup-deps.sh): it installs what is missing
# when run as root with apt-get, or names the `sudo apt-get install` line.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build
# Extra cmake arguments for every configuration, e.g. -DTORVANE_WINDOW=OFF.
CMAKE_FLAGS ?=
# Extra ctest arguments, e.g. -R Window.
CTEST_FLAGS ?=
export JOBS
MAKEFLAGS += --no-print-directory

.PHONY: all build configure demo test test-sanitize fuzz bench clean

all: build

# configure DIR, CMAKE_ARGS: cmake's output goes to DIR/configure.log, and
# only whether the live window is built is shown.
define configure
	@mkdir -p $(1)
	@cmake -S . -B $(1) $(2) $(CMAKE_FLAGS) >$(1)/configure.log 2>&1 || { cat $(1)/configure.log; exit 1; }
	@sed -n 's/^-- \(Torvane live window.*\)/\1/p' $(1)/configure.log
endef

configure:
	$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Only the programs the demo runs; its result stays in BUILD/demo.
demo:
	@./tools/setup-deps.sh demo
	$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	cmake --build $(BUILD) -j $(JOBS) --target torvane torvane-tick torvane-spawn
	rm -rf $(BUILD)/demo
	./examples/demo/run-demo.sh $(BUILD)/torvane $(BUILD)/demo

test:
	@./tools/setup-deps.sh test
	$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	cmake --build $(BUILD) -j $(JOBS)
	./tools/run-tests.sh $(BUILD) $(CTEST_FLAGS)

test-sanitize:
	@./tools/setup-deps.sh test
	$(call configure,build-sanitize,-DCMAKE_BUILD_TYPE=Debug -DTORVANE_SANITIZE=ON)
	cmake --build build-sanitize -j $(JOBS)
	./tools/run-tests.sh build-sanitize $(CTEST_FLAGS)

# libFuzzer comes with clang: clang++-16 or -17 where there, else clang++.
FUZZ_CXX ?= $(shell command -v clang++-16 || command -v clang++-17 || command -v clang++)

fuzz:
	CXX=$(FUZZ_CXX) cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVANE_FUZZ=ON -DTORVANE_WINDOW=OFF >/dev/null
	cmake --build build-fuzz -j $(JOBS) --target config_fuzz
	./tools/run-fuzzers.sh build-fuzz 60

bench: build
	./perf/run-bench.sh $(BUILD)

clean:
	rm -rf build build-sanitize build-fuzz
