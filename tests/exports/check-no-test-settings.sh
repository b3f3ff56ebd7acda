#!/bin/bash
# A shipped module reads no test settings: none of the environment
# variables through which the tests lower its limits is named in it.
# Usage: check-no-test-settings.sh MODULE
set -euo pipefail
module=$1
[[ -f $module ]] || { echo "no module at $module" >&2; exit 1; }
found=$(grep -a -o 'VELMORA_TEST_[A-Z_]*' "$module" | sort -u || true)
if [[ -n $found ]]; then
  echo "$module names test settings:" >&2
  printf '  %s\n' $found >&2
  exit 1
fi
echo "$module names no test setting"
