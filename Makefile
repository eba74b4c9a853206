# Front door for a fresh Debian machine:
#   make        builds build/lsqplot
#   make run    installs what is missing, builds and starts the program
#   make test   installs what is missing, builds and runs every test,
#               the sanitizer build included
#   make bench  measures start-up, formatter and solver

.PHONY: all build run test test-release test-asan deps deps-test bench clean

all: build

build:
	@cmake --preset release >/dev/null
	@cmake --build --preset release

run: deps build
	@./build/lsqplot

deps:
	@./scripts/install-deps.sh build

deps-test:
	@./scripts/install-deps.sh test

test: deps-test test-release test-asan

test-release: build
	ctest --preset release

test-asan:
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan
	ctest --preset asan

bench: deps-test build
	@cmake --preset bench >/dev/null
	@cmake --build --preset bench
	./bench/run.sh

clean:
	rm -rf build build-debug build-asan build-bench
