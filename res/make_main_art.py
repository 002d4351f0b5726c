#!/usr/bin/python3
"""Draws the main dialog's artwork and writes it as XPM next to the progress dialog's.

  bitmap 148: the banner across the top of the main dialog, drawn like the progress dialog's
              banner but wide and tall enough for the main dialog (its picture static takes the
              bitmap's own size: 771 x 89 pixels is 514 x 55 dialog units at the usual font)
  icon 128:   the application icon, 32 x 32: a tile whose left half is a staircase of raster
              cells and whose right half carries on as a smooth vector stroke
  cursor 129: the hand shown over link labels, 32 x 32 (its hot spot, the tip of the pointing
              finger, is kept beside the cursor table in platform/cursors.cpp)
  bitmap 1017: the Help button's face, 14 x 16: a speech balloon with a "?"; magenta
              (255, 0, 255) around it is the button's transparent colour
Run this script again after changing a drawing; the generated files are committed beside it.
"""
import math
import os

from make_art import HERE, banner, write_xpm

# The hand's tip (column, row) inside its 32 x 32 cursor.
HAND_HOT_SPOT = (10, 1)


def app_icon(size):
    rows = []
    last = size - 1
    for y in range(size):
        row = []
        for x in range(size):
            # Rounded corners stay transparent.
            cx = min(max(x, 4), last - 4)
            cy = min(max(y, 4), last - 4)
            d = math.hypot(x - cx, y - cy)
            if d > 4.5:
                row.append(None)
            elif d > 3.5 or x in (0, last) or y in (0, last):
                row.append("#203030")
            elif x < size // 2:
                # Raster half: the diagonal as whole 4 x 4 cells.
                cell_x, cell_y = x // 4, y // 4
                on = cell_y == (size // 4 - 1) - cell_x
                row.append("#e07020" if on else ("#f0f0e0" if (cell_x + cell_y) % 2 else "#ffffff"))
            else:
                # Vector half: the same diagonal as a thin stroke, with a node at each end.
                t = abs(y - (last - x))
                node = (abs(x - size // 2) <= 1 and abs(y - (last - size // 2)) <= 1) or \
                       (abs(x - (last - 4)) <= 1 and abs(y - 4) <= 1)
                if node:
                    row.append("#203030")
                elif t < 0.8:
                    row.append("#2050c0")
                elif t < 1.6:
                    row.append("#a0b8f0")
                else:
                    row.append("#ffffff")
        rows.append(row)
    return rows


HAND = [
    "      ##          ",
    "     #..#         ",
    "     #..#         ",
    "     #..#         ",
    "     #..#         ",
    "     #..###       ",
    "     #..#..###    ",
    "     #..#..#..##  ",
    " ##  #..#..#..#.# ",
    "#..# #........#..#",
    "#...##...........#",
    " #...#...........#",
    "  #..............#",
    "  #..............#",
    "   #............# ",
    "   #............# ",
    "    #..........#  ",
    "    #..........#  ",
    "     #........#   ",
    "     ##########   ",
]


def hand_cursor(size):
    # The drawing's fingertip is its (6, 0); it is placed so that it lands on HAND_HOT_SPOT.
    ox, oy = HAND_HOT_SPOT[0] - 6, HAND_HOT_SPOT[1] - 0
    rows = [[None] * size for _ in range(size)]
    for j, line in enumerate(HAND):
        for i, ch in enumerate(line):
            if ch != " ":
                rows[oy + j][ox + i] = "#000000" if ch == "#" else "#ffffff"
    return rows


BALLOON = [
    "   ########   ",
    "  #........#  ",
    " #...qqqq...# ",
    "#...qq..qq...#",
    "#.......qq...#",
    "#......qq....#",
    "#.....qq.....#",
    "#.....qq.....#",
    "#............#",
    "#.....qq.....#",
    " #....qq....# ",
    "  ##......##  ",
    "    ###..##   ",
    "      #.#     ",
    "     #.#      ",
    "     ##       ",
]


def help_face():
    colours = {" ": "#ff00ff", "#": "#404040", ".": "#ffffe0", "q": "#2040a0"}
    return [[colours[ch] for ch in line] for line in BALLOON]


if __name__ == "__main__":
    drawings = {
        "bitmap_148": banner(771, 89),
        "icon_128": app_icon(32),
        "cursor_129": hand_cursor(32),
        "bitmap_1017": help_face(),
    }
    for name, pixels in drawings.items():
        write_xpm(name, pixels)
        path = os.path.join(HERE, "art", name + ".xpm")
        with open(path) as f:
            text = f.read()
        with open(path, "w") as f:
            f.write(text.replace("res/make_art.py", "res/make_main_art.py", 1))
