#!/usr/bin/env bash
# Times the recoding of a library of many small files (a tree of folders) beside a plain
# copy of the same tree followed by one flush of its file system, the least that putting
# the same bytes safely on disk can cost: vemor -r with -j 1 and with -j 2 into an output
# folder, against `cp -r` then `sync -f`. Prints the medians and the ratios. The texts are
# cut from one made by make_text (deterministic) in a scratch folder, removed afterwards.
#
#   bench/many_files.sh [BUILD_DIR] [FILES] [KB]     e.g. bench/many_files.sh build/release 10000 20
#
# Environment: SCRATCH (default /tmp; the file system measured), RUNS (default 3). On a
# shared machine, `chrt -f 10 bench/many_files.sh ...` keeps other work from taking a core.
set -euo pipefail

build=${1:-build/release}
files=${2:-10000}
kb=${3:-20}
runs=${RUNS:-3}
vemor=$build/vemor
maker=$build/bench/make_text
for tool in "$vemor" "$maker" /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "many_files: $tool is missing" >&2; exit 1; }
done

scratch=$(mktemp -d "${SCRATCH:-/tmp}/vemor-many-files.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# A hundred files a folder.
"$maker" "$((files * kb + kb))K" "$scratch/all.txt" 866
python3 "$(dirname "$0")/split_into_tree.py" "$scratch" "$files" "$kb"
rm "$scratch/all.txt"
sync

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
timed() {
  local name=$1
  shift
  rm -rf "$scratch/out"
  sync
  /usr/bin/time -f '%e' -o "$scratch/time" "$@"
  cat "$scratch/time" >>"$scratch/$name.s"
}
for ((run = 0; run < runs; run++)); do
  timed j1 "$vemor" -r -j 1 --from 866 --to 1251 --output-dir "$scratch/out" "$scratch/lib"
  timed j2 "$vemor" -r -j 2 --from 866 --to 1251 --output-dir "$scratch/out" "$scratch/lib"
  timed copy sh -c 'cp -r "$1" "$2" && sync -f "$2"' sh "$scratch/lib" "$scratch/out"
done
rm -rf "$scratch/out"
j1=$(median <"$scratch/j1.s")
j2=$(median <"$scratch/j2.s")
copy=$(median <"$scratch/copy.s")
awk -v n="$files" -v kb="$kb" -v j1="$j1" -v j2="$j2" -v c="$copy" 'BEGIN {
  printf "%d files of %d KB: vemor -j 1 %.2f s, -j 2 %.2f s; cp -r + sync -f %.2f s\n", n, kb, j1, j2, c
  printf "ratios to the copy: -j 1 %.2f, -j 2 %.2f; -j 2 against -j 1: %.2f\n", j1 / c, j2 / c, j2 / j1 }'
echo "medians of $runs runs; each run starts with everything earlier on disk."
