#!/usr/bin/env bash
# Runs Vexlo.exe under Wine: with the given movie, or with the bundled demo.
# Installs what is missing, builds the windows preset, and without a display
# runs under Xvfb and writes a screenshot after a few seconds.
#
#   scripts/run.sh [movie.swf | http://address/movie.swf]
#   VEXLO_SCREENSHOT_DELAY=8 scripts/run.sh   # seconds before the screenshot (no display)
#   VEXLO_KEEP_RUNNING=1 scripts/run.sh       # no display: keep the player running after the screenshot
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

scripts/install-deps.sh
echo "== building Vexlo.exe (windows preset)"
cmake --preset windows >/dev/null
cmake --build --preset windows --target Vexlo
exe="$root/build/windows/app/Vexlo.exe"

movie="${1:-}"
if [ -z "$movie" ]; then
    if [ -f demo/vexlo-demo.swf ]; then
        movie="$root/demo/vexlo-demo.swf"
    else
        # Not in this checkout yet: a small stand-in, 120 frames on a blue stage.
        movie="$root/build/windows/stand-in.swf"
        python3 - "$movie" <<'PY'
import struct, sys
def rect(values, bits=15):
    s = format(bits, "05b") + "".join(format(v, "0%db" % bits) for v in values)
    s += "0" * (-len(s) % 8)
    return bytes(int(s[i:i + 8], 2) for i in range(0, len(s), 8))
frames = 120
body = rect([0, 550 * 20, 0, 400 * 20]) + struct.pack("<HH", 12 * 256, frames)
body += bytes([0x43, 0x02, 0x30, 0x60, 0xA0]) + b"\x40\x00" * frames + b"\x00\x00"
open(sys.argv[1], "wb").write(b"FWS" + bytes([10]) + struct.pack("<I", 8 + len(body)) + body)
PY
        echo "no demo/vexlo-demo.swf in this checkout: playing a stand-in movie"
    fi
fi
args=()
if [ -n "$movie" ]; then
    case "$movie" in
    *://*) args=("$movie") ;;
    *)
        [ -e "$movie" ] || { echo "no such file: $movie" >&2; exit 1; }
        # Wine sees the Unix file system as drive Z:.
        abs="$(cd "$(dirname "$movie")" && pwd)/$(basename "$movie")"
        args=("Z:${abs//\//\\}")
        ;;
    esac
fi

if [ -n "${DISPLAY:-}" ]; then
    echo "== Vexlo.exe ${args[*]:-}"
    exec scripts/wine-run.sh "$exe" "${args[@]}"
fi

# No display: a private Xvfb, a screenshot after a few seconds.
delay="${VEXLO_SCREENSHOT_DELAY:-5}"
shot="$root/build/windows/vexlo-screenshot.png"
number=99
while [ -e "/tmp/.X${number}-lock" ]; do number=$((number + 1)); done
Xvfb ":$number" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=":$number"
cleanup() {
    [ -n "${app:-}" ] && kill "$app" 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
sleep 1
echo "== Vexlo.exe ${args[*]:-} on Xvfb $DISPLAY"
scripts/wine-run.sh "$exe" "${args[@]}" &
app=$!
# The first start of the Wine prefix takes longer: wait for the window.
for _ in $(seq 1 60); do
    if xwininfo -root -tree 2>/dev/null | grep -q '"Vexlo V1.0"'; then break; fi
    kill -0 "$app" 2>/dev/null || break
    sleep 1
done
sleep "$delay"
import -window root "$shot"
echo "screenshot: $shot"
if [ "${VEXLO_KEEP_RUNNING:-0}" = "1" ]; then
    echo "Vexlo.exe keeps running on Xvfb $DISPLAY; Ctrl+C ends it"
    wait "$app" || true
fi
