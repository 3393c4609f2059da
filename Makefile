# `make run` and `make test` (the README's two commands), plus `make bench`, `make fuzz` and
# `make test-tsan`; all install what is missing first.
BUILD_DIR ?= build
# Paths inside the checkout reach the compiler cache relative to it, so clones in other folders
# (CI's, a second worktree) share one cache.
export CCACHE_BASEDIR ?= $(CURDIR)
# Debug information (the line tables of the TSan and fuzz builds) would otherwise put the build
# folder into every object's cache key, so no other checkout could reuse them.
export CCACHE_NOHASHDIR ?= 1
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# The fuzz targets build apart, with clang, and only the core libraries they read with.
FUZZ_BUILD_DIR ?= build-fuzz
FUZZ_SECONDS ?= 20
# The engine's, the tools' and dictation audio's tests, and the executors', under ThreadSanitizer, in a build of their own.
TSAN_BUILD_DIR ?= build-tsan

# `make install` installs the program, its desktop entry, icons and metadata under PREFIX.
PREFIX ?= /usr/local

.PHONY: setup configure build run install test test-tsan bench fuzz fuzz-ci format clean

setup:
	@bash scripts/setup

configure: setup
	@cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# Only the program and what it runs with (its helpers and QML modules); `make test` builds the rest.
run: configure
	@cmake --build $(BUILD_DIR) --target kestrune -j $(JOBS)
	@$(BUILD_DIR)/src/App/kestrune

install: build
	@cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# The benchmarks build too, so a change that breaks one fails here rather than at the next measure.
test: build
	@cmake --build $(BUILD_DIR) --target benchmarks -j $(JOBS)
	@cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost ctest --output-on-failure -j $(JOBS)

test-tsan: setup
	@cmake -S . -B $(TSAN_BUILD_DIR) -G Ninja -DKESTRUNE_TSAN=ON -DKESTRUNE_BUILD_APP=OFF -DKESTRUNE_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(TSAN_BUILD_DIR) --target test_engine test_tools test_support test_voice_audio -j $(JOBS)
	@cd $(TSAN_BUILD_DIR) && TSAN_OPTIONS="halt_on_error=1 suppressions=$(CURDIR)/tests/tsan.supp $(TSAN_OPTIONS)" no_proxy=127.0.0.1,localhost \
		NO_PROXY=127.0.0.1,localhost ctest -L '^(engine|tools|voice)$$' --output-on-failure -j $(JOBS) && \
		TSAN_OPTIONS="halt_on_error=1 $(TSAN_OPTIONS)" ctest -R '^(ThreadPoolExecutor|SerialQueue|SerialExecutors?|TransientSerialExecutor)[./]' \
		--output-on-failure -j $(JOBS)

bench: build
	@cmake --build $(BUILD_DIR) --target benchmarks -j $(JOBS)
	@bash scripts/run-benchmarks $(BUILD_DIR)

fuzz: setup
	@cmake -S . -B $(FUZZ_BUILD_DIR) -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Fuzz \
		-DKESTRUNE_FUZZ=ON -DKESTRUNE_BUILD_APP=OFF -DKESTRUNE_BUILD_TESTS=OFF -DKESTRUNE_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD_DIR) --target fuzz_targets -j $(JOBS)

# Replays every saved input, then fuzzes each target for FUZZ_SECONDS.
fuzz-ci: fuzz
	@bash scripts/fuzz $(FUZZ_BUILD_DIR) $(FUZZ_SECONDS) $(JOBS)

format:
	@git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	@rm -rf $(BUILD_DIR) $(FUZZ_BUILD_DIR) $(TSAN_BUILD_DIR)
