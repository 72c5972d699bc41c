# Everything a developer or CI runs. See README.md.
JOBS ?= $(shell nproc)
BUILD ?= build
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 60

.PHONY: all deps build test sanitize tsan fuzz demo screenshots format clean \
	windows-deps windows windows-i686 windows-x86_64 test-windows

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

# The Windows cross build with mingw-w64: the core, the headless launcher, launcher-pack and
# their tests, with the Win32 desktop front end. i686 is the shipped target; this machine runs
# no 32-bit code, so only the x86_64 build's tests run, under wine.
windows-deps:
	@scripts/install-deps windows

windows: windows-i686 windows-x86_64

# No test programs for i686: nothing here runs them.
windows-i686: windows-deps
	@cmake --no-warn-unused-cli -S . -B build-mingw-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
		-DCMAKE_BUILD_TYPE=RelWithDebInfo -DLAUNCHER_TESTS=OFF \
		$(CMAKE_FLAGS) >/dev/null
	@cmake --build build-mingw-i686 -j$(JOBS)

windows-x86_64: windows-deps
	@cmake --no-warn-unused-cli -S . -B build-mingw64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake \
		-DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DLAUNCHER_LINUX_BUILD=$(abspath $(BUILD)) $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-mingw64 -j$(JOBS)

# The end-to-end test of the packaged launcher.exe packages it with the Linux build's
# launcher-pack and serves the Linux build's demo movie.
test-windows: windows build
	@ctest --test-dir build-mingw64 --output-on-failure -j$(JOBS)

demo: build
	@scripts/demo $(BUILD)

# Pictures of the windows in docs/images/, taken on a virtual X server.
screenshots: build
	@scripts/screenshots $(BUILD)

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build build-sanitize build-tsan build-fuzz build-mingw-i686 build-mingw64
