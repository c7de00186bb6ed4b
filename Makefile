# The two commands of the README, and the other entry points.
#   make run   - set up, build, and play on the simulated console
#   make test  - set up, build, and run every test
#   make bench - build, then print the table of benchmark figures
DEPS_DIR ?= $(CURDIR)/build/deps
BUILD    ?= $(CURDIR)/build/sim
JOBS     ?= $(shell nproc)
CMAKE_ARGS ?=
# The handheld build and the sim build for ARM (run under qemu-arm-static),
# both cross-compiled against the dependencies in ARM_DEPS_DIR.
ARM_DEPS_DIR  ?= $(CURDIR)/build/deps-arm
GP2X_BUILD    ?= $(CURDIR)/build/gp2x
SIM_ARM_BUILD ?= $(CURDIR)/build/sim-arm
CROSS_ARGS = -DCMAKE_TOOLCHAIN_FILE="$(CURDIR)/cmake/arm-linux-gnueabi.cmake" \
  -DQUILLMOOR_DEPS_PREFIX="$(ARM_DEPS_DIR)/prefix" \
  -DQUILLMOOR_HOST_DEPS_PREFIX="$(DEPS_DIR)/prefix" -DQUILLMOOR_HOST_BUILD="$(BUILD)"

.PHONY: all deps build run test clean bench gp2x gp2x-test sim-arm sim-arm-test

all: build

deps:
	@./deps/build-deps.sh "$(DEPS_DIR)"

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B "$(BUILD)" -DQUILLMOOR_DEPS_PREFIX="$(DEPS_DIR)/prefix" $(CMAKE_ARGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build "$(BUILD)" -j $(JOBS)

run: build
	@./tools/run.sh "$(BUILD)"

test: build
	cd "$(BUILD)" && ctest --output-on-failure -j $(JOBS) --timeout 600
	$(MAKE) gp2x-test sim-arm-test

# The handheld build: $(GP2X_BUILD)/run holds Quillmoor2X, hisc.o, soundbox.o,
# CTile.o and data/; quillmoor2x-gp2x.tar.gz beside it is the card's folder.
# The datafiles come from the host build, so that is built first.
gp2x: build
	@./deps/build-deps.sh "$(ARM_DEPS_DIR)" arm
	@test -f "$(GP2X_BUILD)/CMakeCache.txt" || \
	  cmake -S . -B "$(GP2X_BUILD)" -DQUILLMOOR_TARGET=gp2x $(CROSS_ARGS)
	cmake --build "$(GP2X_BUILD)" -j $(JOBS) --target all gp2x_package

gp2x-test: gp2x
	cd "$(GP2X_BUILD)" && ctest --output-on-failure

sim-arm: deps
	@./deps/build-deps.sh "$(ARM_DEPS_DIR)" arm-sim
	@test -f "$(SIM_ARM_BUILD)/CMakeCache.txt" || \
	  cmake -S . -B "$(SIM_ARM_BUILD)" -DQUILLMOOR_TARGET=sim $(CROSS_ARGS)
	cmake --build "$(SIM_ARM_BUILD)" -j $(JOBS)

# QEMU_LD_PREFIX: where ARM programs that the tests start themselves find the
# ARM loader and libraries.
sim-arm-test: sim-arm
	cd "$(SIM_ARM_BUILD)" && QEMU_LD_PREFIX=/usr/arm-linux-gnueabi \
	  ctest --output-on-failure -j $(JOBS) --timeout 1800

bench: build
	@python3 ./bench/bench.py "$(BUILD)"

clean:
	rm -rf "$(BUILD)" "$(GP2X_BUILD)" "$(SIM_ARM_BUILD)"
