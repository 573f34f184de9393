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


def engine_block(s, frames, double=False, in_place=False, scale=1.0, special=0.0, at=8193):
    large = frames > 16
    s.in_range(3 if double else 2, 0, 3).int(0 if large else 255, 1)
    s.in_range(frames, -2, 8192 if large else 16).int(int(in_place), 1)
    return s.int(0x12345, 4).float_bits(scale).float_bits(special).in_range(at, 0, 8192)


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


if __name__ == "__main__":
    engine_seeds()
