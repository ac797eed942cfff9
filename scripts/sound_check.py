#!/usr/bin/env python3
"""Checks that sound comes out of Vexlo.exe under Wine, by recording it.

A private PulseAudio server with a null sink is Wine's sound device; its
monitor is recorded while Vexlo.exe plays two movies made here:
  music   - 6 s of streamed sound on the main timeline (MP3 blocks when the
            corpus's MP3 is found, else an uncompressed 300 Hz tone), 12 fps;
  button  - a silent stage with a button; pressing it plays 0.3 s of 440 Hz.
The button is pressed with xdotool under Xvfb. The recording must be loud
while the music plays, silent before the press and loud right after it; the
time from the press to the first loud sample is the event sound's latency.

    scripts/sound_check.py [--display :NN] [--keep DIR]

Needs pulseaudio and pulseaudio-utils (parecord), xdotool, Xvfb, Wine and a
built build/windows/app/Vexlo.exe. Exits 77 when a tool is missing (nothing
was checked), 1 when a check fails, 0 when all pass.
"""

import argparse
import math
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import wave
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SKIP = 77


# ---- movies ----

class Bits:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def ub(self, v, n):
        for i in range(n - 1, -1, -1):
            self.acc = (self.acc << 1) | ((v >> i) & 1)
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc)
                self.acc = self.n = 0

    def sb(self, v, n):
        self.ub(v & ((1 << n) - 1), n)

    def bytes(self):
        if self.n:
            self.ub(0, 8 - self.n)
        return bytes(self.out)


def rect(x0, x1, y0, y1):
    n = max(max(abs(v) for v in (x0, x1, y0, y1)).bit_length() + 1, 2)
    b = Bits()
    b.ub(n, 5)
    for v in (x0, x1, y0, y1):
        b.sb(v, n)
    return b.bytes()


def tag(code, body):
    if len(body) < 63:
        return struct.pack("<H", code << 6 | len(body)) + body
    return struct.pack("<HI", code << 6 | 63, len(body)) + body


def movie(tags, frames, rate=12):
    body = rect(0, 550 * 20, 0, 400 * 20) + struct.pack("<HH", rate * 256, frames)
    body += tag(9, bytes([0x20, 0x40, 0x60]))  # background
    body += b"".join(tags) + tag(0, b"")
    return b"FWS" + bytes([8]) + struct.pack("<I", 8 + len(body)) + body


