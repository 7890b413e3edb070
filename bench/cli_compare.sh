#!/usr/bin/env bash
# Times the command line's recoding of Russian 866 texts into 1251 (or the code TO names)
# side by side with one `iconv -f CP866 -t CP1251` (or TO's) of the same files, in the same run, and prints the ratios and
# the peak memory of each. vemor runs twice: writing a new target safely (temporary file,
# flushed to disk, renamed into place) and streaming to standard output redirected to a
# file (no flush), so that the cost of the flush shows. The texts are made by make_text
# (deterministic) in a scratch folder and removed afterwards.
#
#   bench/cli_compare.sh [BUILD_DIR] [SIZES...]      e.g. bench/cli_compare.sh build/perf 100M 1G
#
# Environment: SCRATCH (default /tmp), RUNS (runs of each, the median is shown; default 3),
# TO (the target: 1251, koi8 or utf8; default 1251).
# Needs /usr/bin/time (Debian package `time`) for the times and the peak memory.
set -euo pipefail

build=${1:-build/perf}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100M 1G)
runs=${RUNS:-3}
to=${TO:-1251}
case $to in
  1251) iconv_to=CP1251 ;;
  koi8) iconv_to=KOI8-R ;;
  utf8) iconv_to=UTF-8 ;;
  *) echo "cli_compare: TO is 1251, koi8 or utf8" >&2; exit 2 ;;
esac
vemor=$build/vemor
maker=$build/bench/make_text
for tool in "$vemor" "$maker" /usr/bin/time iconv; do
  command -v "$tool" >/dev/null || { echo "cli_compare: $tool is missing" >&2; exit 1; }
done

scratch=$(mktemp -d "${SCRATCH:-/tmp}/vemor-cli-compare.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Runs a command under /usr/bin/time, appending its seconds and peak KiB to two files. Each
# run starts with what earlier runs wrote already on disk.
timed() {
  local name=$1
  shift
  sync
  /usr/bin/time -f '%e %M' -o "$scratch/time" "$@"
  awk '{ print $1 }' "$scratch/time" >>"$scratch/$name.s"
  awk '{ print $2 }' "$scratch/time" >>"$scratch/$name.kib"
}

printf '%-6s %9s %8s %8s %8s %7s %7s %7s %9s %9s\n' size MB vemor stream iconv ratio \
  ratio_s MB/s vemor_MiB iconv_MiB
for size in "${sizes[@]}"; do
  text=$scratch/text-$size.txt
  "$maker" "$size" "$text" 866
  mb=$(stat -c %s "$text" | awk '{ printf "%.1f", $1 / 1e6 }')
  cat "$text" >/dev/null  # all start with the source in the page cache
  rm -f "$scratch"/*.s "$scratch"/*.kib
  for ((run = 0; run < runs; run++)); do
    timed vemor "$vemor" --from 866 --to "$to" -o "$scratch/out.lit" "$text"
    rm -f "$scratch/out.lit"
    timed stream sh -c '"$1" --from 866 --to "$4" -o - "$2" >"$3"' sh "$vemor" "$text" \
      "$scratch/stream.lit" "$to"
    rm -f "$scratch/stream.lit"
    timed iconv sh -c 'iconv -f CP866 -t "$3" "$1" >"$2"' sh "$text" "$scratch/iconv.out" \
      "$iconv_to"
    rm -f "$scratch/iconv.out"
  done
  vemor_s=$(median <"$scratch/vemor.s")
  stream_s=$(median <"$scratch/stream.s")
  iconv_s=$(median <"$scratch/iconv.s")
  vemor_kib=$(median <"$scratch/vemor.kib")
  iconv_kib=$(median <"$scratch/iconv.kib")
  awk -v size="$size" -v mb="$mb" -v v="$vemor_s" -v s="$stream_s" -v i="$iconv_s" \
    -v vk="$vemor_kib" -v ik="$iconv_kib" 'BEGIN {
      printf "%-6s %9s %8.2f %8.2f %8.2f %7.2f %7.2f %7.0f %9.1f %9.1f\n", size, mb, v, s, i,
        v / i, s / i, mb / v, vk / 1024, ik / 1024 }'
  rm -f "$text"
done
echo "vemor = a safe write of a new target (flushed to disk); stream = -o - into a file (no"
echo "flush); ratio = vemor / iconv, ratio_s = stream / iconv; MB/s of vemor; peak resident"
echo "memory of vemor and of iconv (MiB); whole processes, medians of $runs runs."
