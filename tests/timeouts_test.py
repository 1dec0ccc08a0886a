#!/usr/bin/env python3
"""Every test of the suite has a timeout, so that a hang fails it by name.

Run from the build folder: lists the tests ctest knows and their properties."""
import json
import subprocess
import sys

listing = json.loads(subprocess.run(["ctest", "--show-only=json-v1"], check=True, capture_output=True,
                                    text=True).stdout)
without = []
for test in listing["tests"]:
    timeout = [p["value"] for p in test.get("properties", []) if p["name"] == "TIMEOUT"]
    if not timeout or not 0 < float(timeout[0]) <= 300:
        without.append(test["name"])
print(f"{len(listing['tests'])} tests, {len(without)} without a timeout of at most 5 minutes")
for name in without:
    print("  " + name)
sys.exit(1 if without or not listing["tests"] else 0)
