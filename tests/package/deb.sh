#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the Debian package of a build folder with cpack, unpacks it into a
# scratch root with dpkg -x and runs the programs from there: --version with
# the licence, and info on a bank file. With PATCHFERRY_DEB set, that
# package (the one `make deb` made) is tested instead of a new one. Exit
# status 77 (skipped) when Debian's packaging tools are not installed.
#
#   deb.sh BUILD-DIR CPACK SOURCE-DIR VERSION
set -u
build=${1:?usage: $0 BUILD-DIR CPACK SOURCE-DIR VERSION}
cpack=$2
source=$3
version=$4

for tool in dpkg-deb dpkg-shlibdeps file; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (make test installs it)"; exit 77; }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/patchferry-deb.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
check() {  # check WHAT COMMAND...: passes when the command succeeds
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

# A `make install` made before must keep its manifest, so that `make
# uninstall` still removes what it installed.
manifest="$build/install_manifest.txt"
manifest_before=$(cat "$manifest" 2>/dev/null || echo absent)

if [ -n "${PATCHFERRY_DEB:-}" ]; then
  package=$PATCHFERRY_DEB
else
  "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log" >&2; echo "FAIL: cpack made no package" >&2; exit 1; }
  package=$(ls "$scratch"/out/patchferry_*.deb)
fi
echo "package: $package"
check "the manifest of make install is left alone" \
  test "$(cat "$manifest" 2>/dev/null || echo absent)" = "$manifest_before"

field() { dpkg-deb -f "$package" "$1"; }
check "package name" test "$(field Package)" = patchferry
check "version $version" test "$(field Version | sed 's/+.*//')" = "$version"
check "section sound" test "$(field Section)" = sound
check "maintainer with an address" grep -q '<.*@.*>' <<<"$(field Maintainer)"
check "dependencies from the binaries" grep -q 'libasound2' <<<"$(field Depends)"
check "a description with a synopsis and more" test "$(field Description | wc -l)" -gt 2

root="$scratch/root"
dpkg -x "$package" "$root" || { echo "FAIL: dpkg -x" >&2; exit 1; }
for file in usr/bin/patchferry usr/bin/tx81z-sim usr/share/man/man1/patchferry.1.gz \
  usr/share/man/man1/tx81z-sim.1.gz usr/share/bash-completion/completions/patchferry \
  usr/share/doc/patchferry/copyright usr/share/doc/patchferry/changelog.gz; do
  check "installs /$file" test -f "$root/$file"
done
for program in patchferry tx81z-sim; do
  check "$program is stripped" grep -q ', stripped' <<<"$(file -L "$root/usr/bin/$program")"
  out=$("$root/usr/bin/$program" --version 2>&1)
  check "$program --version runs and names its version" grep -q "^$program $version" <<<"$out"
  check "$program --version names the licence" grep -q 'GPL-3.0-or-later' <<<"$out"
done
check "the manual page is a compressed manual page" \
  grep -q '^\.TH PATCHFERRY 1' <<<"$(gzip -dc "$root/usr/share/man/man1/patchferry.1.gz")"

python3 "$source/tests/e2e/library.py" "$scratch/library"
out=$("$root/usr/bin/patchferry" info "$scratch/library/factory/voices-a.syx" 2>&1)
status=$?
check "info runs from the scratch root" test "$status" -eq 0
check "info lists the voices of a bank" grep -q 'V05  GLASS BELL' <<<"$out"

if command -v lintian >/dev/null; then
  lintian --fail-on error "$package" >"$scratch/lintian.log" 2>&1
  status=$?
  grep -v 'running with root privileges' "$scratch/lintian.log"
  check "lintian finds no error" test "$status" -eq 0
else
  echo "lintian is not installed (make deb installs it): not run"
fi

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
