#!/usr/bin/env python3
"""Symbol tracing and the finale's lettering against independent libraries: the traced contours' vertices
against scikit-image's marching squares on masks without saddle cells, the catalogue symbols as QtSvg draws
them against rsvg-convert's drawing of the same files, and the letters' outline bounds against fontTools'
reading of the bundled font."""
import json
import os
import subprocess
import sys
import tempfile

try:
    import numpy as np
    from fontTools.ttLib import TTFont
    from PIL import Image
    from skimage.measure import find_contours
except ImportError as error:
    print(f"scikit-image, fontTools or Pillow is missing ({error}); scripts/install-deps installs them",
          file=sys.stderr)
    sys.exit(1 if subprocess.run([os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../support/tools-must-be-present")]).returncode == 0 else 77)

dump, symbols, font = sys.argv[1], sys.argv[2], sys.argv[3]
failures = []


def has_saddle(grid):
    above = grid > 0.5
    tl, tr, bl, br = above[:-1, :-1], above[:-1, 1:], above[1:, :-1], above[1:, 1:]
    return bool(np.any((tl == br) & (tr == bl) & (tl != tr)))


compared = 0
for index, mask in enumerate(json.loads(subprocess.check_output([dump, "contours"]))):
    grid = np.pad(np.array(mask["values"], dtype=float).reshape(mask["height"], mask["width"]) / 255.0, 1)
    if has_saddle(grid):
        print(f"mask {index}: has saddle cells, not compared")
        continue
    # scikit-image closes each contour by repeating its first point; the tracer keeps single-precision
    # coverage, so a vertex matches within 1e-5 of a pixel.
    theirs = np.unique(np.concatenate([contour[:, ::-1] for contour in find_contours(grid, 0.5)]), axis=0)
    ours = np.unique(np.array([p for contour in mask["contours"] for p in contour]), axis=0)
    distance = np.sqrt(((ours[:, None, :] - theirs[None, :, :]) ** 2).sum(axis=2))
    unmatched = int(np.sum(distance.min(axis=1) > 1e-5)) + int(np.sum(distance.min(axis=0) > 1e-5))
    compared += 1
    print(f"mask {index}: {len(ours)} vertices, scikit-image {len(theirs)}, {unmatched} unmatched")
    if unmatched or len(ours) != len(theirs):
        failures.append(f"mask {index}: vertex sets differ ({unmatched} unmatched)")
if compared < 3:
    failures.append(f"only {compared} masks were free of saddle cells")

with tempfile.TemporaryDirectory() as work:
    names = subprocess.check_output([dump, "masks", work], text=True).split()
    lowest = (2.0, None)
    for name in names:
        ours = np.asarray(Image.open(os.path.join(work, name + ".pgm")), dtype=float) / 255.0
        side = ours.shape[0]
        # The symbol fills 150 of the 158 points at two pixels a point: 300 pixels, 8 pixels in.
        png = os.path.join(work, name + ".png")
        subprocess.check_call(["rsvg-convert", "-w", "300", "-h", "300", "-b", "none", "-o", png,
                               os.path.join(symbols, name + ".svg")])
        drawn = np.asarray(Image.open(png).convert("RGBA"), dtype=float)[:, :, 3] / 255.0
        theirs = np.zeros_like(ours)
        theirs[8:308, 8:308] = drawn
        a, b = ours > 0.5, theirs > 0.5
        iou = float(np.sum(a & b)) / max(float(np.sum(a | b)), 1.0)
        lowest = min(lowest, (iou, name))
        if iou < 0.98:
            failures.append(f"{name}: IoU {iou:.4f} between QtSvg and rsvg-convert")
    print(f"catalogue: {len(names)} symbols, lowest IoU {lowest[0]:.4f} ({lowest[1]})")
    if len(names) == 0:
        failures.append("no catalogue symbols")

data = json.loads(subprocess.check_output([dump, "glyphs", "Welcome"]))
face = TTFont(font)
scale = data["size"] / face["head"].unitsPerEm
cmap = face.getBestCmap()
glyf = face["glyf"]
worst = 0.0
for letter, left, top, right, bottom in data["glyphs"]:
    g = glyf[cmap[ord(letter)]]
    expected = (g.xMin * scale, -g.yMax * scale, g.xMax * scale, -g.yMin * scale)
    gap = max(abs(a - b) for a, b in zip((left, top, right, bottom), expected))
    worst = max(worst, gap)
    if gap > 0.5:
        failures.append(f"{letter}: bounds differ from fontTools by {gap:.3f} px")
print(f"lettering ({data['family']}): largest gap to fontTools {worst:.4f} px over {len(data['glyphs'])} glyphs")

for failure in failures:
    print("FAIL:", failure, file=sys.stderr)
sys.exit(1 if failures else 0)
