#!/usr/bin/env python3
"""Writes demo.csv: a plausible sensor signal of a few thousand integer readings.

A slow drift with two periodic components, a little deterministic noise and a few spikes,
kept within 0..300 so that it fits the default value axis.
"""
import math
import random

random.seed(20261222)
lines = []
for i in range(4000):
    v = 140 + 60 * math.sin(i / 90.0) + 25 * math.sin(i / 13.0) + 15 * math.sin(i / 700.0)
    v += random.gauss(0, 4)
    if i % 613 == 400:
        v += 80  # an occasional spike
    lines.append(str(max(0, min(300, round(v)))))
with open("demo.csv", "w", newline="") as f:
    f.write("\r\n".join(lines) + "\r\n")
