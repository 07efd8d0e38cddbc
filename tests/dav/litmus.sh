#!/usr/bin/env bash
# litmus.sh SERVE OUTDIR: runs every litmus suite against tarvolin-serve and passes when exactly
# the expected tests fail and exactly the expected warnings are given. The whole litmus output
# stays in OUTDIR (litmus.log, debug.log).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/serve.sh"
need litmus
serve=$1 out=$2

# suite/test, each failing because this server answers so on purpose.
expected="
basic/put_no_parent      MKCOL creates all missing parents (the test makes one below a missing folder)
basic/delete_null        DELETE of a missing path answers 200 Not exists
basic/mkcol_again        MKCOL of an existing folder answers 201 Created
basic/mkcol_no_parent    MKCOL creates all missing parents
basic/mkcol_with_body    MKCOL does not read its body
copymove/copy_shallow    COPY of a folder is always recursive; DELETE of a missing path answers 200
props/propset            PROPPATCH sets the modification time only; other properties get 403
props/propmanyns         PROPPATCH sets the modification time only; other properties get 403
props/propget            PROPPATCH stores no other property, so none reads back
locks/owner_modify       the lock holder's PROPPATCH of a property of its own gets 403, as any other's
locks/unmapped_lock      LOCK of a missing path answers 404 Not Found (no lock-null resource)
"

# The text of each warning litmus gives, because this server answers so on purpose:
# - a file copied onto an existing folder lands in it under its own name, a new file there.
expected_warnings="
COPY to existing resource should give 204 (RFC2518:S8.8.5), got 201 Created
"

start_server "$serve"
rm -rf "$out"
mkdir -p "$out"
status=0
(cd "$out" && timeout 240 litmus -k "$URL/") >"$out/litmus.log" 2>&1 || status=$?
# litmus fails when any test fails; 124 is the time limit, and no summary means it broke off.
if [ "$status" -eq 124 ] || ! grep -aq "summary for \`http'" "$out/litmus.log"; then
  echo "litmus did not run to its end (status $status); see $out/litmus.log" >&2
  exit 1
fi

failed=$(LC_ALL=C awk '
  /^-> running `/ { suite = $3; gsub(/[`'"'"':]/, "", suite) }
  / FAIL/ && match($0, /[0-9]+\. [A-Za-z0-9_]+\.* FAIL/) {
    name = substr($0, RSTART, RLENGTH); sub(/^[0-9]+\. /, "", name); sub(/\.* FAIL$/, "", name)
    print suite "/" name
  }' "$out/litmus.log" | sort -u)
wanted=$(echo "$expected" | awk 'NF { print $1 }' | sort -u)

if [ "$failed" != "$wanted" ]; then
  echo "litmus failures differ from the expected ones (< unexpected failure, > expected but passed):" >&2
  diff <(echo "$failed") <(echo "$wanted") >&2 || true
  echo "Full output: $out/litmus.log" >&2
  exit 1
fi
warned=$(grep -aoE 'WARNING: .*' "$out/litmus.log" | sed -E 's/^WARNING: //; s/127\.0\.0\.1:[0-9]+/HOST/g' | LC_ALL=C sort -u)
warnings_wanted=$(echo "$expected_warnings" | awk 'NF' | LC_ALL=C sort -u)
if [ "$warned" != "$warnings_wanted" ]; then
  echo "litmus warnings differ from the expected ones (< unexpected warning, > expected but not given):" >&2
  diff <(echo "$warned") <(echo "$warnings_wanted") >&2 || true
  echo "Full output: $out/litmus.log" >&2
  exit 1
fi
grep -a "summary for" "$out/litmus.log"
echo "litmus: only the $(echo "$wanted" | wc -l) expected failures and $(echo "$warnings_wanted" | wc -l) expected warnings; output in $out"
