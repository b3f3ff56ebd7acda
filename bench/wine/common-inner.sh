# Helpers for the scripts that run inside run-wine-test.sh --command.
source "$(dirname "${BASH_SOURCE[0]}")/../bench-lib.sh"
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# velmora-host on the benchmark's module folder, one command per argument
# group: harness [--time] CMD ARGS... [CMD ARGS...] is written as a script.
harness() {
  local options=() script=$bench_dir/out/../script.txt
  while [[ ${1:-} == --* ]]; do options+=("$1"); shift; done
  : >"$script"
  local line=()
  for word in "$@"; do
    case $word in
      memory|copy|exec|answer|list|count|open)
        ((${#line[@]})) && printf '%s\n' "${line[*]}" >>"$script"
        line=("$word") ;;
      *) line+=("\"$word\"") ;;
    esac
  done
  ((${#line[@]})) && printf '%s\n' "${line[*]}" >>"$script"
  "$VELMORA_WINE_LOADER" "$host_exe" "${options[@]}" --module "$(winpath "$bench_dir/module/velmora.wfx64")" \
    script "$(winpath "$script")"
}

# The "time X s" line that follows the first line containing $2.
field_after() {
  echo "$1" | awk -v key="$2" 'index($0, key) { found = 1 } found && /time [0-9.]+ s/ { print $2; exit }'
}


report() {  # label bytes plugin_s loop_s curl_s
  awk -v l="$1" -v b="$2" -v p="$3" -v w="$4" -v c="$5" 'BEGIN {
    mb = b / 1048576
    printf "%s (%.1f MiB)\n", l, mb
    printf "  plugin %.1f MiB/s (%.3f s), bare WinHTTP loop %.1f MiB/s (%.3f s), curl %.1f MiB/s (%.3f s)\n", mb / p, p, mb / w, w, mb / c, c
    printf "  plugin / bare loop throughput: %.2f   plugin / curl: %.3f\n", w / p, c / p
  }'
}
