// ubifocus: alignment to the predecessor, contrast-driven stacking with its depth map and crop.
#include "ubifocus.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "KyvImagingTranslation.h"

namespace {

constexpr uint32_t kMinSide = 64;
constexpr uint32_t kMaxFrames = 16;
constexpr uint32_t kRowAlignment = 64;
constexpr int kEnergyRadius = 4;  // box of the Laplacian energy
constexpr int kWeightRadius = 2;  // box smoothing the choices into weights

// The translation of a transform; false when it is anything else.
bool translationOf(const double* t, double& tx, double& ty) {
    if (t == nullptr) return false;
    const double eps = 1e-9;
    if (std::fabs(t[0] - 1.0) > eps || std::fabs(t[1]) > eps || std::fabs(t[3]) > eps || std::fabs(t[4] - 1.0) > eps ||
        std::fabs(t[6]) > eps || std::fabs(t[7]) > eps || std::fabs(t[8] - 1.0) > eps) {
        return false;
    }
    tx = t[2];
    ty = t[5];
    return std::isfinite(tx) && std::isfinite(ty);
}

bool validSize(uint32_t width, uint32_t height) {
    return width >= kMinSide && height >= kMinSide && width % 2 == 0 && height % 2 == 0;
}

// dst[x] for x in [0, n): sum of src[x - r .. x + r] with edges repeated.
void boxRow(const uint32_t* src, uint32_t* dst, int n, int r) {
    uint32_t sum = 0;
    for (int k = -r; k <= r; ++k) sum += src[std::clamp(k, 0, n - 1)];
    for (int x = 0; x < n; ++x) {
        dst[x] = sum;
        sum += src[std::min(x + r + 1, n - 1)];
        sum -= src[std::max(x - r, 0)];
    }
}

// A box filter of radius r over a w x h plane of counts, in place (scratch:
// w x h): along the rows, then down the columns with one running sum per
// column, so that both passes walk the rows in order.
void boxFilter(std::vector<uint32_t>& plane, std::vector<uint32_t>& scratch, int w, int h, int r) {
    for (int y = 0; y < h; ++y) boxRow(plane.data() + static_cast<size_t>(y) * w, scratch.data() + static_cast<size_t>(y) * w, w, r);
    std::vector<uint32_t> acc(static_cast<size_t>(w), 0);
    auto row = [&](int y) { return scratch.data() + static_cast<size_t>(std::clamp(y, 0, h - 1)) * w; };
    for (int k = -r; k <= r; ++k) {
        const uint32_t* src = row(k);
        for (int x = 0; x < w; ++x) acc[static_cast<size_t>(x)] += src[x];
    }
    for (int y = 0; y < h; ++y) {
        uint32_t* dst = plane.data() + static_cast<size_t>(y) * w;
        const uint32_t* add = row(y + r + 1);
        const uint32_t* sub = row(y - r);
        for (int x = 0; x < w; ++x) {
            dst[x] = acc[static_cast<size_t>(x)];
            acc[static_cast<size_t>(x)] += add[x] - sub[x];
        }
    }
}

}  // namespace

