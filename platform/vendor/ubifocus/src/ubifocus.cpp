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

// Frames at least this large a side are aligned on a quarter-size copy first.
constexpr int kCoarseMinSide = 512;
// The full-resolution refinement around the quarter-size answer: a central
// window of at most kRefineWindow a side, searched +-kRefineShift.
constexpr int kRefineWindow = 1024;
constexpr int kRefineShift = 3;

// The 4 x 4 box mean of a plane: (width / 4) x (height / 4), rounded.
void quarter(const uint8_t* src, uint32_t stride, int width, int height, std::vector<uint8_t>& dst) {
    const int qw = width / 4;
    const int qh = height / 4;
    dst.resize(static_cast<size_t>(qw) * qh);
    std::vector<uint16_t> cols(static_cast<size_t>(width) / 4 * 4);
    for (int y = 0; y < qh; ++y) {
        const uint8_t* r0 = src + static_cast<size_t>(4 * y) * stride;
        const uint8_t* r1 = r0 + stride;
        const uint8_t* r2 = r1 + stride;
        const uint8_t* r3 = r2 + stride;
        for (int x = 0; x < 4 * qw; ++x) cols[static_cast<size_t>(x)] = static_cast<uint16_t>(r0[x] + r1[x] + r2[x] + r3[x]);
        uint8_t* out = dst.data() + static_cast<size_t>(y) * qw;
        for (int x = 0; x < qw; ++x) {
            const uint16_t* c = cols.data() + 4 * x;
            out[x] = static_cast<uint8_t>((c[0] + c[1] + c[2] + c[3] + 8) >> 4);
        }
    }
}

// The whole-pixel step with cur(x + dx, y + dy) showing prev(x, y), within
// maxShift. Large frames: the quarter-size copies give the coarse step (the
// chart-scale structure), a central full-resolution window the last pixels.
kyv::imaging::Kyv_translation_t stepBetween(const uint8_t* prev, uint32_t prevStride, const uint8_t* cur,
                                            uint32_t curStride, int w, int h, int maxShift) {
    using kyv::imaging::estimateTranslation;
    using kyv::imaging::translationWorkBytes;
    if (std::min(w, h) < kCoarseMinSide) {
        std::vector<uint8_t> work(translationWorkBytes(w, h));
        return estimateTranslation(prev, static_cast<int>(prevStride), cur, static_cast<int>(curStride), w, h,
                                   maxShift, work.data());
    }
    std::vector<uint8_t> qprev, qcur;
    quarter(prev, prevStride, w, h, qprev);
    quarter(cur, curStride, w, h, qcur);
    const int qw = w / 4, qh = h / 4;
    std::vector<uint8_t> work(std::max(translationWorkBytes(qw, qh), translationWorkBytes(kRefineWindow, kRefineWindow)));
    const kyv::imaging::Kyv_translation_t coarse =
            estimateTranslation(qprev.data(), qw, qcur.data(), qw, qw, qh, (maxShift + 3) / 4, work.data());
    if (!coarse.valid) return coarse;
    const int cx = 4 * coarse.dx, cy = 4 * coarse.dy;
    // Windows of prev at (x0, y0) and of cur at (x0 + cx, y0 + cy), both inside their frames.
    const int ww = std::min(kRefineWindow, w - std::abs(cx));
    const int wh = std::min(kRefineWindow, h - std::abs(cy));
    const int x0 = (w - ww - cx) / 2, y0 = (h - wh - cy) / 2;
    kyv::imaging::Kyv_translation_t fine = estimateTranslation(
            prev + static_cast<size_t>(y0) * prevStride + x0, static_cast<int>(prevStride),
            cur + static_cast<size_t>(y0 + cy) * curStride + (x0 + cx), static_cast<int>(curStride), ww, wh,
            kRefineShift, work.data());
    if (!fine.valid) return fine;
    fine.dx += cx;
    fine.dy += cy;
    if (std::abs(fine.dx) > maxShift || std::abs(fine.dy) > maxShift) return {};
    return fine;
}

