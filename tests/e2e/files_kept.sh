#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Files the program writes leave every other file where it was: two backups
# started together keep both their files, and a save leaves other programs'
# temporary files alone.

source "$(dirname "$0")/lib.sh" "$@"

P=$E2E_PROGRAM
lib=$E2E_DIR/lib
python3 "$(dirname "$0")/library.py" "$lib" || { echo "cannot make the library" >&2; exit 1; }
cd "$lib" || exit 1

echo "--- two backups at once into one directory"
mkdir backups
"$P" --midi sim:fast backup backups 2>"$E2E_DIR/err1" </dev/null &
first=$!
"$P" --midi sim:fast,device=3 backup backups 2>"$E2E_DIR/err2" </dev/null &
second=$!
wait "$first"
e2e_check_equal "first backup: exit status" 0 "$?"
wait "$second"
e2e_check_equal "second backup: exit status" 0 "$?"
e2e_check_equal "two files" 2 "$(find backups -name 'TX81Z-*.syx' | wc -l)"
for err in "$E2E_DIR/err1" "$E2E_DIR/err2"; do
  saved=$(sed -n 's/^patchferry: \(.*\.syx\): saved: .*/\1/p' "$err")
  e2e_check "the file said saved is there: $saved" test -s "$saved"
done
e2e_check "the two name two files" test "$(sed -n 's/: saved.*//p' "$E2E_DIR/err1")" != \
  "$(sed -n 's/: saved.*//p' "$E2E_DIR/err2")"
e2e_check_equal "no temporary file left" "" "$(find backups -name '.*.tmp')"

echo "--- another program's temporary file"
(exit 0) &
gone=$!
wait "$gone"
echo precious >".thesis.$gone-1.tmp"
"$P" convert factory/voices-a.syx out.txz >/dev/null 2>&1 </dev/null
e2e_check_equal "convert: exit status" 0 "$?"
e2e_check_equal "the file is left as it was" precious "$(cat ".thesis.$gone-1.tmp" 2>/dev/null)"

e2e_done
