#!/usr/bin/env bash
# Times the driver's import and export of Russian 866 texts into 1251 side by side with one
# `iconv -f CP866 -t CP1251` of the same files, in the same run, and prints the ratios and
# the peak memory of each. The texts are made by make_text (deterministic) in a scratch
# folder and removed afterwards.
#
#   bench/compare.sh [BUILD_DIR] [SIZES...]      e.g. bench/compare.sh build/perf 1M 100M 1G
#
# Environment: SCRATCH (default /tmp), RUNS (runs of each, the median is shown; default 3).
# Needs /usr/bin/time (Debian package `time`) for the peak memory.
set -euo pipefail

build=${1:-build/perf}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1M 100M 1G)
runs=${RUNS:-3}
driver=$build/bench/vemor_driver
maker=$build/bench/make_text
for tool in "$driver" "$maker" /usr/bin/time iconv; do
  command -v "$tool" >/dev/null || { echo "compare: $tool is missing" >&2; exit 1; }
done

scratch=$(mktemp -d "${SCRATCH:-/tmp}/vemor-compare.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '%-6s %9s %8s %8s %8s %8s %8s %7s %7s %9s %9s\n' size MB import export passes flush \
  iconv ratio MB/s drv_MiB iconv_MiB
for size in "${sizes[@]}"; do
  text=$scratch/text-$size.txt
  "$maker" "$size" "$text" 866
  mb=$(stat -c %s "$text" | awk '{ printf "%.1f", $1 / 1e6 }')
  cat "$text" >/dev/null  # both start with the source in the page cache
  : >"$scratch/imp" >"$scratch/exp" >"$scratch/flush" >"$scratch/iconv" >"$scratch/dmem" >"$scratch/imem"
  for ((run = 0; run < runs; run++)); do
    /usr/bin/time -f '%M' -o "$scratch/mem" \
      "$driver" "$text" --src 866 --ctrl enter --tab 5 --repl 0 --dst 1251 \
      --out "$scratch/out.lit" --work "$scratch/work" >"$scratch/report"
    awk '$1 == "import" { print $2 }' "$scratch/report" >>"$scratch/imp"
    awk '$1 == "export" { print $2 }' "$scratch/report" >>"$scratch/exp"
    awk '$1 == "flush" { print $2 }' "$scratch/report" >>"$scratch/flush"
    cat "$scratch/mem" >>"$scratch/dmem"
    start=$EPOCHREALTIME
    /usr/bin/time -f '%M' -o "$scratch/mem" iconv -f CP866 -t CP1251 "$text" >"$scratch/iconv.out"
    awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }' >>"$scratch/iconv"
    cat "$scratch/mem" >>"$scratch/imem"
    rm -f "$scratch/iconv.out"
  done
  imp=$(median <"$scratch/imp")
  exp=$(median <"$scratch/exp")
  flush=$(median <"$scratch/flush")
  iconv_s=$(median <"$scratch/iconv")
  dmem=$(median <"$scratch/dmem")
  imem=$(median <"$scratch/imem")
  awk -v size="$size" -v mb="$mb" -v imp="$imp" -v ex="$exp" -v flush="$flush" \
    -v iconv_s="$iconv_s" -v dmem="$dmem" -v imem="$imem" 'BEGIN {
      passes = imp + ex
      printf "%-6s %9s %8.3f %8.3f %8.3f %8.3f %8.3f %7.2f %7.0f %9.1f %9.1f\n", size, mb, imp, ex,
        passes, flush, iconv_s, passes / iconv_s, mb / passes, dmem / 1024, imem / 1024 }'
  rm -f "$text"
done
echo "passes = import + export without the flush; ratio = passes / iconv; MB/s of the passes;"
echo "peak resident memory of the whole driver and of iconv (MiB); medians of $runs runs."
