"""The whole job with matplotlib, as a user would script it: a file of one reading per line to
a PNG of the whole series, 1017 x 610 pixels, value axis 0 to 1000.

Usage: plot_matplotlib.py DATA_CSV OUT_PNG

Agg renders with path simplification on (matplotlib's default, set here so that it shows): with
it off, Agg refuses a path of ten million points. NumPy's loadtxt is its fastest text reader
(its C parser; fromfile and fromstring with a separator were slower here).
"""

import sys

import matplotlib

matplotlib.use("Agg")
matplotlib.rcParams["path.simplify"] = True

import matplotlib.pyplot as plt  # noqa: E402 (after the back end is chosen)
import numpy as np  # noqa: E402

readings = np.loadtxt(sys.argv[1], dtype=np.int32)
figure = plt.figure(figsize=(10.17, 6.10), dpi=100)
axes = figure.add_subplot()
axes.plot(readings, linewidth=1)
axes.set_xlim(0, len(readings))
axes.set_ylim(0, 1000)
figure.savefig(sys.argv[2], dpi=100)
