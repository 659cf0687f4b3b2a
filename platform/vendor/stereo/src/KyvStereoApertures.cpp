// KyvStereoApertures: inside tests of the three aperture shapes, turned into runs per row.
#include "KyvStereoApertures.h"

#include <cmath>

namespace kyv::stereo_kernels {

namespace {

// Turns an aperture shape and a radius into horizontal runs of pixel offsets around the centre,
// found by testing each offset of the bounding square row by row. The hexagon and star are built
// as corner lists and share one polygon test, while the circle compares squared distances.
constexpr double kPi = 3.14159265358979323846;

// Inside a convex or star polygon given by its corners (counter-clockwise),
// by the crossing rule.
bool insidePolygon(const double* xs, const double* ys, int n, double px, double py) {
    bool inside = false;
    for (int i = 0, j = n - 1; i < n; j = i++) {
        // Holds only when the edge's ends lie on different sides of the row, so the division below
        // never meets a zero height.
        if ((ys[i] > py) != (ys[j] > py)) {
            const double cross = (xs[j] - xs[i]) * (py - ys[i]) / (ys[j] - ys[i]) + xs[i];
            if (px < cross) inside = !inside;
        }
    }
    return inside;
}

bool inside(Kyv_stereoAperture_e aperture, double r, double px, double py) {
    switch (aperture) {
        case KYV_STEREO_APERTURE_HEXAGON: {
            double xs[6], ys[6];
            for (int k = 0; k < 6; ++k) {
                xs[k] = r * std::cos(kPi / 3.0 * k);
                ys[k] = r * std::sin(kPi / 3.0 * k);
            }
            return insidePolygon(xs, ys, 6, px, py);
        }
        case KYV_STEREO_APERTURE_STAR: {
            // Five points, inner corners at 0.45 of the radius, one point up.
            double xs[10], ys[10];
            for (int k = 0; k < 10; ++k) {
                const double rr = (k % 2 == 0) ? r : 0.45 * r;
                // Rows grow downwards, so the first corner at -90 degrees is the upper tip.
                const double a = -kPi / 2.0 + kPi / 5.0 * k;
                xs[k] = rr * std::cos(a);
                ys[k] = rr * std::sin(a);
            }
            return insidePolygon(xs, ys, 10, px, py);
        }
        case KYV_STEREO_APERTURE_CIRCLE:
        default:
            return px * px + py * py <= (r + 0.5) * (r + 0.5);
    }
}

}  // namespace

Kyv_apertureMask_t apertureMask(Kyv_stereoAperture_e aperture, int radius) {
    Kyv_apertureMask_t mask;
    mask.radius = radius < 1 ? 1 : radius;
    // The extra quarter keeps the outermost pixels: a hexagon corner at exactly 4 would fail the
    // strict px < cross at dx = 4.
    const double r = mask.radius + 0.25;
    for (int dy = -mask.radius; dy <= mask.radius; ++dy) {
        int start = 0;
        bool open = false;
        // One column past the square always tests as outside, which closes a run reaching the
        // right edge. A star row can give several runs, and a row the shape misses gives none.
        for (int dx = -mask.radius; dx <= mask.radius + 1; ++dx) {
            const bool in = dx <= mask.radius &&
                            ((dx == 0 && dy == 0) || inside(aperture, r, dx, dy));
            if (in && !open) {
                start = dx;
                open = true;
            } else if (!in && open) {
                mask.runs.push_back({dy, start, dx - 1});
                mask.area += dx - start;
                open = false;
            }
        }
    }
    return mask;
}

}  // namespace kyv::stereo_kernels
