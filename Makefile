# Front door for a fresh Debian machine:
#   make               installs the build packages that are missing, builds build/lsqplot
#   make run           the same, then starts the program
#   make test          installs what testing needs, builds and runs every test,
#                      in the release build and the sanitizer build
#   make bench         measures start-up, the formatter, the solver and the window
#   make test-release, make test-asan   the release or the sanitizer part of make test, installing nothing
#   make test-tsan     the thread sanitizer build and its tests: the window's,
#                      whose start and close run on threads, and all the others
#                      that show nothing but the background job's stop
#   make test-clang    builds with clang and runs its unit tests
#   make check-format  clang-format over every tracked C and C++ file
#   make check-tidy    clang-tidy over src/, the Windows files included
#   make install       installs build/lsqplot and its manual under PREFIX (/usr/local), in DESTDIR
#   make deb           builds dist/lsqplot_VERSION_ARCH.deb as Debian builds a program
#   make test-deb      the same, then lintian and the installed program run as a user would
#   make web           builds the web page, a static site in build-web/site/
#   make serve-web     the same, then serves it at http://127.0.0.1:8000/
#   make test-web      the page in headless Chromium, installing nothing (fails without emscripten)
#   make windows       builds dist/lsqplot-VERSION-windows-x86_64.zip, the program for 64-bit Windows
#   make test-windows  the same, then its unit tests and the program itself under wine and Xvfb
#   make check-reproducible  make deb and make windows twice, without git and with it,
#                      in fresh build directories, and the bytes compared
#   make clean
#
# All but test-release, test-asan and clean install what they need before they
# build, and build one preset's directory after another, so `make -j` only
# shares out the compilers' jobs.

.PHONY: all build run test test-release test-asan test-tsan test-clang bench check-format check-tidy \
	install deb test-deb web web-site serve-web test-web windows test-windows check-reproducible \
	deps deps-test deps-bench deps-check deps-clang deps-deb deps-web deps-windows deps-test-windows clean

all: build

# Under `make -j` the builds draw on make's own job slots (the + passes them
# on); run alone, a build takes one job a core.
parallel = $$(case " $$MAKEFLAGS" in *-j*|*--jobserver*) ;; *) echo --parallel "$$(nproc)" ;; esac)

define configure_and_build
	@cmake --preset $(1) >/dev/null
	+@cmake --build --preset $(1) $(parallel) -- --no-print-directory
endef

# `make -j clean test` cleans first: every other target waits for clean when
# it is asked for.
after_clean := $(filter clean,$(MAKECMDGOALS))

deps: | $(after_clean)
	@./scripts/install-deps.sh build
deps-test: | $(after_clean)
	@./scripts/install-deps.sh test
deps-bench: | $(after_clean)
	@./scripts/install-deps.sh bench
deps-check: | $(after_clean)
	@./scripts/install-deps.sh check
deps-clang: | $(after_clean)
	@./scripts/install-deps.sh test check
deps-deb: | $(after_clean)
	@./scripts/install-deps.sh deb
deps-web: | $(after_clean)
	@./scripts/install-deps.sh web
deps-windows: | $(after_clean)
	@./scripts/install-deps.sh windows
deps-test-windows: | $(after_clean)
	@./scripts/install-deps.sh test windows

build: deps
	$(call configure_and_build,release)

run: build
	@./build/lsqplot

# The display presets ask for this too, but ctest 3.25 leaves a preset's
# repetition out: said again on the command line.
retry = --repeat until-pass:2

# One build's tests after the other's: both sets start terminals and X
# servers, which under a doubled load repaint late.
test: deps-test
	+@$(MAKE) --no-print-directory test-release
	+@$(MAKE) --no-print-directory test-asan

test-release: | $(after_clean)
	$(call configure_and_build,test)
	ctest --preset test
	ctest --preset test-display $(retry)

test-asan: | $(after_clean)
	$(call configure_and_build,asan)
	ctest --preset asan
	ctest --preset asan-display $(retry)

# Its own build: ThreadSanitizer cannot share a process with the address
# sanitizer.
test-tsan: deps-test
	$(call configure_and_build,tsan)
	ctest --preset tsan
	ctest --preset tsan-display $(retry)

test-clang: deps-clang
	$(call configure_and_build,clang)
	ctest --preset clang

bench: deps-bench build
	$(call configure_and_build,bench)
	./bench/run.sh

check-format: deps-check
	./scripts/check-format.sh

