# The README's commands: `make run` and `make test` do all the set-up.
PRESET ?= default
BUILD := build/$(PRESET)
ARGS ?=

.PHONY: all deps build test run bench clean

all: build

deps:
	@sh $(dir $(lastword $(MAKEFILE_LIST))).ci/deps

build: deps
	@test -f $(BUILD)/build.ninja || cmake --preset $(PRESET)
	cmake --build --preset $(PRESET)

test: build
	ctest --preset $(PRESET)

# Runs the demonstration on the default PC, in the folder make was started in.
run: build
	$(CURDIR)/$(BUILD)/demo/vmtest $(ARGS)

bench: deps
	@test -f build/release/build.ninja || cmake --preset release
	cmake --build --preset release
	build/release/bench/tavemor_bench

clean:
	rm -rf build
