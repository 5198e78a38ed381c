#!/usr/bin/env python3
"""Deterministic benchmark inputs in velmora's format, the same bytes on every machine.

  make_input.py dna COUNT LENGTH [SEED]       COUNT random DNA sequences of LENGTH bases
  make_input.py grow RESIDUES FILE...         the FILEs joined with renumbered identifiers,
                                              then shuffled copies of their sequences (each
                                              keeps its composition) up to RESIDUES residues

Both write to standard output. The generator is our own, so Python's versions do not matter.
"""
import sys


class XorShift:
    def __init__(self, seed):
        self.s = (seed * 0x9E3779B97F4A7C15 + 1) & 0xFFFFFFFFFFFFFFFF or 1

    def next(self):
        s = self.s
        s ^= (s << 13) & 0xFFFFFFFFFFFFFFFF
        s ^= s >> 7
        s ^= (s << 17) & 0xFFFFFFFFFFFFFFFF
        self.s = s
        return s

    def below(self, n):
        return self.next() % n


def dna(count, length, seed):
    rng = XorShift(seed)
    out = sys.stdout
    for i in range(count):
        seq = "".join("ACGT"[rng.below(4)] for _ in range(length))
        out.write(f"dna{i + 1:07d} {length} {seq}\n")


def read_sequences(paths):
    seqs = []
    for path in paths:
        with open(path) as f:
            words = f.read().split()
        seqs.extend(words[2::3])
    return seqs


def grow(target, paths):
    seqs = read_sequences(paths)
    rng = XorShift(len(seqs))
    out = sys.stdout
    total = 0
    number = 0
    copy = 0
    while True:
        for seq in seqs:
            if total + len(seq) > target:
                return
            if copy > 0:
                s = list(seq)
                for i in range(len(s) - 1, 0, -1):
                    j = rng.below(i + 1)
                    s[i], s[j] = s[j], s[i]
                seq = "".join(s)
            number += 1
            total += len(seq)
            out.write(f"g{number:08d} {len(seq)} {seq}\n")
        copy += 1


def main(argv):
    if len(argv) >= 3 and argv[0] == "dna":
        dna(int(argv[1]), int(argv[2]), int(argv[3]) if len(argv) > 3 else 1)
    elif len(argv) >= 2 and argv[0] == "grow":
        grow(int(argv[1]), argv[2:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
