#!/usr/bin/env python3
"""Answers the shell scripts' questions about platforms.json, the table of
what is built where, one answer a line:

  scripts/platforms.py labels               every label, in the table's order
  scripts/platforms.py sets LABEL...        scripts/deps.sh's sets for those labels
  scripts/platforms.py sets --every         every set of every label and platform but
                                            "test", which stands for them all
  scripts/platforms.py releases             each Debian release: NUMBER NAME
  scripts/platforms.py arches RELEASE       a Debian release's packaged architectures
  scripts/platforms.py builds [--all]       each Debian build: RELEASE:ARCH, of the
                                            packaged architectures (with --all, the
                                            cross-built ones too)
  scripts/platforms.py unserved             each architecture that a release's archive
                                            cannot serve: RELEASE:ARCH REASON
  scripts/platforms.py arch ARCH FIELD...   fields of an architecture (triplet, qemu,
                                            qemu_cpu), a line each, empty for one that
                                            it has not
  scripts/platforms.py folders              each platform that builds in a folder of
                                            its own: PLATFORM FOLDER

A label, architecture or platform that the table lacks is an error: status 2,
and a line that names what the table has.
"""
import json
import os
import sys

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "platforms.json")


def load():
    with open(TABLE, encoding="utf-8") as f:
        return json.load(f)


def fail(what, name, known):
    print(f"platforms.py: no {what} '{name}' (platforms.json has {', '.join(known)})",
          file=sys.stderr)
    sys.exit(2)


def usage():
    print(__doc__, file=sys.stderr)
    sys.exit(2)


def answer(table, args):
    if not args:
        usage()
    what, rest = args[0], args[1:]
    labels = {entry["name"]: entry for entry in table["labels"]}
    platforms = {entry["name"]: entry for entry in table["platforms"]}
    if what == "labels":
        return list(labels)
    if what == "sets" and rest == ["--every"]:
        named = [s for entry in table["labels"] for s in entry["sets"]]
        named += [entry["set"] for entry in table["platforms"]]
        return [s for s in dict.fromkeys(named) if s != "test"]
    if what == "sets":
        sets = []
        for label in rest:
            if label not in labels:
                fail("label", label, labels)
            sets += [s for s in labels[label]["sets"] if s not in sets]
        return sets
    if what == "releases":
        return [f"{r['number']} {r['name']}" for r in table["debian"]]
    if what == "arches" and len(rest) == 1:
        found = [r for r in table["debian"] if r["name"] == rest[0]]
        if not found:
            fail("Debian release", rest[0], [r["name"] for r in table["debian"]])
        return found[0]["packaged"]
    if what == "builds":
        kinds = ["packaged", "cross-built"] if rest == ["--all"] else ["packaged"]
        return [f"{r['name']}:{arch}" for r in table["debian"] for kind in kinds
                for arch in r[kind]]
    if what == "unserved":
        return [f"{r['name']}:{arch} {why}" for r in table["debian"]
                for arch, why in r["unserved"].items()]
    if what == "arch" and len(rest) >= 2:
        if rest[0] not in table["architectures"]:
            fail("architecture", rest[0], table["architectures"])
        return [table["architectures"][rest[0]].get(field, "") for field in rest[1:]]
    if what == "folders":
        return [f"{name} {entry['folder']}" for name, entry in platforms.items()
                if "folder" in entry]
    usage()


if __name__ == "__main__":
    for line in answer(load(), sys.argv[1:]):
        print(line)
