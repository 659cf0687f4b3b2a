#!/usr/bin/python3
"""Makes the picture fixtures of the scene-statistics tests.

Origin of the pictures: scikit-image's sample data, installed by Debian's
python3-skimage under /usr/lib/python3/dist-packages/skimage/data/:
- coffee.png: a cup of coffee on a wooden table (photograph by Rachel
  Michetti, CC0); coffee-160x120.ppm is the picture averaged over boxes
  (600 x 400 -> 160 x 120).
- page.png: a scanned page of printed text under uneven lighting (the
  sample data's own scan); page-384x191.pgm is the picture as it is.
- rocket.jpg: a rocket launch under a blue sky (SpaceX, public domain);
  rocket-120x160.ppm is the picture averaged over boxes (427 x 640 ->
  120 x 160).

Needs only python3, the convert command for the PNG files and a C compiler
with libjpeg for the JPEG file:
    python3 make_fixtures.py
"""
import os
import subprocess
import tempfile

SRC = "/usr/lib/python3/dist-packages/skimage/data"
HERE = os.path.dirname(os.path.abspath(__file__))

DJPEG_C = r"""
#include <stdio.h>
#include <jpeglib.h>
int main(int argc, char** argv) {
    FILE* in = fopen(argv[1], "rb");
    if (!in) return 1;
    struct jpeg_decompress_struct d; struct jpeg_error_mgr e;
    d.err = jpeg_std_error(&e); jpeg_create_decompress(&d); jpeg_stdio_src(&d, in);
    jpeg_read_header(&d, TRUE); d.out_color_space = JCS_RGB; jpeg_start_decompress(&d);
    printf("P6\n%u %u\n255\n", d.output_width, d.output_height);
    unsigned char row[65536];
    while (d.output_scanline < d.output_height) {
        JSAMPROW r = row; jpeg_read_scanlines(&d, &r, 1);
        fwrite(row, 3, d.output_width, stdout);
    }
    jpeg_finish_decompress(&d); return 0;
}
"""


def parse_pnm(data):
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pos += 1
    channels = 3 if fields[0] == b"P6" else 1
    width, height = int(fields[1]), int(fields[2])
    return width, height, channels, data[pos:pos + width * height * channels]


def read_png(name):
    return parse_pnm(subprocess.run(["convert", os.path.join(SRC, name), "ppm:-"],
                                    check=True, capture_output=True).stdout)


def read_jpeg(name):
    with tempfile.TemporaryDirectory() as tmp:
        tool = os.path.join(tmp, "djpeg")
        subprocess.run(["cc", "-x", "c", "-", "-o", tool, "-ljpeg"], input=DJPEG_C.encode(), check=True)
        return parse_pnm(subprocess.run([tool, os.path.join(SRC, name)], check=True,
                                        capture_output=True).stdout)


def box_mean(width, height, channels, pixels, out_w, out_h):
    out = bytearray(out_w * out_h * channels)
    for oy in range(out_h):
        y0, y1 = oy * height // out_h, max(oy * height // out_h + 1, (oy + 1) * height // out_h)
        for ox in range(out_w):
            x0, x1 = ox * width // out_w, max(ox * width // out_w + 1, (ox + 1) * width // out_w)
            for c in range(channels):
                total = 0
                for y in range(y0, y1):
                    row = (y * width) * channels + c
                    total += sum(pixels[row + x * channels] for x in range(x0, x1))
                out[(oy * out_w + ox) * channels + c] = round(total / ((y1 - y0) * (x1 - x0)))
    return bytes(out)


def write(name, kind, width, height, pixels):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(b"%s\n%d %d\n255\n" % (kind, width, height))
        f.write(pixels)


def main():
    w, h, c, px = read_png("coffee.png")
    write("coffee-160x120.ppm", b"P6", 160, 120, box_mean(w, h, c, px, 160, 120))
    w, h, c, px = read_png("page.png")
    write("page-384x191.pgm", b"P5", w, h, bytes(px[i] for i in range(0, len(px), c)))
    w, h, c, px = read_jpeg("rocket.jpg")
    write("rocket-120x160.ppm", b"P6", 120, 160, box_mean(w, h, c, px, 120, 160))


if __name__ == "__main__":
    main()
