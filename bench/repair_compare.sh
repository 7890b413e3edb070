#!/usr/bin/env bash
# Times vemor --repair over clean and broken Russian text side by side with a plain pass of
# the same file (vemor --from utf8 --to utf8) and with cat, in the same run, all writing to
# /dev/null (cat through a pipe, as /dev/null alone takes its bytes unread), and prints the speeds, the ratio to the plain pass and the peak memory of each.
# The texts are a source text over and over, clean and broken once (make_broken), in a
# scratch folder, removed afterwards; by default the realistic texts of the tests, which the
# repair was not tuned on.
#
#   bench/repair_compare.sh [BUILD_DIR] [SIZE] [FORMS...]
#       e.g. bench/repair_compare.sh build/release 400M clean utf8-as-1251 1251-as-koi8
#
# Environment: SOURCE (a UTF-8 text; default the realistic texts of the tests), SCRATCH
# (default /tmp), RUNS (runs of each, the median is shown; default 3), CPUS (processors to
# run on, as taskset -c takes them; default all).
# Needs /usr/bin/time (Debian package `time`) for the times and the peak memory.
set -euo pipefail

build=${1:-build/release}
size=${2:-400M}
shift 2 || shift $# || true
forms=("$@")
[ ${#forms[@]} -gt 0 ] || forms=(clean utf8-as-1251 1251-as-koi8)
runs=${RUNS:-3}
here=$(cd "$(dirname "$0")" && pwd)
vemor=$build/vemor
maker=$build/bench/make_broken
for tool in "$vemor" "$maker" /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "repair_compare: $tool is missing" >&2; exit 1; }
done
pin=()
if [ -n "${CPUS:-}" ]; then pin=(taskset -c "$CPUS"); fi

scratch=$(mktemp -d "${SCRATCH:-/tmp}/vemor-repair-compare.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
source=${SOURCE:-}
if [ -z "$source" ]; then
  source=$scratch/source.txt
  cat "$here"/../tests/data/realistic/*.txt >"$source"
fi

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Runs a command under /usr/bin/time, its output to /dev/null, appending its seconds and peak
# KiB to two files.
timed() {
  local name=$1
  shift
  "${pin[@]}" /usr/bin/time -f '%e %M' -o "$scratch/time" sh -c 'exec "$@" >/dev/null' sh "$@"
  awk '{ print $1 }' "$scratch/time" >>"$scratch/$name.s"
  awk '{ print $2 }' "$scratch/time" >>"$scratch/$name.kib"
}

printf '%-14s %8s %9s %9s %9s %7s %10s %9s\n' text MB repair plain cat ratio repair_MiB \
  plain_MiB
for form in "${forms[@]}"; do
  text=$scratch/$form.txt
  "$maker" "$form" "$size" "$source" "$text"
  mb=$(stat -c %s "$text" | awk '{ printf "%.1f", $1 / 1e6 }')
  cat "$text" >/dev/null  # all start with the text in the page cache
  rm -f "$scratch"/*.s "$scratch"/*.kib
  for ((run = 0; run < runs; run++)); do
    timed repair "$vemor" --repair --to utf8 -o - "$text"
    timed plain "$vemor" --from utf8 --to utf8 -o - "$text"
    timed cat sh -c 'cat "$1" | cat' sh "$text"
  done
  awk -v form="$form" -v mb="$mb" -v r="$(median <"$scratch/repair.s")" \
    -v p="$(median <"$scratch/plain.s")" -v c="$(median <"$scratch/cat.s")" \
    -v rk="$(median <"$scratch/repair.kib")" -v pk="$(median <"$scratch/plain.kib")" 'BEGIN {
      printf "%-14s %8s %9.0f %9.0f %9.0f %7.2f %10.1f %9.1f\n", form, mb, mb / r, mb / p,
        (c > 0 ? mb / c : 0), r / p, rk / 1024, pk / 1024 }'
  rm -f "$text"
done
echo "repair = vemor --repair --to utf8, plain = vemor --from utf8 --to utf8, cat: MB/s of the"
echo "text; ratio = repair / plain in time; peak resident memory (MiB); whole processes, medians"
echo "of $runs runs${CPUS:+, on processors $CPUS}."
