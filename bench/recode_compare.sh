#!/usr/bin/env bash
# Times the command line's recoding in memory (the target to /dev/null, the source in the
# page cache) beside `cat` of the same file, which is what reading it costs, and beside
# iconv doing the same recoding: a one-byte source (866) into 1251 and into UTF-8, and the
# same text in UTF-8 into 1251 and into UTF-8. Prints the median CPU seconds (user +
# system) and peak memory of each, and the CPU seconds a GB of the source read.
#
#   bench/recode_compare.sh [BUILD_DIR] TEXT_866     e.g. bench/recode_compare.sh build/release /tmp/book.txt
#
# Environment: RUNS (runs of each, the median is shown; default 5), CPUS (processors to pin
# to with taskset, e.g. 0-1; default none), SCRATCH (where the UTF-8 copy is made; /tmp).
# Needs /usr/bin/time (Debian package `time`) and iconv.
set -euo pipefail

build=${1:-build/release}
text=${2:?"usage: bench/recode_compare.sh [BUILD_DIR] TEXT_866"}
runs=${RUNS:-5}
vemor=$build/vemor
for tool in "$vemor" /usr/bin/time iconv; do
  command -v "$tool" >/dev/null || { echo "recode_compare: $tool is missing" >&2; exit 1; }
done
pin=()
[ -z "${CPUS:-}" ] || pin=(taskset -c "$CPUS")

scratch=$(mktemp -d "${SCRATCH:-/tmp}/vemor-recode-compare.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
utf8=$scratch/text-utf8.txt
iconv -f CP866 -t UTF-8 "$text" >"$utf8"

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# One row: a name, the source (for its size), then the command.
row() {
  local name=$1 source=$2
  shift 2
  cat "$source" >/dev/null  # in the page cache
  : >"$scratch/cpu"
  : >"$scratch/kib"
  for ((run = 0; run < runs; run++)); do
    "${pin[@]}" /usr/bin/time -f '%U %S %M' -o "$scratch/time" sh -c 'exec "$@" >/dev/null' sh "$@"
    awk '{ print $1 + $2 }' "$scratch/time" >>"$scratch/cpu"
    awk '{ print $3 }' "$scratch/time" >>"$scratch/kib"
  done
  local cpu kib gb
  cpu=$(median <"$scratch/cpu")
  kib=$(median <"$scratch/kib")
  gb=$(stat -c %s "$source" | awk '{ print $1 / 1e9 }')
  printf '%-34s %8.2f %10.2f %9.1f\n' "$name" "$cpu" "$(awk -v c="$cpu" -v g="$gb" 'BEGIN { print c / g }')" \
    "$(awk -v k="$kib" 'BEGIN { print k / 1024 }')"
}

printf '%-34s %8s %10s %9s\n' command cpu_s cpu_s/GB peak_MiB
row "cat (866)" "$text" cat "$text"
row "vemor 866 -> 1251" "$text" "$vemor" --from 866 --to 1251 -o /dev/null "$text"
row "iconv 866 -> 1251" "$text" iconv -f CP866 -t CP1251 "$text"
row "vemor 866 -> utf8" "$text" "$vemor" --from 866 --to utf8 -o /dev/null "$text"
row "iconv 866 -> utf8" "$text" iconv -f CP866 -t UTF-8 "$text"
row "cat (utf8)" "$utf8" cat "$utf8"
row "vemor utf8 -> 1251" "$utf8" "$vemor" --from utf8 --to 1251 -o /dev/null "$utf8"
row "iconv utf8 -> 1251" "$utf8" iconv -f UTF-8 -t CP1251 "$utf8"
row "vemor utf8 -> utf8" "$utf8" "$vemor" --from utf8 --to utf8 -o /dev/null "$utf8"
