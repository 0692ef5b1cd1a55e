# The README's commands: `make run` and `make test` do all the set-up.
PRESET ?= default
BUILD := build/$(PRESET)
ARGS ?=
# More arguments for ctest.
CTEST_ARGS ?=
# The run's JUnit file, from which the summary gives each skip its reason.
JUNIT ?= $(CURDIR)/$(BUILD)/tests.xml

.PHONY: all deps configure build test run bench bench-count web serve serve-page test-web clean

all: build

deps:
	@sh $(dir $(lastword $(MAKEFILE_LIST))).ci/deps

configure: deps
	@test -f $(BUILD)/build.ninja || cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET)

test: build
	@ctest --preset $(PRESET) --output-junit $(JUNIT) $(CTEST_ARGS); status=$$?; \
	  [ ! -f $(JUNIT) ] || python3 $(dir $(lastword $(MAKEFILE_LIST))).ci/check-skips --list $(JUNIT); exit $$status

# Runs the demonstration on the default PC, in the folder make was started in;
# only vmtest is built (the tests with `make test`, the benchmarks with `make bench`).
run: configure
	cmake --build --preset $(PRESET) --target vmtest
	$(CURDIR)/$(BUILD)/demo/vmtest $(ARGS)

# The benchmark table; a first run that installs Boost reconfigures so that
# the peer-heap rows are built. `make bench-count` also counts each row's
# instructions a step under callgrind and prints them beside the times.
bench: bench-build
	build/release/bench/tavemor_bench $(ARGS)

bench-count: bench-build
	build/release/bench/tavemor_bench --count $(ARGS)

.PHONY: bench-build
bench-build:
	@sh $(dir $(lastword $(MAKEFILE_LIST))).ci/deps bench
	@test -f build/release/build.ninja || cmake --preset release
	@grep -q 'TAVEMOR_BOOST_INTERPROCESS:PATH=/' build/release/CMakeCache.txt || \
	  { cmake -U TAVEMOR_BOOST_INTERPROCESS build/release >/dev/null; }
	cmake --build --preset release

# The browser page: vmtest and vmstress built for WebAssembly, with the page's
# files, in build/web/page. `make serve` serves it on 127.0.0.1 (PORT=0 takes
# any free port) and prints the address.
PORT ?= 8014
web:
	@sh $(dir $(lastword $(MAKEFILE_LIST))).ci/deps web
	@test -f build/web/build.ninja || cmake --preset web
	cmake --build --preset web

# A port the server cannot have ends make with the server's own line: its
# standard error is kept and given as make's one message, where a failed
# recipe would add make's "Error 2" line beside it.
SERVE_ERR := build/web/serve.err
serve: serve-page
	@$(if $(file <$(SERVE_ERR)),$(error $(file <$(SERVE_ERR))))

serve-page: web
	@python3 web/serve.py build/web/page $(PORT) 2>$(SERVE_ERR) || true

# The page's model of the frame pool under node, then the page in headless
# Chromium beside the native build's own run.
test-web: web build
	@sh $(dir $(lastword $(MAKEFILE_LIST))).ci/deps web-test
	node tests/web/pool_test.js
	node tests/web/whatif_test.js
	python3 tests/web/page_test.py build/web/page $(BUILD)/demo/vmtest

clean:
	rm -rf build
