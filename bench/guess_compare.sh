#!/usr/bin/env bash
# What the guess of the source's code costs: the command line's recoding into UTF-8 with
# --from auto (the default) side by side with the same run given --from, and with iconv,
# which guesses nothing, over Russian text in several codes and of several sizes; then a
# tree of small files recoded with -r both ways. Runs in turn (auto, given, iconv, auto, ...)
# and prints the medians, the ratios and the peak memory of each.
#
#   bench/guess_compare.sh [BUILD_DIR] [SIZES...]      e.g. bench/guess_compare.sh build/release 1K 100M 1G
#
# Environment: TEXT (a UTF-8 text, repeated to each size; default the realistic texts of the
# tests, joined), CODES (default "866 1251 koi8 maccyrillic"), RUNS (default 3), FILES and KB
# (the tree: 10000 files of 20 KB; FILES=0 leaves it out), SCRATCH (default /tmp). Pin it to
# some processors with taskset (taskset -c 0-1 bench/guess_compare.sh ...).
# Needs /usr/bin/time (Debian package `time`), iconv and python3.
set -euo pipefail

build=${1:-build/release}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1K 100K 100M)
runs=${RUNS:-3}
codes=(${CODES:-866 1251 koi8 maccyrillic})
files=${FILES:-10000}
kb=${KB:-20}
here=$(cd "$(dirname "$0")/.." && pwd)
vemor=$build/vemor
for tool in "$vemor" /usr/bin/time iconv python3; do
  command -v "$tool" >/dev/null || { echo "guess_compare: $tool is missing" >&2; exit 1; }
done

scratch=$(mktemp -d "${SCRATCH:-/tmp}/vemor-guess-compare.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
if [ -n "${TEXT:-}" ]; then
  cp "$TEXT" "$scratch/text.utf8"
else
  cat "$here"/tests/data/realistic/*.txt >"$scratch/text.utf8"
fi

iconv_name() {
  case $1 in
    866) echo CP866 ;;
    1251) echo CP1251 ;;
    koi8) echo KOI8-R ;;
    maccyrillic) echo MACCYRILLIC ;;
    *) echo "guess_compare: no iconv name for $1" >&2; exit 2 ;;
  esac
}

# The text repeated to about SIZE bytes (K, M and G are powers of ten), cut at a line end,
# in code CODE (characters the code lacks left out).
make_input() {
  python3 - "$scratch/text.utf8" "$1" "$(iconv_name "$2")" "$3" <<'PY'
import codecs, sys
source, size, code, out = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
scale = {"K": 10**3, "M": 10**6, "G": 10**9}
want = int(float(size[:-1]) * scale[size[-1]]) if size[-1] in scale else int(size)
names = {"CP866": "cp866", "CP1251": "cp1251", "KOI8-R": "koi8_r", "MACCYRILLIC": "mac_cyrillic"}
unit = open(source, encoding="utf-8").read().encode(names[code], errors="ignore")
with open(out, "wb") as f:
    written = 0
    while written < want:
        piece = unit[: want - written]
        if len(piece) < len(unit):
            piece = piece[: piece.rfind(b"\n") + 1] or piece
        f.write(piece)
        written += len(piece)
PY
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Runs a command under /usr/bin/time, appending its seconds and peak KiB to two files.
timed() {
  local name=$1
  shift
  /usr/bin/time -f '%e %M' -o "$scratch/time" "$@" >/dev/null 2>&1 || true
  awk '{ print $1 }' "$scratch/time" >>"$scratch/$name.s"
  awk '{ print $2 }' "$scratch/time" >>"$scratch/$name.kib"
}

printf '%-12s %6s %8s %8s %8s %10s %10s %9s %9s\n' code size auto given iconv auto/given \
  auto/iconv auto_MiB given_MiB
for code in "${codes[@]}"; do
  for size in "${sizes[@]}"; do
    input=$scratch/in.txt
    make_input "$size" "$code" "$input"
    cat "$input" >/dev/null # all start with the source in the page cache
    rm -f "$scratch"/*.s "$scratch"/*.kib
    for ((run = 0; run < runs; run++)); do
      timed auto "$vemor" --to utf8 -o "$scratch/out" "$input"
      timed given "$vemor" --from "$code" --to utf8 -o "$scratch/out" "$input"
      timed iconv sh -c 'iconv -f "$1" -t UTF-8 "$2" >"$3"' sh "$(iconv_name "$code")" "$input" \
        "$scratch/out"
      rm -f "$scratch/out"
    done
    awk -v code="$code" -v size="$size" -v a="$(median <"$scratch/auto.s")" \
      -v g="$(median <"$scratch/given.s")" -v i="$(median <"$scratch/iconv.s")" \
      -v ak="$(median <"$scratch/auto.kib")" -v gk="$(median <"$scratch/given.kib")" 'BEGIN {
        printf "%-12s %6s %8.3f %8.3f %8.3f %10.2f %10.2f %9.1f %9.1f\n", code, size, a, g, i,
          (g > 0 ? a / g : 0), (i > 0 ? a / i : 0), ak / 1024, gk / 1024 }'
    rm -f "$input"
  done
done

if [ "$files" -gt 0 ]; then
  # The tree: a hundred files a folder, each cut at line ends from the text in 866 at another
  # place.
  make_input "$((files * kb / 1000 + 2))M" 866 "$scratch/all.txt"
  python3 "$here/bench/split_into_tree.py" --at-lines "$scratch" "$files" "$kb"
  rm "$scratch/all.txt"
  rm -f "$scratch"/*.s "$scratch"/*.kib
  for ((run = 0; run < runs; run++)); do
    rm -rf "$scratch/out"
    timed tree_auto "$vemor" -r --to utf8 --output-dir "$scratch/out" "$scratch/lib"
    rm -rf "$scratch/out"
    timed tree_given "$vemor" -r --from 866 --to utf8 --output-dir "$scratch/out" "$scratch/lib"
  done
  rm -rf "$scratch/out"
  awk -v n="$files" -v kb="$kb" -v a="$(median <"$scratch/tree_auto.s")" \
    -v g="$(median <"$scratch/tree_given.s")" 'BEGIN {
      printf "tree of %d files of %d KB, -r: auto %.2f s, given %.2f s, auto/given %.2f\n",
        n, kb, a, g, a / g }'
fi
echo "seconds: medians of $runs runs, whole processes; auto = --from auto, given = --from CODE"
