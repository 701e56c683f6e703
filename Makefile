# The two commands of the README:
#   make run    installs what is missing, builds and starts Lumavue
#   make test   installs what is missing, builds and runs the whole test suite headless
BUILD     ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
TSAN_BUILD ?= build-tsan
JOBS      ?= $(shell nproc)
ARGS      ?=
CMAKE_FLAGS ?=

.PHONY: run test bootstrap build build-asan build-tsan build-fuzz fuzz-long test-main test-asan test-tsan test-fuzz deb test-package \
  bench clean

bootstrap:
	@scripts/bootstrap

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: bootstrap $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/src/app/lumavue $(ARGS)

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMAVUE_SANITIZE=ON -DLUMAVUE_BUILD_BENCH=OFF $(CMAKE_FLAGS)

build-asan: bootstrap $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# Every test in the normal build, then once more under ASan + UBSan. The window and capture
# suites run against the virtual microscope in real time, so a suite that fails on a loaded
# machine gets up to two more runs; a fault that shows every time still fails.
test-main: build
	cd $(BUILD) && ctest --output-on-failure --repeat until-pass:3 -j $(JOBS)

test-asan: build-asan
	cd $(ASAN_BUILD) && ctest --output-on-failure --repeat until-pass:3 -j $(JOBS)

# The suites that run capture, decode and hand-over on several threads (label "threads"), once
# more under ThreadSanitizer; only their targets are built.
TSAN_TARGETS = platform_convert_tests platform_v4l2_tests virtual_microscope_test preview_frame_intake_test \
  preview_movie_recorder_test

# Cases that count what a real-time encoder managed in wall-clock seconds; ThreadSanitizer slows
# the encoder far below real time, so they only run in the other builds.
TSAN_TIMED_TESTS = MovieRecorderTest.AKilledRecordingStillPlays

$(TSAN_BUILD)/build.ninja:
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMAVUE_TSAN=ON -DLUMAVUE_BUILD_BENCH=OFF $(CMAKE_FLAGS)

build-tsan: bootstrap $(TSAN_BUILD)/build.ninja
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TARGETS)

test-tsan: build-tsan
	cd $(TSAN_BUILD) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	  GTEST_FILTER=-$(TSAN_TIMED_TESTS) ctest --output-on-failure --repeat until-pass:3 -j $(JOBS) -L threads

# The libFuzzer targets (USB descriptor decoders, frame converter) are built with clang; a short
# smoke run of each over its seed corpus in fuzz/corpus checks that they start and that the seeds
# pass. New inputs go to a work folder, never into the repository's corpus.
FUZZ_TARGETS = usb_descriptor_fuzzer frame_converter_fuzzer
FUZZ_UBSAN_BUILD ?= build-fuzz-ubsan
FUZZ_RUNS ?= 10000000

$(FUZZ_BUILD)/build.ninja:
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DLUMAVUE_BUILD_FUZZ=ON -DLUMAVUE_BUILD_TESTS=OFF -DLUMAVUE_BUILD_BENCH=OFF

build-fuzz: bootstrap $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(FUZZ_TARGETS)

test-fuzz: build-fuzz
	for t in $(FUZZ_TARGETS); do \
	  rm -rf $(FUZZ_BUILD)/work/$$t && mkdir -p $(FUZZ_BUILD)/work/$$t && \
	  $(FUZZ_BUILD)/fuzz/$$t -runs=2000 -seed=1 $(FUZZ_BUILD)/work/$$t fuzz/corpus/$${t%_fuzzer} || exit 1; \
	done

# Long runs, outside `make test`: UBSan only (about ten times the executions of ASan), over the
# committed corpus plus the shared real devices' descriptors, FUZZ_RUNS executions per target.
$(FUZZ_UBSAN_BUILD)/build.ninja:
	cmake -S . -B $(FUZZ_UBSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DLUMAVUE_BUILD_FUZZ=ON -DLUMAVUE_FUZZ_SANITIZERS=undefined \
	  -DLUMAVUE_BUILD_TESTS=OFF -DLUMAVUE_BUILD_BENCH=OFF

fuzz-long: bootstrap $(FUZZ_UBSAN_BUILD)/build.ninja
	cmake --build $(FUZZ_UBSAN_BUILD) -j $(JOBS) --target $(FUZZ_TARGETS)
	fuzz/usb-descriptor-seeds $(FUZZ_UBSAN_BUILD)/work/usb_descriptor
	mkdir -p $(FUZZ_UBSAN_BUILD)/work/frame_converter
	for t in $(FUZZ_TARGETS); do \
	  $(FUZZ_UBSAN_BUILD)/fuzz/$$t -runs=$(FUZZ_RUNS) -print_final_stats=1 \
	    $(FUZZ_UBSAN_BUILD)/work/$${t%_fuzzer} fuzz/corpus/$${t%_fuzzer} || exit 1; \
	done

# The Debian package, from the normal build: $(BUILD)/lumavue_<version>_<arch>.deb
deb: build
	rm -f $(BUILD)/lumavue_*.deb
	cd $(BUILD) && cpack -G DEB

# Validates the package, installs it (sudo when not root), runs it and removes it again.
test-package: deb
	scripts/check-package $(BUILD)

test: test-main test-asan test-tsan test-fuzz test-package

bench: build
	bench/run

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) $(FUZZ_UBSAN_BUILD)
