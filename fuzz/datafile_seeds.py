#!/usr/bin/env python3
"""Writes the smallest real sources of each object kind the game's asset
file holds: a 4 x 3 bitmap with a transparent corner, a short sample and a
MIDI piece of two notes. The fuzz build packs each into a datafile of its
own with Allegro's dat tool, as seeds for the datafile target."""
import struct
import sys

out = sys.argv[1]

# 24-bit BMP, rows bottom up, each padded to four bytes.
w, h = 4, 3
row = b"".join(bytes(p) for p in [(255, 0, 255), (0, 128, 255), (40, 200, 90), (255, 255, 255)])
pixels = row * h
header = b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54)
info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
open(f"{out}/bitmap.bmp", "wb").write(header + info + pixels)

# 8-bit mono WAV at 11025 Hz, 64 frames of a square wave.
frames = bytes(200 if (i // 8) % 2 else 56 for i in range(64))
fmt = struct.pack("<HHIIHH", 1, 1, 11025, 11025, 1, 8)
wav = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(frames)) + frames
open(f"{out}/sample.wav", "wb").write(b"RIFF" + struct.pack("<I", len(wav)) + wav)

# Format 0 MIDI, 96 ticks a beat: two notes, then the end of the track.
events = bytes([0x00, 0xC0, 0x00,              # program 0
                0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0,
                0x00, 0x90, 64, 90, 0x60, 0x80, 64, 0,
                0x00, 0xFF, 0x2F, 0x00])
midi = b"MThd" + struct.pack(">IHHH", 6, 0, 1, 96) + b"MTrk" + struct.pack(">I", len(events)) + events
open(f"{out}/music.mid", "wb").write(midi)
