#!/usr/bin/python3
"""Draws the main dialog's artwork and writes it as XPM next to the progress dialog's.

  bitmap 148: the banner across the top of the main dialog, drawn like the progress dialog's
              banner but wide and tall enough for the main dialog (its picture static takes the
              bitmap's own size: 771 x 89 pixels is 514 x 55 dialog units at the usual font)
Run this script again after changing the drawing; the generated file is committed beside it.
"""
import os

from make_art import HERE, banner, write_xpm

if __name__ == "__main__":
    write_xpm("bitmap_148", banner(771, 89))
    path = os.path.join(HERE, "art", "bitmap_148.xpm")
    with open(path) as f:
        text = f.read()
    with open(path, "w") as f:
        f.write(text.replace("res/make_art.py", "res/make_main_art.py", 1))
