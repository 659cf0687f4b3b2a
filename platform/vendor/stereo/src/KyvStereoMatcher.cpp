// KyvStereoMatcher: working-size views, census, streamed window costs, winner-take-all, hole filling and guided refinement.
#include "KyvStereoMatcher.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include <libyuv.h>

#include "KyvStereoBuffer.h"
#include "KyvStereoKernels.h"

#define LOG_TAG "KyvStereoMatcher"
#include "KyvLog.h"

namespace kyv {

namespace sk = stereo_kernels;

float Kyv_disparityMap_t::disparityAt(int32_t x, int32_t y) const {
    if (width <= 0 || height <= 0) return 0.0f;
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    return static_cast<float>(disparityQ4[static_cast<size_t>(y) * width + x]) / 16.0f;
}

namespace {

constexpr int kSpeckleSize = 200;      // pixels of a lone group of matches taken for a mismatch (fewer)
constexpr int kSpeckleRange = 32;      // 1/16 pixel: the step within a group
// A hole filled along the picture keeps the nearer value only where its
// window cost there lies more than 1/kFillCostShare below that at the
// farther value.
constexpr uint32_t kFillCostShare = 16;

bool imageOk(const Kyv_stereoImage_t& image) {
    return image.luma != nullptr && image.width >= 8 && image.height >= 8 &&
           image.lumaStride >= image.width;
}

// Luma of an image at width x height, moved by (shiftX, shiftY) working pixels
// with the edges repeated, mirrored when asked.
void workingLuma(const Kyv_stereoImage_t& image, int32_t width, int32_t height, int32_t shiftX,
                 int32_t shiftY, bool mirror, sk::WorkBuffer<uint8_t>& out) {
    sk::WorkBuffer<uint8_t> scaled(static_cast<size_t>(width) * height);
    libyuv::ScalePlane(image.luma, image.lumaStride, image.width, image.height, scaled.data(), width,
                       width, height, libyuv::kFilterBox);
    out.resize(scaled.size());
    // The columns from .. to - 1, whose source lies inside the row, copied;
    // those left and right of them repeat the row's ends (from <= to).
    const int32_t from = std::clamp(-shiftX, 0, width), to = std::clamp(width - shiftX, 0, width);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* s = scaled.data() + static_cast<size_t>(std::clamp(y + shiftY, 0, height - 1)) * width;
        uint8_t* d = out.data() + static_cast<size_t>(y) * width;
        std::memset(d, s[0], static_cast<size_t>(from));
        std::memcpy(d + from, s + from + shiftX, static_cast<size_t>(to - from));
        std::memset(d + to, s[width - 1], static_cast<size_t>(width - to));
    }
    if (mirror) {
        libyuv::MirrorPlane(out.data(), width, scaled.data(), width, width, height);
        out.swap(scaled);
    }
}

// How much a sample counts in the refinement by its colour distance to the
// pixel refined: halving every 8 levels of summed Y, U and V difference.
const uint16_t* refineWeights() {
    static const std::vector<uint16_t> table = [] {
        std::vector<uint16_t> t(sk::kRefineWeights);
        for (size_t g = 0; g < t.size(); ++g) {
            t[g] = static_cast<uint16_t>(std::lround(256.0 * std::exp2(-static_cast<double>(g) / 8.0)));
        }
        return t;
    }();
    return table.data();
}

// The primary's chroma at the working size, one U/V pair per pixel,
// mirrored when the views are; empty without chroma.
void workingChroma(const Kyv_stereoImage_t& image, bool mirror, int32_t width, int32_t height,
                   std::vector<uint8_t>& uv) {
    uv.clear();
    if (image.chroma == nullptr || image.width < 2 || image.height < 2 || image.chromaStride < image.width) return;
    uv.resize(static_cast<size_t>(width) * 2 * height);
    libyuv::UVScale(image.chroma, image.chromaStride, image.width / 2, image.height / 2, uv.data(), 2 * width, width,
                    height, libyuv::kFilterBilinear);
    if (!mirror) return;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = uv.data() + static_cast<size_t>(y) * 2 * width;
        for (int32_t a = 0, b = width - 1; a < b; ++a, --b) {
            std::swap(row[2 * a], row[2 * b]);
            std::swap(row[2 * a + 1], row[2 * b + 1]);
        }
    }
}

