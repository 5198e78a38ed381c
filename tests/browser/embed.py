#!/usr/bin/env python3
"""embed.py PAGE JSON OUT: the page with its data token replaced by the JSON document, every
"</" written as "<\\/" so no string in the data can close the script element. velmora-report
does the same substitution; this stands in for it until then."""
import sys

page, data, out = sys.argv[1:4]
html = open(page, encoding="utf-8").read()
doc = open(data, encoding="utf-8").read().strip()
token = "__VELMORA_REPORT_JSON__"
if html.count(token) != 1:
    sys.exit("embed.py: %s must hold the token exactly once" % page)
open(out, "w", encoding="utf-8").write(html.replace(token, doc.replace("</", "<\\/")))
