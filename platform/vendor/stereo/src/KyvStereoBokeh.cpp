// KyvStereoBokeh: reduced-size blur stacks with a shaped aperture (the background's gathering only background), per-pixel radius, scaled back and blended.
#include "KyvStereoBokeh.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include <libyuv.h>

#include "KyvStereoApertures.h"
#include "KyvStereoBuffer.h"
#include "KyvStereoComposite.h"
#include "KyvStereoKernels.h"
#include "KyvStereoMatcher.h"
#include "KyvStereoUpsample.h"

#define LOG_TAG "KyvStereoBokeh"
#include "KyvLog.h"

namespace kyv {

namespace sk = stereo_kernels;

namespace {

constexpr int kFocusWindow = 4;  // half side of the focus square
constexpr int kCoarseRadius = 4;  // blur radius (reduced pixels) from which a level is made at half that size
constexpr int kSeamPasses = 2;  // passes of the mean across edges between blurred layers at the grid
constexpr float kSettleRadius = 4.0f;  // blur radius (picture pixels) up to which pixels in doubt are settled

bool sourceOk(const Kyv_stereoImage_t& s) {
    return s.luma != nullptr && s.chroma != nullptr && s.width >= 8 && s.height >= 8 &&
           s.width % 2 == 0 && s.height % 2 == 0 && s.lumaStride >= s.width &&
           s.chromaStride >= s.width;
}

bool paramsOk(const Kyv_bokehParams_t& p) {
    return std::isfinite(p.strength) && p.strength >= 0.0f && std::isfinite(p.maxRadius) &&
           p.maxRadius >= 0.0f && p.maxRadius <= 256.0f &&
           (p.aperture == KYV_STEREO_APERTURE_CIRCLE || p.aperture == KYV_STEREO_APERTURE_HEXAGON ||
            p.aperture == KYV_STEREO_APERTURE_STAR) &&
           p.workingSide >= 64 && p.workingSide <= 4096;
}

bool mapOk(const Kyv_disparityMap_t& m) {
    const size_t n = static_cast<size_t>(std::max(m.width, 0)) * static_cast<size_t>(std::max(m.height, 0));
    return n > 0 && m.disparityQ4.size() == n && m.valid.size() == n &&
           (m.uncertain.empty() || m.uncertain.size() == n);
}

// The picture at the grid the radii are made for (NV12 planes, chroma at
// half size, strides of the grid's width).
struct Guide {
    const uint8_t* luma = nullptr;
    const uint8_t* chroma = nullptr;
};

// How much a pixel's vote counts in the settling of step edges by its colour
// distance to the pixel in doubt: halving every 6 levels of summed Y, U and
// V difference.
const uint16_t* settleWeights() {
    static const std::vector<uint16_t> table = [] {
        std::vector<uint16_t> t(sk::kRefineWeights);
        for (size_t g = 0; g < t.size(); ++g) {
            t[g] = static_cast<uint16_t>(std::lround(256.0 * std::exp2(-static_cast<double>(g) / 6.0)));
        }
        return t;
    }();
    return table.data();
}

// Blur radius in primary pixels of every pixel of a width x height grid over
// the primary picture; behind, when given, gets 1 where the pixel lies
// farther than the focus. On a matched disparity map (the focus read from
// it) the nearer side of each step is the least sure part of the map: holes
// beside a farther step recede first (mostly background the nearer surface
// hides from the other view). With the picture at the grid's size given,
// the pixels in doubt beside a step near the focus are then settled at the
// grid's size by the colours of the sure matches around them (a thin part
// of the subject keeps its depth, background beside it takes its own);
// without it, matches in doubt recede as holes do.
void radiusGrid(const Kyv_disparityMap_t& map, const Kyv_bokehParams_t& p, int32_t primaryWidth,
                int32_t width, int32_t height, sk::WorkBuffer<float>& radius,
                sk::WorkBuffer<uint8_t>* behind = nullptr, const Guide* guide = nullptr) {
    const float mapScale = static_cast<float>(primaryWidth) / static_cast<float>(map.width);
    const auto fx = static_cast<int32_t>(static_cast<float>(p.focusX) / mapScale);
    const auto fy = static_cast<int32_t>(static_cast<float>(p.focusY) / mapScale);
    const bool matched = std::isnan(p.focusDisparity);
    const float focus = matched ? KyvStereoBokeh::focusDisparity(map, fx, fy) : p.focusDisparity;
    const int focusQ4 = static_cast<int>(std::lround(focus * 16.0f));
    const bool settle = matched && guide != nullptr;
    const uint16_t* disparityQ4 = map.disparityQ4.data();
    sk::WorkBuffer<uint16_t> receded;
    if (matched) {
        receded.resize(map.disparityQ4.size());
        sk::Kyv_recedeParams_t recede;
        recede.focusQ4 = focusQ4;
        if (settle) recede.keptReach = 0;
        sk::recedeStepEdges(disparityQ4, map.valid.data(), map.uncertain.empty() ? nullptr : map.uncertain.data(),
                            map.width, map.height, recede, receded.data());
        disparityQ4 = receded.data();
    }
    const size_t n = static_cast<size_t>(width) * height;
    radius.resize(n);
    if (behind != nullptr) behind->resize(n);
    std::vector<int32_t> column(static_cast<size_t>(width));
    for (int32_t x = 0; x < width; ++x) {
        column[static_cast<size_t>(x)] = std::min(map.width - 1, static_cast<int32_t>((x + 0.5) * map.width / width));
    }
    // The map at the grid's size (nearest map pixel) and, to settle, each
    // pixel's confidence.
    sk::WorkBuffer<uint16_t> grid(n);
    sk::WorkBuffer<uint8_t> confidence;
    if (settle) confidence.resize(n);
    for (int32_t y = 0; y < height; ++y) {
        const int32_t my = std::min(map.height - 1, static_cast<int32_t>((y + 0.5) * map.height / height));
        const size_t mapRow = static_cast<size_t>(my) * map.width;
        for (int32_t x = 0; x < width; ++x) {
            const size_t mi = mapRow + column[static_cast<size_t>(x)];
            const size_t i = static_cast<size_t>(y) * width + x;
            grid[i] = disparityQ4[mi];
            if (!settle) continue;
            confidence[i] = map.valid[mi] == 0                                ? sk::KYV_CONFIDENCE_HOLE
                            : !map.uncertain.empty() && map.uncertain[mi] != 0 ? sk::KYV_CONFIDENCE_DOUBT
                                                                               : sk::KYV_CONFIDENCE_SURE;
        }
    }
    if (settle) {
        sk::Kyv_settleParams_t params;
        params.focusQ4 = focusQ4;
        params.colourWeights = settleWeights();
        // Only where the pixel would blur by at most kSettleRadius picture
        // pixels does its depth decide between sharp and blurred: beyond,
        // it blurs either way.
        const float perQ4 = mapScale * p.strength / 16.0f;
        // The strength is the caller's (a large f-number makes it tiny and
        // the quotient beyond any int): compared before it becomes one.
        if (perQ4 > 0.0f) {
            params.nearFocus =
                    static_cast<int>(std::min(static_cast<float>(params.nearFocus), kSettleRadius / perQ4));
        }
        sk::settleStepDoubts(grid.data(), confidence.data(), guide->luma, width, guide->chroma, width, width, height,
                             params, grid.data());
    }
    // The parameters in locals and the planes through their own pointers,
    // so that the loops vectorise (nothing they write can change them).
    const uint16_t* gridQ4 = grid.data();
    const float maxRadius = p.maxRadius, strength = p.strength;
    float* r = radius.data();
    for (size_t i = 0; i < n; ++i) {
        const float d = gridQ4[i] / 16.0f;
        r[i] = std::min(maxRadius, std::fabs(d - focus) * mapScale * strength);
    }
    if (behind != nullptr) {
        uint8_t* b = behind->data();
        for (size_t i = 0; i < n; ++i) b[i] = gridQ4[i] / 16.0f < focus ? 1 : 0;
    }
}

// Each blend weight becomes the largest of the 3x3 square around it
// (clipped to the plane).
void growBlend(uint8_t* alpha, int32_t width, int32_t height) {
    const size_t w = static_cast<size_t>(width);
    sk::WorkBuffer<uint8_t> rows(w * static_cast<size_t>(height));
    auto max3 = [](uint8_t a, uint8_t b, uint8_t c) {
        const uint8_t ab = a > b ? a : b;
        return ab > c ? ab : c;
    };
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* a = alpha + y * w;
        uint8_t* r = rows.data() + y * w;
        // The ends clipped, the inside in whole registers.
        r[0] = max3(a[0], a[0], a[std::min(width - 1, 1)]);
        for (int32_t x = 1; x < width - 1; ++x) r[x] = max3(a[x - 1], a[x], a[x + 1]);
        if (width > 1) r[width - 1] = max3(a[width - 2], a[width - 1], a[width - 1]);
    }
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* up = rows.data() + std::max(0, y - 1) * w;
        const uint8_t* mid = rows.data() + y * w;
        const uint8_t* down = rows.data() + std::min(height - 1, y + 1) * w;
        uint8_t* a = alpha + y * w;
        for (int32_t x = 0; x < width; ++x) a[x] = max3(up[x], mid[x], down[x]);
    }
}

