#!/usr/bin/env python3
"""Small WAV helper for the host measurements (numpy only).

  wavtool.py make OUT.wav FRAMES             stereo 32-bit float test input, 48 kHz:
                                             0.1 s silence, then 220 Hz (left) / 330 Hz (right)
                                             sines at -6 dBFS, silence for the last 0.2 s
  wavtool.py split IN.wav LEFT.wav RIGHT.wav two mono 32-bit float files (as Ardour keeps a take)
  wavtool.py compare REF.wav TEST.wav [MAXLAG]
                                             finds the lag (TEST later than REF by LAG samples,
                                             searched in -MAXLAG..MAXLAG) that fits best and prints
                                             lag, the largest sample difference over the overlap
                                             at that lag and at lag 0, and the peak levels
  wavtool.py profile REF.wav TEST.wav [LAG]  the largest sample difference in each 0.1 s (TEST
                                             shifted earlier by LAG samples)
  wavtool.py pad IN.wav OUT.wav N            N samples of silence put before the signal
  wavtool.py trim IN.wav OUT.wav N           the first N samples taken off
  wavtool.py info IN.wav                     frames, channels, rate, peak
"""
import struct
import sys

import numpy as np


def read_wav(path):
    try:
        f = open(path, "rb")
    except OSError:
        raise SystemExit(f"missing: {path}")
    with f:
        data = f.read()
    if data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise SystemExit(f"{path}: not a RIFF/WAVE file")
    pos, fmt, frames = 12, None, None
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            tag, channels, rate = struct.unpack("<HHI", body[0:8])
            bits = struct.unpack("<H", body[14:16])[0]
            if tag == 0xFFFE:
                tag = struct.unpack("<H", body[24:26])[0]
            fmt = (tag, channels, rate, bits)
        elif cid == b"data":
            frames = body
        pos += 8 + size + (size & 1)
    tag, channels, rate, bits = fmt
    if tag == 3 and bits == 32:
        samples = np.frombuffer(frames, dtype="<f4").astype(np.float64)
    elif tag == 3 and bits == 64:
        samples = np.frombuffer(frames, dtype="<f8")
    elif tag == 1 and bits == 16:
        samples = np.frombuffer(frames, dtype="<i2") / 32768.0
    elif tag == 1 and bits == 24:
        raw = np.frombuffer(frames, dtype=np.uint8).reshape(-1, 3).astype(np.int32)
        v = raw[:, 0] | (raw[:, 1] << 8) | (raw[:, 2] << 16)
        samples = np.where(v >= 1 << 23, v - (1 << 24), v) / 8388608.0
    elif tag == 1 and bits == 32:
        samples = np.frombuffer(frames, dtype="<i4") / 2147483648.0
    else:
        raise SystemExit(f"{path}: unsupported format tag {tag}, {bits} bits")
    return samples.reshape(-1, channels), rate


def write_wav(path, samples, rate):
    samples = np.asarray(samples, dtype="<f4")
    if samples.ndim == 1:
        samples = samples[:, None]
    channels = samples.shape[1]
    payload = samples.tobytes()
    fmt = struct.pack("<HHIIHH", 3, channels, rate, rate * channels * 4, channels * 4, 32)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(payload)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(payload)) + payload)


def make(out, frames):
    rate = 48000
    n = np.arange(frames)
    gain = 10 ** (-6 / 20)
    left = gain * np.sin(2 * np.pi * 220 * n / rate)
    right = gain * np.sin(2 * np.pi * 330 * n / rate)
    on = (n >= rate // 10) & (n < frames - rate // 5)
    write_wav(out, np.stack([left * on, right * on], axis=1), rate)


def compare(ref_path, test_path, max_lag):
    ref, _ = read_wav(ref_path)
    test, _ = read_wav(test_path)
    channels = min(ref.shape[1], test.shape[1])
    ref, test = ref[:, :channels], test[:, :channels]

    def diff_at(lag):
        # test[n + lag] against ref[n]
        if lag >= 0:
            a, b = ref[: max(0, min(len(ref), len(test) - lag))], test[lag: lag + len(ref)]
        else:
            a, b = ref[-lag: -lag + len(test)], test[: max(0, min(len(test), len(ref) + lag))]
        count = min(len(a), len(b))
        if count == 0:
            return float("inf"), 0
        return float(np.max(np.abs(a[:count] - b[:count]))), count

    best = min(range(-max_lag, max_lag + 1), key=lambda lag: diff_at(lag)[0])
    d_best, overlap = diff_at(best)
    d_zero, _ = diff_at(0)
    db = (lambda x: 20 * np.log10(x) if x > 0 else float("-inf"))
    print(f"lag={best} maxdiff_at_lag={d_best:.3g} ({db(d_best):.1f} dBFS) overlap={overlap} "
          f"maxdiff_at_0={d_zero:.3g} ref_peak={np.max(np.abs(ref)):.4f} test_peak={np.max(np.abs(test)):.4f} "
          f"ref_frames={len(ref)} test_frames={len(test)}")


def main(argv):
    if len(argv) < 2:
        raise SystemExit(__doc__)
    cmd = argv[1]
    if cmd == "make":
        make(argv[2], int(argv[3]))
    elif cmd == "split":
        samples, rate = read_wav(argv[2])
        write_wav(argv[3], samples[:, 0], rate)
        write_wav(argv[4], samples[:, 1 if samples.shape[1] > 1 else 0], rate)
    elif cmd == "compare":
        compare(argv[2], argv[3], int(argv[4]) if len(argv) > 4 else 300)
    elif cmd == "profile":
        ref, rate = read_wav(argv[2])
        test, _ = read_wav(argv[3])
        lag = int(argv[4]) if len(argv) > 4 else 0
        test = test[lag:]
        count = min(len(ref), len(test))
        d = np.max(np.abs(ref[:count] - test[:count]), axis=1)
        step = rate // 10
        print(" ".join(f"{s / rate:.1f}s:{d[s:s + step].max():.1e}" for s in range(0, count, step)))
    elif cmd in ("pad", "trim"):
        samples, rate = read_wav(argv[2])
        n = int(argv[4])
        if cmd == "pad":
            samples = np.concatenate([np.zeros((n, samples.shape[1])), samples])
        else:
            samples = samples[n:]
        write_wav(argv[3], samples, rate)
    elif cmd == "info":
        samples, rate = read_wav(argv[2])
        print(f"frames={len(samples)} channels={samples.shape[1]} rate={rate} peak={np.max(np.abs(samples)):.4f}")
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
