# The two commands of the README, and the other entry points (make help).
#   make run   - set up, build, and play on the simulated console
#   make test  - set up, build, and run every test
#   make bench - build, then print the table of benchmark figures
DEPS_DIR ?= $(CURDIR)/build/deps
BUILD    ?= $(CURDIR)/build/sim
JOBS     ?= $(shell nproc)
CMAKE_ARGS ?=
# The handheld build and the sim build for ARM (run under qemu-arm-static
# as an ARMv4T core), both cross-compiled with the handheld's own runtime
# and against the dependencies in ARM_DEPS_DIR, with the ARM gate on.
ARM_DEPS_DIR  ?= $(CURDIR)/build/deps-arm
GP2X_BUILD    ?= $(CURDIR)/build/gp2x
SIM_ARM_BUILD ?= $(CURDIR)/build/sim-arm
ARM_TOOLCHAIN = $(CURDIR)/cmake/arm-gp2x.cmake
CROSS_ARGS = -DCMAKE_TOOLCHAIN_FILE="$(ARM_TOOLCHAIN)" \
  -DQUILLMOOR_DEPS_PREFIX="$(ARM_DEPS_DIR)/prefix" -DQUILLMOOR_ARM_GATE=ON \
  -DQUILLMOOR_HOST_DEPS_PREFIX="$(DEPS_DIR)/prefix" -DQUILLMOOR_HOST_BUILD="$(BUILD)"
# A build folder configured with another toolchain, or built with another
# runtime (its C library, libgcc, libstdc++: their stamp), is made afresh,
# so that every program is linked with the runtime of the dependencies.
RUNTIME_STAMP = $(ARM_DEPS_DIR)/rt-libstdcxx.stamp
cross_configure = { grep -qsF '$(ARM_TOOLCHAIN)' "$(1)/CMakeCache.txt" && \
  cmp -s "$(RUNTIME_STAMP)" "$(1)/runtime.stamp"; } || \
  { rm -rf "$(1)"; cmake -S . -B "$(1)" -DQUILLMOOR_TARGET=$(2) $(CROSS_ARGS) && \
    cp "$(RUNTIME_STAMP)" "$(1)/runtime.stamp"; }

.PHONY: all deps build run test clean bench gp2x gp2x-test sim-arm sim-arm-test help

all: build

help:
	@echo "make run            set up, build, and play on the simulated console"
	@echo "make test           set up, build, and run every test (the ARM builds' too)"
	@echo "make bench          the benchmark figures (ARM=0: without the ARM build's)"
	@echo "make soak MINUTES=N random scripted play on the sanitized build"
	@echo "make fuzz SECONDS=N libFuzzer on the game data file and the datafile check"
	@echo "make gp2x           the GP2X program, cross-compiled for ARM"
	@echo "make sim-arm-test   the sim build for ARM, its tests under qemu-arm-static"
	@echo "make clean          remove the build folders (the dependencies' stay)"
	@echo "make clean-cache    empty the machine's dependency cache"

deps:
	@./deps/build-deps.sh "$(DEPS_DIR)"

CONFIGURE = cmake -S . -B "$(BUILD)" -DQUILLMOOR_DEPS_PREFIX="$(DEPS_DIR)/prefix" $(CMAKE_ARGS)
$(BUILD)/CMakeCache.txt: | deps
	$(CONFIGURE)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build "$(BUILD)" -j $(JOBS)

# Only what the run needs, quietly: the build's lines, the configuration's
# too, go to RUN_LOG and are shown (their end) only when it fails. A build
# folder not configured yet, or before the run's target existed, is
# configured first.
RUN_LOG = $(BUILD)/run-build.log
run: deps
	@echo "building the game in $(BUILD) (lines in $(RUN_LOG))"
	@mkdir -p "$(BUILD)" && { grep -qs '^qm_run:' "$(BUILD)/Makefile" || $(CONFIGURE); } >"$(RUN_LOG)" 2>&1 && \
	  cmake --build "$(BUILD)" -j $(JOBS) --target qm_run >>"$(RUN_LOG)" 2>&1 || \
	  { tail -n 30 "$(RUN_LOG)"; echo "the build failed: $(RUN_LOG) has all its lines"; exit 1; }
	@./tools/run.sh "$(BUILD)"

test: build
	cd "$(BUILD)" && ctest --output-on-failure -j $(JOBS) --timeout 600
	$(MAKE) gp2x-test sim-arm-test
	@$(MAKE) --no-print-directory test-asan

# The handheld build: $(GP2X_BUILD)/run holds Quillmoor2X, hisc.o, soundbox.o,
# CTile.o and data/; quillmoor2x-gp2x.tar.gz beside it is the card's folder.
# The datafiles come from the host build, so that is built first.
gp2x: build
	@JOBS=$(JOBS) ./deps/build-deps.sh "$(ARM_DEPS_DIR)" arm
	@$(call cross_configure,$(GP2X_BUILD),gp2x)
	cmake --build "$(GP2X_BUILD)" -j $(JOBS) --target all gp2x_package

