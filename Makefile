# Everything a developer or CI runs. See README.md.
JOBS ?= $(shell nproc)
BUILD ?= build
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 60

.PHONY: all deps build test sanitize tsan fuzz demo screenshots format clean

all: build

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j$(JOBS)

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

# Tests under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize:
	@$(MAKE) --no-print-directory test BUILD=build-sanitize CMAKE_FLAGS="-DLAUNCHER_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=Debug"

# Tests under ThreadSanitizer (the threaded parts).
tsan:
	@$(MAKE) --no-print-directory test BUILD=build-tsan CMAKE_FLAGS="-DLAUNCHER_SANITIZE=thread -DCMAKE_BUILD_TYPE=Debug"

# Builds the libFuzzer targets with clang and runs each for FUZZ_SECONDS.
fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B build-fuzz -DLAUNCHER_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build build-fuzz -j$(JOBS)
	@scripts/run-fuzzers build-fuzz $(FUZZ_SECONDS)

demo: build
	@scripts/demo $(BUILD)

# Pictures of the windows in docs/images/, taken on a virtual X server.
screenshots: build
	@scripts/screenshots $(BUILD)

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build build-sanitize build-tsan build-fuzz