// Row y of a plane resampled by (tx, ty) with edges repeated: dst[p] =
// src row clamp(y + ty), unit clamp(p + tx), for units of `unit` bytes.
void shiftRow(const uint8_t* plane, uint32_t stride, int units, int rows, int y, int tx, int ty, int unit,
              uint8_t* dst) {
    const uint8_t* src = plane + static_cast<size_t>(std::clamp(y + ty, 0, rows - 1)) * stride;
    const int begin = std::clamp(-tx, 0, units);
    const int end = std::clamp(units - tx, begin, units);
    for (int p = 0; p < begin; ++p) std::memcpy(dst + p * unit, src, static_cast<size_t>(unit));
    if (end > begin) {
        std::memcpy(dst + begin * unit, src + (begin + tx) * unit, static_cast<size_t>(end - begin) * unit);
    }
    for (int p = end; p < units; ++p) std::memcpy(dst + p * unit, src + (units - 1) * unit, static_cast<size_t>(unit));
}

// Row j of a luma plane's squared Laplacian (4-neighbour, indexes clamped
// to the plane), capped at 65535.
void laplacianRow(const uint8_t* plane, uint32_t stride, int w, int h, int j, uint16_t* out) {
    const uint8_t* row = plane + static_cast<size_t>(j) * stride;
    const uint8_t* up = plane + static_cast<size_t>(std::max(j - 1, 0)) * stride;
    const uint8_t* down = plane + static_cast<size_t>(std::min(j + 1, h - 1)) * stride;
    auto at = [&](int x, int l, int r) {
        const int v = 4 * row[x] - row[l] - row[r] - up[x] - down[x];
        return static_cast<uint16_t>(std::min(v * v, 65535));
    };
    out[0] = at(0, 0, 1);
    for (int x = 1; x < w - 1; ++x) {
        const int v = 4 * row[x] - row[x - 1] - row[x + 1] - up[x] - down[x];
        out[x] = static_cast<uint16_t>(std::min(v * v, 65535));
    }
    out[w - 1] = at(w - 1, w - 2, w - 1);
}

