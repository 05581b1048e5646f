#!/usr/bin/env python3
"""The kit's spring curve is the unit step response of a damped harmonic oscillator: compare it with
SciPy's step response of w^2 / (s^2 + 2 zeta w s + w^2) over several periods and damping ratios."""
import json
import math
import os
import subprocess
import sys

try:
    import numpy as np
    from scipy import signal
except ImportError as error:
    print(f"SciPy is missing ({error}); scripts/install-deps installs python3-scipy", file=sys.stderr)
    sys.exit(1 if subprocess.run([os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../support/tools-must-be-present")]).returncode == 0 else 77)

dump = sys.argv[1]
worst = 0.0
for period, damping in [(1.0, 0.8), (0.75, 0.7), (1.6, 0.88), (1.2, 0.5)]:
    samples = json.loads(subprocess.check_output([dump, "spring", str(period), str(damping), "0.005", "4"]))
    times = np.array([t for t, _ in samples])
    ours = np.array([v for _, v in samples])
    omega = 2 * math.pi / period
    system = signal.lti([omega * omega], [1.0, 2.0 * damping * omega, omega * omega])
    _, theirs = signal.step(system, T=times)
    gap = float(np.max(np.abs(ours - theirs)))
    print(f"period {period} damping {damping}: largest gap {gap:.3e} over {len(times)} samples")
    worst = max(worst, gap)

if worst > 1e-6:
    print(f"FAIL: the spring curve differs from SciPy's step response by {worst:.3e}", file=sys.stderr)
    sys.exit(1)
print("spring curve agrees with SciPy within 1e-6")
