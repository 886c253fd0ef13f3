#!/usr/bin/env python3
"""Checks the catalogue's data files in scripts/l10n/ (run by ctest as l10n.check).

Every language: its key set and order, no empty text, the placeholders and line breaks of the
English text, the fixed texts byte for byte, the texts that read as in English. Languages in
COMPLETE may hold no pending text; for the others the pending count is printed. Texts of German
and Swedish that we wrote and that equal English are listed for review. The twelve other tables
follow the shared and language rules of l10n_rules.py.

Usage: scripts/check_l10n.py [DATA_DIR]
"""

import collections
import pathlib
import re
import sys

import l10n_catalogue as cat
import l10n_rules

KEY_COUNT = 1082
TABLE_ONLY_EN_DE = 13
GETTERS = 787
PLACEHOLDER_KEYS = 61

# Languages whose every text is translated.
COMPLETE = ["en", "de", "sv", "es", "fr", "it", "pt", "cs", "hu", "pl", "sk", "el", "ru", "tr", "uk"]
# Texts that equal English by our choice get listed for review in these languages.
REVIEW_SAME_AS_ENGLISH = ["de", "sv"]

# Texts that no caller formats: a bare "%" is text there.
UNFORMATTED = {
    "reallyDeleteAccountDialogMessage",
    "imageQualityLowDescription",
    "imageQualityStandardDescription",
    "imageQualityHighDescription",
    "imageQualityHighestDescription",
}

# What the formatter reads as a placeholder: "%", flags, width, precision and a letter or "%".
CONVERSION = re.compile(r"%([-+#0 ]*)(\d*)((?:\.\d+)?)([A-Za-z%])?")


class Report:
    def __init__(self):
        self.errors = []
        self.notes = []

    def error(self, message):
        self.errors.append(message)

    def note(self, message):
        self.notes.append(message)


def conversions(text):
    """(value conversions in order, number of "%%", problems) of a formatted text."""
    values = []
    percents = 0
    problems = []
    for match in CONVERSION.finditer(text):
        flags, width, precision, letter = match.groups()
        spec = match.group(0)
        if letter is None:
            problems.append(f"bare '%' at {match.start()}")
        elif letter == "%" and not (flags or width or precision):
            percents += 1
        elif letter in "sd" and not (flags or width or precision):
            values.append("%" + letter)
        else:
            problems.append(f"conversion {spec!r}")
    return values, percents, problems