extern "C" {

bool zodArize_zqBYWDMIHn(const uint8_t* prevY, const uint8_t* prevUV, uint32_t prevStrideY, uint32_t prevStrideUV,
                         const uint8_t* curY, const uint8_t* curUV, uint32_t curStrideY, uint32_t curStrideUV,
                         uint32_t width, uint32_t height, const double* prevTransform, uint8_t* alignedY,
                         uint8_t* alignedUV, uint32_t alignedStrideY, uint32_t alignedStrideUV, double* transform) {
    double px = 0.0, py = 0.0;
    if (prevY == nullptr || prevUV == nullptr || curY == nullptr || curUV == nullptr || alignedY == nullptr ||
        alignedUV == nullptr || transform == nullptr || !validSize(width, height) || prevStrideY < width ||
        curStrideY < width || alignedStrideY < width || prevStrideUV < width || curStrideUV < width ||
        alignedStrideUV < width || !translationOf(prevTransform, px, py)) {
        return false;
    }
    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);
    const int maxShift = static_cast<int>(std::min(width, height) / 8);
    std::vector<uint8_t> work(kyv::imaging::translationWorkBytes(w, h));
    const kyv::imaging::Kyv_translation_t step =
            kyv::imaging::estimateTranslation(prevY, static_cast<int>(prevStrideY), curY, static_cast<int>(curStrideY),
                                              w, h, maxShift, work.data());
    if (!step.valid) return false;
    // cur(x + dx, y + dy) shows prev(x, y), and prev(x + px, y + py) shows the first frame's (x, y).
    const int tx = static_cast<int>(std::lround(px)) + step.dx;
    const int ty = static_cast<int>(std::lround(py)) + step.dy;
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = curY + static_cast<size_t>(std::clamp(y + ty, 0, h - 1)) * curStrideY;
        uint8_t* dst = alignedY + static_cast<size_t>(y) * alignedStrideY;
        for (int x = 0; x < w; ++x) dst[x] = src[std::clamp(x + tx, 0, w - 1)];
    }
    const int cx = tx >> 1;
    const int cy = ty >> 1;
    for (int y = 0; y < h / 2; ++y) {
        const uint8_t* src = curUV + static_cast<size_t>(std::clamp(y + cy, 0, h / 2 - 1)) * curStrideUV;
        uint8_t* dst = alignedUV + static_cast<size_t>(y) * alignedStrideUV;
        for (int p = 0; p < w / 2; ++p) {
            const int sp = std::clamp(p + cx, 0, w / 2 - 1);
            dst[2 * p] = src[2 * sp];
            dst[2 * p + 1] = src[2 * sp + 1];
        }
    }
    const double out[9] = {1.0, 0.0, static_cast<double>(tx), 0.0, 1.0, static_cast<double>(ty), 0.0, 0.0, 1.0};
    std::memcpy(transform, out, sizeof(out));
    return true;
}

void zodArize_GM4DLvoEjR(uint32_t* rowAlignment, uint32_t* maxFrames) {
    if (rowAlignment != nullptr) *rowAlignment = kRowAlignment;
    if (maxFrames != nullptr) *maxFrames = kMaxFrames;
}

