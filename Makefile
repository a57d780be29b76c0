# Thin wrapper over the CMake presets. Every target installs any missing
# Debian package first (scripts/deps.sh).
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 15
DEPS := scripts/deps.sh

.PHONY: all deps build demo test test-browser test-asan test-windows fuzz bench install-check clean

all: build

deps:
	@bash $(DEPS)

build: deps
	cmake --preset default >/dev/null
	cmake --build --preset default -j $(JOBS)

demo: build
	@bash scripts/demo.sh build/default

test: build
	ctest --preset default -j $(JOBS)

# The HTML report in headless Chromium (Debian's chromium and nodejs); the
# screenshot of the sample report lands in build/default/browser/sample.png.
test-browser: build
	BUILD_DIR=build/default node --test tests/browser/

test-asan: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

test-windows: deps
	cmake --preset mingw >/dev/null
	cmake --build --preset mingw -j $(JOBS)
	@bash scripts/test-windows.sh build/mingw $(JOBS)

fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	@bash scripts/fuzz.sh build/fuzz $(FUZZ_SECONDS)

bench: deps
	cmake --preset bench >/dev/null
	cmake --build --preset bench -j $(JOBS)
	@bash scripts/bench.sh build/bench

clean:
	rm -rf build
