# The two commands a newcomer runs: `make run` and `make test`.
BUILD ?= build
SANITIZED_BUILD ?= build-sanitized
WINDOWS_BUILD ?= build-windows
# The browser build: the site a web server serves, and the tree it is built in.
WEB_BUILD ?= build-web
WEB_TREE ?= build-web-tree
SHEET ?= examples/dejavu-sans-mono-16x16.bmp
JOBS ?= $(shell nproc)

.PHONY: deps deps-run viewer build run test linux-test options package fuzz bench clean windows windows-test package-windows web web-test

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

# Every run's scratch files go into one folder of its own, removed when all
# passed and kept, and named, when something failed. Wine keeps its server's
# socket under the temporary folder, where every Wine program of a prefix
# must find it, and its own files in the prefix, so its tests run outside.
test: build
	@scratch=$$(mktemp -d "$${TMPDIR:-/tmp}/gridview-tests.XXXXXX") && \
	if TMPDIR="$$scratch" $(MAKE) --no-print-directory linux-test; then \
		rm -rf "$$scratch"; \
	else \
		echo "make test failed; the run's scratch files are kept in $$scratch"; exit 1; \
	fi
	@if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then \
		$(MAKE) --no-print-directory windows-test; \
	else \
		echo "Windows tests skipped: the mingw-w64 cross compiler or Wine is not installed"; \
	fi
	@if command -v emcc >/dev/null && command -v chromium >/dev/null && [ -d tests/web/node_modules/playwright-core ]; then \
		$(MAKE) --no-print-directory web-test; \
	else \
		echo "Browser tests skipped: Emscripten, Chromium or the npm packages of tests/web are not installed"; \
	fi

linux-test:
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	cmake -S . -B $(SANITIZED_BUILD) -DCMAKE_BUILD_TYPE=Debug -DGRIDVIEW_SANITIZE=ON
	cmake --build $(SANITIZED_BUILD) -j $(JOBS)
	$(SANITIZER_ENV) ctest --test-dir $(SANITIZED_BUILD) --output-on-failure -j $(JOBS) -LE hygiene

# Every documented option that leaves a part out still builds (CI runs it).
options:
	scripts/check-build-options.sh

# gridview.exe, gridvieww.exe, gridview-sheet.exe (with a FreeType built
# from Debian's source package the first time) and the installer,
# cross-built with mingw-w64 into their own folder.
windows: deps
	cmake -S cmake/windows -B $(WINDOWS_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# Its unit and end-to-end tests, under Wine (the end-to-end ones on Xvfb).
windows-test: windows
	ctest --test-dir $(WINDOWS_BUILD) --output-on-failure -j $(JOBS)

# What a Windows user downloads: the zip (the three programs, the README
# for Windows, the licences and the sample sheets) and the installer.
package-windows: windows
	cd $(WINDOWS_BUILD) && cpack -G ZIP
	@ls $(WINDOWS_BUILD)/gridview-*-windows-x86_64.zip $(WINDOWS_BUILD)/gridview-setup-*.exe

# gridview for the browser, built with Emscripten: $(WEB_BUILD)/ holds the
# page, gridview.js, gridview.wasm and the sample sheets, for any static
# web server (python3 -m http.server -b 127.0.0.1 -d $(WEB_BUILD)).
web: deps
	cmake -S cmake/web -B $(WEB_TREE) -DCMAKE_BUILD_TYPE=Release -DGRIDVIEW_WEB_SITE=$(abspath $(WEB_BUILD))
	cmake --build $(WEB_TREE) -j $(JOBS)

# Its tests, in headless Chromium against a static server on 127.0.0.1.
web-test: web
	ctest --test-dir $(WEB_TREE) --output-on-failure -j $(JOBS)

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
	rm -rf $(BUILD) $(SANITIZED_BUILD) $(WINDOWS_BUILD) $(WEB_BUILD) $(WEB_TREE) build-options
