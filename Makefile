# Thin front end over CMake presets. `make run` builds the program and runs it
# on the bundled sample; `make test` builds and runs every test.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PRESET ?= release
# WERROR=1 makes every compiler warning an error (CI builds that way).
WERROR ?= 0

.PHONY: deps configure build run test test-sanitize bench bench-tree bench-flat bench-change clean windows windows-deps windows-test fuzz fuzz-smoke format format-check

deps:
	@tools/install-deps.sh

# Configuring is quiet unless it fails; then its whole output is shown.
configure: deps
	@mkdir -p build
	@cmake --preset $(PRESET) -DTESSARC_WERROR=$(if $(filter 1,$(WERROR)),ON,OFF) \
	  >build/configure-$(PRESET).log 2>&1 || { cat build/configure-$(PRESET).log; exit 1; }

build: configure
	@cmake --build --preset $(PRESET) -j $(JOBS)

# The program alone: no tests, benchmarks or demos.
run: configure
	@cmake --build --preset $(PRESET) -j $(JOBS) --target tessarc
	@tools/run-sample.sh build/$(PRESET)/app/tessarc

test: build
	@ctest --preset $(PRESET) -j $(JOBS)

# The layout of .clang-format over every C++ file in git: format-check fails
# on the first file that differs (CI), format rewrites them.
format-check: deps
	@git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror

format: deps
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

test-sanitize:
	@$(MAKE) --no-print-directory test PRESET=sanitize

# The Windows cross builds: 64-bit (run under Wine) and 32-bit (built and
# linked only: this machine runs no 32-bit programs). GoogleTest is built from
# Debian's sources for each target first. The 64-bit suite also checks that
# archives cross between this system's build (the native release) and the
# Windows one.
WINDOWS_PRESETS := win64 win32
TOOLCHAIN_win64 := mingw-w64-x86_64.cmake
TOOLCHAIN_win32 := mingw-w64-i686.cmake

windows-deps:
	@tools/install-deps.sh tools/debian-packages-windows.txt

build/googletest-%/install/lib/cmake/GTest/GTestConfig.cmake:
	@cmake -S /usr/src/googletest -B build/googletest-$* -G Ninja \
	  --toolchain $(CURDIR)/cmake/$(TOOLCHAIN_$*) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_INSTALL_PREFIX=$(CURDIR)/build/googletest-$*/install >/dev/null
	@cmake --build build/googletest-$* -j $(JOBS) >/dev/null
	@cmake --install build/googletest-$* >/dev/null

windows: windows-deps
	@$(MAKE) --no-print-directory build PRESET=release
	@$(MAKE) --no-print-directory $(foreach p,$(WINDOWS_PRESETS),build/googletest-$(p)/install/lib/cmake/GTest/GTestConfig.cmake)
	@for p in $(WINDOWS_PRESETS); do \
	  cmake --preset $$p >/dev/null && cmake --build --preset $$p -j $(JOBS) || exit 1; \
	done
	@$(MAKE) --no-print-directory windows-test

# One Wine server serves the whole run, its services started beforehand with
# nowhere to write: a server that ends between two tests can drop a program
# that connects while it shuts down, and services that a test's program
# starts would hold its output open after it ended.
windows-test:
	@prefix="$${WINEPREFIX:-$(CURDIR)/build/wineprefix}"; \
	cmake/wine-run wineboot >/dev/null 2>&1 && WINEPREFIX="$$prefix" wineserver -w && \
	WINEPREFIX="$$prefix" wineserver -p && cmake/wine-run wineboot >/dev/null 2>&1 && \
	{ ctest --preset win64 -j $(JOBS); status=$$?; WINEPREFIX="$$prefix" wineserver -k; exit $$status; }

# The libFuzzer targets with the address and undefined-behaviour sanitizers
# (the fuzz preset, clang), built into build/fuzz; README says how to run them.
fuzz:
	@tools/install-deps.sh tools/debian-packages-fuzz.txt
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)

# Every fuzz target for FUZZ_SECONDS from its seed corpus (CI): fails on any
# crash, sanitizer report, leak or hang. Logs go to build/fuzz/fuzz-smoke.
FUZZ_SECONDS ?= 25
fuzz-smoke: fuzz
	@tools/fuzz-smoke.sh build/fuzz $(FUZZ_SECONDS)

bench: build
	@tools/run-benchmarks.sh build/$(PRESET)

# The whole program on a generated tree and on a copy of /usr/share/doc,
# next to the Debian archivers.
bench-tree: build
	@tools/install-deps.sh tools/debian-packages-bench.txt
	@bench/tree/run.sh --build build/$(PRESET)
	@bench/tree/run.sh --build build/$(PRESET) --source /usr/share/doc

bench-flat: build
	@tools/install-deps.sh tools/debian-packages-bench.txt
	@bench/tree/flat.sh --build build/$(PRESET)

# A full pack against an update of 10 files and a deletion of one folder.
bench-change: build
	@tools/install-deps.sh tools/debian-packages-bench.txt
	@bench/tree/change.sh --build build/$(PRESET)

clean:
	rm -rf build
