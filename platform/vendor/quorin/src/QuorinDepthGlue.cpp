// QuorinDepthGlue: matching, focus conditions and the blur-amount map of the depth engine.
#include "QuorinDepthGlue.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "KyvStereoBokeh.h"
#include "KyvStereoMatcher.h"

namespace {
// Matches the colour plane against the mono plane and writes, for each pixel, how far its
// disparity lies from that of the focus point. The setters and rectifyInit leave state that
// rectify and run read, with no lock here. rectify shifts the mono rows in place and belongs
// before run, which passes no vertical offset to the matcher. run fills the depth plane before it
// judges the focus, so a result such as kSubjectTooFar still comes with a written map, while
// kBadArgument leaves the plane untouched.
constexpr int32_t kLevels = 48;
constexpr int32_t kFocusWindow = 3;
constexpr int32_t kStepAlign = 64;
}  // namespace

// Negative sizes become 0, which run refuses later. The step is the width rounded up to a multiple
// of 64: 160 gives 223 / 64 = 3, so 192.
QuorinDepthGlue::QuorinDepthGlue(int32_t width, int32_t height, int32_t /*mode*/, bool /*quarterScale*/)
    : mWidth(std::max(width, 0)), mHeight(std::max(height, 0)),
      mStep((std::max(width, 0) + kStepAlign - 1) / kStepAlign * kStepAlign) {}

// The focus is a fraction of the plane, so it holds for a map of any size; a value that is not
// finite means the centre.
void QuorinDepthGlue::setFocusRoi(float x, float y) {
    mFocusX = std::isfinite(x) ? std::clamp(x, 0.0f, 1.0f) : 0.5f;
    mFocusY = std::isfinite(y) ? std::clamp(y, 0.0f, 1.0f) : 0.5f;
}

void QuorinDepthGlue::setTuning(float uniqueness, float lrTolerance, float keptPercent) {
    mUniqueness = static_cast<int32_t>(std::clamp(uniqueness, 0.0f, 100.0f));
    mLrTolerance = static_cast<int32_t>(std::clamp(lrTolerance, 0.0f, 16.0f));
    // 100 percent asks for a share of 0.3 valid cells around the focus, 50 percent for 0.15.
    mKeptShare = std::clamp(keptPercent, 0.0f, 100.0f) / 100.0f * 0.3f;
}

// Each row has six floats, of which run reads the first as the bound and the last as the blur
// scale. The table is copied; a bad argument keeps the earlier one.
bool QuorinDepthGlue::setBokehTuningLut(const float* table, int32_t rows) {
    if (table == nullptr || rows <= 0) return false;
    mLut.assign(table, table + static_cast<size_t>(rows) * 6);
    return true;
}

void QuorinDepthGlue::setMinDisparityThres(float threshold) { mMinDisparity = threshold; }
void QuorinDepthGlue::setMaxDisparityThres(float threshold) { mMaxDisparity = threshold; }
void QuorinDepthGlue::setDualLumaOffset(int32_t offset) {
    // The offset comes from the product document. Past a full luma range
    // every shifted pixel is 0 or 255 alike: held there, so that a pixel
    // plus the offset stays within int32.
    mLumaOffset = std::clamp(offset, -255, 255);
}
void QuorinDepthGlue::set1Dy(bool enable) { mVerticalSlack = enable; }
void QuorinDepthGlue::setValidationMode(int32_t mode) { mValidationMode = mode; }

void QuorinDepthGlue::setDisparityLimit(bool enable, bool positive, float limit) {
    mLimitEnabled = enable;
    mLimitPositive = positive;
    mLimit = limit;
}

int32_t QuorinDepthGlue::rectifyInit(const char* calibration, int32_t width, int32_t height, int32_t step,
                                     bool /*calibrationMode2*/, int32_t /*mirrorFlip*/) {
    // Cleared first, so that after a failed call rectify refuses and run uses a default alignment
    // instead of the old calibration.
    mRectified = false;
    if (calibration == nullptr || width != mWidth || height != mHeight || step < width) return kBadArgument;
    kyv::Kyv_stereoCalibration_t parsed;
    if (!parsed.parse(calibration)) return kBadArgument;
    mCalibration = parsed;
    mRectified = true;
    return 0;
}

// A positive offset pulls rows up from below: with 3, row 0 gets row 3 and the last rows repeat
// the bottom one.
int32_t QuorinDepthGlue::rectify(uint8_t* mono, int32_t step) {
    if (!mRectified || mono == nullptr || step < mWidth) return kBadArgument;
    const kyv::Kyv_stereoAlignment_t a = mCalibration.alignmentFor(mWidth, mHeight);
    // The offset comes from the calibration blob (scaled, possibly to an
    // infinity): a shift of the plane's height or more repeats an edge row
    // all the same, so it is held there and y + dy stays within int32.
    const float limit = static_cast<float>(mHeight);
    const auto dy = std::isnan(a.offsetY) ? 0 : static_cast<int32_t>(std::clamp(std::round(a.offsetY), -limit, limit));
    if (dy == 0) return 0;
    // Rows are read from a copy because the loop overwrites its own sources: with an offset of -2,
    // row 4 needs row 2, which has already been replaced. The copy spans step bytes for every row,
    // so the plane must hold the last row's padding too.
    std::vector<uint8_t> copy(static_cast<size_t>(step) * mHeight);
    std::memcpy(copy.data(), mono, copy.size());
    for (int32_t y = 0; y < mHeight; ++y) {
        const int32_t sy = std::clamp(y + dy, 0, mHeight - 1);
        std::memcpy(mono + static_cast<size_t>(y) * step, copy.data() + static_cast<size_t>(sy) * step, mWidth);
    }
    return 0;
}