// Where two blurred layers meet (the 3x3 square around a pixel holds two
// codes other than 0), the blurred picture is made there of each layer's
// own blur with a hard edge, which follows the grid's pixels. Each such
// pixel takes, passes times, the mean of the square's pixels of any code
// other than 0 (clipped to the plane): the edge becomes a ramp over a few
// pixels. Code 0 (kept sharp) is neither changed nor read.
void softenLayerSeams(uint8_t* plane, int32_t stride, int channels, const uint8_t* code, int32_t codeStride,
                      int32_t width, int32_t height, int passes) {
    // The seam pixels marked a row at a time (each neighbour's test over
    // the whole row, in a form that vectorises), then gathered.
    std::vector<int32_t> seams;
    std::vector<uint8_t> mark(static_cast<size_t>(width));
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* own = code + static_cast<size_t>(y) * codeStride;
        std::fill(mark.begin(), mark.end(), uint8_t{0});
        for (int32_t j = std::max(0, y - 1); j <= std::min(height - 1, y + 1); ++j) {
            const uint8_t* other = code + static_cast<size_t>(j) * codeStride;
            for (int32_t i = -1; i <= 1; ++i) {
                const int32_t x0 = std::max(0, -i), x1 = std::min(width, width - i);
                uint8_t* m = mark.data();
                for (int32_t x = x0; x < x1; ++x) {
                    const uint8_t c = other[x + i];
                    m[x] = static_cast<uint8_t>(m[x] | ((c != 0) & (c != own[x])));
                }
            }
        }
        for (int32_t x = 0; x < width; ++x) {
            if ((mark[x] & static_cast<uint8_t>(own[x] != 0)) != 0) seams.push_back(y * width + x);
        }
    }
    // 65536 / n for the n of a square's pixels taken (1 to 9).
    static constexpr uint32_t kInverse[10] = {0, 65536, 32768, 21845, 16384, 13107, 10923, 9362, 8192, 7282};
    std::vector<uint8_t> made(seams.size() * static_cast<size_t>(channels));
    for (int pass = 0; pass < passes; ++pass) {
        for (size_t n = 0; n < seams.size(); ++n) {
            const int32_t y = seams[n] / width, x = seams[n] % width;
            const int32_t y0 = std::max(0, y - 1), y1 = std::min(height - 1, y + 1);
            const int32_t x0 = std::max(0, x - 1), x1 = std::min(width - 1, x + 1);
            uint32_t sum[2] = {0, 0}, count = 0;
            for (int32_t j = y0; j <= y1; ++j) {
                const uint8_t* c = code + static_cast<size_t>(j) * codeStride;
                const uint8_t* p = plane + static_cast<size_t>(j) * stride;
                for (int32_t i = x0; i <= x1; ++i) {
                    const uint32_t taken = c[i] != 0 ? 1u : 0u;
                    count += taken;
                    for (int k = 0; k < channels; ++k) sum[k] += taken * p[i * channels + k];
                }
            }
            for (int k = 0; k < channels; ++k) {
                made[n * channels + k] = static_cast<uint8_t>(((sum[k] * 2 + count) * kInverse[count]) >> 17);
            }
        }
        for (size_t n = 0; n < seams.size(); ++n) {
            const int32_t y = seams[n] / width, x = seams[n] % width;
            for (int k = 0; k < channels; ++k) plane[static_cast<size_t>(y) * stride + x * channels + k] = made[n * channels + k];
        }
    }
}

}  // namespace