def mp3_frames(data):
    """The MP3 frames of a file (after an ID3v2 tag): (bytes, samples, rate)."""
    p = 0
    if data[:3] == b"ID3":
        p = 10 + ((data[6] << 21) | (data[7] << 14) | (data[8] << 7) | data[9])
    rates = {3: (44100, 48000, 32000), 2: (22050, 24000, 16000), 0: (11025, 12000, 8000)}
    br1 = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]
    br2 = [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160]
    out = []
    while p + 4 <= len(data):
        h = int.from_bytes(data[p:p + 4], "big")
        ver, layer, bri, sri, pad = (h >> 19) & 3, (h >> 17) & 3, (h >> 12) & 15, (h >> 10) & 3, (h >> 9) & 1
        if (h >> 21) != 0x7FF or layer != 1 or bri in (0, 15) or sri == 3 or ver == 1:
            p += 1
            continue
        rate = rates[ver][sri]
        size = (144 * br1[bri] * 1000 // rate if ver == 3 else 72 * br2[bri] * 1000 // rate) + pad
        out.append((data[p:p + size], 1152 if ver == 3 else 576, rate, (h >> 6) & 3 != 3))
        p += size
    return out


def music_movie(seconds=6, fps=12):
    frames = int(seconds * fps)
    mp3 = os.path.join(os.environ.get("VEXLO_CORPUS", "/work/shared/corpus"),
                       "ruffle-trace/avm1__sound_duration_position_props/sound.mp3")
    tags = []
    if os.path.exists(mp3):
        src = mp3_frames(open(mp3, "rb").read())
        rate, stereo = src[0][2], src[0][3]
        per_frame = rate // fps
        rate_code = {44100: 3, 22050: 2, 11025: 1}[rate]
        fmt = 0x20 | rate_code << 2 | 2 | int(stereo)
        tags.append(tag(45, bytes([rate_code << 2 | 2 | int(stereo), fmt]) + struct.pack("<Hh", per_frame, 0)))
        played = 0  # samples handed out so far
        i = 0
        for f in range(frames):
            want = (f + 1) * per_frame
            chunk, count = b"", 0
            seek = want - per_frame - played  # where this frame's sound starts within its first MP3 frame
            while played < want:
                data, n = src[i % len(src)][0], src[i % len(src)][1]
                chunk += data
                count += n
                played += n
                i += 1
            tags.append(tag(19, struct.pack("<Hh", count, max(seek, 0)) + chunk))
            tags.append(tag(1, b""))
    else:
        per_frame = 22050 // fps
        tags.append(tag(45, bytes([0x0A, 0x3A]) + struct.pack("<Hh", per_frame, 0)))
        n = 0
        for f in range(frames):
            block = b"".join(struct.pack("<h", int(12000 * math.sin(2 * math.pi * 300 * (n + k) / 22050)))
                             for k in range(per_frame))
            n += per_frame
            tags.append(tag(19, block))
            tags.append(tag(1, b""))
    return movie(tags, frames, fps)


def button_movie(frames=600):
    # Sound 1: 0.3 s of 440 Hz, uncompressed 16-bit mono at 22 kHz.
    count = int(0.3 * 22050)
    pcm = b"".join(struct.pack("<h", int(16000 * math.sin(2 * math.pi * 440 * k / 22050))) for k in range(count))
    define_sound = struct.pack("<HB", 1, 3 << 4 | 2 << 2 | 2) + struct.pack("<I", count) + pcm
    # Shape 2: a 200 x 200 px square at the stage's top left, red.
    s = Bits()
    s.ub(0, 1), s.ub(0, 1), s.ub(0, 1), s.ub(1, 1), s.ub(0, 1), s.ub(1, 1)  # fill style 1, move to
    s.ub(2, 5), s.sb(0, 2), s.sb(0, 2)
    s.ub(1, 1)  # fill style 1 = 1
    for dx, dy in ((4000, 0), (0, 4000), (-4000, 0), (0, -4000)):
        s.ub(1, 1), s.ub(1, 1), s.ub(14, 4)  # straight edge, 16 bits
        s.ub(0, 1), s.ub(1 if dx == 0 else 0, 1)  # vertical or horizontal
        s.sb(dy if dx == 0 else dx, 16)
    s.ub(0, 6)  # end
    shape = struct.pack("<H", 2) + rect(0, 4000, 0, 4000) + bytes([1, 0x00, 0xC0, 0x20, 0x20, 0]) + bytes([0x10])
    shape += s.bytes()
    # Button 3: the square in every state; DefineButtonSound: over-up to over-down plays sound 1.
    record = bytes([0x0F]) + struct.pack("<HH", 2, 1) + bytes([0x00]) + bytes([0x00])  # identity matrix, no cxform
    button = struct.pack("<HBH", 3, 0, 0) + record + bytes([0])
    button_sound = struct.pack("<H", 3) + struct.pack("<H", 0) + struct.pack("<H", 0) + struct.pack("<HB", 1, 0) + \
        struct.pack("<H", 0)
    place = bytes([0x02]) + struct.pack("<HH", 1, 3)  # PlaceObject2: character 3 at depth 1
    tags = [tag(14, define_sound), tag(2, shape), tag(34, button), tag(17, button_sound), tag(26, place)]
    tags += [tag(1, b"")] * frames
    return movie(tags, frames, 12)


# ---- recording ----

def need(tool):
    if shutil.which(tool) is None:
        print(f"sound check skipped: {tool} is not installed")
        sys.exit(SKIP)


def read_wav(path):
    """Left channel of a 16-bit WAV as floats, with its rate; the header's
    length is not trusted (a recorder stopped by a signal may leave it open)."""
    with open(path, "rb") as f:
        data = f.read()
    p = 12
    rate = channels = 0
    while p + 8 <= len(data):
        cid, size = data[p:p + 4], struct.unpack("<I", data[p + 4:p + 8])[0]
        if cid == b"fmt ":
            channels, rate = struct.unpack("<HI", data[p + 10:p + 16])
        if cid == b"data":
            body = data[p + 8:]
            body = body[:len(body) - len(body) % (2 * channels)]
            samples = struct.unpack(f"<{len(body) // 2}h", body)
            return [v / 32768 for v in samples[::channels]], rate
        p += 8 + size + (size & 1)
    return [], 44100


def peak(x, rate, t0, t1):
    a, b = max(int(t0 * rate), 0), min(int(t1 * rate), len(x))
    return max((abs(v) for v in x[a:b]), default=0.0)


def first_loud(x, rate, after, level=0.05):
    for i in range(max(int(after * rate), 0), len(x)):
        if abs(x[i]) >= level:
            return i / rate
    return None


def find_red(env):
    """The middle of the red button on the screen (a screenshot, read as PPM)."""
    shot = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=env, capture_output=True).stdout
    parts = shot.split(maxsplit=4)
    width, height, pixels = int(parts[1]), int(parts[2]), parts[4]
    xs, ys = [], []
    for y in range(0, height, 2):
        row = pixels[y * width * 3:(y + 1) * width * 3]
        for x in range(0, width, 2):
            r, g, b = row[3 * x], row[3 * x + 1], row[3 * x + 2]
            if r > 150 and g < 80 and b < 80:
                xs.append(x)
                ys.append(y)
    if not xs:
        raise SystemExit("sound check: the button is not on the screen")
    return (min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2


class Session:
    def __init__(self, work, display):
        self.work = work
        self.display = display
        self.procs = []
        self.env = dict(os.environ)
        self.env["XDG_RUNTIME_DIR"] = os.path.join(work, "run")
        self.env["PULSE_SERVER"] = "unix:" + os.path.join(work, "pulse.sock")
        self.env["DISPLAY"] = display
        os.makedirs(self.env["XDG_RUNTIME_DIR"], exist_ok=True)

    def start(self, args, log, **kw):
        p = subprocess.Popen(args, env=self.env, stdout=open(log, "w"), stderr=subprocess.STDOUT,
                             start_new_session=True, **kw)
        self.procs.append(p)
        return p

    def stop(self, p, sig=signal.SIGINT):
        if p.poll() is None:
            try:
                os.killpg(p.pid, sig)
                p.wait(timeout=5)
            except (subprocess.TimeoutExpired, ProcessLookupError):
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()

    def close(self):
        for p in reversed(self.procs):
            self.stop(p, signal.SIGTERM)


def play(s, exe, movie_path, name, seconds, click_at=None):
    """Plays a movie in Vexlo.exe while recording; returns (samples, rate,
    recording start and end on the wall clock, click time or None, stderr)."""
    wav = os.path.join(s.work, name + ".wav")
    rec = s.start(["parecord", "--device=rec.monitor", "--latency-msec=10", "--file-format=wav", wav],
                  os.path.join(s.work, name + "-parecord.log"))
    time.sleep(0.5)
    rec_start = time.time()
    app_log = os.path.join(s.work, name + "-vexlo.log")
    win_path = "Z:" + movie_path.replace("/", "\\")
    app = s.start([os.path.join(ROOT, "scripts/wine-run.sh"), exe, win_path], app_log)
    # Wait for the window, then for the movie to be under way.
    deadline = time.time() + 60
    while time.time() < deadline:
        r = subprocess.run(["xdotool", "search", "--name", "Vexlo V1.0"], env=s.env, capture_output=True, text=True)
        if r.stdout.strip():
            break
        time.sleep(0.5)
    started = time.time()
    clicked = None
    if click_at is not None:
        time.sleep(click_at)
        # The button is the red square on the screen.
        x, y = find_red(s.env)
        subprocess.run(["xdotool", "mousemove", str(x), str(y)], env=s.env)
        time.sleep(1.0)
        subprocess.run(["xdotool", "mousedown", "1"], env=s.env)
        clicked = time.time()
        time.sleep(0.2)
        subprocess.run(["xdotool", "mouseup", "1"], env=s.env)
    time.sleep(max(seconds - (time.time() - started), 0))
    # Closing asks first; the program ends without its question here.
    s.stop(app, signal.SIGTERM)
    subprocess.run(["wineserver", "-k"], env=dict(s.env, WINEPREFIX=os.path.join(ROOT, "build/windows/wineprefix")))
    time.sleep(0.5)
    rec_end = time.time()
    s.stop(rec, signal.SIGINT)
    x, rate = read_wav(wav)
    return x, rate, rec_start, rec_end, clicked, open(app_log, errors="replace").read()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--display", help="the X display to start Xvfb on (default: the first free one from :85)")
    ap.add_argument("--keep", help="keep the movies, recordings and logs in this folder")
    args = ap.parse_args()
    for tool in ("pulseaudio", "parecord", "xdotool", "Xvfb", "wine", "import"):
        need(tool)
    exe = os.path.join(ROOT, "build/windows/app/Vexlo.exe")
    if not os.path.exists(exe):
        print("sound check skipped: build/windows/app/Vexlo.exe is not built")
        sys.exit(SKIP)
    if not args.display:
        number = 85
        while os.path.exists(f"/tmp/.X{number}-lock"):
            number += 1
        args.display = f":{number}"
    work = args.keep or tempfile.mkdtemp(prefix="vexlo-sound-")
    os.makedirs(work, exist_ok=True)
    s = Session(work, args.display)
    failures = []
    try:
        s.start(["Xvfb", args.display, "-screen", "0", "1280x900x24", "-nolisten", "tcp"], os.path.join(work, "xvfb.log"))
        s.start(["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                 "-L", "module-null-sink sink_name=rec rate=44100",
                 "-L", "module-native-protocol-unix socket=" + s.env["PULSE_SERVER"][5:] + " auth-anonymous=1",
                 "-L", "module-always-sink"], os.path.join(work, "pulseaudio.log"))
        time.sleep(2)

        music = os.path.join(work, "music.swf")
        open(music, "wb").write(music_movie())
        x, rate, t0, t1, _, log = play(s, exe, music, "music", 9)
        # The music is 6 s long; the window appears after a few seconds of Wine.
        loud = first_loud(x, rate, 0)
        print(f"music: {len(x) / rate:.1f} s recorded; first loud sample at {loud if loud is None else round(loud, 2)} s")
        if loud is None:
            failures.append("music: the recording is silent")
        else:
            p = peak(x, rate, loud, loud + 5)
            quiet = sum(1 for k in range(int(loud), int(loud) + 5) if peak(x, rate, k + 0.5, k + 1) < 0.02)
            print(f"music: peak {p:.2f} over the 5 s after it starts; {quiet} of those seconds silent")
            if p < 0.1 or quiet:
                failures.append("music: not loud all through")
        print("music: Vexlo.exe said: " + " | ".join(l for l in log.splitlines() if l.startswith("sound:")))

        button = os.path.join(work, "button.swf")
        open(button, "wb").write(button_movie())
        x, rate, t0, t1, clicked, log = play(s, exe, button, "button", 6, click_at=2.0)
        # Wall time of a sample, anchored at the recording's end (its start waits for the server).
        at = lambda i: t1 - (len(x) - i) / rate
        press = (clicked - (t1 - len(x) / rate)) if clicked else None
        before = peak(x, rate, 0, press - 0.2) if press else 1
        loud = first_loud(x, rate, press - 0.2) if press else None
        print(f"button: pressed at {press:.2f} s into the recording; peak before it {before:.3f}")
        if before > 0.01:
            failures.append("button: sound before the press")
        if loud is None:
            failures.append("button: no sound after the press")
        else:
            latency = (loud - press) * 1000
            p = peak(x, rate, loud, loud + 0.3)
            print(f"button: click sound {latency:.0f} ms after the press (peak {p:.2f})")
            if latency > 250 or p < 0.1:
                failures.append("button: the click sound came late or weak")
        print("button: Vexlo.exe said: " + " | ".join(l for l in log.splitlines() if l.startswith("sound:")))
        if shutil.which("sox"):
            for name in ("music", "button"):
                r = subprocess.run(["sox", os.path.join(work, name + ".wav"), "-n", "stat"], capture_output=True,
                                   text=True)
                amp = [l for l in r.stderr.splitlines() if l.startswith(("Maximum amplitude", "RMS     amplitude"))]
                print(f"{name}: sox stat: " + "; ".join(" ".join(l.split()) for l in amp))
    finally:
        s.close()
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAILED: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