// Tuning, thresholds, the table and the calibration survive a reset.
void QuorinDepthGlue::reset() {
    mFocusX = mFocusY = 0.5f;
    mBlurScale = 0.7f;
}

int32_t QuorinDepthGlue::run(const uint8_t* colour, int32_t colourStep, const uint8_t* mono, int32_t monoStep,
                             uint8_t* depth, int32_t depthStep) {
    if (colour == nullptr || mono == nullptr || depth == nullptr || mWidth < 8 || mHeight < 8 ||
        colourStep < mWidth || monoStep < mWidth || depthStep < mWidth) {
        return kBadArgument;
    }
    std::vector<uint8_t> shiftedMono;
    const uint8_t* second = mono;
    int32_t secondStep = monoStep;
    // The shift goes into a packed copy, so the caller's mono plane stays as it was and the step
    // becomes mWidth.
    if (mLumaOffset != 0) {
        shiftedMono.resize(static_cast<size_t>(mWidth) * mHeight);
        for (int32_t y = 0; y < mHeight; ++y) {
            for (int32_t x = 0; x < mWidth; ++x) {
                shiftedMono[static_cast<size_t>(y) * mWidth + x] = static_cast<uint8_t>(
                        std::clamp(mono[static_cast<size_t>(y) * monoStep + x] + mLumaOffset, 0, 255));
            }
        }
        second = shiftedMono.data();
        secondStep = mWidth;
    }
    kyv::Kyv_stereoParams_t params;
    params.maxWorkingSide = std::max(mWidth, mHeight);
    params.levels = kLevels;
    params.uniquenessPercent = mUniqueness;
    // A quarter of the set tolerance, at least 1: 5 gives 1 and 16 gives 4.
    params.lrTolerance = std::max(1, mLrTolerance / 4);
    kyv::Kyv_stereoAlignment_t alignment = mRectified ? mCalibration.alignmentFor(mWidth, mHeight)
                                                      : kyv::Kyv_stereoAlignment_t{};
    alignment.offsetY = 0.0f;  // rectify has lined the rows up
    kyv::Kyv_disparityMap_t map;
    if (kyv::KyvStereoMatcher::compute(kyv::Kyv_stereoImage_t{colour, colourStep, nullptr, 0, mWidth, mHeight},
                                       kyv::Kyv_stereoImage_t{second, secondStep, nullptr, 0, mWidth, mHeight},
                                       alignment, params, map) != kyv::KYV_STEREO_OK) {
        return kBadArgument;
    }
    // A focus of 1.0 would land one past the last cell, hence the bound.
    const int32_t fx = std::min(static_cast<int32_t>(mFocusX * map.width), map.width - 1);
    const int32_t fy = std::min(static_cast<int32_t>(mFocusY * map.height), map.height - 1);
    const float focus = kyv::KyvStereoBokeh::focusDisparity(map, fx, fy);
    for (int32_t y = 0; y < mHeight; ++y) {
        // Pixels take the cell that covers them. When the size is no multiple of the factor, the
        // last pixels would fall outside the map and reuse its edge cell.
        const int32_t my = std::min(y / map.factor, map.height - 1);
        uint8_t* row = depth + static_cast<size_t>(y) * depthStep;
        for (int32_t x = 0; x < mWidth; ++x) {
            // Cells hold disparity in map pixels; the factor brings it to pixels of the full
            // plane, the unit of the limit.
            float d = map.disparityAt(std::min(x / map.factor, map.width - 1), my) * map.factor;
            if (mLimitEnabled) d = std::min(d, mLimit);
            // Sixteenths of a pixel, nearer or farther alike: 14 against a focus of 4.5 gives 9.5
            // x 16 = 152. From about 16 pixels on the byte stays at 255.
            row[x] = static_cast<uint8_t>(std::min(255L, std::lround(std::fabs(d - focus * map.factor) * 16.0f)));
        }
    }
    // The blur scale of the first row whose bound reaches the focus
    // disparity (bounds in 1/4 pixels), the last row's past them all.
    const float quarterPixels = focus * map.factor * 4.0f;
    // The first match wins, so bounds must rise from row to row. A focus of 14 pixels is looked up
    // as 56. Without a table the earlier scale stays.
    if (!mLut.empty()) {
        mBlurScale = mLut[mLut.size() - 1];
        for (size_t r = 0; r + 6 <= mLut.size(); r += 6) {
            if (quarterPixels <= mLut[r]) {
                mBlurScale = mLut[r + 5];
                break;
            }
        }
    }
    // Counts valid cells in a 7 x 7 window, clipped at the map's edges: 49 inside, 16 in a corner.
    int32_t kept = 0, all = 0;
    for (int32_t y = std::max(0, fy - kFocusWindow); y <= std::min(map.height - 1, fy + kFocusWindow); ++y) {
        for (int32_t x = std::max(0, fx - kFocusWindow); x <= std::min(map.width - 1, fx + kFocusWindow); ++x) {
            kept += map.valid[static_cast<size_t>(y) * map.width + x] != 0 ? 1 : 0;
            ++all;
        }
    }
    // With a share of 0.3, a full window needs 15 valid cells (14.7). This comes first because the
    // distance tests below rest on the focus disparity.
    if (static_cast<float>(kept) < mKeptShare * static_cast<float>(all)) return kNoDepth;
    const float focusPixels = focus * map.factor;
    // Disparity shrinks with distance: 4.5 pixels under a minimum of 8 is too far.
    if (focusPixels < mMinDisparity) return kSubjectTooFar;
    // The upper bound counts only in mode -1 and when above 0: 14 pixels over a maximum of 10 is
    // too close.
    if (mValidationMode == -1 && mMaxDisparity > 0.0f && focusPixels > mMaxDisparity) return kSubjectTooClose;
    return 0;
}
