#!/bin/sh
# Decode speed of the corpus's JPEG bitmaps in megapixels per second: our whole path
# (jpeg_bench: stream repair, libjpeg-turbo, RGBA rows) next to libjpeg-turbo's own
# djpeg on the same files, joined into plain JPEG files first.
#   bench/media/jpeg_vs_djpeg.sh [BUILD_DIR]     (default build/bench; needs hyperfine, djpeg)
# Both in processor time. djpeg runs once per file, so its time holds a process start
# each; "djpeg, starts only" measures that part (djpeg -version per file) to take it off.
set -eu
build=${1:-build/bench}
bench="$build/bench/media/jpeg_bench"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

VEXLO_JPEG_EXTRACT="$dir" "$bench" | tee "$dir/count.txt"
pixels=$(sed -n 's/^[0-9]* JPEGs, \([0-9]*\) pixels.*/\1/p' "$dir/count.txt")
[ -n "$pixels" ] && [ "$pixels" -gt 0 ] || { echo "no corpus JPEGs" >&2; exit 1; }

"$bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_min_time=1 |
    grep -E 'median|mean' || true

hyperfine -N --warmup 2 --runs 10 --export-json "$dir/djpeg.json" \
    -n "djpeg, all files" "sh -c 'for f in $dir/*.jpg; do djpeg -rgb -outfile /dev/null \$f; done'" \
    -n "djpeg, starts only" "sh -c 'for f in $dir/*.jpg; do djpeg -version 2>/dev/null; done'" >/dev/null
python3 - "$dir/djpeg.json" "$pixels" <<'EOF'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
px = int(sys.argv[2])
cpu = lambda x: x["user"] + x["system"]
all_, starts = r["djpeg, all files"], r["djpeg, starts only"]
# Processor time, as jpeg_bench's Mpixel/s counts it, so that a busy machine skews neither.
for name, t in (("djpeg, with process starts", cpu(all_)),
                ("djpeg, process starts taken off", cpu(all_) - cpu(starts))):
    print(f"{name}: {t * 1000:.1f} ms of processor time for {px / 1e6:.2f} Mpixel, {px / 1e6 / t:.1f} Mpixel/s")
EOF
