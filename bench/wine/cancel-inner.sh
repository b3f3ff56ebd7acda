# Runs inside run-wine-test.sh --command: the test server is up, its port in
# VELMORA_TEST_HTTP_PORT, the Wine loader in VELMORA_WINE_LOADER.
set -euo pipefail
source "$(dirname "$0")/common-inner.sh"
exe=$1
shift
base=http://127.0.0.1:$VELMORA_TEST_HTTP_PORT
answers=()
for press in "$@"; do
  url="$base/fault/100000?key=bench-cancel-$$-$RANDOM&cut=20000&how=stall&stall=120000&etag=none"
  line=$("$VELMORA_WINE_LOADER" "$exe" "$url" 20000 "$press")
  echo "Cancel pressed ${press} ms into the stall: $line"
  answers+=("$(echo "$line" | sed 's/.*answered=\([0-9.]*\).*/\1/')")
done
printf 'Cancel answered after: median %s s, longest %s s\n' "$(median "${answers[@]}")" \
  "$(printf '%s\n' "${answers[@]}" | sort -g | tail -1)"