// dst[x] = sum of src[x - R .. x + R] with edges repeated, through pad (w + 2R).
template <int R, typename S, typename D>
void boxRow(const S* src, D* dst, int w, S* pad) {
    std::fill(pad, pad + R, src[0]);
    for (int x = 0; x < w; ++x) pad[R + x] = src[x];
    std::fill(pad + R + w, pad + 2 * R + w, src[w - 1]);
    for (int x = 0; x < w; ++x) {
        D sum = 0;
        for (int j = 0; j <= 2 * R; ++j) sum = static_cast<D>(sum + pad[x + j]);
        dst[x] = sum;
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
    const kyv::imaging::Kyv_translation_t step = stepBetween(prevY, prevStrideY, curY, curStrideY, w, h, maxShift);
    if (!step.valid) return false;
    // cur(x + dx, y + dy) shows prev(x, y), and prev(x + px, y + py) shows the first frame's (x, y).
    const int tx = static_cast<int>(std::lround(px)) + step.dx;
    const int ty = static_cast<int>(std::lround(py)) + step.dy;
    for (int y = 0; y < h; ++y) {
        shiftRow(curY, curStrideY, w, h, y, tx, ty, 1, alignedY + static_cast<size_t>(y) * alignedStrideY);
    }
    for (int y = 0; y < h / 2; ++y) {
        shiftRow(curUV, curStrideUV, w / 2, h / 2, y, tx >> 1, ty >> 1, 2,
                 alignedUV + static_cast<size_t>(y) * alignedStrideUV);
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

    // Local contrast of each frame: |Laplacian| squared, box-filtered; each
    // pixel chooses the frame where it is largest (the first among equals).
    // Row by row: a running column sum of the squared Laplacian per frame,
    // then the box along the row; the choices go straight into the depth map.
    constexpr int re = kEnergyRadius;
    std::vector<uint32_t> columns(static_cast<size_t>(n) * w, 0), energyPad(static_cast<size_t>(w) + 2 * re);
    std::vector<uint32_t> energy(static_cast<size_t>(w)), best(static_cast<size_t>(w));
    std::vector<uint16_t> added(static_cast<size_t>(w)), removed(static_cast<size_t>(w));
    for (uint32_t k = 0; k < n; ++k) {
        uint32_t* c = columns.data() + static_cast<size_t>(k) * w;
        for (int j = -re; j <= re; ++j) {
            laplacianRow(lumas[k], strideY, w, h, std::clamp(j, 0, h - 1), added.data());
            for (int x = 0; x < w; ++x) c[x] += added[static_cast<size_t>(x)];
        }
    }
    for (int y = 0; y < h; ++y) {
        uint8_t* choice = depth + static_cast<size_t>(y) * depthStride;
        for (uint32_t k = 0; k < n; ++k) {
            uint32_t* c = columns.data() + static_cast<size_t>(k) * w;
            uint32_t* e = k == 0 ? best.data() : energy.data();
            boxRow<re>(c, e, w, energyPad.data());
            if (k == 0) {
                std::memset(choice, 0, static_cast<size_t>(w));
            } else {
                uint32_t* b = best.data();
                const uint8_t index = static_cast<uint8_t>(k);
                for (int x = 0; x < w; ++x) {
                    const bool more = e[x] > b[x];
                    b[x] = more ? e[x] : b[x];
                    choice[x] = more ? index : choice[x];
                }
            }
            if (y + 1 < h) {
                laplacianRow(lumas[k], strideY, w, h, std::min(y + re + 1, h - 1), added.data());
                laplacianRow(lumas[k], strideY, w, h, std::max(y - re, 0), removed.data());
                for (int x = 0; x < w; ++x) c[x] += static_cast<uint32_t>(added[x]) - removed[x];
            }
        }
    }
    // Blending weights: each frame's choices box-filtered; the stack is their
    // weighted mean. Every pixel has one choice, so the weights of a pixel
    // always add up to the box's area.
    constexpr int rw = kWeightRadius;
    constexpr int area = (2 * rw + 1) * (2 * rw + 1);
    std::vector<uint8_t> counts(static_cast<size_t>(w)), countPad(static_cast<size_t>(w) + 2 * rw);
    std::vector<uint8_t> weight(static_cast<size_t>(w));
    std::vector<uint16_t> sumY(static_cast<size_t>(w)), sumUV(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        const uint8_t* rows[2 * rw + 1];
        for (int i = 0; i <= 2 * rw; ++i) {
            rows[i] = depth + static_cast<size_t>(std::clamp(y - rw + i, 0, h - 1)) * depthStride;
        }
        const bool chromaRow = y % 2 == 0;
        std::fill(sumY.begin(), sumY.end(), 0);
        std::fill(sumUV.begin(), sumUV.end(), 0);
        for (uint32_t k = 0; k < n; ++k) {
            const uint8_t index = static_cast<uint8_t>(k);
            for (int x = 0; x < w; ++x) {
                uint8_t count = 0;
                for (int i = 0; i <= 2 * rw; ++i) count = static_cast<uint8_t>(count + (rows[i][x] == index ? 1 : 0));
                counts[static_cast<size_t>(x)] = count;
            }
            boxRow<rw>(counts.data(), weight.data(), w, countPad.data());
            const uint8_t* luma = lumas[k] + static_cast<size_t>(y) * strideY;
            const uint8_t* wk = weight.data();
            uint16_t* sy = sumY.data();
            for (int x = 0; x < w; ++x) sy[x] = static_cast<uint16_t>(sy[x] + wk[x] * luma[x]);
            if (chromaRow) {
                // The chroma pair of (x, y) takes the weight at its top-left luma pixel.
                const uint8_t* crow = chromas[k] + static_cast<size_t>(y / 2) * strideUV;
                uint16_t* suv = sumUV.data();
                for (int p = 0; p < w / 2; ++p) {
                    suv[2 * p] = static_cast<uint16_t>(suv[2 * p] + wk[2 * p] * crow[2 * p]);
                    suv[2 * p + 1] = static_cast<uint16_t>(suv[2 * p + 1] + wk[2 * p] * crow[2 * p + 1]);
                }
            }
        }
        uint8_t* out = resultY + static_cast<size_t>(y) * resultStrideY;
        for (int x = 0; x < w; ++x) out[x] = static_cast<uint8_t>((sumY[static_cast<size_t>(x)] + area / 2) / area);
        if (chromaRow) {
            uint8_t* cout = resultUV + static_cast<size_t>(y / 2) * resultStrideUV;
            for (int x = 0; x < w; ++x) cout[x] = static_cast<uint8_t>((sumUV[static_cast<size_t>(x)] + area / 2) / area);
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