def check_language(language, keys, entries, english, fixed, report):
    expected = [k.name for k in keys if language in ("en", "de") or k.everywhere]
    got = [e.key for e in entries]
    if got != expected:
        missing = sorted(set(expected) - set(got))
        extra = sorted(set(got) - set(expected))
        twice = sorted(k for k, n in collections.Counter(got).items() if n > 1)
        if missing or extra or twice:
            report.error(f"{language}: missing {missing[:10]}, unknown {extra[:10]}, "
                         f"twice {twice[:10]}")
        else:
            first = next(i for i, (a, b) in enumerate(zip(got, expected)) if a != b)
            report.error(f"{language}: key order differs at {got[first]!r} "
                         f"(line {entries[first].line})")
    own_fixed = fixed.get(language, {})
    labelled_fixed = set()
    for e in entries:
        where = f"{language}.txt:{e.line} {e.key}"
        text = e.text
        if not text:
            report.error(f"{where}: empty text")
            continue
        for token in cat.tokens_of(text):
            if token not in cat.TOKENS:
                report.error(f"{where}: unknown product setting {{{token}}}")
        if e.origin == "harvested" and language != "en":
            report.error(f"{where}: only English texts are harvested")
        if e.origin == "same-as-en" and language == "en":
            report.error(f"{where}: English cannot read the same as English")
        if e.origin in ("fixed", "same-as-en"):
            labelled_fixed.add(e.key)
            if e.key not in own_fixed:
                if e.origin == "fixed":
                    report.error(f"{where}: marked fixed but not in fixed.txt")
            elif own_fixed[e.key] != text:
                report.error(f"{where}: differs from fixed.txt: {text!r} != "
                             f"{own_fixed[e.key]!r}")
        en = english.get(e.key)
        if en is None:
            continue
        if e.origin == "same-as-en" and text != en:
            report.error(f"{where}: marked same-as-en but English reads {en!r}")
        if e.origin == "pending" and text != en:
            report.error(f"{where}: pending, so the English text stands in: {en!r}")
        if language in l10n_rules.TWELVE:
            continue  # their placeholders and line breaks follow the tables' shared rules
        if language != "en" and text.count("\n") != en.count("\n"):
            report.error(f"{where}: {text.count(chr(10))} line breaks, English has "
                         f"{en.count(chr(10))}")
        if e.key in UNFORMATTED:
            if re.search(r"%[sd]", text):
                report.error(f"{where}: a text shown unformatted holds a placeholder")
            continue
        values, percents, problems = conversions(text)
        for problem in problems:
            report.error(f"{where}: {problem}")
        en_values, en_percents, _ = conversions(en)
        if values != en_values or percents != en_percents:
            report.error(f"{where}: placeholders {values + ['%%'] * percents} differ from "
                         f"English {en_values + ['%%'] * en_percents}")
        if (language in REVIEW_SAME_AS_ENGLISH and e.origin == "written" and text == en):
            report.note(f"review: {language} {e.key} reads as in English: {text!r}")
    for key in sorted(set(own_fixed) - labelled_fixed):
        report.error(f"{language}: fixed.txt holds {key}, the data file does not mark it fixed")
    pending = sum(1 for e in entries if e.origin == "pending")
    if language in COMPLETE and pending:
        first = next(e for e in entries if e.origin == "pending")
        report.error(f"{language}: {pending} texts pending (first: {first.key})")
    return pending


def check(data):
    report = Report()
    keys = cat.read_keys(data)
    names = [k.name for k in keys]
    if len(keys) != KEY_COUNT:
        report.error(f"keys.txt: {len(keys)} keys, expected {KEY_COUNT}")
    if names != sorted(names):
        report.error("keys.txt: keys not in code-point order")
    if sum(not k.everywhere for k in keys) != TABLE_ONLY_EN_DE:
        report.error(f"keys.txt: expected {TABLE_ONLY_EN_DE} English-and-German keys")
    if sum(k.getter for k in keys) != GETTERS:
        report.error(f"keys.txt: {sum(k.getter for k in keys)} getters, expected {GETTERS}")
    fixed = cat.read_fixed(data)
    unknown = set(fixed) - set(cat.LANGUAGES)
    if unknown:
        report.error(f"fixed.txt: unknown languages {sorted(unknown)}")
    tables = {lang: cat.read_language(lang, data) for lang in cat.LANGUAGES}
    english = {e.key: e.text for e in tables["en"]}
    with_placeholders = [k for k, t in english.items()
                         if k not in UNFORMATTED and conversions(t)[0]]
    if len(with_placeholders) != PLACEHOLDER_KEYS:
        report.error(f"en: {len(with_placeholders)} keys with placeholders, expected "
                     f"{PLACEHOLDER_KEYS}")
    pending = {}
    for language in cat.LANGUAGES:
        pending[language] = check_language(language, keys, tables[language], english, fixed,
                                           report)
        if language in l10n_rules.TWELVE:
            l10n_rules.check_table(language, tables[language], english, report,
                                   complete=language in COMPLETE)
    return report, pending


def main():
    data = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else cat.DATA
    try:
        report, pending = check(data)
    except cat.DataError as e:
        print(f"error: {e}")
        return 1
    for note in report.notes:
        print(note)
    print("pending: " + ", ".join(f"{lang} {n}" for lang, n in pending.items()))
    for error in report.errors:
        print(f"error: {error}")
    if report.errors:
        print(f"{len(report.errors)} errors")
        return 1
    print("catalogue data ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
