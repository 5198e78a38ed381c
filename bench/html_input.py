#!/usr/bin/env python3
"""html_input.py N DIR: writes DIR/bench.seq, DIR/results.txt (velmora's results format with
-p pairs) and DIR/velmora.log for N patterns, as velmora-report reads them.

Families of 1 to 5 patterns share their sites: each family's sites sit in slots of their own,
its letters planted there, and its members fix subsets of those letters, so every occurrence
matches its pattern and families come out as built.
"""
import os
import random
import sys

AMINO = "ACDEFGHIKLMNPQRSTVWY"
SLOT = 16


def main(n, out):
    rng = random.Random(14)
    n_seq = 2000
    families = []
    slots = [0] * n_seq
    left = n
    while left > 0:
        ext = rng.randint(5, SLOT - 2)
        fixed = [0, ext - 1] + [i for i in range(1, ext - 1) if rng.random() < 0.5]
        sites = [(s, slots[s]) for s in rng.sample(range(n_seq), rng.randint(3, 12))]
        for s, _ in sites:
            slots[s] += 1
        members = []
        for _ in range(rng.randint(1, 5)):
            keep = sorted({0, ext - 1} | {i for i in fixed if rng.random() < 0.7})
            if keep not in members and len(members) < left:
                members.append(keep)
        left -= len(members)
        letters = {i: rng.choice(AMINO) for i in fixed}
        families.append((ext, letters, sites, members))
    seqs = [[rng.choice(AMINO) for _ in range(SLOT * max(1, slots[s]) + rng.randint(0, 40))]
            for s in range(n_seq)]
    lines = []
    for ext, letters, sites, members in families:
        for s, slot in sites:
            for i, c in letters.items():
                seqs[s][slot * SLOT + i] = c
        for keep in members:
            text = "".join(letters[i] if i in keep else "." for i in range(ext))
            pairs = " ".join("%d %d" % (s, slot * SLOT) for s, slot in sorted(sites))
            lines.append("%d\t%d\t%s %s\n" % (len(sites), len(sites), text, pairs))
    rng.shuffle(lines)
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "bench.seq"), "w") as f:
        for s, q in enumerate(seqs):
            f.write("SEQ%05d %d %s\n" % (s, len(q), "".join(q)))
    with open(os.path.join(out, "results.txt"), "w") as f:
        f.write("#" * 58 + "\n#" + " " * 56 + "#\n#" + " " * 23 + "FINAL RESULTS" + " " * 20 +
                "#\n#" + " " * 56 + "#\n" + "#" * 58 + "\n")
        f.writelines(lines)
    with open(os.path.join(out, "velmora.log"), "w") as f:
        f.write("\n\nThe following are the options setting:\n")
        for k, v in [("l", "4"), ("w", "14"), ("i", "bench.seq"), ("o", "results.txt"),
                     ("c", "3"), ("k", "3"), ("q", None), ("b", None), ("n", None), ("m", None),
                     ("v", "ON"), ("u", None), ("d", None), ("p", "ON"), ("g", None), ("s", None),
                     ("r", None)]:
            f.write("\t-%s : %s\n" % (k, v or "(NOT SET)"))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(int(sys.argv[1]), sys.argv[2])
