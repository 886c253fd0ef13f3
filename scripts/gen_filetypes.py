#!/usr/bin/env python3
"""Generates the built-in file-type tables (assets/filetypes/) from the inputs in
scripts/filetypes/ and the Debian media-types list (/etc/mime.types, package media-types).

fileType2Mime: the listed rows exactly, application/octet-stream for exactly the 18 binary
kinds, our own values (mime_own.tsv), then the Debian list for the remaining keys.
fileType2Desc: the listed rows exactly, our own descriptions for the rest (descriptions.tsv).
Fails unless every count holds.

    python3 scripts/gen_filetypes.py [--mime-types /etc/mime.types]
"""
import argparse
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
INPUTS = os.path.join(HERE, "filetypes")
OUTPUT = os.path.join(ROOT, "assets", "filetypes")

OCTET = "application/octet-stream"
OCTET_KEYS = [".a", ".bin", ".bpk", ".deploy", ".dist", ".distz", ".dmg", ".dms", ".dump",
              ".elc", ".iso", ".lha", ".lrf", ".lzh", ".o", ".obj", ".pkg", ".so"]
NOT_KEYS = [".heic", ".heif", ".mkv", ".webm", ".m4a", ".opus", ".flac", ".amr", ".7z", ".md",
            ".msg"]


def fail(message):
    sys.exit("gen_filetypes: " + message)


def read_lines(name):
    with open(os.path.join(INPUTS, name), encoding="utf-8") as f:
        return [line.rstrip("\n") for line in f if line.strip() and not line.startswith("#")]


def read_pairs(name):
    pairs = []
    for line in read_lines(name):
        key, value = line.split("\t")
        pairs.append((key, value))
    keys = [k for k, _ in pairs]
    if len(keys) != len(set(keys)):
        fail(name + ": a key appears twice")
    return dict(pairs)


def read_debian(path):
    table = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.split("#", 1)[0].split()
            for extension in fields[1:]:
                table.setdefault("." + extension.lower(), fields[0])
    return table


def mime_table(debian):
    keys = read_lines("mime_keys.txt")
    listed = read_pairs("mime_listed.tsv")
    own = read_pairs("mime_own.tsv")
    table = {}
    for key in keys:
        if key in listed:
            table[key] = listed[key]
        elif key in OCTET_KEYS:
            table[key] = OCTET
        elif key in own:
            table[key] = own[key]
        elif key in debian:
            table[key] = debian[key]
        else:
            fail("no MIME type for " + key)
    for key in own:
        if key not in keys or key in listed or key in OCTET_KEYS:
            fail("mime_own.tsv: " + key + " is not a key of ours to fill")
    checks = [
        (len(table) == 819, "819 keys"),
        (list(table) == sorted(table), "keys in ascending order"),
        (len(set(table.values())) == 625, "625 distinct values (%d)" % len(set(table.values()))),
        (sorted(k for k, v in table.items() if v == OCTET) == sorted(OCTET_KEYS),
         "exactly the 18 binary kinds are " + OCTET),
        (len(listed) == 46 and all(table[k] == v for k, v in listed.items()), "the 46 listed rows"),
        (not any(k in table for k in NOT_KEYS), "none of the 11 common extensions"),
    ]
    for ok, what in checks:
        if not ok:
            fail("fileType2Mime: " + what)
    return table


def desc_table():
    keys = read_lines("desc_keys.txt")
    listed = read_pairs("desc_listed.tsv")
    own = read_pairs("descriptions.tsv")
    table = {}
    for key in keys:
        if key in listed:
            table[key] = listed[key]
        elif key in own:
            table[key] = own[key]
        else:
            fail("no description for " + key)
    for key in own:
        if key not in keys or key in listed:
            fail("descriptions.tsv: " + key + " is not a key of ours to fill")
    checks = [
        (len(table) == 440, "440 keys"),
        (list(table)[-1] == ".generic_file", ".generic_file last"),
        (list(table).index(".yml") < list(table).index(".yaml"), ".yml before .yaml"),
        (len(listed) == 24 and all(table[k] == v for k, v in listed.items()), "the 24 listed rows"),
        (all(v.strip() == v and v for v in table.values()), "non-empty trimmed descriptions"),
    ]
    for ok, what in checks:
        if not ok:
            fail("fileType2Desc: " + what)
    return table


def write(name, table):
    os.makedirs(OUTPUT, exist_ok=True)
    with open(os.path.join(OUTPUT, name), "w", encoding="utf-8") as f:
        json.dump(table, f, ensure_ascii=False, indent=1)
        f.write("\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mime-types", default="/etc/mime.types")
    args = parser.parse_args()
    write("file_type_mime.json", mime_table(read_debian(args.mime_types)))
    desc = desc_table()
    write("file_type_desc.json", desc)
    # The English text resource that the localisation job loads.
    os.makedirs(os.path.join(ROOT, "assets", "rsrc", "texts", "en"), exist_ok=True)
    with open(os.path.join(ROOT, "assets", "rsrc", "texts", "en", "filetypes.json"), "w",
              encoding="utf-8") as f:
        json.dump(desc, f, ensure_ascii=False, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
