#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The uninstall script against a manifest of its own: it removes the files
# listed (a link too), the package's emptied folders, and says when there is
# nothing to uninstall.
#
#   uninstall.sh CMAKE SOURCE-DIR
set -u
cmake=${1:?usage: $0 CMAKE SOURCE-DIR}
script=$2/packaging/uninstall.cmake
scratch=$(mktemp -d "${TMPDIR:-/tmp}/patchferry-uninstall.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

p=$scratch/prefix
mkdir -p "$p/bin" "$p/share/doc/patchferry" "$p/share/man/man1"
touch "$p/bin/patchferry" "$p/share/doc/patchferry/copyright" "$p/share/man/man1/patchferry.1.gz"
touch "$p/bin/other"                    # not ours: stays
ln -s patchferry "$p/bin/tx81z-sim"     # a link is removed, not followed
printf '%s\n' "$p/bin/patchferry" "$p/bin/tx81z-sim" "$p/share/doc/patchferry/copyright" \
  "$p/share/man/man1/patchferry.1.gz" "$p/share/gone" >"$scratch/manifest"

"$cmake" -DMANIFEST="$scratch/manifest" -P "$script" >"$scratch/out" 2>&1 ||
  { cat "$scratch/out"; fail "uninstall ended with an error"; }
for f in bin/patchferry bin/tx81z-sim share/doc/patchferry/copyright share/man/man1/patchferry.1.gz; do
  if [ -e "$p/$f" ] || [ -L "$p/$f" ]; then fail "$f is still there"; fi
done
[ -d "$p/share/doc/patchferry" ] && fail "the emptied share/doc/patchferry is still there"
[ -e "$p/bin/other" ] || fail "a file not in the manifest was removed"
[ -d "$p/share/man/man1" ] || fail "a shared folder was removed"
grep -q "Already gone: $p/share/gone" "$scratch/out" || fail "a file already gone is not told"

if "$cmake" -DMANIFEST="$scratch/none" -P "$script" >"$scratch/out" 2>&1; then
  fail "no manifest: uninstall ended well"
fi
grep -q "nothing to uninstall" "$scratch/out" || fail "no manifest: the message does not say so"

[ "$failures" -eq 0 ] || exit 1
echo "ok"
