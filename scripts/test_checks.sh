# scripts/test_checks.sh - the check counter shared by the package tests
# (sourced, not run). The caller sets 'work' to its scratch directory.
passed=0
failed=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@" >"$work/last.log" 2>&1; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $what"
    sed 's/^/  | /' "$work/last.log" | tail -n 40
  fi
}
