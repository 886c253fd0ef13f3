#!/usr/bin/env python3
"""Writes the program's sounds under assets/rsrc/sounds/: the sent, ring and call tones and the
notification sounds of the picker, each a short synthesised tone of its own (no recorded or
downloaded material). Committed with its output; the build does not run it.

Needs ffmpeg with libmp3lame (".mp3") and its native AAC encoder (".m4a", AAC in MP4).
Usage: python3 scripts/make_sounds.py [assets directory]
"""
import subprocess
import sys
from pathlib import Path

RATE = 44100

# The picker's table: category -> file names, in tab order.
NOTIFICATION_SOUNDS = {
    "mervo": ["mervoatmos.m4a", "mervoblob.m4a", "mervobuzz.m4a", "mervobuzz2.m4a",
              "bellbird1.m4a", "bellbird2.m4a"],
    "classic": ["astral.mp3", "balaphonia.mp3", "blissful_01.mp3", "blissful_02.mp3",
                "chilling.mp3", "droplets.mp3", "glassian.mp3", "glockenspiel.mp3",
                "kalimba.mp3", "marimba.mp3", "nylon.mp3", "piano.mp3", "strings.mp3",
                "ukulele.mp3"],
    "modern": ["alert.mp3", "aurora.mp3", "bamboo.mp3", "bell.mp3", "chord.mp3", "circles.mp3",
               "classic.mp3", "complete.mp3", "cupertino.mp3", "double_bell.mp3", "hello.mp3",
               "input.mp3", "keys.mp3", "modern.mp3", "morse.mp3", "note.mp3", "popcorn.mp3",
               "pulse.mp3", "synth.mp3", "wind_chime.mp3", "xylophone.mp3"],
}

# Semitone steps of the second and third partials; together with the base note they give
# each notification its own chord.
INTERVALS = [(4, 7), (3, 7), (5, 9), (7, 12), (4, 11), (2, 7), (5, 12)]


def note(semitones_above_a4):
    return 440.0 * 2 ** (semitones_above_a4 / 12.0)


def chime(index):
    """A decaying chord whose base note and intervals follow the sound's place in the table."""
    base = note(-5 + (index * 5) % 24)
    second, third = INTERVALS[index % len(INTERVALS)]
    decay = 3 + index % 4
    delay = 0.06 + 0.02 * (index % 3)
    return (f"0.35*sin(2*PI*{base:.2f}*t)*exp(-{decay}*t)"
            f"+0.25*sin(2*PI*{base * 2 ** (second / 12):.2f}*t)*exp(-{decay}*(t-{delay:.2f}))"
            f"*gte(t,{delay:.2f})"
            f"+0.2*sin(2*PI*{base * 2 ** (third / 12):.2f}*t)*exp(-{decay}*(t-{2 * delay:.2f}))"
            f"*gte(t,{2 * delay:.2f})"), 0.9


# The three tones of calls and sending.
TONES = {
    # A short rising sweep.
    "sent.mp3": ("0.4*sin(2*PI*(600*t+1500*t*t))*exp(-9*t)", 0.35),
    # Two-tone rings, twice.
    "nokia.mp3": ("0.35*sin(2*PI*if(lt(mod(t,0.25),0.125),1320,990)*t)*lt(mod(t,1),0.75)", 2.0),
    # A falling pair of notes.
    "message_read.mp3": ("0.35*sin(2*PI*if(lt(t,0.2),880,660)*t)*exp(-5*mod(t,0.2))", 0.45),
}


def encode(expression, seconds, output):
    codec = ["-c:a", "aac", "-b:a", "64k"] if output.suffix == ".m4a" else [
        "-c:a", "libmp3lame", "-b:a", "64k"]
    output.parent.mkdir(parents=True, exist_ok=True)
    subprocess.run(
        ["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
         f"aevalsrc='{expression}':s={RATE}:d={seconds}", "-ac", "1", *codec,
         "-map_metadata", "-1", "-fflags", "+bitexact", "-flags:a", "+bitexact", str(output)],
        check=True)


def main():
    root = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "assets"
    sounds = root / "rsrc" / "sounds"
    for name, (expression, seconds) in TONES.items():
        encode(expression, seconds, sounds / name)
    index = 0
    for category, files in NOTIFICATION_SOUNDS.items():
        for name in files:
            expression, seconds = chime(index)
            encode(expression, seconds, sounds / "notifications" / category / name)
            index += 1
    print(f"wrote {len(TONES) + index} sounds under {sounds}")


if __name__ == "__main__":
    main()
