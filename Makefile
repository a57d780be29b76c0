# Thin wrapper over the CMake presets. Every target installs the Debian
# packages it needs first, and only those (scripts/deps.sh GROUP...);
# DEPS=0 skips that step (packages managed otherwise, no network): the
# targets then use what is installed.
JOBS ?= $(shell nproc)
# The build's own progress is enough: no "Entering directory" lines.
MAKEFLAGS += --no-print-directory
FUZZ_SECONDS ?= 15
DEPS ?= 1
ifeq ($(DEPS),0)
  deps_for := @true
else
  deps_for := @bash scripts/deps.sh
endif

.PHONY: all deps build demo format-check build-traps test test-browser test-asan test-tsan test-clang test-windows fuzz bench clean \
        package test-package docs abi-check abi-baseline man

all: build

deps:
	$(deps_for) base

build: deps
	cmake --preset default >/dev/null
	cmake --build --preset default -j $(JOBS)

# Every tracked C++ file as .clang-format wants it (CI fails otherwise);
# `clang-format -i FILE` formats one.
format-check:
	$(deps_for) format
	git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

# The builds no preset makes: without the tool, and a cross build for
# another target than Windows (scripts/build-traps.sh).
build-traps: deps
	@bash scripts/build-traps.sh build/traps $(JOBS)

demo: build
	@bash scripts/demo.sh build/default

test: build
	ctest --preset default -j $(JOBS)

# The HTML report in headless Chromium (Debian's chromium and nodejs); the
# screenshot of the sample report lands in build/default/browser/sample.png.
test-browser: build
	$(deps_for) browser
	BUILD_DIR=build/default node --test tests/browser/

test-asan: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

test-tsan: deps
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

test-clang: deps
	$(deps_for) clang
	cmake --preset clang >/dev/null
	cmake --build --preset clang -j $(JOBS)
	ctest --preset clang -j $(JOBS)

test-windows: deps
	$(deps_for) windows
	cmake --preset mingw >/dev/null
	cmake --build --preset mingw -j $(JOBS)
	@bash scripts/test-windows.sh build/mingw $(JOBS)

fuzz: deps
	$(deps_for) clang
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	@bash scripts/fuzz.sh build/fuzz $(FUZZ_SECONDS)

bench: deps
	$(deps_for) bench
	cmake --preset bench >/dev/null
	cmake --build --preset bench -j $(JOBS)
	@bash scripts/bench.sh build/bench

# Debian packages (libzeravure1, libzeravure-dev, kwfs) from a release build
# for /usr in build/package, with the build flags Debian's own packages get
# (dpkg-buildflags, all hardening on: fortify, stack protector, relro and
# immediate binding, PIE); lintian must report no warning on them.
PACKAGE_BUILD := build/package
DEB_FLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
package: deps
	$(deps_for) package
	cmake -S . -B $(PACKAGE_BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
	  -DZERAVURE_BUILD_TESTS=OFF \
	  -DCMAKE_C_FLAGS="$$($(DEB_FLAGS) CPPFLAGS) $$($(DEB_FLAGS) CFLAGS)" \
	  -DCMAKE_CXX_FLAGS="$$($(DEB_FLAGS) CPPFLAGS) $$($(DEB_FLAGS) CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$($(DEB_FLAGS) LDFLAGS)" \
	  -DCMAKE_SHARED_LINKER_FLAGS="$$($(DEB_FLAGS) LDFLAGS)" >/dev/null
	cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	rm -f $(PACKAGE_BUILD)/packages/*.deb
	cd $(PACKAGE_BUILD) && cpack
	lintian --fail-on warning $(PACKAGE_BUILD)/packages/*.deb
	@echo "package: the Debian packages are in $(PACKAGE_BUILD)/packages:"
	@ls -1 $(PACKAGE_BUILD)/packages/*.deb

# Installs the packages (PACKAGE_INSTALL=scratch: into a scratch root;
# system: with dpkg, removed afterwards) and uses them.
PACKAGE_INSTALL ?= scratch
test-package: package
	@bash scripts/test-package.sh $(PACKAGE_BUILD)/packages $(PACKAGE_INSTALL)

# API reference of the public headers, HTML in build/docs/html; any Doxygen
# warning (an undocumented public member among them) fails it.
docs: deps
	$(deps_for) docs
	rm -rf build/docs && mkdir -p build/docs
	ZERAVURE_VERSION=$$(sed -n 's/^project(zeravure VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt) doxygen Doxyfile
	@echo "docs: build/docs/html/index.html"

# ABI guard of both shared libraries against abi/*.abi (scripts/abi.sh);
# abi-baseline takes a deliberate interface change in.
abi-check: deps
	$(deps_for) package
	@JOBS=$(JOBS) bash scripts/abi.sh check

abi-baseline: deps
	$(deps_for) package
	@JOBS=$(JOBS) bash scripts/abi.sh baseline

# The manual page docs/man/kwfs.1, made again from docs/man/kwfs.1.md.
man: deps
	$(deps_for) package
	bash scripts/make-man.sh

clean:
	rm -rf build
