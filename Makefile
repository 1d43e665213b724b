# The two commands a newcomer runs: `make run` and `make test`.
BUILD ?= build
SANITIZED_BUILD ?= build-sanitized
WINDOWS_BUILD ?= build-windows
SHEET ?= examples/dejavu-sans-mono-16x16.bmp
JOBS ?= $(shell nproc)

.PHONY: deps deps-run viewer build run test options package fuzz bench clean windows windows-test package-windows

# What showing a page needs, and what the tests need on top of it.
deps-run:
	@scripts/install-deps.sh run
deps:
	@scripts/install-deps.sh test

# The viewer and its back-end modules alone: no tests, no sheet maker.
viewer: deps-run
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DGRIDVIEW_SHEET_MAKER=OFF
	cmake --build $(BUILD) -j $(JOBS) --target gridview

run: viewer
	$(BUILD)/gridview $(SHEET)

# Everything, the tests included.
build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DGRIDVIEW_SHEET_MAKER=ON
	cmake --build $(BUILD) -j $(JOBS)

# Everything twice: as shipped, then under AddressSanitizer and UBSan (all
# but the source checks, which read the same sources either way).
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizers/lsan.supp:print_suppressions=0

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	cmake -S . -B $(SANITIZED_BUILD) -DCMAKE_BUILD_TYPE=Debug -DGRIDVIEW_SANITIZE=ON -DGRIDVIEW_BENCH=OFF
	cmake --build $(SANITIZED_BUILD) -j $(JOBS)
	$(SANITIZER_ENV) ctest --test-dir $(SANITIZED_BUILD) --output-on-failure -j $(JOBS) -LE hygiene
	@if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then \
		$(MAKE) --no-print-directory windows-test; \
	else \
		echo "Windows tests skipped: the mingw-w64 cross compiler or Wine is not installed"; \
	fi

# Every documented option that leaves a part out still builds (CI runs it).
options:
	scripts/check-build-options.sh

# gridview.exe, cross-built with mingw-w64 into its own folder.
windows: deps
	cmake -S cmake/windows -B $(WINDOWS_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# Its unit and end-to-end tests, under Wine (the end-to-end ones on Xvfb).
windows-test: windows
	ctest --test-dir $(WINDOWS_BUILD) --output-on-failure -j $(JOBS)

# The zip a Windows user unpacks: gridview.exe, the README and the sample sheets.
package-windows: windows
	cd $(WINDOWS_BUILD) && cpack -G ZIP

# Every libFuzzer target, FUZZ_SECONDS each, from seeds the BMP writer makes.
FUZZ_SECONDS ?= 60
fuzz:
	@scripts/install-deps.sh fuzz
	fuzz/run_fuzz.sh $(FUZZ_SECONDS)

package: build
	cd $(BUILD) && cpack -G DEB

# Release build in build-bench; prints every figure as a median and a ratio.
bench:
	@scripts/install-deps.sh bench
	bench/run_bench.sh

clean:
	rm -rf $(BUILD) $(SANITIZED_BUILD) $(WINDOWS_BUILD) build-options
