// frameStat: luma, difference and Sobel statistics, region Sobel cells and the luma histogram of one frame.
#include "frameStat.h"

#include <cstring>

// Computes the statistics of one luma plane in a fixed order. init stores the geometry and makes
// the work buffers, and processFrameStats then measures brightness, edges and the difference to
// the previous plane. The edge pass leaves its magnitudes in a work buffer, from which the grid
// statistics are taken afterwards. Results gather in a local copy and reach the record in one step
// at the end, so a run that stops early leaves the record marked invalid.
#define LOG_TAG "KYV_FrameStat"
#include "KyvDebugGlobals.h"
#include "KyvLog.h"
#include "KyvQuorinFrameMetaData.h"

namespace kyv {
namespace {

// Work buffers: pixel memory, 16-byte aligned.
constexpr size_t kWorkAlignment = 16;

bool traceEnabled() {
    return (gKyvLogDD.load() & KYV_LOGDD_FRAME_STAT) != 0;
}

}  // namespace

frameStat::frameStat() = default;

frameStat::~frameStat() = default;

int frameStat::init(int32_t width, int32_t height, int32_t stride, int32_t pixelCount,
                    const Kyv_frameStats_region& region) {
    // The check comes before any member is written, so a refused call leaves the earlier geometry
    // and buffers as they were.
    if (width < 1 || height < 1 || stride < width || pixelCount != width * height) {
        KYV_LOGE("%s: invalid geometry %dx%d stride %d pixels %d", __func__, width, height, stride, pixelCount);
        return 2;
    }
    mWidth = width;
    mHeight = height;
    mStride = stride;
    mPixelCount = pixelCount;
    mRegion = region;
    // Each pixel takes one 16-bit value per buffer. A 640x480 frame needs 614400 bytes for each of
    // the three.
    const size_t bytes = static_cast<size_t>(pixelCount) * sizeof(int16_t);
    mGradX = sp<KyvAdvBuffer>::make(KYV_BUFFER_TYPE_HEAP, bytes, kWorkAlignment);
    mGradY = sp<KyvAdvBuffer>::make(KYV_BUFFER_TYPE_HEAP, bytes, kWorkAlignment);
    mMagnitude = sp<KyvAdvBuffer>::make(KYV_BUFFER_TYPE_HEAP, bytes, kWorkAlignment);
    if (mGradX->getData() == nullptr || mGradY->getData() == nullptr || mMagnitude->getData() == nullptr) {
        KYV_LOGE("%s: failed to allocate %zu bytes of work buffers", __func__, 3 * bytes);
        // If one buffer is missing, all three are dropped. processFrameStats tests these pointers
        // and answers 4 instead of working with a partial set, although the new geometry is
        // already stored.
        mGradX.clear();
        mGradY.clear();
        mMagnitude.clear();
        return 4;
    }
    mGradX->fillBuffer(0);
    mGradY->fillBuffer(0);
    return 0;
}

const uint8_t* frameStat::packed(const uint8_t* plane, int32_t stride, std::vector<uint8_t>& scratch) const {
    // Rows without padding are already contiguous, so the plane itself is returned and nothing is
    // copied.
    if (stride == mWidth) return plane;
    scratch.resize(static_cast<size_t>(mPixelCount));
    for (int32_t row = 0; row < mHeight; ++row) {
        // With width 640 and stride 704, row 2 is copied from offset 1408 to offset 1280. The
        // offsets are computed in size_t, so they do not overflow 32-bit arithmetic.
        std::memcpy(scratch.data() + static_cast<size_t>(row) * mWidth, plane + static_cast<size_t>(row) * stride,
                    static_cast<size_t>(mWidth));
    }
    // The pointer is valid until the same scratch vector is resized again. The current and the
    // previous plane therefore use separate vectors.
    return scratch.data();
}

int frameStat::processFrameStats(const uint8_t* current, const uint8_t* previous, int32_t previousStride,
                                 Kyv_Analysis_t* output, bool previousComparable) {
    KYV_LOGDD(KYV_LOGDD_FRAME_STAT, "%s E", __func__);
    // Whatever happens below, this frame's statistics are not valid until written.
    if (output != nullptr) output->invalidateFrameStats();
    // A missing previous plane is an error only when a difference is wanted. With a frame of
    // another size it is never read.
    if (current == nullptr || output == nullptr || (previousComparable && previous == nullptr)) {
        KYV_LOGE("%s One or more input buffers are nullptr", __func__);
        return 1;
    }
    if (!mGradX || !mGradY || !mMagnitude) {
        KYV_LOGE("%s new buffer for gradX gradY failed", __func__);
        return 4;
    }
    // Rows closer together than the width would overlap, so the plane cannot hold a picture of
    // this size. The stride of the current plane was already checked in init.
    if (previousComparable && previousStride < mWidth) {
        KYV_LOGE("%s: previous stride %d below the width %d", __func__, previousStride, mWidth);
        return 1;
    }

    auto* gradX = reinterpret_cast<int16_t*>(mGradX->getData());
    auto* gradY = reinterpret_cast<int16_t*>(mGradY->getData());
    auto* magnitude = reinterpret_cast<int16_t*>(mMagnitude->getData());
    // The mean, edge and difference steps take no stride and need contiguous rows. The histogram
    // steps further down do take one and read the original plane.
    const uint8_t* cur = packed(current, mStride, mPackedCurrent);

    // The work starts from the record's own statistics because they carry the requested bin count,
    // histBins. The three frame values are set to zero, so a skipped difference reads as 0 and not
    // as that of an earlier frame.
    Kyv_frameStats_t stats = output->getFrameStats();
    stats.FrameLuma = Kyv_dataStats_t{};
    stats.FrameDiff = Kyv_dataStats_t{};
    stats.FrameSobel = Kyv_dataStats_t{};
    KyvQuorinFrameMetaData::calcMeanStddev(cur, stats.FrameLuma, mPixelCount);
    // This fills magnitude, which the grid step below reads. The two must stay in this order.
    KyvQuorinFrameMetaData::calcSobelFrame(cur, stats.FrameSobel, mWidth, mHeight, 0, gradX, gradY, magnitude);
    if (previousComparable) {
        const uint8_t* prev = packed(previous, previousStride, mPackedPrevious);
        KyvQuorinFrameMetaData::calcMFrameDiff(cur, prev, stats.FrameDiff, mPixelCount);
    } else {
        KYV_LOGW("%s: previous frame of another size, difference skipped", __func__);
    }

    stats.width = static_cast<uint32_t>(mWidth);
    stats.height = static_cast<uint32_t>(mHeight);
    // The count is worked out from the grid, 4 x 4 giving 16, and not taken from the region's own
    // regionCount.
    stats.regionCount = mRegion.regionX * mRegion.regionY;
    stats.regionX = mRegion.regionX;
    stats.regionY = mRegion.regionY;
    stats.marginX = mRegion.marginX;
    stats.marginY = mRegion.marginY;
    // The lists came along with the copied statistics. They are emptied so that the cells of
    // earlier frames do not remain; only the Sobel list is filled again.
    stats.regionLuma.clear();
    stats.regionDiff.clear();
    stats.regionSobel.clear();
    // The measured area loses the margin on both sides. With margins of 0 it is the whole frame.
    // The full width is passed as well, as the distance between rows of magnitude.
    KyvQuorinFrameMetaData::calcMeanGrid2DRegion(magnitude, stats.regionSobel, mRegion.marginX, mRegion.marginY,
                                                 mWidth - 2 * mRegion.marginX, mHeight - 2 * mRegion.marginY,
                                                 mWidth, mRegion.regionX, mRegion.regionY);

    // A bin count of 0 computes no histogram. One above the maximum is logged and skipped, but the
    // other statistics are still written and marked valid.
    const uint32_t bins = stats.histBins;
    if (bins > KYV_HISTOGRAM_MAX_BINS) {
        KYV_LOGE("can not generate more than 256 histogram bins");
    } else if (bins == KYV_HISTOGRAM_MAX_BINS) {
        KyvQuorinFrameMetaData::genHistogram256(current, stats.histogram.data(), mWidth, mHeight, mStride);
    } else if (bins >= 1) {
        KyvQuorinFrameMetaData::genHistogramPow2(current, stats.histogram.data(), mWidth, mHeight, mStride,
                                                 static_cast<int32_t>(bins));
    }
    // The range check also guards the index, since bins is unsigned and 0 - 1 would wrap to a huge
    // number. If 3072 of 307200 pixels fall into the last bin, the share is 0.01.
    if (bins >= 1 && bins <= KYV_HISTOGRAM_MAX_BINS) {
        stats.topBinShare = static_cast<float>(stats.histogram[bins - 1]) / static_cast<float>(mPixelCount);
    }
    // The flag is set in the local copy and stored together with the values, after all the steps
    // above have run.
    stats.statsValid = 1;
    output->setFrameStats(stats);
    KYV_LOGDD(KYV_LOGDD_FRAME_STAT, "%s X", __func__);
    return 0;
}

void frameStat::printFrameStats(const Kyv_Analysis_t& output) {
    // The test comes first so that the statistics with their lists are not copied for each frame
    // while tracing is off.
    if (!traceEnabled()) return;
    const Kyv_frameStats_t stats = output.getFrameStats();
    KYV_LOGD("%s: FrameLuma.mean=%f, FrameLuma.stddev=%f, FrameDiff.mean=%f, FrameDiff.stddev=%f, "
             "FrameSobel.mean=%f, FrameSobel.stddev=%f",
             __func__, static_cast<double>(stats.FrameLuma.mean), static_cast<double>(stats.FrameLuma.stddev),
             static_cast<double>(stats.FrameDiff.mean), static_cast<double>(stats.FrameDiff.stddev),
             static_cast<double>(stats.FrameSobel.mean), static_cast<double>(stats.FrameSobel.stddev));
    // processFrameStats leaves the luma and difference lists empty, so after its runs these two
    // loops print nothing and only the Sobel cells appear.
    for (size_t i = 0; i < stats.regionLuma.size(); ++i) {
        KYV_LOGD("%s: mFrameStatsMetaData[%d]: regionLuma.mean=%f, regionLuma.stddev=%f", __func__,
                 static_cast<int>(i), static_cast<double>(stats.regionLuma[i].mean),
                 static_cast<double>(stats.regionLuma[i].stddev));
    }
    for (size_t i = 0; i < stats.regionDiff.size(); ++i) {
        KYV_LOGD("%s: mFrameStatsMetaData[%d]: regionDiff.mean=%f, regionDiff.stddev=%f", __func__,
                 static_cast<int>(i), static_cast<double>(stats.regionDiff[i].mean),
                 static_cast<double>(stats.regionDiff[i].stddev));
    }
    for (size_t i = 0; i < stats.regionSobel.size(); ++i) {
        KYV_LOGD("%s: mFrameStatsMetaData[%d]: regionSobel.mean=%f, regionSobel.stddev=%f", __func__,
                 static_cast<int>(i), static_cast<double>(stats.regionSobel[i].mean),
                 static_cast<double>(stats.regionSobel[i].stddev));
    }
}

}  // namespace kyv
