# Thin front end over CMake presets. `make run` builds the program and runs it
# on the bundled sample; `make test` builds and runs every test.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PRESET ?= release

.PHONY: deps build run test test-sanitize bench clean

deps:
	@tools/install-deps.sh

build: deps
	@cmake --preset $(PRESET) >/dev/null
	@cmake --build --preset $(PRESET) -j $(JOBS)

run: build
	@tools/run-sample.sh build/$(PRESET)/app/tessarc

test: build
	@ctest --preset $(PRESET) -j $(JOBS)

test-sanitize:
	@$(MAKE) --no-print-directory test PRESET=sanitize

bench: build
	@tools/run-benchmarks.sh build/$(PRESET)

clean:
	rm -rf build
