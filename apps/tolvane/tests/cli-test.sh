#!/usr/bin/env bash
# The program's own switches: "-V" writes the build number and opens no
# window, "--crash" dies by SIGSEGV leaving one local crash report, and
# "--self-test" runs the start-up checks before the toolkit starts.
set -uo pipefail
exe="$1"
runner="$(dirname "$0")/run-under-xvfb.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cd "$work"
"$runner" "$exe" -V || fail "-V exited with $?"
[ "$(cat buildnum.txt)" = "BUILDNUM 54" ] || fail "buildnum.txt holds '$(cat buildnum.txt 2>/dev/null)'"

crash() {
  HOME="$work" XDG_CONFIG_HOME="$work/config" GDK_BACKEND=x11 NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory \
    LIBGL_ALWAYS_SOFTWARE=1 timeout 120 xvfb-run -a -s "-screen 0 1280x1024x24" "$exe" --crash > crash.log 2>&1
}
crash
rc=$?
# xvfb-run answers 5 when it could not remove its own temporary folder after
# the program ended, and the program's status is lost: run it once more.
if [ $rc -eq 5 ]; then
  rm -f "$work"/config/tolvane/crash-*.txt
  crash
  rc=$?
fi
[ $rc -eq 139 ] || [ $rc -eq $((128 + 11)) ] || fail "--crash exited with $rc, not by SIGSEGV"
reports=("$work"/config/tolvane/crash-*.txt)
[ ${#reports[@]} -eq 1 ] && [ -f "${reports[0]}" ] || fail "expected one crash report, found ${reports[*]}"
grep -q "Build: 54" "${reports[0]}" || fail "the report does not name build 54"
grep -q "SIGSEGV" "${reports[0]}" || fail "the report does not name the cause"

"$exe" --self-test > self-test.log 2>&1 || { cat self-test.log; fail "--self-test failed"; }
echo "1 passed, 0 failed"
