#!/usr/bin/env python3
"""Writes a report JSON document in velmora-report's schema, for testing the HTML page.

  fake_report.py SEQUENCES RESULTS [LOG] > report.json   from a velmora run with -p
  fake_report.py --synthetic N > report.json             N made-up patterns (benchmark)

Stand-in until velmora-report is on main: the significance figures are rough (binomial
tail without the per-sequence model) since the page only displays and sorts them.
"""
import hashlib
import json
import math
import os
import random
import re
import sys

PROTEIN = "ACDEFGHIKLMNPQRSTVWY"


def file_info(path):
    data = open(path, "rb").read()
    return {"name": os.path.basename(path), "size": len(data),
            "sha256": hashlib.sha256(data).hexdigest()}


def elements(pattern):
    return re.findall(r"\[[^\]]*\]|.", pattern)


def prosite(pos):
    out, i = [], 0
    while i < len(pos):
        if pos[i] == ".":
            j = i
            while j < len(pos) and pos[j] == ".":
                j += 1
            out.append("x" if j - i == 1 else "x(%d)" % (j - i))
            i = j
        else:
            out.append(pos[i])
            i += 1
    return "-".join(out) + "."


def log_params(path):
    params = {}
    for line in open(path, encoding="latin-1"):
        m = re.match(r"\s*-(\w) : (.*)$", line.rstrip("\n"))
        if not m or m.group(1) in "io":
            continue
        key, val = m.group(1), m.group(2)
        if val == "(NOT SET)":
            params[key] = False if key in "vurpdgs" else None
        elif val == "ON":
            params[key] = True
        else:
            params[key] = int(val) if val.isdigit() else val
    return params


def log_tail(n_seq, support, q):
    # P(X >= support), X ~ Binomial(n_seq, q), in log space.
    q = min(max(q, 1e-300), 1 - 1e-16)
    terms = [math.lgamma(n_seq + 1) - math.lgamma(k + 1) - math.lgamma(n_seq - k + 1)
             + k * math.log(q) + (n_seq - k) * math.log1p(-q) for k in range(support, n_seq + 1)]
    top = max(terms)
    return top + math.log(sum(math.exp(t - top) for t in terms))


def significance(pat, background, lengths):
    pos = pat["positions"]
    p = 1.0
    for e in pos:
        if e != ".":
            p *= sum(background.get(c, 0.0) for c in e.strip("[]"))
    starts = [max(0, n - len(pos) + 1) for n in lengths]
    q = sum(1 - (1 - p) ** s for s in starts) / len(starts)
    pat["expected"] = q * len(lengths)
    lp = log_tail(len(lengths), pat["sequences"], q)
    m = pat["fixed"]
    tests = 20.0 ** m * math.comb(max(len(pos) - 2, 0), max(m - 2, 0))
    pat["pvalue"] = math.exp(lp)
    pat["log10Evalue"] = lp / math.log(10) + math.log10(tests)
    pat["evalue"] = 10.0 ** pat["log10Evalue"]


def families(patterns):
    # Union of patterns whose sites overlap by at least half of the smaller site set.
    parent = list(range(len(patterns)))

    def find(i):
        while parent[i] != i:
            parent[i] = parent[parent[i]]
            i = parent[i]
        return i

    for i, a in enumerate(patterns):
        for j in range(i + 1, len(patterns)):
            b = patterns[j]
            small, big = (a, b) if len(a["sites"]) <= len(b["sites"]) else (b, a)
            hits = sum(any(s["seq"] == t["seq"] and s["start"] <= t["end"] and t["start"] <= s["end"]
                           for t in big["sites"]) for s in small["sites"])
            if 2 * hits >= len(small["sites"]):
                parent[find(i)] = find(j)
    groups = {}
    for i in range(len(patterns)):
        groups.setdefault(find(i), []).append(i)
    return list(groups.values())


def finish(doc, patterns, groups):
    patterns.sort(key=lambda p: (p["log10Evalue"], -p["support"]))
    for r, p in enumerate(patterns, 1):
        p["rank"] = r
    fams = [sorted(p["rank"] for p in g) for g in groups]
    fams.sort(key=lambda m: m[0])
    for f, members in enumerate(fams, 1):
        for r in members:
            patterns[r - 1]["family"] = f
    doc["families"] = [{"family": f, "best": m[0], "members": m} for f, m in enumerate(fams, 1)]
    order = ["rank", "family", "pattern", "prosite", "regex", "support", "sequences", "fixed",
             "extent", "positions", "expected", "pvalue", "evalue", "log10Evalue", "sites"]
    doc["patterns"] = [{k: p[k] for k in order} for p in patterns]
    doc["summary"]["patterns"] = len(patterns)
    doc["summary"]["families"] = doc["summary"]["shownFamilies"] = len(fams)
    doc["summary"]["omittedFamilies"] = 0
    return doc


