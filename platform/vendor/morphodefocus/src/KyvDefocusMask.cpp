// KyvDefocusMask: head-and-shoulders mask under a face and its guided-filter refinement.
#include "KyvDefocusMask.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace kyv {

namespace {

// Mean of src over the (2 r + 1) square around each pixel, clipped at the
// edges (the mean of the part inside), by running sums of an integral image.
void boxMean(const std::vector<float>& src, int32_t width, int32_t height, int32_t r, std::vector<float>& dst) {
    // The integral has an extra zero row and column at the top and left, so windows touching those
    // edges need no special case. Entry (y + 1, x + 1) holds the sum of all pixels up to and
    // including (x, y).
    const size_t w1 = static_cast<size_t>(width) + 1;
    // Doubles keep the large running totals precise enough for small differences between them to
    // remain meaningful.
    std::vector<double> integral(w1 * (static_cast<size_t>(height) + 1), 0.0);
    for (int32_t y = 0; y < height; ++y) {
        double row = 0.0;
        for (int32_t x = 0; x < width; ++x) {
            row += src[static_cast<size_t>(y) * width + x];
            integral[(y + 1) * w1 + x + 1] = integral[y * w1 + x + 1] + row;
        }
    }
    dst.resize(src.size());
    for (int32_t y = 0; y < height; ++y) {
        const int32_t y0 = std::max(0, y - r), y1 = std::min(height, y + r + 1);
        for (int32_t x = 0; x < width; ++x) {
            const int32_t x0 = std::max(0, x - r), x1 = std::min(width, x + r + 1);
            // The area above and left of the window is subtracted twice, so it is added back once.
            // Four reads give the sum whatever the radius.
            const double sum = integral[y1 * w1 + x1] - integral[y0 * w1 + x1] - integral[y1 * w1 + x0] +
                               integral[y0 * w1 + x0];
            // Divides by the pixels really covered: with r = 2, the corner pixel averages 3 x 3 =
            // 9 values, not 25.
            dst[static_cast<size_t>(y) * width + x] = static_cast<float>(sum / ((y1 - y0) * (x1 - x0)));
        }
    }
}

}  // namespace

void KyvDefocusMask::headAndShoulders(const Kyv_Rect_t& face, int32_t width, int32_t height,
                                      std::vector<uint8_t>& mask) {
    // Clearing comes before the checks, so an empty face box gives an all-background mask and a
    // non-positive size an empty one.
    mask.assign(static_cast<size_t>(std::max(0, width)) * static_cast<size_t>(std::max(0, height)), 0);
    if (width <= 0 || height <= 0 || face.width <= 0 || face.height <= 0) return;
    const float fw = static_cast<float>(face.width);
    const float fh = static_cast<float>(face.height);
    const float cx = static_cast<float>(face.left) + fw / 2.0f;
    // Head: wider than the face box and reaching above it for the hair.
    const float headY = static_cast<float>(face.top) + 0.42f * fh;
    // For a 100 x 100 face box at (100, 100), the ellipse is centred on (150, 142) with half-axes
    // 68 and 82, so it runs from row 60 to row 224.
    const float headA = 0.68f * fw;
    const float headB = 0.82f * fh;
    // Neck from the chin, shoulders widening below it.
    const float chin = static_cast<float>(face.top) + fh;
    const float neckHalf = 0.34f * fw;
    const float shoulderTop = chin + 0.25f * fh;
    const float shoulderMax = 1.8f * fw;
    for (int32_t y = 0; y < height; ++y) {
        const float py = static_cast<float>(y) + 0.5f;
        float half = -1.0f;  // half-width of the body at this row
        // The neck starts a tenth of the face height above the chin, inside the ellipse, so no gap
        // opens between head and body.
        if (py >= chin - 0.1f * fh) half = neckHalf;
        // Must follow the neck test, because it replaces the neck's width. With a face 100 wide,
        // the half-width jumps from 34 to 64 at the shoulder line, then grows 1.4 per row up to
        // 180.
        if (py >= shoulderTop) half = std::min(shoulderMax, neckHalf + 1.4f * (py - shoulderTop) + 0.3f * fw);
        const float dy = (py - headY) / headB;
        for (int32_t x = 0; x < width; ++x) {
            const float px = static_cast<float>(x) + 0.5f;
            const float dx = (px - cx) / headA;
            const bool head = dx * dx + dy * dy <= 1.0f;
            const bool body = half >= 0.0f && std::fabs(px - cx) <= half;
            if (head || body) mask[static_cast<size_t>(y) * width + x] = 255;
        }
    }
}

void KyvDefocusMask::guidedRefine(const std::vector<uint8_t>& luma, int32_t width, int32_t height, int32_t radius,
                                  float eps, std::vector<uint8_t>& mask) {
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    // On unusable input the mask is left as it was.
    if (width <= 0 || height <= 0 || luma.size() < n || mask.size() < n || radius < 1) return;
    std::vector<float> guide(n), input(n), product(n), square(n);
    for (size_t i = 0; i < n; ++i) {
        guide[i] = luma[i] / 255.0f;
        input[i] = mask[i] / 255.0f;
        product[i] = guide[i] * input[i];
        square[i] = guide[i] * guide[i];
    }
    std::vector<float> meanI, meanP, meanIp, meanII;
    boxMean(guide, width, height, radius, meanI);
    boxMean(input, width, height, radius, meanP);
    boxMean(product, width, height, radius, meanIp);
    boxMean(square, width, height, radius, meanII);
    // q = a I + b per window, a = cov(I, p) / (var(I) + eps), b = mean(p) - a mean(I).
    std::vector<float> a(n), b(n);
    for (size_t i = 0; i < n; ++i) {
        const float cov = meanIp[i] - meanI[i] * meanP[i];
        const float var = meanII[i] - meanI[i] * meanI[i];
        // In a flat window the variance is near zero, so a is near 0 and b is the mask's mean:
        // plain softening. Where luma and mask share a full black-to-white edge, both terms are
        // 0.25 and a is close to 1, so the result follows the luma. eps must be positive, or a
        // uniform window would divide zero by zero.
        a[i] = cov / (var + eps);
        b[i] = meanP[i] - a[i] * meanI[i];
    }
    std::vector<float> meanA, meanB;
    // Each pixel lies in many windows, each with its own line; averaging their coefficients avoids
    // seams between neighbouring fits.
    boxMean(a, width, height, radius, meanA);
    boxMean(b, width, height, radius, meanB);
    for (size_t i = 0; i < n; ++i) {
        const float q = meanA[i] * guide[i] + meanB[i];
        // The linear model can overshoot 0 to 1 next to strong edges, hence the clamp before
        // conversion to 8 bits.
        mask[i] = static_cast<uint8_t>(std::lround(std::clamp(q, 0.0f, 1.0f) * 255.0f));
    }
}

}  // namespace kyv
