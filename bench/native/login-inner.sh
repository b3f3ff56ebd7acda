# Runs inside run-native-test.sh with the auth servers up (VELMORA_TEST_BASIC_*).
set -euo pipefail
module=$BENCH_WORK/module/velmora.wfx
log=$VELMORA_TEST_BASIC_LOG
[[ -n ${VELMORA_TEST_BASIC_PORT:-} ]] || { echo "no Basic site: ${VELMORA_TEST_BASIC_MISSING:-}"; exit 1; }
# The login comes with the address, as a user may type it: no question.
url="http://$VELMORA_TEST_BASIC_USER:wonder%20land@127.0.0.1:$VELMORA_TEST_BASIC_PORT/many/"
before=$(wc -l <"$log")
"$BENCH_EXE" "$module" copyall "$url" "$BENCH_WORK/out"
# nginx writes each line once its answer is out; the last copy's is there
# by the time the program has ended.
lines=$(tail -n +$((before + 1)) "$log")
listing=$(grep -c '^GET /many/ ' <<<"$lines" || true)
listing401=$(grep -c '^GET /many/ .* 401 ' <<<"$lines" || true)
copies=$(grep -c '^GET /many/item-' <<<"$lines" || true)
copies401=$(grep -c '^GET /many/item-.* 401 ' <<<"$lines" || true)
copied=$(find "$BENCH_WORK/out" -type f | wc -l)
echo "the folder's listing: $listing requests, $listing401 answered 401 (the one question, before the login is known)"
echo "copying its $copied files: $copies requests, $copies401 answered 401 (goal: 0; without the login kept: $copied)"
awk -v c="$copies" -v n="$copied" 'BEGIN { printf "requests per file copied: %.2f (one 401 round trip each would make it 2.00)\n", c / n }'
