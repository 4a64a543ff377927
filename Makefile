# The two set-up commands: `make run` and `make test`. Both install what the
# build needs from Debian's packages when it is missing, then build into build/.

BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
PACKAGES = g++ cmake make pkg-config libncurses-dev libasound2-dev libgtest-dev libgmock-dev \
           libcli11-dev tmux python3
FUZZ_PACKAGES = clang libclang-rt-dev
VALGRIND_PACKAGES = valgrind

.PHONY: all deps build run test test-sanitize test-valgrind fuzz bench install clean format

all: build

# Installs the Debian packages that are missing (as root), or says how.
deps:
	@./tools/install-deps $(PACKAGES)

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/patchferry --midi sim

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-sanitize: deps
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
	@./tools/install-deps $(PACKAGES) $(FUZZ_PACKAGES)
	./tools/run-fuzzers $(FUZZ_SECONDS)

bench: build
	./bench/run-all

install: build
	cmake --install $(BUILD) --prefix $(or $(PREFIX),/usr/local)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) build-sanitize build-fuzz