# clang-tidy reads how each file is compiled from the release build's
# compile_commands.json, which configuring writes, and the Windows files from
# the cross build's.
check-tidy: deps-check
	@cmake --preset release >/dev/null
	@cmake --preset windows >/dev/null
	@cmake --build build --target lsqwaylandheaders >/dev/null
	./scripts/check-tidy.sh build build-windows

PREFIX ?= /usr/local

# cmake --install takes DESTDIR from the environment.
install: build
	DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)"

version = $(shell sed -n '/^project/s/.*VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
architecture = $(shell dpkg --print-architecture 2>/dev/null)
package = dist/lsqplot_$(version)_$(architecture).deb

# Every date in the package and in the zip is this one, so that two builds
# of one commit give the same bytes: unless given, the date of the top entry
# of packaging/changelog, which every form of the sources has, with git or
# without it, with their history or without (a `git archive` export, a
# release tarball). GNU date reads the entry's RFC 5322 date by itself, so
# no Debian tool is needed for it.
changelog_date = $(shell date -d "$$(sed -n 's/^ -- .*>  //p' packaging/changelog | head -n 1)" +%s 2>/dev/null)
deb windows: export SOURCE_DATE_EPOCH ?= $(changelog_date)
have_source_date = @[ -n "$$SOURCE_DATE_EPOCH" ] || { echo "make $@: the top entry of packaging/changelog has no date that date(1) reads" >&2; exit 1; }
# Debian's flags, hardening included (fortify, stack protector, PIE, full
# RELRO), as a distribution's build would give them; a fresh configuration
# each time, since CMake reads the flags only at the first.
deb: export DEB_BUILD_MAINT_OPTIONS = hardening=+all
deb: deps-deb
	$(have_source_date)
	rm -rf build-deb
	CFLAGS="$$(dpkg-buildflags --get CFLAGS)" CXXFLAGS="$$(dpkg-buildflags --get CXXFLAGS)" \
	CPPFLAGS="$$(dpkg-buildflags --get CPPFLAGS)" LDFLAGS="$$(dpkg-buildflags --get LDFLAGS)" \
		cmake --preset deb >/dev/null
	+@cmake --build --preset deb $(parallel) -- --no-print-directory
	cd build-deb && cpack -G DEB >/dev/null
	@echo "built $(package)"

test-deb: deb
	./scripts/test-deb.sh $(package) $(version)

# Debian's emcc runs its JavaScript tools with a node that finds their
# modules (acorn) only there.
web_environment = NODE_PATH=/usr/share/nodejs

web: deps-web
	+@$(MAKE) --no-print-directory web-site

# xterm.js and its image add-on as web/package-lock.json pins them; npm
# writes the hidden lock file once it has installed them all.
web/node_modules/.package-lock.json: web/package.json web/package-lock.json
	@command -v npm >/dev/null || { echo "make web: npm is missing (Debian: apt-get install npm)" >&2; exit 1; }
	cd web && npm ci --no-audit --no-fund
	@touch $@

web-site: web/node_modules/.package-lock.json | $(after_clean)
	@$(web_environment) cmake --preset web >/dev/null
	+@$(web_environment) cmake --build --preset web $(parallel) -- --no-print-directory
	@echo "built build-web/site/, $$(du -sb build-web/site | cut -f1) bytes"

serve-web: web
	python3 web/serve.py --port 8000 --bind 127.0.0.1 build-web/site

test-web: | $(after_clean)
	@command -v emcc >/dev/null || { echo "make test-web: emscripten is missing (make web, or scripts/install-deps.sh web, installs it)" >&2; exit 1; }
	+@$(MAKE) --no-print-directory web-site
	ctest --preset web $(retry)

# The same date as the Debian package, so that two builds of one commit
# give the same zip; the program itself has no date in it.
windows_package = dist/lsqplot-$(version)-windows-x86_64.zip
windows: deps-windows
	$(have_source_date)
	$(call configure_and_build,windows)
	@./scripts/package-windows.sh build-windows/lsqplot.exe $(windows_package) $(version)

# The unit tests cross-built and run by CTest under wine; then, built for
# this machine, the tests that run build-windows/lsqplot.exe under wine.
test-windows: deps-test-windows
	+@$(MAKE) --no-print-directory windows
	$(call configure_and_build,windows-test)
	ctest --preset windows-test
	$(call configure_and_build,windows-end-to-end)
	ctest --preset windows-display $(retry)

# git for the build with it; each make installs the rest.
check-reproducible: deps-check
	./scripts/check-reproducible.sh

clean:
	rm -rf build build-test build-debug build-asan build-tsan build-clang build-bench build-deb build-web \
		build-windows build-windows-test build-windows-end-to-end dist
