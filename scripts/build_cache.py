"""A cache of the build's converted files, so that a fresh build folder copies what an earlier
one converted from the same inputs with the same options and scripts.

MERVO_FONT_CACHE names its folder (default $XDG_CACHE_HOME/mervo-fonts; OFF: no cache).
"""
import hashlib
import os
import shutil


def entry(inputs, options):
    """The cache's path for these input files (the converting scripts among them) and options;
    None without a cache."""
    folder = os.environ.get("MERVO_FONT_CACHE")
    if folder == "OFF":
        return None
    if not folder:
        base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
        folder = os.path.join(base, "mervo-fonts")
    key = hashlib.sha256()
    for path in inputs:
        with open(path, "rb") as file:
            key.update(hashlib.sha256(file.read()).digest())
    key.update(repr(options).encode())
    return os.path.join(folder, key.hexdigest() + ".ttf")


def copy_into_place(source, target):
    temporary = target + ".part"
    shutil.copyfile(source, temporary)
    os.replace(temporary, target)


def fetch(cached, output):
    """Writes the cached copy to `output`; False when there is none."""
    if not cached or not os.path.exists(cached):
        return False
    copy_into_place(cached, output)
    return True


def store(output, cached):
    if not cached:
        return
    try:
        os.makedirs(os.path.dirname(cached), exist_ok=True)
        copy_into_place(output, cached)
    except OSError:
        pass  # a cache that cannot be written only costs the next build the conversion
