#!/usr/bin/python3
"""Makes the real-photo fixture of the frame-statistics tests and its reference values.

Origin of the picture: astronaut.png of scikit-image's sample data, installed by
Debian's python3-skimage as /usr/lib/python3/dist-packages/skimage/data/astronaut.png
(a NASA photograph of Eileen Collins, public domain).

The fixture astronaut-luma.pgm is its BT.601 luma, averaged over 4 x 4 blocks
(512 x 512 -> 128 x 128) and cut to rows 20..114: 128 x 95 pixels. The tests
take the current frame as the 125 x 93 pixels at (0, 0) and the previous frame
as the 125 x 93 pixels at (3, 2), i.e. the scene moved by (-3, -2) pixels
between the two frames.

The reference values, written to astronaut-luma-reference.txt, are straight
numpy: population mean and standard deviation of the luma, of the absolute
frame difference and of the Sobel magnitude |gx| + |gy| (3 x 3 Sobel, the
outermost rows and columns set to 0 and left out of the frame statistics);
the magnitude's mean and deviation over a 4 x 4 grid of cells (cell i spans
[i * W // 4, (i + 1) * W // 4)); the 256-bin luma histogram; the share of the
last bin.

Run with Debian's python3 (numpy, python3-skimage):
    /usr/bin/python3 make_astronaut_reference.py
"""
import os

import numpy as np
import skimage.data

HERE = os.path.dirname(os.path.abspath(__file__))
WIDTH, HEIGHT = 125, 93
SHIFT_X, SHIFT_Y = 3, 2


def luma_fixture():
    rgb = skimage.data.astronaut().astype(np.float64)
    luma = np.rint(0.299 * rgb[:, :, 0] + 0.587 * rgb[:, :, 1] + 0.114 * rgb[:, :, 2])
    small = np.rint(luma.reshape(128, 4, 128, 4).mean(axis=(1, 3)))
    return small[20:115, :].astype(np.uint8)


def stats(values):
    v = values.astype(np.float64)
    return v.mean(), v.std()


def sobel_magnitude(plane):
    p = plane.astype(np.int32)
    h, w = p.shape
    mag = np.zeros((h, w), dtype=np.int32)
    at = lambda dx, dy: p[1 + dy:h - 1 + dy, 1 + dx:w - 1 + dx]
    gx = (at(1, -1) + 2 * at(1, 0) + at(1, 1)) - (at(-1, -1) + 2 * at(-1, 0) + at(-1, 1))
    gy = (at(-1, 1) + 2 * at(0, 1) + at(1, 1)) - (at(-1, -1) + 2 * at(0, -1) + at(1, -1))
    mag[1:-1, 1:-1] = np.abs(gx) + np.abs(gy)
    return mag


def main():
    fixture = luma_fixture()
    with open(os.path.join(HERE, "astronaut-luma.pgm"), "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (fixture.shape[1], fixture.shape[0]))
        f.write(fixture.tobytes())

    current = fixture[0:HEIGHT, 0:WIDTH]
    previous = fixture[SHIFT_Y:SHIFT_Y + HEIGHT, SHIFT_X:SHIFT_X + WIDTH]
    diff = np.abs(current.astype(np.int32) - previous.astype(np.int32))
    mag = sobel_magnitude(current)
    hist = np.bincount(current.ravel(), minlength=256)

    lines = ["# Reference values of astronaut-luma.pgm, made by make_astronaut_reference.py",
             "geometry %d %d %d %d" % (WIDTH, HEIGHT, SHIFT_X, SHIFT_Y),
             "luma %.9g %.9g" % stats(current),
             "diff %.9g %.9g" % stats(diff),
             "sobel %.9g %.9g" % stats(mag[1:-1, 1:-1])]
    for cy in range(4):
        for cx in range(4):
            cell = mag[cy * HEIGHT // 4:(cy + 1) * HEIGHT // 4, cx * WIDTH // 4:(cx + 1) * WIDTH // 4]
            lines.append("region %d %.9g %.9g" % ((cy * 4 + cx,) + stats(cell)))
    lines.append("histogram " + " ".join(str(int(n)) for n in hist))
    lines.append("topbin %.9g" % (hist[255] / float(WIDTH * HEIGHT)))
    with open(os.path.join(HERE, "astronaut-luma-reference.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