bool zodArize_mAY9ra2Nfv(const uint8_t* const* lumas, const uint8_t* const* chromas, uint32_t n, uint32_t strideY,
                         uint32_t strideUV, uint32_t width, uint32_t height, const double* const* transforms,
                         uint8_t* depth, uint32_t depthStride, uint32_t* cropLeft, uint32_t* cropTop,
                         uint32_t* cropWidth, uint32_t* cropHeight, uint32_t* depthWidth, uint32_t* depthHeight,
                         uint8_t* resultY, uint8_t* resultUV, uint32_t resultStrideY, uint32_t resultStrideUV) {
    if (lumas == nullptr || chromas == nullptr || transforms == nullptr || depth == nullptr || resultY == nullptr ||
        resultUV == nullptr || cropLeft == nullptr || cropTop == nullptr || cropWidth == nullptr ||
        cropHeight == nullptr || depthWidth == nullptr || depthHeight == nullptr || n < 1 || n > kMaxFrames ||
        !validSize(width, height) || strideY < width || strideUV < width || depthStride < width ||
        resultStrideY < width || resultStrideUV < width) {
        return false;
    }
    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);
    // The region every frame covers, from the translations.
    int left = 0, top = 0, right = w, bottom = h;
    for (uint32_t k = 0; k < n; ++k) {
        double tx = 0.0, ty = 0.0;
        if (lumas[k] == nullptr || chromas[k] == nullptr || !translationOf(transforms[k], tx, ty)) return false;
        const int ix = static_cast<int>(std::lround(tx));
        const int iy = static_cast<int>(std::lround(ty));
        left = std::max(left, -ix);
        top = std::max(top, -iy);
        right = std::min(right, w - ix);
        bottom = std::min(bottom, h - iy);
    }
    if (right - left < 2 || bottom - top < 2) return false;
    left = (left + 1) & ~1;
    top = (top + 1) & ~1;

    // Local contrast of each frame: |Laplacian| squared, box-filtered.
    const size_t pixels = static_cast<size_t>(w) * h;
    std::vector<uint32_t> energy(pixels), best(pixels, 0), scratch(pixels);
    std::vector<uint8_t> choice(pixels, 0);
    for (uint32_t k = 0; k < n; ++k) {
        const uint8_t* p = lumas[k];
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = p + static_cast<size_t>(y) * strideY;
            const uint8_t* up = p + static_cast<size_t>(std::max(y - 1, 0)) * strideY;
            const uint8_t* down = p + static_cast<size_t>(std::min(y + 1, h - 1)) * strideY;
            uint32_t* e = energy.data() + static_cast<size_t>(y) * w;
            auto laplacian = [&](int x, int left, int right) {
                const int l = 4 * row[x] - row[left] - row[right] - up[x] - down[x];
                return static_cast<uint32_t>(std::min(l * l, 65535));
            };
            e[0] = laplacian(0, 0, 1);
            for (int x = 1; x < w - 1; ++x) e[x] = laplacian(x, x - 1, x + 1);
            e[w - 1] = laplacian(w - 1, w - 2, w - 1);
        }
        boxFilter(energy, scratch, w, h, kEnergyRadius);
        for (size_t i = 0; i < pixels; ++i) {
            if (k == 0 || energy[i] > best[i]) {
                best[i] = energy[i];
                choice[i] = static_cast<uint8_t>(k);
            }
        }
    }
    for (int y = 0; y < h; ++y) {
        std::memcpy(depth + static_cast<size_t>(y) * depthStride, choice.data() + static_cast<size_t>(y) * w,
                    static_cast<size_t>(w));
    }
    // Blending weights: each frame's choices box-filtered; the stack is their weighted mean.
    std::vector<uint32_t> sumY(pixels, 0), sumUV(pixels, 0), weights(pixels);
    std::vector<uint32_t> total(pixels, 0);
    for (uint32_t k = 0; k < n; ++k) {
        for (size_t i = 0; i < pixels; ++i) weights[i] = choice[i] == k ? 1u : 0u;
        boxFilter(weights, scratch, w, h, kWeightRadius);
        const uint8_t* p = lumas[k];
        const uint8_t* c = chromas[k];
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = p + static_cast<size_t>(y) * strideY;
            const uint8_t* crow = c + static_cast<size_t>(y / 2) * strideUV;
            const uint32_t* wr = weights.data() + static_cast<size_t>(y) * w;
            const size_t base = static_cast<size_t>(y) * w;
            for (int x = 0; x < w; ++x) {
                sumY[base + x] += wr[x] * row[x];
                total[base + x] += wr[x];
            }
            if (y % 2 == 0) {
                // The chroma pair of (x, y) takes the weight at its top-left luma pixel.
                for (int x = 0; x < w; ++x) sumUV[base + x] += wr[x & ~1] * crow[x];
            }
        }
    }
    for (int y = 0; y < h; ++y) {
        const size_t base = static_cast<size_t>(y) * w;
        uint8_t* out = resultY + static_cast<size_t>(y) * resultStrideY;
        for (int x = 0; x < w; ++x) {
            const uint32_t t = std::max(total[base + x], 1u);
            out[x] = static_cast<uint8_t>((sumY[base + x] + t / 2) / t);
        }
        if (y % 2 == 0) {
            uint8_t* cout = resultUV + static_cast<size_t>(y / 2) * resultStrideUV;
            for (int x = 0; x < w; ++x) {
                const uint32_t t = std::max(total[base + (x & ~1)], 1u);
                cout[x] = static_cast<uint8_t>((sumUV[base + x] + t / 2) / t);
            }
        }
    }
    *cropLeft = static_cast<uint32_t>(left);
    *cropTop = static_cast<uint32_t>(top);
    *cropWidth = static_cast<uint32_t>((right - left) & ~1);
    *cropHeight = static_cast<uint32_t>((bottom - top) & ~1);
    *depthWidth = width;
    *depthHeight = height;
    return true;
}

}  // extern "C"
