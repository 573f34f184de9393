#!/usr/bin/env python3
# Writes the seed corpora in corpus/<target>/: a few meaningful inputs per fuzz target.
# The targets read their integers through FuzzedDataProvider, which takes them from the
# END of the input, most significant byte first; Seed keeps that bookkeeping.
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


class Seed:
    def __init__(self):
        self.consumed = []  # bytes in the order the target consumes integers
        self.front = b""    # bytes the target takes from the front (ConsumeBytes)

    def int(self, value, nbytes):
        value &= (1 << (8 * nbytes)) - 1
        self.consumed += list(value.to_bytes(nbytes, "big"))
        return self

    def in_range(self, value, lo, hi):
        span, n = hi - lo, 0
        while n < 8 and (span >> (8 * n)) > 0:
            n += 1
        return self.int(value - lo, n)

    def float_bits(self, f):
        return self.int(struct.unpack("<I", struct.pack("<f", f))[0], 4)

    def data(self):
        return self.front + bytes(reversed(self.consumed))


def write(target, name, seed):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(seed.data())


# engine_fuzz.cpp: op 0..3 = set parameter, set rate, float block, double block.
def engine_param(s, index, value):
    return s.in_range(0, 0, 3).int(index, 1).float_bits(value)


def engine_rate(s, rate):
    return s.in_range(1, 0, 3).float_bits(rate)


def engine_block(s, frames, double=False, in_place=False, scale=1.0, special=0.0, at=8192):
    large = frames > 16
    s.in_range(3 if double else 2, 0, 3).int(0 if large else 255, 1)
    s.in_range(frames, -2, 8192 if large else 16).int(int(in_place), 1)
    return s.int(0x12345, 4).float_bits(scale).float_bits(special).in_range(min(at, frames), 0, max(frames, 0))


def engine_seeds():
    write("engine", "defaults", engine_block(Seed(), 512))
    s = Seed()
    for i in range(10):
        engine_param(s, i, 1.0)
    write("engine", "all-max-8k", engine_block(engine_rate(s, 8000.0), 4096, double=True))
    s = engine_block(engine_param(Seed(), 1, float("nan")), 64)
    write("engine", "nan-param", engine_block(engine_param(s, 1, 0.8), 64))
    s = engine_block(engine_rate(Seed(), 0.0), 32)
    s = engine_block(engine_rate(s, -44100.0), 32, double=True)
    write("engine", "odd-rates", engine_block(engine_rate(s, float("inf")), 32))
    s = engine_block(Seed(), 0)
    write("engine", "sizes", engine_block(s, 8192, in_place=True, special=float("inf"), at=100))


def block(s, frames, scale=0.5, in_place=False):
    s.int(int(in_place), 1).int(0x2468ace, 4).float_bits(scale).float_bits(0.0)
    return s.in_range(frames, 0, frames)


# dispatcher_fuzz.cpp: steps 0..2 request, 3 float block, 4 double block, 5 parameter.
def request(s, opcode, index=0, value=0, opt=0.0, text=None, chunk=None):
    s.in_range(0, 0, 5).in_range(opcode, -2, 80).int(1, 1).in_range(index, -2, 12).int(1, 1)
    s.in_range(value, -2, 64).int(1, 1).float_bits(opt).int(255, 1)
    if text is not None:
        s.front += text.encode() + b"\\n"
    if chunk is not None:
        s.in_range(len(chunk), 0, 80)
        s.front += chunk
    return s


def dispatcher_block(s, frames, double=False):
    s.in_range(4 if double else 3, 0, 5).int(255, 1).in_range(frames, -2, 16)
    return block(s, frames)


def set_param(s, index, value):
    return s.in_range(5, 0, 5).in_range(index, -1, 10).int(1, 1).int(1, 1).float_bits(value)


def values_chunk(values):
    return b"".join(struct.pack("<f", v) for v in values)


def dispatcher_seeds():
    s = Seed()
    for op in (45, 47, 48, 49, 35, 58):
        request(s, op)
    for text in ("x2in2out", "plugAsSend", "receiveVstMidiEvent", ""):
        request(s, 51, text=text)
    write("dispatcher", "identity", s)
    s = Seed()
    for i in (0, 7, 9, 10, -1):
        for op in (6, 7, 8):
            request(s, op, index=i)
    write("dispatcher", "parameters", set_param(set_param(s, 3, 1.5), 12, 0.5))
    s = request(Seed(), 23, index=1)
    s = request(s, 24, index=1, value=40, chunk=values_chunk([-0.5, 1.5, 0.25, 0, 1, 2, -3, 0.5, 0.3, 0.7]))
    write("dispatcher", "chunk", dispatcher_block(request(s, 23), 16))
    s = request(Seed(), 4, text="a program name longer than twenty-four characters")
    write("dispatcher", "program-name", request(s, 5))
    s = dispatcher_block(request(Seed(), 10, opt=8000.0), 16, double=True)
    s = dispatcher_block(request(s, 12, value=0), 16)
    write("dispatcher", "rates", dispatcher_block(request(s, 10, opt=-1.0), 16))


# chunk_fuzz.cpp: rounds of (isPreset, shortBy, path, length, bytes, block).
def chunk_round(s, data, short_by=0, preset=1, double=False, frames=32):
    s.in_range(preset, -1, 2).in_range(short_by, -1, 48).int(int(double), 1)
    s.in_range(len(data), 0, 120)
    s.front += data
    s.in_range(frames, 0, 64)
    return block(s, frames)


def chunk_seeds():
    write("chunk", "clamped", chunk_round(Seed(), values_chunk([-0.5, 1.5, 0.25, 0, 1, 2, -3, 0.5, 0.3, 0.7])))
    write("chunk", "short", chunk_round(Seed(), values_chunk([1.0] * 9), double=True))
    s = chunk_round(Seed(), values_chunk([float("nan")] + [0.5] * 10), preset=0)
    write("chunk", "nan-then-good", chunk_round(s, values_chunk([0.5] * 10)))
    write("chunk", "told-less", chunk_round(Seed(), values_chunk([0.9] * 12), short_by=9))


if __name__ == "__main__":
    engine_seeds()
    dispatcher_seeds()
    chunk_seeds()
