#!/usr/bin/env python3
"""Writes the summary across families: one TSV line and one HTML table row per family.

  summarize.py --results DIR --tsv FILE --html FILE [--failures] FAMILY...

Each family's numbers come from DIR/FAMILY/report.json (velmora-report's JSON); a family whose
DIR/FAMILY/logs/STEP.failed exists is listed with that message instead. --failures is the call
after a failed run: families without a report are then listed as failed or not run, not refused.
"""
import argparse
import html
import json
import math
import os
import sys
import urllib.parse

COLUMNS = ["family", "sequences", "residues", "patterns", "best_pattern", "evalue", "report",
           "status"]
STEPS = ["tidyseq", "velmora", "report"]


def failure(folder):
    for step in STEPS:
        path = os.path.join(folder, "logs", step + ".failed")
        if os.path.exists(path):
            with open(path, encoding="utf-8", errors="replace") as f:
                lines = [line.strip() for line in f if line.strip()]
            return "failed: " + " | ".join(lines or [step])
    return None


def best_pattern(report):
    # Families are listed best first; a family's best member is a rank among the patterns.
    families = report.get("families") or []
    if not families:
        return None
    rank = families[0]["best"]
    for pattern in report.get("patterns", []):
        if pattern["rank"] == rank:
            return pattern
    return None


def format_evalue(pattern):
    # As velmora-report writes it: %.3g, also below the range of a double through log10Evalue.
    log10 = pattern.get("log10Evalue")
    if log10 is None or log10 > -300:
        return "%.3g" % pattern["evalue"]
    exponent = math.floor(log10)
    mantissa = 10 ** (log10 - exponent)
    if mantissa >= 9.995:
        mantissa /= 10
        exponent += 1
    return "%.2fe%.0f" % (mantissa, exponent)


def family_row(results, family, after_failure):
    folder = os.path.join(results, family)
    row = dict.fromkeys(COLUMNS, "")
    row["family"] = family
    message = failure(folder)
    json_path = os.path.join(folder, "report.json")
    if message is None and not os.path.exists(json_path):
        if not after_failure:
            raise SystemExit(f"summarize.py: {json_path}: missing")
        message = "not run"
    if message is not None:
        row["status"] = message
        return row
    with open(json_path, encoding="utf-8") as f:
        report = json.load(f)
    summary = report["summary"]
    row["sequences"] = summary["sequences"]
    row["residues"] = summary["residues"]
    row["patterns"] = summary["patterns"]
    best = best_pattern(report)
    if best is not None:
        row["best_pattern"] = best["prosite"]
        row["evalue"] = format_evalue(best)
    row["report"] = family + "/report.html"
    row["status"] = "ok"
    return row


def tsv_field(value):
    return str(value).replace("\t", " ").replace("\n", " ")


def write_tsv(path, rows):
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        f.write("\t".join(COLUMNS) + "\n")
        for row in rows:
            f.write("\t".join(tsv_field(row[c]) for c in COLUMNS) + "\n")
    os.replace(path + ".tmp", path)


PAGE = """<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Velmora: {count} families</title>
<style>
body {{ font-family: sans-serif; margin: 2em; }}
table {{ border-collapse: collapse; }}
th, td {{ padding: 0.25em 0.75em; border-bottom: 1px solid #ccc; text-align: left; }}
td.n {{ text-align: right; font-variant-numeric: tabular-nums; }}
td.p {{ font-family: monospace; word-break: break-all; }}
tr.failed td {{ color: #a00; }}
</style>
</head>
<body>
<h1>Velmora: {count} families</h1>
<p>{ok} with a report{failed}. The same table as text: <a href="summary.tsv">summary.tsv</a>.</p>
<table>
<thead><tr><th>Family</th><th>Sequences</th><th>Residues</th><th>Patterns</th>
<th>Best family's pattern</th><th>E-value</th><th>Status</th></tr></thead>
<tbody>
{rows}
</tbody>
</table>
</body>
</html>
"""


def html_row(row):
    e = lambda value: html.escape(str(value))
    if row["report"]:
        name = '<a href="%s">%s</a>' % (e(urllib.parse.quote(row["report"])), e(row["family"]))
    else:
        name = e(row["family"])
    cells = [name] + ['<td class="n">%s' % e(row[c]) for c in ("sequences", "residues",
                                                                 "patterns")]
    cells[0] = "<td>" + cells[0]
    cells.append('<td class="p">%s' % e(row["best_pattern"]))
    cells.append('<td class="n">%s' % e(row["evalue"]))
    cells.append("<td>%s" % e(row["status"]))
    css = "" if row["status"] == "ok" else ' class="failed"'
    return "<tr%s>%s</tr>" % (css, "</td>".join(cells) + "</td>")


def write_html(path, rows):
    failed = sum(1 for row in rows if row["status"] != "ok")
    page = PAGE.format(count=len(rows), ok=len(rows) - failed,
                       failed=", %d failed or not run" % failed if failed else "",
                       rows="\n".join(html_row(row) for row in rows))
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        f.write(page)
    os.replace(path + ".tmp", path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--results", required=True)
    parser.add_argument("--tsv", required=True)
    parser.add_argument("--html", required=True)
    parser.add_argument("--failures", action="store_true")
    parser.add_argument("families", nargs="+")
    args = parser.parse_args()
    rows = [family_row(args.results, family, args.failures) for family in args.families]
    write_tsv(args.tsv, rows)
    write_html(args.html, rows)
    failed = [row for row in rows if row["status"] != "ok"]
    for row in failed:
        print("%s: %s" % (row["family"], row["status"]), file=sys.stderr)
    if failed:
        print("summarize.py: %d of %d families failed or did not run; see %s" %
              (len(failed), len(rows), args.tsv), file=sys.stderr)


if __name__ == "__main__":
    main()