// The whole level nearest a disparity in 1/16 pixels, below levels.
int32_t levelOf(uint16_t disparityQ4, int32_t levels) {
    return std::min<int32_t>(levels - 1, (disparityQ4 + 8) / 16);
}

}  // namespace

bool KyvStereoMatcher::workingSize(int32_t width, int32_t height, int32_t maxWorkingSide,
                                   int32_t& workingWidth, int32_t& workingHeight, int32_t& factor) {
    if (width < 8 || height < 8 || maxWorkingSide < 8) return false;
    const int32_t longest = std::max(width, height);
    factor = (longest + maxWorkingSide - 1) / maxWorkingSide;
    workingWidth = width / factor;
    workingHeight = height / factor;
    return workingWidth >= 8 && workingHeight >= 8;
}

int32_t KyvStereoMatcher::compute(const Kyv_stereoImage_t& primary, const Kyv_stereoImage_t& second,
                                  const Kyv_stereoAlignment_t& alignment,
                                  const Kyv_stereoParams_t& params, Kyv_disparityMap_t& out) {
    if (!imageOk(primary) || !imageOk(second)) {
        KYV_LOGE("%s: bad views (%dx%d, %dx%d)", __func__, primary.width, primary.height,
                 second.width, second.height);
        return KYV_STEREO_BAD_ARGUMENT;
    }
    if (params.levels < 2 || params.levels > 64 || params.windowRadius < 1 ||
        params.windowRadius > 6 || params.uniquenessPercent < 0 || params.lrTolerance < 0) {
        KYV_LOGE("%s: bad parameters (levels %d, window %d)", __func__, params.levels,
                 params.windowRadius);
        return KYV_STEREO_BAD_ARGUMENT;
    }
    int32_t w = 0, h = 0, factor = 1;
    if (!workingSize(primary.width, primary.height, params.maxWorkingSide, w, h, factor)) {
        KYV_LOGE("%s: no working size for %dx%d", __func__, primary.width, primary.height);
        return KYV_STEREO_BAD_ARGUMENT;
    }
    if (!std::isfinite(alignment.offsetX) || !std::isfinite(alignment.offsetY) ||
        std::fabs(alignment.offsetX) > primary.width || std::fabs(alignment.offsetY) > primary.height) {
        KYV_LOGE("%s: bad alignment (%f, %f)", __func__, alignment.offsetX, alignment.offsetY);
        return KYV_STEREO_BAD_ARGUMENT;
    }
    // Asked before the work, between the passes and every band of rows in
    // the passes that go row by row.
    const Kyv_stereoCancel_t& cancel = params.cancel;
    constexpr int32_t kBand = Kyv_stereoCancel_t::kRowsBetweenChecks;
    auto cancelled = [&cancel, w, h](const char* where) {
        if (!cancel.isRequested()) return false;
        KYV_LOGD("%s: cancelled at %s (%dx%d)", "compute", where, w, h);
        return true;
    };
    if (cancelled("start")) return KYV_STEREO_CANCELLED;
    try {
        const bool mirror = alignment.secondOnLeft;
        const auto shiftX = static_cast<int32_t>(std::lround(alignment.offsetX / factor));
        const auto shiftY = static_cast<int32_t>(std::lround(alignment.offsetY / factor));
        sk::WorkBuffer<uint8_t> left, right;
        workingLuma(primary, w, h, 0, 0, mirror, left);
        workingLuma(second, w, h, shiftX, shiftY, mirror, right);

        const size_t pixels = static_cast<size_t>(w) * h;
        sk::WorkBuffer<uint32_t> censusLeft(pixels), censusRight(pixels);
        sk::census(left.data(), w, w, h, censusLeft.data());
        sk::census(right.data(), w, w, h, censusRight.data());

        Kyv_disparityMap_t map;
        map.width = w;
        map.height = h;
        map.levels = params.levels;
        map.factor = factor;
        map.disparityQ4.resize(pixels);
        map.valid.resize(pixels);
        map.depth.resize(pixels);
        sk::WindowCostStream stream(censusLeft.data(), censusRight.data(), w, h, params.levels,
                                    params.windowRadius);
        sk::Kyv_wtaScratch_t scratch;
        for (int32_t y = 0; y < h; ++y) {
            if (y % kBand == 0 && cancelled("matching")) return KYV_STEREO_CANCELLED;
            const uint16_t* row = stream.next();
            uint16_t* disparity = map.disparityQ4.data() + static_cast<size_t>(y) * w;
            uint8_t* valid = map.valid.data() + static_cast<size_t>(y) * w;
            sk::winnerTakeAll(row, w, params.levels, params.uniquenessPercent, params.lrTolerance,
                              scratch, disparity, valid);
        }
        // Holes filled from the farther side of what surrounds them (those
        // no nearer surface hides along the picture), then matches next to
        // depth steps taken farther where the trusted matches around them
        // that look alike in the picture say so. All in the matching
        // orientation, then turned back when mirrored.
        if (cancelled("hole fill")) return KYV_STEREO_CANCELLED;
        sk::fillHoles(map.disparityQ4.data(), map.valid.data(), w, h, map.disparityQ4.data());
        if (cancelled("speckles")) return KYV_STEREO_CANCELLED;
        // Small groups of matches alone among holes, nearer than the holes
        // around them, are mismatches as those holes (StereoSGBM's speckle
        // window is of the same order) and take their farthest value; the
        // band at the left edge keeps them for its own fill.
        sk::dropLoneSpeckles(map.disparityQ4.data(), map.valid.data(), w, h, kSpeckleSize, kSpeckleRange,
                             params.levels - 1);
        // A hole that no nearer surface to its right hides from the other
        // view is no occlusion: it takes the depth of the kept matches of
        // its own colour around it (a plain part of a surface) when nearer.
        if (cancelled("fill along the picture")) return KYV_STEREO_CANCELLED;
        std::vector<uint8_t> guideUV;
        workingChroma(primary, mirror, w, h, guideUV);
        std::vector<uint16_t> alongPicture(pixels);
        sk::fillAlongPicture(map.disparityQ4.data(), map.valid.data(), left.data(), w,
                             guideUV.empty() ? nullptr : guideUV.data(), 2 * w, w, h, sk::Kyv_pathFillParams_t(),
                             alongPicture.data());
        // A path of small colour steps also runs from a dark surface into
        // dark background beside it: a fill stands only where the hole's
        // own cost window matches clearly better at the nearer value than
        // at the farther one (the band at the left edge has its own fill).
        for (int32_t y = 0; y < h; ++y) {
            if (y % kBand == 0 && cancelled("fill check")) return KYV_STEREO_CANCELLED;
            const size_t row = static_cast<size_t>(y) * w;
            for (int32_t x = params.levels - 1; x < w; ++x) {
                const uint16_t farther = map.disparityQ4[row + x];
                if (alongPicture[row + x] == farther) continue;
                const int32_t nearerLevel = levelOf(alongPicture[row + x], params.levels);
                const int32_t fartherLevel = levelOf(farther, params.levels);
                // Within one level the costs are one: the fill does not stand.
                if (nearerLevel == fartherLevel ||
                    sk::windowCostAt(censusLeft.data(), censusRight.data(), w, h, params.windowRadius, x, y,
                                     nearerLevel) * kFillCostShare >=
                        sk::windowCostAt(censusLeft.data(), censusRight.data(), w, h, params.windowRadius, x, y,
                                         fartherLevel) * (kFillCostShare - 1)) {
                    alongPicture[row + x] = farther;
                }
            }
        }
        map.disparityQ4.swap(alongPicture);
        if (cancelled("left band")) return KYV_STEREO_CANCELLED;
        // In the band where the larger disparities fall outside the right
        // view, what failed its check takes the kept match on its right.
        sk::fillLeftBand(map.disparityQ4.data(), map.valid.data(), w, h, params.levels - 1,
                         map.disparityQ4.data());
        // The cost window spreads the nearer side of a step over about half
        // its radius: that far around a farther step a match is not trusted,
        // and what the refinement leaves there stays in doubt (the render
        // does not keep it sharp with the subject). On a map at the
        // picture's own size the refinement keeps that reach straight across
        // the step (along the row and the column) and one pixel less into
        // the corners, where a farther value two pixels away mostly lies
        // beside the subject's own outline and thin parts; the doubt reaches
        // half as far again along the row, the direction in which the views
        // differ, where a nearer value left on the background is common and
        // on the subject's edge rare, and one pixel elsewhere. On a smaller
        // map each of its pixels stands for a block of the picture's, and a
        // nearer value left in a corner spreads over a whole block of the
        // background around the subject: the full square is refined and in
        // doubt there.
        const int spread = std::max(1, params.windowRadius / 2);
        const bool ownSize = factor == 1;
        sk::Kyv_refineParams_t refine;
        refine.reach = ownSize ? std::max(1, spread - 1) : spread;
        refine.rowReach = spread;
        refine.columnReach = spread;
        refine.radius = 2 * spread;
        refine.weights = refineWeights();
        if (cancelled("refinement")) return KYV_STEREO_CANCELLED;
        std::vector<uint16_t> refined(pixels);
        sk::refineDisparity(map.disparityQ4.data(), map.valid.data(), left.data(), w,
                            guideUV.empty() ? nullptr : guideUV.data(), 2 * w, w, h, refine, refined.data());
        map.disparityQ4.swap(refined);
        map.uncertain.resize(pixels);
        sk::markUncertain(map.disparityQ4.data(), map.valid.data(), w, h, refine.reach,
                          ownSize ? spread + spread / 2 : 0, 0, refine.step, map.uncertain.data());
        if (mirror) {
            for (int32_t y = 0; y < h; ++y) {
                std::reverse(map.disparityQ4.begin() + static_cast<ptrdiff_t>(y) * w,
                             map.disparityQ4.begin() + static_cast<ptrdiff_t>(y + 1) * w);
                std::reverse(map.valid.begin() + static_cast<ptrdiff_t>(y) * w,
                             map.valid.begin() + static_cast<ptrdiff_t>(y + 1) * w);
                std::reverse(map.uncertain.begin() + static_cast<ptrdiff_t>(y) * w,
                             map.uncertain.begin() + static_cast<ptrdiff_t>(y + 1) * w);
            }
        }

        const uint32_t top = static_cast<uint32_t>(params.levels - 1) * 16u;
        // Each disparity's depth once (a division a pixel costs more).
        std::vector<uint8_t> depthOf(top + 1);
        for (uint32_t q = 0; q <= top; ++q) depthOf[q] = static_cast<uint8_t>((q * 255u + top / 2) / top);
        for (size_t i = 0; i < pixels; ++i) map.depth[i] = depthOf[std::min<uint32_t>(map.disparityQ4[i], top)];
        out = std::move(map);
    } catch (const std::bad_alloc&) {
        KYV_LOGE("%s: out of memory for %dx%d", __func__, w, h);
        return KYV_STEREO_NO_MEMORY;
    }
    return KYV_STEREO_OK;
}

}  // namespace kyv