gp2x-test: gp2x
	cd "$(GP2X_BUILD)" && ctest --output-on-failure

sim-arm: deps
	@JOBS=$(JOBS) ./deps/build-deps.sh "$(ARM_DEPS_DIR)" arm-sim
	@$(call cross_configure,$(SIM_ARM_BUILD),sim)
	cmake --build "$(SIM_ARM_BUILD)" -j $(JOBS)

sim-arm-test: sim-arm
	cd "$(SIM_ARM_BUILD)" && ctest --output-on-failure -j $(JOBS) --timeout 1800

# The ARM rows come from the ARM build's counter in $(SIM_ARM_BUILD) when it
# exists; ARM=1 (the default) builds it first, and cold the ARM dependencies
# before it (about 15 minutes). ARM=0 builds none of it.
ARM ?= 1
bench: build
ifeq ($(ARM),1)
	@JOBS=$(JOBS) ./deps/build-deps.sh "$(ARM_DEPS_DIR)" arm-sim
	@./deps/need-packages.sh qemu-user
	@$(call cross_configure,$(SIM_ARM_BUILD),sim)
	cmake --build "$(SIM_ARM_BUILD)" -j $(JOBS) --target qm_counts
endif
	@python3 ./bench/bench.py "$(BUILD)" "$(SIM_ARM_BUILD)"

# The same tests once more with AddressSanitizer and UBSan, in a build
# folder of their own; any report fails the run.
ASAN_BUILD ?= $(CURDIR)/build/asan
SAN_ENV = ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1 \
          UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
.PHONY: test-asan
$(ASAN_BUILD)/CMakeCache.txt: | deps
	cmake -S . -B "$(ASAN_BUILD)" -DQUILLMOOR_DEPS_PREFIX="$(DEPS_DIR)/prefix" \
	  -DQUILLMOOR_SANITIZE=ON $(CMAKE_ARGS)
test-asan: deps $(ASAN_BUILD)/CMakeCache.txt
	cmake --build "$(ASAN_BUILD)" -j $(JOBS)
	cd "$(ASAN_BUILD)" && $(SAN_ENV) ctest --output-on-failure -j $(JOBS) --timeout 900

clean:
	rm -rf "$(BUILD)" "$(GP2X_BUILD)" "$(SIM_ARM_BUILD)" "$(ASAN_BUILD)" "$(FUZZ_BUILD)"

# The machine's dependency cache (deps/stage.sh): every clone's stages
# are built afresh the next time they change or their folders are gone.
.PHONY: clean-cache
clean-cache:
	@./deps/stage.sh clean-cache

# Ten minutes (MINUTES) of random scripted play on the sanitized build.
MINUTES ?= 10
.PHONY: soak
soak: deps $(ASAN_BUILD)/CMakeCache.txt
	cmake --build "$(ASAN_BUILD)" -j $(JOBS) --target Quillmoor2X
	$(SAN_ENV) python3 tools/soak.py --minutes $(MINUTES) "$(ASAN_BUILD)"

# The fuzz targets (SECONDS of each), with clang's libFuzzer in their own
# build folder: the game data file, then the datafile check and loader,
# seeded from the game's own datafiles; findings land in FUZZ_BUILD.
SECONDS ?= 600
FUZZ_BUILD ?= $(CURDIR)/build/fuzz
.PHONY: fuzz
FUZZ_PKGS = clang libclang-rt-14-dev
fuzz: deps $(BUILD)/CMakeCache.txt
	@./deps/build-deps.sh "$(DEPS_DIR)" fuzz
	@./deps/need-packages.sh $(FUZZ_PKGS)
	cmake -S fuzz -B "$(FUZZ_BUILD)" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DQUILLMOOR_DEPS_PREFIX="$(DEPS_DIR)/prefix"
	cmake --build "$(FUZZ_BUILD)" -j $(JOBS)
	mkdir -p "$(FUZZ_BUILD)/corpus"
	cd "$(FUZZ_BUILD)" && ASAN_OPTIONS=quarantine_size_mb=16 ./data_file_fuzz \
	  -max_total_time=$(SECONDS) -max_len=512 -print_final_stats=1 \
	  -artifact_prefix="$(FUZZ_BUILD)/" "$(FUZZ_BUILD)/corpus" "$(CURDIR)/fuzz/corpus"
	cmake --build "$(BUILD)" -j $(JOBS) --target qm_datafiles
	mkdir -p "$(FUZZ_BUILD)/datafile-corpus" "$(FUZZ_BUILD)/datafile-seeds"
	"$(FUZZ_BUILD)/datafile_seeds" "$(BUILD)/run/data" "$(FUZZ_BUILD)/datafile-seeds"
	cd "$(FUZZ_BUILD)" && ASAN_OPTIONS=quarantine_size_mb=16 ./datafile_fuzz \
	  -max_total_time=$(SECONDS) -max_len=200000 -timeout=20 -print_final_stats=1 \
	  -artifact_prefix="$(FUZZ_BUILD)/datafile-" "$(FUZZ_BUILD)/datafile-corpus" "$(FUZZ_BUILD)/datafile-seeds"
