#!/usr/bin/python3
"""Makes the scene fixtures of the HDR quality tests.

Origin of the pictures: scikit-image's sample data, installed by Debian's
python3-skimage under /usr/lib/python3/dist-packages/skimage/data/:
- astronaut.png: a NASA photograph of Eileen Collins (public domain), 512 x 512;
- coffee.png: a cup of coffee by Rachel Michetti (CC0), 600 x 400;
- chelsea.png: Stefan van der Walt's cat Chelsea (CC0), 451 x 300, cropped
  to 450 x 300 so that both sides are even.
Each is stored as a baseline JPEG with 4:2:0 chroma at quality 92, which the
tests decode into NV12 scene frames.

Run with Debian's python3 (numpy, python3-skimage, python3-pil):
    /usr/bin/python3 make_fixtures.py
"""
import os

import skimage.data
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))

for name in ("astronaut", "coffee", "chelsea"):
    rgb = getattr(skimage.data, name)()
    h, w = rgb.shape[0] // 2 * 2, rgb.shape[1] // 2 * 2
    Image.fromarray(rgb[:h, :w]).save(os.path.join(HERE, name + ".jpg"), quality=92, subsampling=2)
