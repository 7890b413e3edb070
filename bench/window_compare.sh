#!/usr/bin/env bash
# Times the real window (offscreen) through an import and an export of Russian 866 texts,
# flush included, side by side with one `iconv -f CP866 -t CP1251` of the same files in the
# same run, and prints the ratio, the speed and the peak memory of each. The texts are made
# by make_text (deterministic) in a scratch folder and removed afterwards. Each size is run
# once untimed first, so that every timed run starts from the same page cache.
#
#   bench/window_compare.sh [BUILD_DIR] [SIZES...]   e.g. bench/window_compare.sh build/perf 100M 1G
#
# Environment: SCRATCH (default /tmp), RUNS (runs of each, the median is shown; default 3).
# Needs /usr/bin/time (Debian package `time`) for the peak memory of iconv.
set -euo pipefail

build=${1:-build/perf}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100M 1G)
runs=${RUNS:-3}
bench=$build/bench/window_bench
maker=$build/bench/make_text
for tool in "$bench" "$maker" /usr/bin/time iconv; do
  command -v "$tool" >/dev/null || { echo "window_compare: $tool is missing" >&2; exit 1; }
done

scratch=$(mktemp -d "${SCRATCH:-/tmp}/vemor-window-compare.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export XDG_CACHE_HOME=$scratch/cache QT_QPA_PLATFORM=offscreen

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '%-6s %9s %8s %8s %8s %7s %7s %7s %9s %9s %7s\n' size MB import export window \
  iconv ratio MB/s win_MiB iconv_MiB gap_ms
for size in "${sizes[@]}"; do
  text=$scratch/text-$size.txt
  "$maker" "$size" "$text" 866
  mb=$(stat -c %s "$text" | awk '{ printf "%.1f", $1 / 1e6 }')
  "$bench" "$text" --src 866 --out "$scratch/out.lit" >/dev/null 2>&1  # warms the page cache
  : >"$scratch/imp" >"$scratch/exp" >"$scratch/iconv" >"$scratch/wmem" >"$scratch/imem" >"$scratch/gap"
  for ((run = 0; run < runs; run++)); do
    sync
    "$bench" "$text" --src 866 --out "$scratch/out.lit" >"$scratch/report" 2>/dev/null
    awk '$1 == "import" { print $2 }' "$scratch/report" >>"$scratch/imp"
    awk '$1 == "export" { print $2 }' "$scratch/report" >>"$scratch/exp"
    awk '$1 == "peak" { print $2 }' "$scratch/report" >>"$scratch/wmem"
    grep -oE "at most [0-9]+ ms" "$scratch/report" | grep -oE "[0-9]+" | sort -g | tail -1 \
      >>"$scratch/gap"
    sync
    start=$EPOCHREALTIME
    /usr/bin/time -f '%M' -o "$scratch/mem" iconv -f CP866 -t CP1251 "$text" >"$scratch/iconv.out"
    awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }' >>"$scratch/iconv"
    awk '{ print $1 / 1024 }' "$scratch/mem" >>"$scratch/imem"
    rm -f "$scratch/iconv.out"
  done
  imp=$(median <"$scratch/imp")
  exp=$(median <"$scratch/exp")
  iconv_s=$(median <"$scratch/iconv")
  wmem=$(median <"$scratch/wmem")
  imem=$(median <"$scratch/imem")
  gap=$(sort -g "$scratch/gap" | tail -1)
  awk -v size="$size" -v mb="$mb" -v imp="$imp" -v ex="$exp" -v iconv_s="$iconv_s" \
    -v wmem="$wmem" -v imem="$imem" -v gap="$gap" 'BEGIN {
      both = imp + ex
      printf "%-6s %9s %8.3f %8.3f %8.3f %7.3f %7.2f %7.0f %9.1f %9.1f %7d\n", size, mb, imp, ex,
        both, iconv_s, both / iconv_s, mb / both, wmem, imem, gap }'
  rm -f "$text"
done
echo "window = import + export until the window has every line, the target's flush included;"
echo "ratio = window / iconv; MB/s of the window; peak resident memory of the whole window"
echo "program and of iconv (MiB); gap_ms = the longest the window's event loop waited during"
echo "a pass; medians of $runs runs."
