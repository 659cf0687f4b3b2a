#!/usr/bin/python3
"""Makes the luma fixtures of the face finder tests.

Origin of the pictures: scikit-image's sample data, installed by Debian's
python3-skimage under /usr/lib/python3/dist-packages/skimage/data/:
- astronaut.png: a NASA photograph of Eileen Collins (public domain);
  astronaut-luma-256.pgm is its BT.601 luma averaged over 2 x 2 blocks
  (512 x 512 -> 256 x 256), one frontal face.
- brick.png: a brick wall (CC0, from CC0Textures via scikit-image);
  brick-luma-128.pgm is the picture averaged over 4 x 4 blocks
  (512 x 512 -> 128 x 128), no face.

Run with Debian's python3 (numpy, python3-skimage):
    /usr/bin/python3 make_fixtures.py
"""
import os

import numpy as np
import skimage.data

HERE = os.path.dirname(os.path.abspath(__file__))


def luma(rgb):
    rgb = rgb.astype(np.float64)
    return 0.299 * rgb[..., 0] + 0.587 * rgb[..., 1] + 0.114 * rgb[..., 2]


def block_mean(plane, n):
    h, w = plane.shape
    return plane.reshape(h // n, n, w // n, n).mean(axis=(1, 3))


def write_pgm(name, plane):
    data = np.clip(np.rint(plane), 0, 255).astype(np.uint8)
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (data.shape[1], data.shape[0]))
        f.write(data.tobytes())


write_pgm("astronaut-luma-256.pgm", block_mean(luma(skimage.data.astronaut()), 2))
write_pgm("brick-luma-128.pgm", block_mean(skimage.data.brick().astype(np.float64), 4))