float KyvStereoBokeh::focusDisparity(const Kyv_disparityMap_t& map, int32_t mapX, int32_t mapY) {
    if (!mapOk(map)) return 0.0f;
    mapX = std::clamp(mapX, 0, map.width - 1);
    mapY = std::clamp(mapY, 0, map.height - 1);
    std::vector<uint16_t> kept, all;
    for (int32_t y = std::max(0, mapY - kFocusWindow); y <= std::min(map.height - 1, mapY + kFocusWindow); ++y) {
        for (int32_t x = std::max(0, mapX - kFocusWindow); x <= std::min(map.width - 1, mapX + kFocusWindow); ++x) {
            const size_t i = static_cast<size_t>(y) * map.width + x;
            all.push_back(map.disparityQ4[i]);
            if (map.valid[i] != 0) kept.push_back(map.disparityQ4[i]);
        }
    }
    std::vector<uint16_t>& use = kept.empty() ? all : kept;
    std::nth_element(use.begin(), use.begin() + use.size() / 2, use.end());
    return use[use.size() / 2] / 16.0f;
}

int32_t KyvStereoBokeh::focusMask(const Kyv_disparityMap_t& map, const Kyv_bokehParams_t& params,
                                  int32_t width, int32_t height, std::vector<uint8_t>& mask) {
    if (!mapOk(map) || !paramsOk(params) || width < 1 || height < 1) {
        KYV_LOGE("%s: bad arguments (%dx%d)", __func__, width, height);
        return KYV_STEREO_BAD_ARGUMENT;
    }
    sk::WorkBuffer<float> radius;
    radiusGrid(map, params, width, width, height, radius);
    mask.resize(radius.size());
    for (size_t i = 0; i < radius.size(); ++i) mask[i] = radius[i] < 0.5f ? 255 : 0;
    return KYV_STEREO_OK;
}

