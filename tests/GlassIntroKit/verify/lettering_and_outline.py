#!/usr/bin/env python3
"""The hand-lettered word and the glass outline against independent libraries: the anchors against SciPy's
Gaussian filter, the equally spaced samples against Shapely's interpolation along the flattened line, and
the area of a busy glass outline against Shapely's union of the same parts."""
import json
import os
import subprocess
import sys

try:
    import numpy as np
    from scipy.ndimage import gaussian_filter1d
    from shapely.geometry import LineString, Point, Polygon
    from shapely.ops import unary_union
except ImportError as error:
    print(f"SciPy or Shapely is missing ({error}); scripts/install-deps installs them", file=sys.stderr)
    sys.exit(1 if subprocess.run([os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../support/tools-must-be-present")]).returncode == 0 else 77)

dump = sys.argv[1]
failures = []

data = json.loads(subprocess.check_output([dump, "lettering"]))
flat = np.array(data["flattened"])
samples = np.array(data["samples"])
anchors = np.array(data["anchors"])

line = LineString(flat)
count = len(samples)
theirs = np.array([line.interpolate(line.length * k / (count - 1)).coords[0] for k in range(count)])
gap = float(np.max(np.abs(samples - theirs)))
print(f"samples: largest gap to Shapely {gap:.3e} over {count} points")
if gap > 1e-6:
    failures.append(f"samples differ from Shapely by {gap:.3e}")

first = gaussian_filter1d(samples[:, 0], 110, mode="nearest", truncate=3.0)
held = first.copy()
at = np.argmax(first >= 419.5) if np.any(first >= 419.5) else count - 1
held[at:] = 419.5
expected = gaussian_filter1d(held, 90, mode="nearest", truncate=3.0)
gap = float(np.max(np.abs(anchors - expected)))
print(f"anchors: largest gap to SciPy {gap:.3e}")
if gap > 1e-6:
    failures.append(f"anchors differ from SciPy by {gap:.3e}")


def even_odd(rings):
    shape = None
    for ring in rings:
        polygon = Polygon(ring).buffer(0)
        shape = polygon if shape is None else shape.symmetric_difference(polygon)
    return shape


outline = json.loads(subprocess.check_output([dump, "outline"]))
parts = [LineString(outline["word"]).buffer(outline["wordWidth"] / 2, resolution=64, cap_style=1, join_style=1),
         even_odd(outline["mark"]), even_odd(outline["tile"]),
         LineString(outline["wire"]).buffer(3, resolution=64, cap_style=1, join_style=2, mitre_limit=10)]
parts += [Point(x, y).buffer(d / 2, resolution=256) for x, y, d in outline["circles"]]
union = unary_union(parts)
ratio = outline["area"] / union.area
print(f"outline: our filled area {outline['area']:.1f}, Shapely's union {union.area:.1f} (ratio {ratio:.5f})")
if abs(ratio - 1) > 0.005:
    failures.append(f"outline area differs from Shapely's union by {abs(ratio - 1) * 100:.2f} %")

if failures:
    for failure in failures:
        print("FAIL: " + failure, file=sys.stderr)
    sys.exit(1)
print("lettering and outline agree with SciPy and Shapely")
