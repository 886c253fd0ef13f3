#!/usr/bin/env python3
"""Generates the built-in file-type tables (assets/filetypes/) from the inputs in
scripts/filetypes/ and the Debian media-types list (/etc/mime.types, package media-types).

fileType2Mime: the listed rows exactly, application/octet-stream for exactly the 18 binary
kinds, our own values (mime_own.tsv), then the Debian list for the remaining keys.
fileType2Desc: the listed rows exactly, our own descriptions for the rest (descriptions.tsv).
The localised "filetypes.json" resources: the English table, and one per other language of the
client from the table descriptions_l10n.txt (kinds after the names of desc_names.txt).
Fails unless every count holds and every description has its translations.

    python3 scripts/gen_filetypes.py [--mime-types /etc/mime.types]
"""
import argparse
import json
import os
import re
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


LANGUAGES = ["cs", "de", "el", "es", "fr", "hu", "it", "pl", "pt", "ru", "sk", "sv", "tr", "uk"]
# Names and codes that a translation keeps as they stand ("ZIP", "MPEG-4", "3D").
TECHNICAL = re.compile(r"(?<![\w-])(?=[A-Z0-9.+#-]*[A-Z])[A-Z0-9][A-Z0-9.+#-]*[A-Z0-9+#](?![\w-])")


def read_l10n():
    """The rows of descriptions_l10n.txt as {English: [translation per language]}."""
    rows = {}
    for line in read_lines("descriptions_l10n.txt"):
        cells = [c.strip() for c in line.split(" | ")]
        if len(cells) == 1:  # kept as it is everywhere
            cells = cells * 2
        if len(cells) == 2:  # one text for every language
            cells = [cells[0]] + [cells[1]] * len(LANGUAGES)
        if len(cells) != len(LANGUAGES) + 1 or not all(cells):
            fail("descriptions_l10n.txt: %d cells in the row of %s" % (len(cells), cells[0]))
        if cells[0] in rows:
            fail("descriptions_l10n.txt: " + cells[0] + " appears twice")
        rows[cells[0]] = cells[1:]
    return rows


def localised_tables(desc):
    rows = read_l10n()
    names = set(read_lines("desc_names.txt"))
    kinds = sorted((k for k in rows if "{}" in k), key=len, reverse=True)
    used_rows, used_names = set(), set()

    def translate(english):
        if english in rows:
            used_rows.add(english)
            return rows[english]
        for kind in kinds:
            suffix = kind.replace("{}", "", 1)
            name = english[:-len(suffix)] if english.endswith(suffix) else None
            if name in names:
                used_rows.add(kind)
                used_names.add(name)
                return [t.replace("{-}", name.replace(" ", "-")).replace("{}", name)
                        for t in rows[kind]]
        fail("no translations of " + english)

    tables = {lang: {} for lang in LANGUAGES}
    for key, english in desc.items():
        for lang, text in zip(LANGUAGES, translate(english)):
            for token in TECHNICAL.findall(english):
                if token not in text:
                    fail("%s: %s drops %s" % (lang, text, token))
            tables[lang][key] = text
    if set(rows) - used_rows:
        fail("descriptions_l10n.txt: unused rows " + ", ".join(sorted(set(rows) - used_rows)))
    if names - used_names:
        fail("desc_names.txt: unused names " + ", ".join(sorted(names - used_names)))
    return tables


def write_text_resource(lang, table):
    folder = os.path.join(ROOT, "assets", "rsrc", "texts", lang)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "filetypes.json"), "w", encoding="utf-8") as f:
        json.dump(table, f, ensure_ascii=False, indent=1)
        f.write("\n")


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
    # The text resources that the localisation job loads for the current language.
    write_text_resource("en", desc)
    for lang, table in localised_tables(desc).items():
        write_text_resource(lang, table)


if __name__ == "__main__":
    main()
