#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# litmus.sh SERVE OUTDIR: runs every litmus suite against tarvolin-serve and passes when exactly
# the expected tests fail, exactly the expected ones are skipped and exactly the expected
# warnings are given. The whole litmus output
# stays in OUTDIR (litmus.log, debug.log).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/serve.sh"
need litmus
serve=$1 out=$2

# suite/test, each failing because this server answers so on purpose: PUT and MKCOL make the
# missing folders above their target, as the Java client relies on.
expected="
basic/put_no_parent      PUT makes the missing folders above the file (the test expects 409)
basic/mkcol_no_parent    MKCOL makes the missing folders above the new one
"

# suite/test that litmus skips: none, the conditional PUTs take the ETag of a GET.
expected_skipped=""

# The text of each warning litmus gives, because this server answers so on purpose: none.
expected_warnings=""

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
skipped=$(LC_ALL=C awk '
  /^-> running `/ { suite = $3; gsub(/[`'"'"':]/, "", suite) }
  / SKIPPED/ && match($0, /[0-9]+\. [A-Za-z0-9_]+\.* SKIPPED/) {
    name = substr($0, RSTART, RLENGTH); sub(/^[0-9]+\. /, "", name); sub(/\.* SKIPPED$/, "", name)
    print suite "/" name
  }' "$out/litmus.log" | sort -u)
skipped_wanted=$(echo "$expected_skipped" | awk 'NF' | sort -u)
if [ "$skipped" != "$skipped_wanted" ]; then
  echo "litmus skipped other tests than the expected ones (< unexpected skip, > expected but run):" >&2
  diff <(echo "$skipped") <(echo "$skipped_wanted") >&2 || true
  echo "Full output: $out/litmus.log" >&2
  exit 1
fi
warned=$({ grep -aoE 'WARNING: .*' "$out/litmus.log" || true; } | sed -E 's/^WARNING: //; s/127\.0\.0\.1:[0-9]+/HOST/g' | LC_ALL=C sort -u)
warnings_wanted=$(echo "$expected_warnings" | awk 'NF' | LC_ALL=C sort -u)
if [ "$warned" != "$warnings_wanted" ]; then
  echo "litmus warnings differ from the expected ones (< unexpected warning, > expected but not given):" >&2
  diff <(echo "$warned") <(echo "$warnings_wanted") >&2 || true
  echo "Full output: $out/litmus.log" >&2
  exit 1
fi
grep -a "summary for" "$out/litmus.log"
echo "litmus: only the $(echo "$wanted" | wc -l) expected failures and $(echo "$warnings_wanted" | awk 'NF' | wc -l) expected warnings; output in $out"
