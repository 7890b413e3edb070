#!/usr/bin/env bash
# Runs two builds of vemor over the same inputs and shows where their guesses differ: the
# line of --detect, and what --from auto writes (the target's bytes, the messages and the
# exit status). A change meant only to make the guess faster must show no difference.
#
#   bench/verdict_compare.sh OLD_VEMOR NEW_VEMOR [FILE...]
#
# Without files, the inputs are made in a scratch folder from the realistic texts of the
# tests (tests/data/realistic): each text in several codes, cut at sizes from 100 bytes to
# 200 KB, repeated to a few megabytes, in parts of two to five codes (long parts, and single
# lines of another code), with lines of random bytes put in, and random bytes alone. SEED
# (default 1) picks other cuts; COUNT (default 400) is how many mixed files are made.
# Environment: SCRATCH (default /tmp).
set -euo pipefail

[ $# -ge 2 ] || { echo "usage: verdict_compare.sh OLD_VEMOR NEW_VEMOR [FILE...]" >&2; exit 2; }
old=$1
new=$2
shift 2
here=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d "${SCRATCH:-/tmp}/vemor-verdicts.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  mkdir -p "$scratch/in"
  python3 - "$here/tests/data/realistic" "$scratch/in" "${SEED:-1}" "${COUNT:-400}" <<'PY'
import os, random, sys
source, out, seed, count = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
rng = random.Random(seed)
texts = [open(os.path.join(source, name), encoding="utf-8").read()
         for name in sorted(os.listdir(source)) if name.endswith(".txt")]
codes = ["cp866", "cp1251", "koi8_r", "mac_cyrillic", "utf-8", "iso8859_5", "koi8_u",
         "cp855", "cp1125"]

def enc(text, code):
    return text.encode(code, errors="ignore")

def lines_of(text, size):
    lines = text.splitlines(keepends=True)
    start = rng.randrange(len(lines))
    chunk = ""
    while len(chunk) < size:
        chunk += lines[start % len(lines)]
        start += 1
    return chunk

n = 0
def write(data, kind):
    global n
    with open(os.path.join(out, "%04d-%s.txt" % (n, kind)), "wb") as f:
        f.write(data)
    n += 1

for text in texts:
    for code in codes:
        for size in (100, 400, 1000, 4000, 16000, 64000, 200000):
            write(enc(lines_of(text, size), code), "whole-" + code)
    # A text repeated to a few megabytes (most readers of big files meet such).
    write(enc(text * max(1, 3000000 // len(text)), rng.choice(codes[:4])), "repeated")
for _ in range(count):
    parts = []
    for _ in range(rng.randint(2, 5)):
        text = rng.choice(texts)
        size = rng.choice((60, 200, 1000, 5000, 20000, 80000))
        parts.append(enc(lines_of(text, size), rng.choice(codes)))
    data = b"".join(parts)
    if rng.random() < 0.3:
        # A line of random bytes, somewhere.
        at = data.find(b"\n", rng.randrange(len(data))) + 1
        noise = bytes(rng.randrange(0x20, 0x100) for _ in range(rng.randint(5, 200)))
        data = data[:at] + noise + b"\n" + data[at:]
    if rng.random() < 0.15:
        data = data * rng.randint(2, 40)  # a file that repeats a text of several parts
    write(data, "mixed")
for _ in range(40):
    size = rng.choice((10, 300, 5000, 70000))
    write(bytes(rng.randrange(0x80 if rng.random() < 0.5 else 0, 0x100) for _ in range(size)),
          "random")
PY
  files=("$scratch"/in/*)
fi

differ=0
for file in "${files[@]}"; do
  for build in old new; do
    vemor=$old
    [ $build = new ] && vemor=$new
    status=0
    "$vemor" --detect "$file" >"$scratch/$build.detect" 2>&1 || status=$?
    echo "status $status" >>"$scratch/$build.detect"
    status=0
    rm -f "$scratch/$build.out"
    "$vemor" --to utf8 -o "$scratch/$build.out" "$file" >"$scratch/$build.said" 2>&1 || status=$?
    echo "status $status" >>"$scratch/$build.said"
    sed -i "s|$scratch/$build.out|TARGET|g" "$scratch/$build.said"
  done
  if ! cmp -s "$scratch/old.detect" "$scratch/new.detect"; then
    echo "--detect differs on $file:"
    diff "$scratch/old.detect" "$scratch/new.detect" || true
    differ=$((differ + 1))
  elif ! cmp -s "$scratch/old.said" "$scratch/new.said"; then
    echo "--from auto says otherwise on $file:"
    diff "$scratch/old.said" "$scratch/new.said" || true
    differ=$((differ + 1))
  elif [ -e "$scratch/old.out" ] && ! cmp -s "$scratch/old.out" "$scratch/new.out" ||
    { [ -e "$scratch/old.out" ] || [ -e "$scratch/new.out" ]; } &&
    ! { [ -e "$scratch/old.out" ] && [ -e "$scratch/new.out" ]; }; then
    echo "--from auto writes otherwise on $file"
    differ=$((differ + 1))
  fi
done
echo "${#files[@]} inputs, $differ with a difference"
[ $differ -eq 0 ]
