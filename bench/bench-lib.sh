# Shared by the benchmark scripts (sourced).

# The median of the numbers given.
median() {
  printf '%s\n' "$@" | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# One line per page size: fetch, listing, per entry, ratio.
report_listing() {  # links fetch_s listing_s
  awk -v n="$1" -v f="$2" -v l="$3" 'BEGIN {
    printf "%d links: fetch %.3f s, listing %.3f s (%.2f us per entry), listing / fetch %.3f\n", n, f, l, l / (n + 2) * 1e6, l / f }'
}

report_growth() {  # listing_50000_s listing_100000_s
  awk -v a="$1" -v b="$2" 'BEGIN { printf "listing time 100,000 / 50,000 links: %.2f (2.00 is proportional)\n", b / a }'
}
