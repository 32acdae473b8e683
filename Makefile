# The README's two commands: `make demo` and `make test`. JOBS (default: every core) is how many
# compile and test jobs run at once: make test JOBS=4
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
JOBS       ?= $(shell nproc)

.PHONY: all deps configure build demo test bench fuzz-long clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

demo: build
	@scripts/run-demo $(BUILD)

test: deps
	@JOBS=$(JOBS) scripts/run-tests

bench: build
	@scripts/run-bench $(BUILD)

# Each fuzzer for FUZZ_SECONDS (default 600): FUZZ_SECONDS=60 make fuzz-long
fuzz-long: deps
	@scripts/fuzz-long

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
