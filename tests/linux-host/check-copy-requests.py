#!/usr/bin/env python3
"""Judges the requests a folder copy sent against the tree a server serves.

    check-copy-requests.py DOC_ROOT FOLDER [--listed-before PATH]... < requests

DOC_ROOT is the folder the server serves as "/"; FOLDER the copied folder's
path below it ("/pub/"). The requests come one a line as "METHOD TARGET",
TARGET as the server received it (escapes left in). Prints one line a check,
"ok:   ..." or "FAIL: ...", and exits 1 when a check failed.

Every file below FOLDER must be fetched with one GET, every folder listed
with one GET (a folder in --listed-before, which the panel has shown
already, once or not at all), and nothing else asked: no HEAD, nothing
outside FOLDER, no path that is not in the tree.
"""
import argparse
import collections
import os
import sys
import urllib.parse


def served_tree(doc_root, folder):
    """The URL paths of FOLDER's files and folders (folders end in "/")."""
    top = os.path.join(doc_root, folder.strip("/"))
    files, folders = set(), {folder}
    for here, subfolders, names in os.walk(top):
        below = os.path.relpath(here, doc_root).replace(os.sep, "/")
        for name in subfolders:
            folders.add("/%s/%s/" % (below, name))
        for name in names:
            files.add("/%s/%s" % (below, name))
    return files, folders


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("doc_root")
    parser.add_argument("folder")
    parser.add_argument("--listed-before", action="append", default=[])
    args = parser.parse_args()

    files, folders = served_tree(args.doc_root, args.folder)
    asked = collections.Counter()
    others = []
    for line in sys.stdin:
        if not line.strip():
            continue
        method, _, target = line.strip().partition(" ")
        path = urllib.parse.unquote(target.split("?", 1)[0], errors="strict")
        if method == "GET" and (path in files or path in folders):
            asked[path] += 1
        else:
            others.append(line.strip())

    failed = False

    def report(good, text):
        nonlocal failed
        failed |= not good
        print(("ok:   " if good else "FAIL: ") + text)

    wrong_files = sorted(p for p in files if asked[p] != 1)
    report(not wrong_files,
           "requests: each of the %d files fetched once" % len(files) if not wrong_files else
           "requests: files not fetched exactly once: " +
           ", ".join("%s x%d" % (p, asked[p]) for p in wrong_files))

    def listings_right(path):
        allowed = (0, 1) if path in args.listed_before else (1,)
        return asked[path] in allowed

    wrong_folders = sorted(p for p in folders if not listings_right(p))
    before = ", ".join("%s listed again %d time(s)" % (p, asked[p]) for p in args.listed_before)
    report(not wrong_folders,
           "requests: each of the %d folders listed once%s"
           % (len(folders), " (on screen before: %s)" % before if before else "")
           if not wrong_folders else
           "requests: folders listed a wrong number of times: " +
           ", ".join("%s x%d" % (p, asked[p]) for p in wrong_folders))

    report(not others,
           "requests: nothing else was asked (no HEAD, nothing outside %s)" % args.folder
           if not others else "requests: others were asked: " + "; ".join(others))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
