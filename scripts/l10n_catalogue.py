"""Reads the catalogue's data files in scripts/l10n/ (shared by gen_l10n.py and check_l10n.py).

keys.txt: one line per key in code-point order: the key, "S" when the displayed catalogue
serves it as a getter ("-" otherwise), and "all" or "en+de" for the tables that hold it.

<language>.txt: one line per key the language holds, in key order: the key, the text's origin
and the text, separated by single blanks. In the text, "\\n" is a line break and "\\\\" a
backslash; "{makerName}", "{makerCompany}", "{makerDomain}" and "{webview2Url}" stand for the
product settings of the same names. Origins:
  fixed       the wording is given and kept byte for byte (fixed.txt holds a copy);
  harvested   English only: quoted where a screen or manager uses the key;
  same-as-en  the text reads the same as in English by design;
  written     our own text;
  pending     not translated yet: the English text stands in.

fixed.txt: the fixed texts, one per line: the language, the key and the text.
Lines that begin with "#" are comments.
"""

import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parent
DATA = ROOT / "l10n"

LANGUAGES = ["cs", "de", "el", "en", "es", "fr", "hu", "it", "pl", "pt", "ru", "sk", "sv",
             "tr", "uk"]
ORIGINS = {"fixed", "harvested", "same-as-en", "written", "pending"}
TOKENS = {"makerName", "makerCompany", "makerDomain", "webview2Url"}
TOKEN_RE = re.compile(r"\{([A-Za-z0-9]+)\}")


class DataError(Exception):
    pass


_ESCAPE = re.compile(r"\\(.?)", re.DOTALL)


def unescape(raw, where):
    if "\\" not in raw:
        return raw

    def replace(match):
        escaped = match.group(1)
        if escaped == "n":
            return "\n"
        if escaped == "\\":
            return "\\"
        raise DataError(f"{where}: unknown escape \\{escaped}")

    return _ESCAPE.sub(replace, raw)


def escape(text):
    return text.replace("\\", "\\\\").replace("\n", "\\n")


def _lines(path):
    for number, line in enumerate(path.read_text(encoding="utf-8").split("\n"), 1):
        if not line or line.startswith("#"):
            continue
        yield number, line


class Key:
    def __init__(self, name, getter, everywhere):
        self.name = name
        self.getter = getter
        self.everywhere = everywhere


def read_keys(data=DATA):
    keys = []
    for number, line in _lines(data / "keys.txt"):
        parts = line.split(" ")
        if len(parts) != 3 or parts[1] not in ("S", "-") or parts[2] not in ("all", "en+de"):
            raise DataError(f"keys.txt:{number}: bad line {line!r}")
        keys.append(Key(parts[0], parts[1] == "S", parts[2] == "all"))
    return keys


class Entry:
    def __init__(self, key, origin, text, line):
        self.key = key
        self.origin = origin
        self.text = text
        self.line = line


def read_language(language, data=DATA):
    """The language's entries in file order."""
    path = data / f"{language}.txt"
    entries = []
    for number, line in _lines(path):
        parts = line.split(" ", 2)
        if len(parts) != 3:
            raise DataError(f"{path.name}:{number}: expected key, origin and text")
        key, origin, raw = parts
        if origin not in ORIGINS:
            raise DataError(f"{path.name}:{number}: unknown origin {origin!r}")
        entries.append(Entry(key, origin, unescape(raw, f"{path.name}:{number}"), number))
    return entries


def read_fixed(data=DATA):
    """{language: {key: text}} of fixed.txt."""
    fixed = {}
    for number, line in _lines(data / "fixed.txt"):
        parts = line.split(" ", 2)
        if len(parts) != 3:
            raise DataError(f"fixed.txt:{number}: expected language, key and text")
        language, key, raw = parts
        table = fixed.setdefault(language, {})
        if key in table:
            raise DataError(f"fixed.txt:{number}: {language} {key} twice")
        table[key] = unescape(raw, f"fixed.txt:{number}")
    return fixed


def tokens_of(text):
    return TOKEN_RE.findall(text)
