#!/usr/bin/env python3
"""An instrument's copy for the tune keeps the waveforms DIGMID would play for
the tune's notes on its program, in their order, and nothing else; a program
the tune never plays keeps its shortest waveform. Its loop's offset from
zero is taken away, its seam and its silent start kept. A drum's copy loses
any offset from zero and keeps what is heard.
usage: patch_copy_test.py MRV_RETUNE"""
import math, os, struct, subprocess, sys, tempfile

retune = sys.argv[1]


def wave(name, low_hz, high_hz, length):
    # 96-byte header: name, length, loop start and end, rate, low, high and
    # root pitch in thousandths of a hertz, then the rest, then the data.
    head = name.ljust(8, b"\0") + struct.pack("<IIIHIII", length, 0, length, 44100, low_hz * 1000,
                                              high_hz * 1000, 262 * 1000)
    head = head.ljust(96, b"\0")
    # 8-bit signed samples about zero, so that the copy has no offset to take away.
    return head + bytes([len(name), 256 - len(name)]) * (length // 2) + bytes(length % 2)


def patch(waves):
    header = b"GF1PATCH110\0ID#000002\0".ljust(129, b"\0") + b"\0" * 63
    layer = bytearray(47)
    layer[6] = len(waves)
    return header + bytes(layer) + b"".join(waves)


def tune(keys_by_channel):
    # One track: each channel's program, then its keys struck.
    events = b""
    for channel, (program, keys) in keys_by_channel.items():
        events += bytes([0, 0xC0 | channel, program])
        for k in keys:
            events += bytes([0, 0x90 | channel, k, 100, 10, 0x80 | channel, k, 0])
    events += b"\0\xff\x2f\0"
    return b"MThd" + struct.pack(">IHHH", 6, 0, 1, 96) + b"MTrk" + struct.pack(">I", len(events)) + events


low, mid, high, tiny = (wave(b"low", 100, 200, 3000), wave(b"mid", 200, 400, 2000), wave(b"high", 400, 800, 1000),
                        wave(b"tiny", 5000, 6000, 10))
full = patch([low, mid, high, tiny])
# Key 60 (262 Hz) lies in mid's range only; key 96 (2093 Hz) in none, nearest
# to high's; key 45 (110 Hz) in low's. The drums' channel (10) plays program
# 2's keys, which count for nothing.
cases = [
    ("a key in one waveform's range keeps that one", {0: (0, [60])}, 1, [mid]),
    ("a key in no range keeps the nearest", {0: (0, [96])}, 1, [high]),
    ("keys across ranges keep theirs in order", {0: (0, [60, 45]), 1: (0, [60])}, 1, [low, mid]),
    ("a program the tune never plays keeps its shortest", {0: (0, [60]), 9: (1, [60])}, 2, [tiny]),
]
fails = 0
with tempfile.TemporaryDirectory() as work:
    src, mid_file, out = (os.path.join(work, n) for n in ("in.pat", "tune.mid", "out.pat"))
    with open(src, "wb") as f:
        f.write(full)
    for what, keys, program, kept in cases:
        with open(mid_file, "wb") as f:
            f.write(tune(keys))
        r = subprocess.run([retune, "--for", mid_file, str(program), src, out], capture_output=True, text=True)
        got = open(out, "rb").read() if r.returncode == 0 else b""
        ok = got == patch(kept)
        print(("ok: " if ok else "FAIL: ") + what + ("" if ok else f" ({r.returncode}: {r.stderr.strip()})"))
        fails += not ok
    # The last waveform cut short, by much or by its last byte: an
    # instrument's copy and a drum's alike.
    for cut in (500, 1):
        for args in (["--for", mid_file, "1"], ["36"]):
            with open(src, "wb") as f:
                f.write(full[:-cut])
            r = subprocess.run([retune, *args, src, out], capture_output=True)
            ok = r.returncode != 0
            print(("ok: " if ok else "FAIL: ") + f"a patch cut short by {cut} byte(s) is refused as " +
                  ("an instrument" if args[0] == "--for" else "a drum"))
            fails += not ok

# An instrument: 16-bit signed, looped from sample 1000 on, a 1 kHz tone
# riding 800 above zero after a start from silence.
n = 4410
held = [min(1.0, i / 400) * (800 + 3000 * math.sin(2 * math.pi * 1000 * i / 44100)) for i in range(n)]
head = bytearray(b"pad".ljust(8, b"\0") + struct.pack("<IIIHIII", 2 * n, 2000, 2 * n, 44100, 20000, 20000000,
                                                       262000)).ljust(96, b"\0")
head[55] = 1 | 4  # 16 bits, signed, looped
instrument = patch([bytes(head) + b"".join(struct.pack("<h", round(v)) for v in held)])
with tempfile.TemporaryDirectory() as work:
    src, mid_file, out = (os.path.join(work, n) for n in ("in.pat", "tune.mid", "out.pat"))
    with open(src, "wb") as f:
        f.write(instrument)
    with open(mid_file, "wb") as f:
        f.write(tune({0: (0, [60])}))
    r = subprocess.run([retune, "--for", mid_file, "1", src, out], capture_output=True, text=True)
    got = open(out, "rb").read() if r.returncode == 0 else b""
    data = got[len(instrument) - 2 * n:]
    samples = [struct.unpack_from("<h", data, 2 * i)[0] for i in range(len(data) // 2)]
    loop = samples[1000:]
    mean = sum(loop) / max(len(loop), 1)
    seam = (samples[-1] - samples[1000]) if samples else 0
    ok = len(got) == len(instrument) and abs(mean) < 2 and abs(samples[0]) < 2 and abs(seam - round(held[-1]) +
                                                                                        round(held[1000])) <= 1
    print(("ok: " if ok else "FAIL: ") + f"an instrument's loop loses its offset (mean {mean:.1f}), keeps its seam "
          f"and starts from silence" + ("" if r.returncode == 0 else f" ({r.stderr.strip()})"))
    fails += not ok

# A drum: 16-bit signed samples, a 1 kHz tone riding 1000 above zero.
n = 22050
tone = [1000 + 3000 * math.sin(2 * math.pi * 1000 * i / 44100) for i in range(n)]
head = bytearray(b"kick".ljust(8, b"\0") + struct.pack("<IIIHIII", 2 * n, 0, 2 * n, 44100, 20000, 20000000, 262000))
head = head.ljust(96, b"\0")
head[55] = 1  # 16 bits, signed, one shot
drum = patch([bytes(head) + b"".join(struct.pack("<h", round(v)) for v in tone)])
with tempfile.TemporaryDirectory() as work:
    src, out = os.path.join(work, "in.pat"), os.path.join(work, "out.pat")
    with open(src, "wb") as f:
        f.write(drum)
    r = subprocess.run([retune, "36", src, out], capture_output=True, text=True)
    got = open(out, "rb").read() if r.returncode == 0 else b""
    data = got[len(drum) - 2 * n:]
    samples = [struct.unpack_from("<h", data, 2 * i)[0] for i in range(len(data) // 2)]
    late = samples[n // 2:]  # after the filter has settled
    mean = sum(late) / max(len(late), 1)
    level = math.sqrt(2 * sum((v - mean) ** 2 for v in late) / max(len(late), 1))
    ok = len(got) == len(drum) and abs(mean) < 20 and abs(level - 3000) < 60
    print(("ok: " if ok else "FAIL: ") + f"a drum's offset goes and its tone stays (mean {mean:.0f}, "
          f"tone {level:.0f} of 3000)" + ("" if r.returncode == 0 else f" ({r.stderr.strip()})"))
    fails += not ok
sys.exit(1 if fails else 0)
