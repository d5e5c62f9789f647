# The two commands of the README:
#   make run   installs what is missing, builds Release, installs the VST3 and LV2 into the
#              user's plug-in folders and starts the Standalone when a display is available.
#   make test  installs what is missing, builds and runs every test.
# Installing from source: make install (system-wide under PREFIX, /usr/local by default, with
# DESTDIR for staging) and make uninstall; make package builds the Debian package.
# Further: make bench (benchmarks), make asan and make tsan (the in-process tests under
# AddressSanitizer with UndefinedBehaviorSanitizer, or under ThreadSanitizer), make fuzz (the
# saved-state reader under libFuzzer for FUZZ_SECONDS), make fuzz-files (the audio file reader).

BUILD_DIR ?= build
JOBS ?= 2
PREFIX ?= /usr/local
export CCACHE_BASEDIR := $(CURDIR)
export DEBIAN_FRONTEND := noninteractive

VST3_BUNDLE := $(BUILD_DIR)/PalnorLimiter_artefacts/Release/VST3/PalnorLimiter.vst3
LV2_BUNDLE := $(BUILD_DIR)/PalnorLimiter_artefacts/Release/LV2/PalnorLimiter.lv2
STANDALONE := $(BUILD_DIR)/PalnorLimiter_artefacts/Release/Standalone/PalnorLimiter

.PHONY: deps test-deps configure configure-tests build run install-user install uninstall package test bench asan tsan fuzz fuzz-files mutate-files clean

# Tests that drive built binaries from outside; sanitizer builds do not build those binaries.
OUT_OF_PROCESS_TESTS := MeasureCommandTest|ScreenshotCommand|Hosted|AudioFileReading|ProcessCommand|PresetsCommand|PluginBinaries|HostilePaths

# What building needs, and what the tests, benchmarks and fuzzers need on top.
deps:
	@./scripts/install-deps.sh build

test-deps:
	@./scripts/install-deps.sh test

# The plug-in and `palnor` alone for make build and make run; the tests and benchmarks as well for
# the targets that run them (the same build folder, so nothing is compiled twice).
configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DPALNOR_BUILD_TESTS=OFF -DPALNOR_BUILD_BENCHMARKS=OFF >/dev/null

configure-tests: test-deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DPALNOR_BUILD_TESTS=ON -DPALNOR_BUILD_BENCHMARKS=ON >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# `make run` puts the bundles in the user's own plug-in folders, where no root is needed.
install-user: build
	@mkdir -p $(HOME)/.vst3 $(HOME)/.lv2
	@rm -rf $(HOME)/.vst3/PalnorLimiter.vst3 $(HOME)/.lv2/PalnorLimiter.lv2
	@cp -r $(VST3_BUNDLE) $(HOME)/.vst3/
	@cp -r $(LV2_BUNDLE) $(HOME)/.lv2/
	@echo "Installed VST3: $(HOME)/.vst3/PalnorLimiter.vst3"
	@echo "Installed LV2:  $(HOME)/.lv2/PalnorLimiter.lv2"
	@echo "Standalone:     $(CURDIR)/$(STANDALONE)"
	@echo "Command line:   $(CURDIR)/$(BUILD_DIR)/cli/palnor"

run: install-user
	@if [ -n "$$DISPLAY" ]; then \
	    echo "Starting the Standalone..."; \
	    exec ./$(STANDALONE); \
	else \
	    echo "No display: the Standalone was not started. Load the plug-in in a host, or run it under X."; \
	fi

# System-wide, for those who build from source: the same files as the Debian package, under
# $(PREFIX) (hosts search /usr/local/lib/lv2 and /usr/local/lib/vst3 too). The list of what was
# installed stays in the build folder for make uninstall.
install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)" --strip
	@echo "Installed under $(DESTDIR)$(PREFIX): palnor, palnor-limiter, lib/lv2/PalnorLimiter.lv2, lib/vst3/PalnorLimiter.vst3"

# Removes what the last make install wrote (give the same DESTDIR), then the folders of its own
# it leaves empty.
uninstall:
	@manifest=$(BUILD_DIR)/install_manifest.txt; \
	if [ ! -f "$$manifest" ]; then echo "Nothing to uninstall: no $$manifest (make install writes it)"; exit 1; fi; \
	while IFS= read -r file || [ -n "$$file" ]; do rm -f "$(DESTDIR)$$file"; done < "$$manifest"; \
	for folder in $$(grep -o '^.*/\(PalnorLimiter\.lv2\|PalnorLimiter\.vst3\|doc/palnor-limiter\)/' "$$manifest" | sort -u); do \
	    if [ -d "$(DESTDIR)$$folder" ]; then find "$(DESTDIR)$$folder" -depth -type d -empty -delete; fi; \
	done; \
	echo "Removed the files listed in $$manifest"

# The Debian package palnor-limiter_<version>_amd64.deb in $(BUILD_DIR), from the Release build
# that is there (make test's, in CI), or from a new one.
package: deps
	@[ -f $(BUILD_DIR)/CMakeCache.txt ] || cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DPALNOR_BUILD_TESTS=OFF -DPALNOR_BUILD_BENCHMARKS=OFF >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)
	@cd $(BUILD_DIR) && rm -f palnor-limiter_*.deb && cpack -G DEB >/dev/null && ls -1 $(CURDIR)/$(BUILD_DIR)/palnor-limiter_*.deb

