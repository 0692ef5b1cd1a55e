# The README's commands: `make run` and `make test` do all the set-up.
PRESET ?= default
BUILD := build/$(PRESET)
ARGS ?=
# More arguments for ctest (CI adds --output-junit FILE).
CTEST_ARGS ?=

.PHONY: all deps build test run bench web serve test-web clean

all: build

deps:
	@sh $(dir $(lastword $(MAKEFILE_LIST))).ci/deps

build: deps
	@test -f $(BUILD)/build.ninja || cmake --preset $(PRESET)
	cmake --build --preset $(PRESET)

test: build
	ctest --preset $(PRESET) $(CTEST_ARGS)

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

# The browser page: vmtest and vmstress built for WebAssembly, with the page's
# files, in build/web/page. `make serve` serves it on 127.0.0.1 (PORT=0 takes
# any free port) and prints the address.
PORT ?= 8014
web:
	@sh $(dir $(lastword $(MAKEFILE_LIST))).ci/deps web
	@test -f build/web/build.ninja || cmake --preset web
	cmake --build --preset web

serve: web
	python3 web/serve.py build/web/page $(PORT)

# The page's model of the frame pool under node, then the page in headless
# Chromium beside the native build's own run.
test-web: web build
	@sh $(dir $(lastword $(MAKEFILE_LIST))).ci/deps web-test
	node tests/web/pool_test.js
	node tests/web/whatif_test.js
	python3 tests/web/page_test.py build/web/page $(BUILD)/demo/vmtest

clean:
	rm -rf build
