#!/usr/bin/env python3
"""The trainers count text by script/train-detector's classify, and the guess reads it by
ClassifyOne: a character that the two give different symbols is counted as one thing and
priced as another. Checks that they agree on every code point, U+0000..U+10FFFF.

  trainer_symbols_test.py SYMBOL_DUMP   # SYMBOL_DUMP: the built tests/engine/symbol_dump
"""
import importlib.machinery
import os
import subprocess
import sys
import types

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def trainer():
    path = os.path.join(ROOT, "script", "train-detector")
    module = types.ModuleType("train_detector")
    module.__file__ = path
    importlib.machinery.SourceFileLoader("train_detector", path).exec_module(module)
    return module


def main():
    guess = subprocess.run([sys.argv[1]], capture_output=True, check=True).stdout
    if len(guess) != 0x110000:
        sys.exit("symbol_dump wrote %d symbols, not one for each code point" % len(guess))
    classify = trainer().classify
    # Runs of code points on which the two disagree, as (first, last, trainer's, guess's).
    runs = []
    for c in range(0x110000):
        mine = classify(chr(c))
        if mine == guess[c]:
            continue
        if runs and runs[-1][1] == c - 1 and runs[-1][2:] == (mine, guess[c]):
            runs[-1] = (runs[-1][0], c, mine, guess[c])
        else:
            runs.append((c, c, mine, guess[c]))
    for first, last, mine, theirs in runs[:20]:
        print("U+%04X..U+%04X: the trainer's symbol %d, the guess's %d"
              % (first, last, mine, theirs))
    if runs:
        sys.exit("trainer_symbols_test: %d runs of code points disagree" % len(runs))
    print("trainer_symbols_test: the trainer and the guess agree on every code point")


main()