test: configure-tests
	@cmake --build $(BUILD_DIR) -j $(JOBS)
	@cd $(BUILD_DIR) && ctest --output-on-failure --no-tests=error -j $(JOBS)

bench: configure-tests
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target palnor_bench palnor_render_bench palnor_editor_bench palnor_true_peak_table palnor_oversampling_bench
	@./$(BUILD_DIR)/bench/palnor_bench
	@./$(BUILD_DIR)/bench/palnor_render_bench
	@./$(BUILD_DIR)/bench/palnor_editor_bench
	@./$(BUILD_DIR)/bench/palnor_true_peak_table
	@./$(BUILD_DIR)/bench/palnor_oversampling_bench

# Builds the in-process tests with a sanitizer in their own directory and runs them.
# $(1): directory suffix and PALNOR_SANITIZER value, $(2): runtime options, $(3): CTest pattern.
define sanitized_tests
	@cmake -S . -B $(BUILD_DIR)-$(1) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPALNOR_SANITIZER=$(1) -DPALNOR_BUILD_BENCHMARKS=OFF >/dev/null
	@cmake --build $(BUILD_DIR)-$(1) -j $(JOBS) --target palnor_tests
	@cd $(BUILD_DIR)-$(1) && $(2) ctest --output-on-failure --no-tests=error -j $(JOBS) $(if $(3),-R "$(3)") -E "$(OUT_OF_PROCESS_TESTS)"
endef

# Leaks that third-party libraries make on damaged files, and that nothing of ours can free, are
# listed in tests/fuzz/lsan-suppressions.txt with the reason.
LSAN_SUPPRESSIONS := LSAN_OPTIONS=suppressions=$(CURDIR)/tests/fuzz/lsan-suppressions.txt

asan: test-deps
	$(call sanitized_tests,address,ASAN_OPTIONS=detect_leaks=1 $(LSAN_SUPPRESSIONS),$(ASAN_FILTER))

tsan: test-deps
	$(call sanitized_tests,thread,TSAN_OPTIONS=halt_on_error=1,$(TSAN_FILTER))

# The saved-state reader under libFuzzer (clang, with AddressSanitizer and UndefinedBehavior-
# Sanitizer), starting from the saved states in tests/engine/states. New inputs go to
# $(BUILD_DIR)-fuzzer/corpus, inputs that break a rule to $(BUILD_DIR)-fuzzer/findings.
FUZZ_SECONDS ?= 600
fuzz: test-deps
	@cmake -S . -B $(BUILD_DIR)-fuzzer -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DPALNOR_SANITIZER=fuzzer -DPALNOR_BUILD_BENCHMARKS=OFF >/dev/null
	@cmake --build $(BUILD_DIR)-fuzzer -j $(JOBS) --target palnor_state_fuzzer
	@mkdir -p $(BUILD_DIR)-fuzzer/corpus $(BUILD_DIR)-fuzzer/findings
	@$(BUILD_DIR)-fuzzer/tests/fuzz/libfuzzer/palnor_state_fuzzer -max_total_time=$(FUZZ_SECONDS) -max_len=8192 -timeout=10 \
	    -print_final_stats=1 -artifact_prefix=$(BUILD_DIR)-fuzzer/findings/ $(BUILD_DIR)-fuzzer/corpus tests/engine/states

# The audio file reader and the measurement behind `measure` and `process` under libFuzzer, the
# same way, starting from small files of every format it reads (tests/fuzz/audio-seeds).
fuzz-files: test-deps
	@cmake -S . -B $(BUILD_DIR)-fuzzer -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DPALNOR_SANITIZER=fuzzer -DPALNOR_BUILD_BENCHMARKS=OFF >/dev/null
	@cmake --build $(BUILD_DIR)-fuzzer -j $(JOBS) --target palnor_file_fuzzer
	@mkdir -p $(BUILD_DIR)-fuzzer/file-corpus $(BUILD_DIR)-fuzzer/file-findings
	@$(LSAN_SUPPRESSIONS) $(BUILD_DIR)-fuzzer/tests/fuzz/libfuzzer/palnor_file_fuzzer -max_total_time=$(FUZZ_SECONDS) -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
	    -print_final_stats=1 -artifact_prefix=$(BUILD_DIR)-fuzzer/file-findings/ $(BUILD_DIR)-fuzzer/file-corpus tests/fuzz/audio-seeds

# The same reader on MUTATIONS mutated copies of each seed file, under AddressSanitizer with
# UndefinedBehaviorSanitizer (the sanitizer build's folder), without libFuzzer.
MUTATIONS ?= 15000
mutate-files: test-deps
	@cmake -S . -B $(BUILD_DIR)-address -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPALNOR_SANITIZER=address -DPALNOR_BUILD_BENCHMARKS=OFF >/dev/null
	@cmake --build $(BUILD_DIR)-address -j $(JOBS) --target palnor_file_mutation_run
	@$(LSAN_SUPPRESSIONS) $(BUILD_DIR)-address/tests/palnor_file_mutation_run $(MUTATIONS) tests/fuzz/audio-seeds/*

clean:
	@rm -rf $(BUILD_DIR) $(BUILD_DIR)-address $(BUILD_DIR)-thread $(BUILD_DIR)-fuzzer
