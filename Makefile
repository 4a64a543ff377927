# SPDX-License-Identifier: GPL-3.0-or-later
# The two set-up commands: `make run` and `make test`. Both install what they
# need from Debian's packages when it is missing, then build into build/:
# `make run` the programs alone, `make test` the tests too. `make install`
# and `make deb` are told in the README.

BUILD ?= build
DEB_BUILD ?= build-deb
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
# What building and running the programs needs; what the tests add (dpkg-dev
# and file let the package's test make a package); what making the package adds.
PACKAGES = g++ cmake make pkg-config libncurses-dev libasound2-dev libcli11-dev
TEST_PACKAGES = libgtest-dev libgmock-dev tmux python3 dpkg-dev file
DEB_PACKAGES = dpkg-dev file lintian
FUZZ_PACKAGES = clang libclang-rt-dev
VALGRIND_PACKAGES = valgrind

.PHONY: all deps test-deps build run test test-sanitize test-valgrind fuzz bench install \
        uninstall deb clean format

all: build

# Install the Debian packages that are missing (as root), or say how.
deps:
	@./tools/install-deps $(PACKAGES)

test-deps:
	@./tools/install-deps $(PACKAGES) $(TEST_PACKAGES)

# The programs and their tests.
build: test-deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DPATCHFERRY_TESTS=ON
	cmake --build $(BUILD) -j $(JOBS)

# The programs alone, in the same folder: no test package is needed.
run: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DPATCHFERRY_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS)
	./$(BUILD)/patchferry --midi sim

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-sanitize: test-deps
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DPATCHFERRY_SANITIZE=ON -DPATCHFERRY_WERROR=ON
	cmake --build build-sanitize -j $(JOBS)
	cd build-sanitize && ctest --output-on-failure -j $(JOBS)

# ctest's memory check with valgrind named here, as the build does not
# include CTest's dashboard set-up; a test fails on any memory error or
# definite leak, and ctest fails on any other leak it reports.
VALGRIND_OPTIONS = --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite \
                   --fair-sched=yes

test-valgrind: build
	@./tools/install-deps $(VALGRIND_PACKAGES)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -T memcheck -E '^e2e\.' \
	  --overwrite MemoryCheckCommand=$$(command -v valgrind) \
	  --overwrite "MemoryCheckCommandOptions=$(VALGRIND_OPTIONS)" \
	  --overwrite MemoryCheckSuppressionFile=$(CURDIR)/tools/valgrind.supp

fuzz:
	@./tools/install-deps $(PACKAGES) $(TEST_PACKAGES) $(FUZZ_PACKAGES)
	./tools/run-fuzzers $(FUZZ_SECONDS)

bench: build
	./bench/run-all

# Installs the programs, stripped, under PREFIX (and DESTDIR when given); it
# never runs a package manager, so that `sudo make install` installs nothing
# else. A build folder not yet configured is configured without the tests.
install:
	@[ -f $(BUILD)/CMakeCache.txt ] || { ./tools/install-deps --check $(PACKAGES) && \
	  cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DPATCHFERRY_TESTS=OFF; }
	cmake --build $(BUILD) -j $(JOBS)
	cmake --install $(BUILD) --strip --prefix $(PREFIX)

# Removes what the last `make install` put in place (its install_manifest.txt).
uninstall:
	cmake -DMANIFEST=$(BUILD)/install_manifest.txt -P packaging/uninstall.cmake

# The Debian package, built with Debian's compiler and linker flags into
# $(DEB_BUILD), copied here and checked with lintian.
deb:
	@./tools/install-deps $(PACKAGES) $(DEB_PACKAGES)
	export DEB_BUILD_MAINT_OPTIONS=hardening=+all && \
	  cmake -S . -B $(DEB_BUILD) -DCMAKE_BUILD_TYPE=None -DPATCHFERRY_TESTS=OFF \
	    "-DCMAKE_CXX_FLAGS=$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	    "-DCMAKE_EXE_LINKER_FLAGS=$$(dpkg-buildflags --get LDFLAGS)"
	cmake --build $(DEB_BUILD) -j $(JOBS)
	rm -f $(DEB_BUILD)/patchferry_*.deb
	cd $(DEB_BUILD) && cpack -G DEB
	cp $(DEB_BUILD)/patchferry_*.deb .
	lintian --fail-on error --info $(DEB_BUILD)/patchferry_*.deb

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) build-sanitize build-fuzz $(DEB_BUILD)
