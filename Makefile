# Thin wrapper over the CMake presets. Every target installs the Debian
# packages it needs first, and only those (scripts/deps.sh GROUP...).
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 15
DEPS := scripts/deps.sh

.PHONY: all deps build demo test test-asan test-tsan test-clang test-windows fuzz bench clean

all: build

deps:
	@bash $(DEPS) base

build: deps
	cmake --preset default >/dev/null
	cmake --build --preset default -j $(JOBS)

demo: build
	@bash scripts/demo.sh build/default

test: build
	ctest --preset default -j $(JOBS)

test-asan: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

test-tsan: deps
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

test-clang: deps
	@bash $(DEPS) clang
	cmake --preset clang >/dev/null
	cmake --build --preset clang -j $(JOBS)
	ctest --preset clang -j $(JOBS)

test-windows: deps
	@bash $(DEPS) windows
	cmake --preset mingw >/dev/null
	cmake --build --preset mingw -j $(JOBS)
	@bash scripts/test-windows.sh build/mingw $(JOBS)

fuzz: deps
	@bash $(DEPS) clang
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	@bash scripts/fuzz.sh build/fuzz $(FUZZ_SECONDS)

bench: deps
	@bash $(DEPS) bench
	cmake --preset bench >/dev/null
	cmake --build --preset bench -j $(JOBS)
	@bash scripts/bench.sh build/bench

clean:
	rm -rf build
