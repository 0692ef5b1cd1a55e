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

# The benchmark table; a first run that installs Boost reconfigures so that
# the peer-heap rows are built.
bench:
	@sh $(dir $(lastword $(MAKEFILE_LIST))).ci/deps bench
	@test -f build/release/build.ninja || cmake --preset release
	@grep -q 'TAVEMOR_BOOST_INTERPROCESS:PATH=/' build/release/CMakeCache.txt || \
	  { cmake -U TAVEMOR_BOOST_INTERPROCESS build/release >/dev/null; }
	cmake --build --preset release
	build/release/bench/tavemor_bench $(ARGS)

clean:
	rm -rf build