def make_pattern(text, sites, by_sequences):
    pos = elements(text)
    return {"pattern": text, "prosite": prosite(pos), "regex": text,
            "support": len({s["seq"] for s in sites}) if by_sequences else len(sites),
            "sequences": len({s["seq"] for s in sites}),
            "fixed": sum(1 for e in pos if e != "."), "extent": len(pos), "positions": pos,
            "sites": sites}


def from_run(seq_path, results_path, log_path):
    words = open(seq_path).read().split()
    ids, seqs = words[0::3], words[2::3]
    params = log_params(log_path) if log_path else {}
    counts = {}
    for s in seqs:
        for c in s:
            counts[c] = counts.get(c, 0) + 1
    total = sum(counts.values())
    background = {c: counts[c] / total for c in sorted(counts)}
    alphabet = "dna" if set(counts) <= set("ACGTUN") else "protein"
    patterns = []
    for line in open(results_path):
        parts = line.rstrip("\n").split("\t")
        if len(parts) != 3 or not parts[0].isdigit():
            continue
        words_ = parts[2].split()
        text, pairs = words_[0], list(map(int, words_[1:]))
        ext = len(elements(text))
        sites = [{"seq": pairs[i], "start": pairs[i + 1] + 1, "end": pairs[i + 1] + ext,
                  "text": seqs[pairs[i]][pairs[i + 1]:pairs[i + 1] + ext]}
                 for i in range(0, len(pairs), 2)]
        pat = make_pattern(text, sites, params.get("v", True))
        significance(pat, background, [len(s) for s in seqs])
        patterns.append(pat)
    doc = {"program": {"name": "velmora-report", "version": "0.1"},
           "inputs": {"sequences": file_info(seq_path), "results": file_info(results_path),
                      "log": file_info(log_path) if log_path else None},
           "parameters": params, "alphabet": alphabet, "background": background,
           "summary": {"sequences": len(seqs), "residues": total},
           "sequences": [{"id": i, "length": len(s)} for i, s in zip(ids, seqs)]}
    return finish(doc, patterns, [[patterns[i] for i in g] for g in families(patterns)])


def synthetic(n):
    rng = random.Random(14)
    n_seq = 2000
    seqs = ["".join(rng.choice(PROTEIN) for _ in range(rng.randint(150, 450))) for _ in range(n_seq)]
    patterns, groups = [], []
    while len(patterns) < n:
        members = []
        for _ in range(min(rng.randint(1, 5), n - len(patterns))):
            ext = rng.randint(4, 14)
            pos = [rng.choice(PROTEIN)] + [rng.choice(PROTEIN) if rng.random() < 0.4 else "."
                                           for _ in range(ext - 2)] + [rng.choice(PROTEIN)]
            text = "".join(pos)
            sites = []
            for s in sorted(rng.sample(range(n_seq), rng.randint(3, 12))):
                start = rng.randint(0, len(seqs[s]) - ext)
                sites.append({"seq": s, "start": start + 1, "end": start + ext,
                              "text": seqs[s][start:start + ext]})
            pat = make_pattern(text, sites, True)
            pat["expected"] = rng.random() * 3
            pat["pvalue"] = 10 ** -rng.uniform(1, 30)
            pat["log10Evalue"] = math.log10(pat["pvalue"]) + rng.uniform(0, 12)
            pat["evalue"] = 10 ** pat["log10Evalue"]
            members.append(pat)
            patterns.append(pat)
        groups.append(members)
    doc = {"program": {"name": "velmora-report", "version": "0.1"},
           "inputs": {"sequences": {"name": "synthetic.seq", "size": 0, "sha256": "0" * 64},
                      "results": {"name": "synthetic.txt", "size": 0, "sha256": "0" * 64},
                      "log": None},
           "parameters": {}, "alphabet": "protein",
           "background": {c: 1 / 20 for c in PROTEIN},
           "summary": {"sequences": n_seq, "residues": sum(map(len, seqs))},
           "sequences": [{"id": "SEQ%05d" % i, "length": len(s)} for i, s in enumerate(seqs)]}
    return finish(doc, patterns, groups)


def main(argv):
    if len(argv) == 3 and argv[1] == "--synthetic":
        doc = synthetic(int(argv[2]))
    elif len(argv) in (3, 4):
        doc = from_run(argv[1], argv[2], argv[3] if len(argv) == 4 else None)
    else:
        sys.exit(__doc__)
    sys.stdout.write(json.dumps(doc, separators=(",", ":")))


if __name__ == "__main__":
    main(sys.argv)
