# Shared by the runners of whole test programs (sourced): ctest shows such
# a program as one test, so its passed, failed and skipped cases are counted
# from GoogleTest's closing summary and reported in one line.
#   report_test_counts LOG   prints "test counts: NAME: N passed, N failed,
#                            N skipped" (and the failed and skipped cases) for the
#                            program output in LOG; with
#                            VELMORA_TEST_COUNTS_DIR set, also writes it to
#                            that folder as NAME.txt for scripts/test.sh.
#                            NAME is VELMORA_TEST_NAME, the ctest name that
#                            cmake/VelmoraTesting.cmake gives the program.

report_test_counts() {
  local log=$1 name=${VELMORA_TEST_NAME:-$(basename "$1")} line
  [[ -f $log ]] || return 0
  line=$(tr -d '\r' <"$log" | awk -v name="$name" '
    /^\[==========\] [0-9]+ tests? from .* ran\./ { ran = 1 }
    ran && /^\[  PASSED  \] [0-9]+ tests?\./ { passed = $4 }
    ran && /^\[  FAILED  \] [0-9]+ tests?, listed below:/ { failed = $4; listing = "failed"; next }
    ran && /^\[  SKIPPED \] [0-9]+ tests?, listed below:/ { skipped = $4; listing = "skipped"; next }
    ran && listing == "skipped" && /^\[  SKIPPED \] / { names = names "\n  skipped: " substr($0, 14); next }
    ran && listing == "failed" && /^\[  FAILED  \] / { names = names "\n  failed: " substr($0, 14); next }
    { listing = "" }
    END {
      if (!ran) { printf "test counts: %s: no summary from GoogleTest (the program ended early)", name; exit }
      printf "test counts: %s: %d passed, %d failed, %d skipped%s", name, passed, failed, skipped, names
    }')
  echo "$line"
  if [[ -n ${VELMORA_TEST_COUNTS_DIR:-} ]]; then
    mkdir -p "$VELMORA_TEST_COUNTS_DIR"
    echo "$line" >"$VELMORA_TEST_COUNTS_DIR/$name.txt"
  fi
}
