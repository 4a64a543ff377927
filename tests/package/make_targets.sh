#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What the Makefile's targets would run (make -n, nothing is run): `make run`
# asks for no test package, `make install` never runs a package manager and
# installs stripped, `make test` asks for the test packages.
#
#   make_targets.sh SOURCE-DIR
set -u
source=${1:?usage: $0 SOURCE-DIR}
command -v make >/dev/null || { echo "skipped: make is not installed"; exit 77; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/patchferry-make.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# A build folder not configured yet, so that every step is shown.
plan() { make -s -n -C "$source" BUILD="$scratch/build" "$@" 2>&1; }

run=$(plan run)
grep -q 'install-deps .*libcli11-dev' <<<"$run" || fail "make run: installs no build packages: $run"
grep -Eq 'libgtest-dev|libgmock-dev|tmux' <<<"$run" && fail "make run asks for test packages: $run"
grep -q 'PATCHFERRY_TESTS=OFF' <<<"$run" || fail "make run builds the tests: $run"

test_plan=$(plan test)
grep -q 'install-deps .*libgtest-dev.*tmux' <<<"$test_plan" || fail "make test: no test packages: $test_plan"
grep -q 'PATCHFERRY_TESTS=ON' <<<"$test_plan" || fail "make test: tests not built: $test_plan"

for target in install uninstall; do
  out=$(plan "$target" PREFIX="$scratch/prefix")
  grep -Eq 'apt|dpkg -i|install-deps( |$)[^-]' <<<"$out" && fail "make $target runs a package manager: $out"
done
grep -q -- '--install .* --strip' <<<"$(plan install)" || fail "make install does not strip"

[ "$failures" -eq 0 ] || exit 1
echo "ok"
