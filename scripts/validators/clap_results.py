#!/usr/bin/env python3
"""Judges clap-validator's JSON report: every test passed or was skipped, or warned for a
reason kept in scripts/validators/run. Prints the counts and each failure; exits 1 on any.
Usage: clap_results.py REPORT.json [KEPT-WARNING...]"""
import json
import sys

results = json.load(open(sys.argv[1]))["results"]
kept = set(sys.argv[2:])
count = {}
bad = []
for r in results:
    code = r["status"]["code"]
    count[code] = count.get(code, 0) + 1
    name = next(iter(r["test"].values()))["test"]
    if code not in ("success", "skipped") and not (code == "warning" and name in kept):
        bad.append("%s: %s: %s" % (name, code, r["status"]["details"]))
    elif code == "warning":
        print("validators: clap-validator validate: warning kept: %s" % name, file=sys.stderr)
failed = len(results) - sum(count.get(c, 0) for c in ("success", "warning", "skipped"))
print("validators: clap-validator validate: %d tests run, %d passed, %d failed, %d warnings, "
      "%d skipped" % (len(results), count.get("success", 0), failed, count.get("warning", 0),
                      count.get("skipped", 0)), file=sys.stderr)
for line in bad:
    print("validators: clap-validator validate FAILED: " + line, file=sys.stderr)
sys.exit(1 if bad or not results else 0)
