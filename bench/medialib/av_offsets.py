#!/usr/bin/env python3
"""Offsets between each flash in a recording's picture and its click in the
sound (flash_click's test source): prints one line per pair and a summary
with the offsets at the start and at the end. Positive: the sound is late.
    av_offsets.py FILE.avi [MAX_MS]   (exit 1 when the first or last offset
                                       exceeds MAX_MS)"""
import subprocess
import sys

RATE = 22050


def flashes(path):
    """Times at which the picture turns from dark to bright."""
    out = subprocess.run(
        ["ffprobe", "-v", "error", "-f", "lavfi", "-i",
         "movie=%s,signalstats" % path.replace("\\", "\\\\").replace(":", "\\:").replace("'", "\\'"),
         "-show_entries", "frame=pts_time:frame_tags=lavfi.signalstats.YAVG",
         "-of", "csv=p=0"], check=True, capture_output=True, text=True).stdout
    times, bright = [], False
    for line in out.splitlines():
        parts = line.split(",")
        if len(parts) < 2:
            continue
        t, y = float(parts[0]), float(parts[1])
        if not bright and y > 128:
            times.append(t)
        bright = y > 128
    return times


def sound_start(path):
    """The time of the first decoded sound: below 0 where the file keeps an
    encoder's priming before its start (AAC in MP4), which ffmpeg still
    hands out as samples."""
    out = subprocess.run(
        ["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
         "packet=pts_time", "-read_intervals", "%+#1", "-of", "csv=p=0", path],
        check=True, capture_output=True, text=True).stdout.split()
    return min(0.0, float(out[0])) if out and out[0] != "N/A" else 0.0


def clicks(path):
    """Times at which the sound rises out of silence."""
    start = sound_start(path)
    raw = subprocess.run(
        ["ffmpeg", "-v", "error", "-i", path, "-map", "0:a", "-ac", "1", "-ar", str(RATE),
         "-f", "s16le", "-"], check=True, capture_output=True).stdout
    times, quiet_since = [], 0
    n = len(raw) // 2
    samples = memoryview(raw).cast("h")
    i = 0
    while i < n:
        if abs(samples[i]) > 6000:
            if i - quiet_since > RATE // 4:
                times.append(start + i / RATE)
            quiet_since = i
        i += 1
    return times


def main():
    path = sys.argv[1]
    limit = float(sys.argv[2]) if len(sys.argv) > 2 else None
    video, audio = flashes(path), clicks(path)
    pairs = []
    for f in video:
        near = [c for c in audio if abs(c - f) < 0.5]
        if near:
            pairs.append((f, min(near, key=lambda c: abs(c - f)) - f))
    for f, d in pairs:
        print("flash at %8.3f s  click %+7.1f ms" % (f, d * 1000))
    if len(pairs) < 2:
        print("only %d flash/click pairs (flashes %d, clicks %d)" % (len(pairs), len(video), len(audio)))
        return 1
    first, last = pairs[0][1] * 1000, pairs[-1][1] * 1000
    print("pairs %d  offset at start %+.1f ms (%.0f s)  at end %+.1f ms (%.0f s)" %
          (len(pairs), first, pairs[0][0], last, pairs[-1][0]))
    if limit is not None and (abs(first) > limit or abs(last) > limit):
        print("offset above %.0f ms" % limit)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
