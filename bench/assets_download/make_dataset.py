#!/usr/bin/env python3
"""Writes the download benchmark's file set under ROOT/www/pkg: COUNT files of
random bytes (64 KiB to 960 KiB before scaling, TOTAL bytes in all), named by
their SHA-256, and ROOT/list.txt with one "name size sha256" per line."""
import hashlib
import os
import random
import sys

root, count, total = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
www = os.path.join(root, "www", "pkg")
os.makedirs(www, exist_ok=True)
rng = random.Random(512)
sizes = [rng.randint(64 * 1024, 960 * 1024) for _ in range(count)]
scale = total / sum(sizes)
sizes = [max(1, int(s * scale)) for s in sizes]
sizes[-1] += total - sum(sizes)
with open(os.path.join(root, "list.txt"), "w") as lst:
    for size in sizes:
        data = os.urandom(size)
        digest = hashlib.sha256(data).hexdigest()
        with open(os.path.join(www, digest + ".bundle"), "wb") as f:
            f.write(data)
        lst.write(f"{digest}.bundle {size} {digest}\n")