int32_t KyvStereoBokeh::render(const Kyv_stereoImage_t& src, const Kyv_disparityMap_t& map,
                               const Kyv_bokehParams_t& params, const Kyv_stereoTarget_t& dst) {
    if (!sourceOk(src) || !mapOk(map) || !paramsOk(params) || dst.luma == nullptr ||
        dst.chroma == nullptr || dst.width != src.width || dst.height != src.height ||
        dst.lumaStride < dst.width || dst.chromaStride < dst.width) {
        KYV_LOGE("%s: bad arguments (%dx%d into %dx%d)", __func__, src.width, src.height, dst.width,
                 dst.height);
        return KYV_STEREO_BAD_ARGUMENT;
    }
    int32_t rw = 0, rh = 0, factor = 1;
    if (!KyvStereoMatcher::workingSize(src.width, src.height, params.workingSide, rw, rh, factor)) {
        return KYV_STEREO_BAD_ARGUMENT;
    }
    rw &= ~1;
    rh &= ~1;
    auto cancelled = [&params, &src](const char* where) {
        if (!params.cancel.isRequested()) return false;
        KYV_LOGD("%s: cancelled at %s (%dx%d)", "render", where, src.width, src.height);
        return true;
    };
    if (cancelled("start")) return KYV_STEREO_CANCELLED;
    try {
        const int32_t cw = rw / 2;
        const int32_t ch = rh / 2;
        const size_t lumaBytes = static_cast<size_t>(rw) * rh;
        const size_t chromaBytes = static_cast<size_t>(cw) * 2 * ch;
        sk::WorkBuffer<uint8_t> sharpY(lumaBytes), sharpUV(chromaBytes);
        libyuv::ScalePlane(src.luma, src.lumaStride, src.width, src.height, sharpY.data(), rw, rw, rh,
                           libyuv::kFilterBox);
        libyuv::UVScale(src.chroma, src.chromaStride, src.width / 2, src.height / 2, sharpUV.data(),
                        2 * cw, cw, ch, libyuv::kFilterBox);

        // Radii of the blur stacks at the reduced size: 0 (sharp), 1, 2, 4,
        // ... up to the largest radius asked.
        sk::WorkBuffer<float> radius;
        sk::WorkBuffer<uint8_t> behind;
        Guide guide;
        guide.luma = sharpY.data();
        guide.chroma = sharpUV.data();
        if (cancelled("radius grid")) return KYV_STEREO_CANCELLED;
        radiusGrid(map, params, src.width, rw, rh, radius, &behind, &guide);
        // Each radius at the reduced size in 1/16 pixels (at most 4096:
        // maxRadius is at most 256) and the largest of each side.
        const float toQ4 = 16.0f / static_cast<float>(factor);
        sk::WorkBuffer<uint16_t> radiusQ4(lumaBytes);
        // (Through a 32-bit integer, the same cut, in a form that vectorises.)
        for (size_t i = 0; i < lumaBytes; ++i) {
            radiusQ4[i] = static_cast<uint16_t>(static_cast<int32_t>(radius[i] * toQ4 + 0.5f));
        }
        // Where two parts of the background at different depths meet, the
        // blur of each pixel blurring by a picture pixel or more grows
        // towards that of the farther part beside it, so that the nearer
        // part's lighter blur does not end against it in a hard seam.
        // (In place: a plane more costs its page faults.)
        sk::easeBlurSeams(radiusQ4.data(), behind.data(), rw, rh, static_cast<int>(std::lround(toQ4)),
                          radiusQ4.data());
        // (As signed 16-bit values, which the baseline vectors compare.)
        int16_t largestQ4 = 0, largestFrontQ4 = 0;
        for (size_t i = 0; i < lumaBytes; ++i) {
            const auto q = static_cast<int16_t>(radiusQ4[i]);
            const int16_t front = behind[i] != 0 ? int16_t{0} : q;
            largestQ4 = q > largestQ4 ? q : largestQ4;
            largestFrontQ4 = front > largestFrontQ4 ? front : largestFrontQ4;
        }
        const float largest = largestQ4 / 16.0f;
        const float largestFront = largestFrontQ4 / 16.0f;
        std::vector<int> radii{0};
        while (radii.back() < largest) radii.push_back(radii.back() == 0 ? 1 : radii.back() * 2);

        // The background (farther than the focus) is blurred level by level
        // from itself alone: level k gathers the farther pixels whose own
        // blur is at least half of its radius, so neither the subject nor
        // nearer background lends it colour, and every pixel that takes level
        // k is in the layer it gathers. What lies nearer than the focus blurs
        // over everything behind it, as a lens shows it.
        std::vector<sk::WorkBuffer<uint8_t>> backY(radii.size()), backUV(radii.size());
        std::vector<sk::WorkBuffer<uint8_t>> frontY(radii.size()), frontUV(radii.size());
        sk::WorkBuffer<uint8_t> layer(lumaBytes), chromaLayer(static_cast<size_t>(cw) * ch);
        sk::Kyv_blurScratch_t scratch;
        // Levels of radius kCoarseRadius and more are blurred at half the
        // reduced size with half the radius and scaled back up: a blur that
        // wide keeps no detail the half size loses, at a quarter of the
        // pixels and half the aperture rows. There a pixel is in the layer
        // when all four it stands for are, so that its colour is the
        // layer's alone.
        const int32_t hw = rw / 2, hh = rh / 2, hcw = std::max(1, cw / 2), hch = std::max(1, ch / 2);
        const size_t halfLuma = static_cast<size_t>(hw) * hh;
        const size_t halfChroma = static_cast<size_t>(hcw) * 2 * hch;
        sk::WorkBuffer<uint8_t> halfY, halfUV, halfLayer, halfChromaLayer, halfOutY, halfOutUV;
        if (radii.back() >= kCoarseRadius) {
            halfY.resize(halfLuma);
            halfUV.resize(halfChroma);
            halfLayer.resize(halfLuma);
            halfChromaLayer.resize(static_cast<size_t>(hcw) * hch);
            halfOutY.resize(halfLuma);
            halfOutUV.resize(halfChroma);
            libyuv::ScalePlane(sharpY.data(), rw, rw, rh, halfY.data(), hw, hw, hh, libyuv::kFilterBox);
            libyuv::UVScale(sharpUV.data(), 2 * cw, cw, ch, halfUV.data(), 2 * hcw, hcw, hch, libyuv::kFilterBox);
        }
        auto scaleUp = [&](uint8_t* y, uint8_t* uv) {
            libyuv::ScalePlane(halfOutY.data(), hw, hw, hh, y, rw, rw, rh, libyuv::kFilterBilinear);
            libyuv::UVScale(halfOutUV.data(), 2 * hcw, hcw, hch, uv, 2 * cw, cw, ch, libyuv::kFilterBilinear);
        };
        for (size_t k = 1; k < radii.size(); ++k) {
            if (cancelled("blur level")) return KYV_STEREO_CANCELLED;
            const bool coarse = radii[k] >= kCoarseRadius;
            const int lumaRadius = coarse ? radii[k] / 2 : radii[k];
            const sk::Kyv_apertureMask_t lumaMask = sk::apertureMask(params.aperture, lumaRadius);
            const sk::Kyv_apertureMask_t chromaMask = sk::apertureMask(params.aperture, std::max(1, lumaRadius / 2));
            // Half a pixel of the full picture for the first level.
            const int fromQ4 = k == 1 ? static_cast<int>(std::lround(0.5f * toQ4)) : radii[k] * 8;
            for (size_t i = 0; i < lumaBytes; ++i) {
                layer[i] = static_cast<uint8_t>(behind[i] & static_cast<uint8_t>(radiusQ4[i] >= fromQ4));
            }
            backY[k].resize(lumaBytes);
            backUV[k].resize(chromaBytes);
            if (coarse) {
                for (int32_t y = 0; y < hh; ++y) {
                    const uint8_t* top = layer.data() + static_cast<size_t>(2 * y) * rw;
                    const uint8_t* bottom = top + rw;
                    uint8_t* out = halfLayer.data() + static_cast<size_t>(y) * hw;
                    for (int32_t x = 0; x < hw; ++x) {
                        out[x] = static_cast<uint8_t>(top[2 * x] & top[2 * x + 1] & bottom[2 * x] & bottom[2 * x + 1]);
                    }
                }
                for (int32_t y = 0; y < hch; ++y) {
                    for (int32_t x = 0; x < hcw; ++x) {
                        halfChromaLayer[static_cast<size_t>(y) * hcw + x] =
                            halfLayer[static_cast<size_t>(std::min(2 * y, hh - 1)) * hw + std::min(2 * x, hw - 1)];
                    }
                }
                sk::maskedBlur(halfY.data(), hw, halfLayer.data(), hw, halfOutY.data(), hw, hw, hh, 1, lumaMask,
                               scratch);
                if (cancelled("blur level")) return KYV_STEREO_CANCELLED;
                sk::maskedBlur(halfUV.data(), 2 * hcw, halfChromaLayer.data(), hcw, halfOutUV.data(), 2 * hcw, hcw,
                               hch, 2, chromaMask, scratch);
                scaleUp(backY[k].data(), backUV[k].data());
            } else {
                for (int32_t y = 0; y < ch; ++y) {
                    for (int32_t x = 0; x < cw; ++x) {
                        chromaLayer[static_cast<size_t>(y) * cw + x] = layer[static_cast<size_t>(2 * y) * rw + 2 * x];
                    }
                }
                sk::maskedBlur(sharpY.data(), rw, layer.data(), rw, backY[k].data(), rw, rw, rh, 1, lumaMask, scratch);
                if (cancelled("blur level")) return KYV_STEREO_CANCELLED;
                sk::maskedBlur(sharpUV.data(), 2 * cw, chromaLayer.data(), cw, backUV[k].data(), 2 * cw, cw, ch, 2,
                               chromaMask, scratch);
            }
            if (static_cast<float>(radii[k - 1]) < largestFront) {
                if (cancelled("blur level")) return KYV_STEREO_CANCELLED;
                frontY[k].resize(lumaBytes);
                frontUV[k].resize(chromaBytes);
                if (coarse) {
                    sk::shapedBlur(halfY.data(), hw, halfOutY.data(), hw, hw, hh, 1, lumaMask);
                    if (cancelled("blur level")) return KYV_STEREO_CANCELLED;
                    sk::shapedBlur(halfUV.data(), 2 * hcw, halfOutUV.data(), 2 * hcw, hcw, hch, 2, chromaMask);
                    scaleUp(frontY[k].data(), frontUV[k].data());
                } else {
                    sk::shapedBlur(sharpY.data(), rw, frontY[k].data(), rw, rw, rh, 1, lumaMask);
                    if (cancelled("blur level")) return KYV_STEREO_CANCELLED;
                    sk::shapedBlur(sharpUV.data(), 2 * cw, frontUV[k].data(), 2 * cw, cw, ch, 2, chromaMask);
                }
            }
        }

        // Each pixel between the two blurs of its side that bracket its
        // radius; the blend weight back at full size rises from 0 at half a
        // pixel to 1 at 1.5, the subject's soft edge.
        if (cancelled("blend")) return KYV_STEREO_CANCELLED;
        sk::WorkBuffer<uint8_t> outY(lumaBytes), outUV(chromaBytes), alpha(lumaBytes);
        // Each level's planes of each side, level 0 the sharp picture.
        std::vector<const uint8_t*> levelY[2], levelUV[2];
        for (int side = 0; side < 2; ++side) {
            const auto& stackY = side == 1 ? backY : frontY;
            const auto& stackUV = side == 1 ? backUV : frontUV;
            for (size_t k = 0; k < radii.size(); ++k) {
                levelY[side].push_back(k == 0 ? sharpY.data() : stackY[k].data());
                levelUV[side].push_back(k == 0 ? sharpUV.data() : stackUV[k].data());
                // A level no pixel of this side reaches (none made) and one
                // past the top stand in for the level below: the mix reads
                // the next level with weight 0 there, and a branch per pixel
                // costs more than the read.
                if (k > 0 && stackY[k].empty()) {
                    levelY[side].back() = levelY[side][k - 1];
                    levelUV[side].back() = levelUV[side][k - 1];
                }
            }
            levelY[side].push_back(levelY[side].back());
            levelUV[side].push_back(levelUV[side].back());
        }
        // The bracketing level and the next one's weight (of 256) by the
        // working-size radius in 1/16 pixels.
        const int top = static_cast<int>(radii.size()) - 1;
        std::vector<uint8_t> lowerOf(static_cast<size_t>(radii.back()) * 16 + 1);
        std::vector<uint16_t> weightOf(lowerOf.size());
        for (size_t q = 0; q < lowerOf.size(); ++q) {
            const float r = static_cast<float>(q) / 16.0f;
            int k = 0;
            while (k < top && static_cast<float>(radii[k + 1]) <= r) ++k;
            lowerOf[q] = static_cast<uint8_t>(k);
            weightOf[q] = k == top ? 0
                                   : static_cast<uint16_t>(std::lround(256.0f * (r - radii[k]) /
                                                                       static_cast<float>(radii[k + 1] - radii[k])));
        }
        const auto lastQ4 = static_cast<int16_t>(lowerOf.size() - 1);
        uint16_t* q4 = radiusQ4.data();
        for (size_t i = 0; i < lumaBytes; ++i) {
            const auto q = static_cast<int16_t>(q4[i]);
            q4[i] = static_cast<uint16_t>(q < lastQ4 ? q : lastQ4);
        }
        const float* r = radius.data();
        uint8_t* a = alpha.data();
        for (size_t i = 0; i < lumaBytes; ++i) {
            // std::clamp's value for finite radii, in a form that vectorises.
            const float below = r[i] - 0.5f;
            const float low = below > 0.0f ? below : 0.0f;
            const float edge = low < 1.0f ? low : 1.0f;
            a[i] = static_cast<uint8_t>(static_cast<int32_t>(edge * 255.0f + 0.5f));
        }
        // Between the two levels: (a (256 - t) + b t + 128) / 256 (a itself
        // when t is 0).
        auto mix = [](uint8_t a, uint8_t b, uint32_t t) {
            return static_cast<uint8_t>((a * (256u - t) + b * t + 128u) >> 8);
        };
        for (size_t i = 0; i < lumaBytes; ++i) {
            const uint16_t q = radiusQ4[i];
            const int k = lowerOf[q];
            const uint8_t* const* level = levelY[behind[i]].data();
            const uint32_t t = weightOf[q];
            outY[i] = mix(level[k][i], level[k + 1][i], t);
        }
        for (int32_t y = 0; y < ch; ++y) {
            for (int32_t x = 0; x < cw; ++x) {
                const size_t li = static_cast<size_t>(2 * y) * rw + 2 * x;
                const uint16_t q = radiusQ4[li];
                const int k = lowerOf[q];
                const uint8_t* const* level = levelUV[behind[li]].data();
                const uint32_t t = weightOf[q];
                const size_t i = static_cast<size_t>(y) * 2 * cw + 2 * x;
                for (int c = 0; c < 2; ++c) {
                    outUV[i + c] = mix(level[k][i + c], level[k + 1][i + c], t);
                }
            }
        }

        // Scaled up, the blend weight ramps over one reduced pixel across
        // each edge of the in-focus band, half of it outside: background
        // beside the subject would keep part of its own sharp pixels. Grown
        // by one reduced pixel first, the band's soft edge lies inside it.
        // Then, beside each step of the weight, every picture pixel takes
        // the weight of the reduced pixels around that look like it, so
        // that the subject's outline follows the picture's edges rather
        // than the blur grid's and the map's pixels; where it looks like
        // none of them (texture finer than a reduced pixel), it keeps
        // about the grown weight.
        // The blurred picture and the weight are scaled up and the picture
        // laid over them a row at a time.
        // The guide reads the weight as it was made, the scaling the grown one.
        sk::Kyv_weightRowFn weightRow;
        std::unique_ptr<sk::GuidedBlendWeight> guided;
        sk::WorkBuffer<uint8_t> grown;
        if (cancelled("seams")) return KYV_STEREO_CANCELLED;
        if (factor > 1) {
            // Scaled up, the hard edge where two blurred layers meet would
            // show the grid's pixels as steps (the map's edge, drawn in
            // blocks): it is eased into a ramp of a few reduced pixels
            // first (chroma, at half the size, by one pass). Each reduced
            // pixel's layers (0: kept sharp): its side and the levels whose
            // layer it is in.
            std::vector<int> fromQ4s;
            for (size_t k = 1; k < radii.size(); ++k) {
                fromQ4s.push_back(k == 1 ? static_cast<int>(std::lround(0.5f * toQ4)) : radii[k] * 8);
            }
            sk::WorkBuffer<uint8_t> layers(lumaBytes), chromaLayers(static_cast<size_t>(cw) * ch);
            // (A level at a time, in loops that vectorise.)
            for (size_t i = 0; i < lumaBytes; ++i) {
                layers[i] = static_cast<uint8_t>((alpha[i] != 0) * (1 + behind[i]));
            }
            for (const int from : fromQ4s) {
                const auto f = static_cast<int16_t>(from);
                for (size_t i = 0; i < lumaBytes; ++i) {
                    const int blurred = layers[i] > 1;
                    const int reaches = static_cast<int16_t>(radiusQ4[i]) >= f;
                    const int in = blurred & reaches;
                    layers[i] = static_cast<uint8_t>(layers[i] + in);
                }
            }
            for (int32_t y = 0; y < ch; ++y) {
                for (int32_t x = 0; x < cw; ++x) {
                    chromaLayers[static_cast<size_t>(y) * cw + x] = layers[static_cast<size_t>(2 * y) * rw + 2 * x];
                }
            }
            softenLayerSeams(outY.data(), rw, 1, layers.data(), rw, rw, rh, kSeamPasses);
            softenLayerSeams(outUV.data(), 2 * cw, 2, chromaLayers.data(), cw, cw, ch, kSeamPasses / 2);
            guided = std::make_unique<sk::GuidedBlendWeight>(alpha.data(), rw, sharpY.data(), rw, sharpUV.data(),
                                                             2 * cw, rw, rh, src.width, src.height,
                                                             sk::Kyv_upsampleParams_t());
            grown.assign(alpha.begin(), alpha.end());
            growBlend(grown.data(), rw, rh);
            weightRow = [&](int y, uint8_t* row) {
                guided->applyRow(y, src.luma + static_cast<size_t>(y) * src.lumaStride,
                                 src.chroma + static_cast<size_t>(y / 2) * src.chromaStride, row);
            };
        }
        if (cancelled("composite")) return KYV_STEREO_CANCELLED;
        if (!sk::compositeOverBlur(outY.data(), rw, outUV.data(), 2 * cw, factor > 1 ? grown.data() : alpha.data(),
                                   rw, rw, rh, src.luma, src.lumaStride, src.chroma, src.chromaStride, dst.luma,
                                   dst.lumaStride, dst.chroma, dst.chromaStride, dst.width, dst.height, weightRow,
                                   &params.cancel)) {
            KYV_LOGD("%s: cancelled at %s (%dx%d)", __func__, "composite", src.width, src.height);
            return KYV_STEREO_CANCELLED;
        }
    } catch (const std::bad_alloc&) {
        KYV_LOGE("%s: out of memory for %dx%d", __func__, src.width, src.height);
        return KYV_STEREO_NO_MEMORY;
    }
    return KYV_STEREO_OK;
}

}  // namespace kyv
