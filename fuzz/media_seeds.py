"""Writes fuzzing seeds for the media checks from a built asset file: its
MIDI object and its first sample, each an object's body after a byte that
tells the fuzz target which check it is for."""
import struct
import sys

data = open(sys.argv[1], "rb").read()
at, bodies = 12, {}
for _ in range(struct.unpack(">I", data[8:12])[0]):
    while data[at:at + 4] == b"prop":
        at += 12 + struct.unpack(">I", data[at + 8:at + 12])[0]
    size = struct.unpack(">I", data[at + 4:at + 8])[0]
    bodies.setdefault(data[at:at + 4], data[at + 12:at + 12 + size])
    at += 12 + size
open(sys.argv[2] + "/music", "wb").write(b"\x00" + bodies[b"MIDI"])
# The sound's header and the start of its samples, within the length limit.
open(sys.argv[2] + "/sound", "wb").write(b"\x01" + bodies[b"SAMP"][:4000])
