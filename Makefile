# The two commands of the README, and the other entry points.
#   make run   - set up, build, and play on the simulated console
#   make test  - set up, build, and run every test
#   make bench - build, then print the table of benchmark figures
DEPS_DIR ?= $(CURDIR)/build/deps
BUILD    ?= $(CURDIR)/build/sim
JOBS     ?= $(shell nproc)
CMAKE_ARGS ?=

.PHONY: all deps build run test clean bench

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

bench: build
	@python3 ./bench/bench.py "$(BUILD)"

clean:
	rm -rf "$(BUILD)"
