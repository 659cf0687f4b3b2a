// QuorinFlashEyes: the region and its conversions, the eye squares, the luma thresholds, the white and red blobs.
#include "QuorinFlashEyes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

// Selects one frame region around all reported eyes, expands its chroma to full resolution, and
// supplies the steps that look for white and red blobs in an eye square. roiSelectAndConvertTo444
// has to succeed before convertColorsToSPu8, which folds the working Cr and Cb planes back into
// the frame. Luma is not copied for the region: it stays a pointer into the frame. FindBlobs turns
// a mask of ones into labelled point lists, which SelectBlobCandidates filters and SelectBlobPair
// matches between the two eyes, while SelectBlobRed looks for a red blob around a given white one.
#define LOG_TAG "KYV_QuorinFlashEyes"
#include "KyvAlgDebugIndex.h"
#include "KyvCvUtils.h"
#include "KyvLog.h"
#include "KyvSaturatedMath.h"

namespace kyv {

namespace {

// In a mask, 0 is background and 1 is a pixel not yet visited, so labels start at 2. They end at
// 255 because a label is stored in one byte, which leaves room for 254 blobs.
constexpr int32_t kFirstLabel = 2;
constexpr int32_t kLastLabel = 255;
constexpr int32_t kRedLumaCeiling = 150;

// Box of a point list.
void boxOf(const std::vector<Kyv_point2D>& points, int32_t& minX, int32_t& minY, int32_t& maxX, int32_t& maxY) {
    // The reversed extremes let the first point set all four limits. An empty list would leave the
    // minimum above the maximum, so callers skip empty lists first.
    minX = minY = INT32_MAX;
    maxX = maxY = INT32_MIN;
    for (const Kyv_point2D& p : points) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
}

}  // namespace

void QuorinFlashEyes::Buffer::operator()(uint8_t* data) const {
    // Planes come from KyvCvUtils::memAlloc, so they go back through its matching memFree instead
    // of delete.
    KyvCvUtils::memFree(data);
}

QuorinFlashEyes::Plane QuorinFlashEyes::allocate(size_t size) {
    // A size of zero is raised to one byte, so the allocator is never asked for nothing. The
    // result can be null, and the caller has to test it.
    return Plane(static_cast<uint8_t*>(KyvCvUtils::memAlloc(size == 0 ? 1 : size, 16)));
}

QuorinFlashEyes::QuorinFlashEyes() {
    init();
}

QuorinFlashEyes::QuorinFlashEyes(std::shared_ptr<const Kyv_FlashEyeCorrection_Config_t> config,
                                 Kyv_frameFaces_t* faces, ZSLBuffers_t* buffers)
    : mConfig(std::move(config)),
      mFaces(faces),
      mBuffers(buffers),
      mSelectedLeft(std::make_unique<roiData_t>()),
      mSelectedRight(std::make_unique<roiData_t>()) {
    if (mBuffers != nullptr) {
        mImageWidth = mBuffers->width;
        mImageHeight = mBuffers->height;
        mStride = mBuffers->stride;
    }
    // Until a region is selected, it has the size of the whole image.
    mRegionWidth = mImageWidth;
    mRegionHeight = mImageHeight;
}

QuorinFlashEyes::~QuorinFlashEyes() = default;

void QuorinFlashEyes::init() {
    mConfig.reset();
    mFaces = nullptr;
    mBuffers = nullptr;
    // This points into the frame's luma, so it is dropped together with mBuffers. With these
    // pointers null, roiSelectAndConvertTo444 returns kNotAllocated and convertColorsToSPu8
    // returns at once.
    mRegionLuma = nullptr;
    mRegionCr.reset();
    mRegionCb.reset();
    mSelectedLeft = std::make_unique<roiData_t>();
    mSelectedRight = std::make_unique<roiData_t>();
}

// Takes the union of all eye boxes, pads and aligns it, enforces a minimum size, fits it into the
// image and then converts the chroma. Returns 0 on success and kNotAllocated for absent input, an
// empty region or a failed allocation.
int32_t QuorinFlashEyes::roiSelectAndConvertTo444() {
    if (mConfig == nullptr || mFaces == nullptr || mBuffers == nullptr || mFaces->eyes.empty() ||
        mBuffers->luma == nullptr || mBuffers->chroma == nullptr) {
        KYV_LOGE("%s: nothing to select", __func__);
        return kNotAllocated;
    }
    int32_t top = INT32_MAX;
    int32_t left = INT32_MAX;
    int32_t bottom = INT32_MIN;
    int32_t right = INT32_MIN;
    for (const Kyv_faceEyes_t& e : mFaces->eyes) {
        top = std::min(top, e.top);
        left = std::min(left, e.left);
        bottom = std::max(bottom, e.top + e.height);
        right = std::max(right, e.left + e.width);
    }
    KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s: ALL faces ROI top %d height %d left %d width %d", __func__, top, bottom - top, left,
              right - left);
    const int32_t side = mConfig->maxROISide;
    // Pads 16 pixels to the left and up to 32 to the right, then rounds both edges down to
    // multiples of 16. In a wide image, left 100 gives 84 and then 80; right 300 gives 332 and
    // then 320, so the width is 240.
    mRegionLeft = (std::max(left - 16, 0) / 16) * 16;
    mRegionWidth = (std::min(right + 32, mImageWidth - 1) / 16) * 16 - mRegionLeft;
    if (mRegionWidth < side) mRegionWidth = side;
    // Rows need only even alignment: top 101 gives 97 and then 96, and bottom 200 gives 204, so
    // the height is 108.
    mRegionTop = std::max(top - 4, 0) & ~1;
    mRegionHeight = (std::min(bottom + 4, mImageHeight - 1) & ~1) - mRegionTop;
    if (mRegionHeight < side) mRegionHeight = side;
    // A region raised to the largest square side near the frame's edge (or
    // faces reported off the frame) is moved back inside; the origin stays
    // even so that chroma pairs keep their pixels.
    mRegionWidth = std::min(mRegionWidth, mImageWidth);
    mRegionHeight = std::min(mRegionHeight, mImageHeight);
    // The size is capped to the image before this line, which keeps the upper bound from going
    // negative; std::clamp needs its low bound not to exceed the high one. With an image 1000 wide
    // and a region 301 wide, the origin can be at most 698.
    mRegionLeft = std::clamp(mRegionLeft, 0, (mImageWidth - mRegionWidth) & ~1);
    mRegionTop = std::clamp(mRegionTop, 0, (mImageHeight - mRegionHeight) & ~1);
    if (mRegionWidth < 1 || mRegionHeight < 1) {
        KYV_LOGE("%s: empty region", __func__);
        return kNotAllocated;
    }
    KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s: ALL faces ROI top %d height %d left %d width %d", __func__, mRegionTop, mRegionHeight,
              mRegionLeft, mRegionWidth);

    // Borrowed from the frame, not owned: whatever is written through this pointer changes the
    // frame directly, and rows are mStride apart, not mRegionWidth.
    mRegionLuma = mBuffers->luma + static_cast<size_t>(mStride) * mRegionTop + mRegionLeft;
    const size_t planeSize = static_cast<size_t>(mRegionWidth) * mRegionHeight;
    mRegionCr = allocate(planeSize);
    mRegionCb = allocate(planeSize);
    if (mRegionCr == nullptr || mRegionCb == nullptr) {
        // If one allocation fails, both planes are dropped, so convertColorsToSPu8 sees null and
        // leaves the frame alone.
        mRegionCr.reset();
        mRegionCb.reset();
        return kNotAllocated;
    }
    KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s: memory allocated %d", __func__, static_cast<int32_t>(2 * planeSize));
    // One chroma row serves two luma rows, so the row is halved. The column is not, because each
    // two-byte pair covers two pixels: top 96 and left 80 lead to chroma row 48, byte 80, the
    // start of a pair.
    const uint8_t* chroma = mBuffers->chroma + static_cast<size_t>(mStride) * (mRegionTop / 2) + mRegionLeft;
    // The frame's byte order decides which plane receives the first byte of each pair.
    // convertColorsToSPu8 makes the same choice; if the two differed, Cr and Cb would come back
    // swapped.
    uint8_t* first = mBuffers->crFirst ? mRegionCr.get() : mRegionCb.get();
    uint8_t* second = mBuffers->crFirst ? mRegionCb.get() : mRegionCr.get();
    const uint32_t w = static_cast<uint32_t>(mRegionWidth);
    // Luma has the same source, destination and stride, so it stays in place. The two chroma
    // planes are packed, with a stride equal to the region's width.
    KyvCvUtils::colorYCbCr420PseudoPlanarToYCbCr444Planaru8(mRegionLuma, chroma, w, static_cast<uint32_t>(mRegionHeight),
                                                            static_cast<uint32_t>(mStride), static_cast<uint32_t>(mStride),
                                                            mRegionLuma, first, second, static_cast<uint32_t>(mStride), w,
                                                            w);
    KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s: fastcv color conversion to YUV444 planar", __func__);
    return 0;
}

void QuorinFlashEyes::convertColorsToSPu8() {
    // Does nothing unless a region was selected and both planes were allocated.
    if (mRegionLuma == nullptr || mRegionCr == nullptr || mRegionCb == nullptr) return;
    KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s: fastcv color conversion from YUV444 planar", __func__);
    uint8_t* chroma = mBuffers->chroma + static_cast<size_t>(mStride) * (mRegionTop / 2) + mRegionLeft;
    const uint8_t* first = mBuffers->crFirst ? mRegionCr.get() : mRegionCb.get();
    const uint8_t* second = mBuffers->crFirst ? mRegionCb.get() : mRegionCr.get();
    const uint32_t w = static_cast<uint32_t>(mRegionWidth);
    // Writes the planes back over the chroma that they were read from, so changes made to Cr and
    // Cb reach the frame only through this call.
    KyvCvUtils::colorYCbCr444PlanarToYCbCr420PseudoPlanaru8(mRegionLuma, first, second, w,
                                                            static_cast<uint32_t>(mRegionHeight),
                                                            static_cast<uint32_t>(mStride), w, w, mRegionLuma, chroma,
                                                            static_cast<uint32_t>(mStride),
                                                            static_cast<uint32_t>(mStride));
    KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s: color format conversion completed", __func__);
}

// Derives blob size limits from the eye distance alone. A distance of 240 gives q 4, minSize 8,
// maxSize 720 and area 904.
QuorinFlashEyes::BlobLimits_t QuorinFlashEyes::blobLimits(int32_t eyeDistance) {
    BlobLimits_t out;
    out.q = eyeDistance / 60;
    // The minimum grows with the square of q and levels off at 40: q 9 gives 81 / 2 = 40, and q 10
    // takes the fixed value. Below a distance of 120, q is at most 1 and the minimum is 0.
    out.minSize = out.q * out.q < 82 ? (out.q * out.q) / 2 : 40;
    out.maxSize = eyeDistance * eyeDistance / 80;
    // Computed in double, so the square does not overflow an int32 before the division; the
    // fraction is then cut off.
    out.area = static_cast<int32_t>(static_cast<double>(eyeDistance) * eyeDistance * 3.14159265 / 200.0);
    return out;
}

int32_t QuorinFlashEyes::eyeSquareSide(int32_t eyeDistance, int32_t faceWidth) const {
    if (mConfig == nullptr) return 0;
    // "roi-ratio" is any float the document gives: a side beyond int32 is
    // held there, and the bound below takes it to "max-roi-side".
    int32_t side = kyvInt32FromDouble(mConfig->roiRatio * static_cast<float>(eyeDistance));

    // The minimum applies only to faces wider than 100. With a ratio of 0.25 and a distance of 200
    // the side is 50; a minimum of 64 raises it for a face 150 wide but not for one 90 wide. The
    // maximum is applied last, so it wins if the two bounds cross.
    if (side < mConfig->minROISide && faceWidth > 100) side = mConfig->minROISide;
    return std::min(side, mConfig->maxROISide);
}

// Derives a high threshold from the brightest pixels and a low limit from the darkest, using a
// histogram with bins four luma levels wide.
QuorinFlashEyes::Thresholds_t QuorinFlashEyes::calculateLumaThreshold(const uint8_t* luma, int32_t side,
                                                                     int32_t* histogram) const {
    Thresholds_t out;
    const int32_t minDetect = mConfig != nullptr ? mConfig->minDetectThreshold : 0;
    const int32_t maxDetect = mConfig != nullptr ? mConfig->maxDetectThreshold : 0;
    if (histogram == nullptr || luma == nullptr) {
        // Without pixels or a histogram to work on, the configured minimum serves as both
        // threshold and cut.
        out.threshold = out.cut = minDetect;
        out.lowLimit = 70;
        return out;
    }
    std::fill(histogram, histogram + kHistogramBins, 0);
    const int32_t count = side * side;
    // The square is read as side * side packed bytes with no stride. Luma 255 falls into bin 63,
    // so the caller's histogram needs at least 64 bins.
    for (int32_t i = 0; i < count; ++i) ++histogram[luma[i] / 4];
    // This is 3% of the pixels. The scan from the top stops once it has passed three times as
    // much, 9%, and the one from the bottom once it has passed 3%: for side 40, more than 144 and
    // more than 48 of 1600 pixels.
    const float a = 0.03f * static_cast<float>(count);
    // Stays -1 if the sum never passes the limit, as with side 0; rawHigh is then -8 and the
    // bounds below replace it.
    int32_t b = -1;
    int32_t sum = 0;
    for (int32_t bin = kHistogramBins - 1; bin >= 0; --bin) {
        sum += histogram[bin];
        if (static_cast<float>(sum) > 3.0f * a) {
            b = bin;
            break;
        }
    }
    // Steps one bin below the one found: bin 50 holds luma 200 to 203 and gives 196.
    out.rawHigh = 4 * b - 4;
    // The minimum is applied last, so it prevails should the configured minimum exceed the
    // maximum.
    out.threshold = std::max(std::min(out.rawHigh, maxDetect), minDetect);
    int32_t j = kHistogramBins;
    sum = 0;
    for (int32_t bin = 0; bin < kHistogramBins; ++bin) {
        sum += histogram[bin];
        if (static_cast<float>(sum) > a) {
            j = bin;
            break;
        }
    }
    // First luma above the bin found: bin 10 holds 40 to 43 and gives 44.
    out.lowLimit = 4 * j + 4;
    // A very bright square gets a cut above the configured maximum. With a maximum of 200, bin 60
    // gives 212 and is used, while bin 55 gives 192 and falls back to the threshold.
    out.cut = 4 * b - 28 > maxDetect ? 4 * b - 28 : out.threshold;
    return out;
}

int32_t QuorinFlashEyes::threshold2val(const uint8_t* src, uint8_t* dst, int32_t count, int32_t threshold) {
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
        // Strict comparison: a pixel equal to the threshold becomes 0. With a negative threshold,
        // a zero pixel counts as kept although the output is 0 as well.
        const bool keep = src[i] > threshold;
        dst[i] = keep ? src[i] : 0;
        kept += keep ? 1 : 0;
    }
    return kept;
}

void QuorinFlashEyes::threshold2bin(const uint8_t* src, uint8_t* dst, int32_t count, int32_t threshold,
                                    uint8_t value) {
    // Uses the same strict test as threshold2val; a threshold of 255 or more clears the whole
    // output.
    for (int32_t i = 0; i < count; ++i) dst[i] = src[i] > threshold ? value : 0;
}

// Expects candidate pixels to be exactly 1 in the mask and rewrites the mask in place: kept blobs
// hold their label afterwards, and those below minSize hold 0. The labels plane receives kept
// blobs only.
int32_t QuorinFlashEyes::FindBlobs(uint8_t* mask, uint8_t* labels, int32_t width, int32_t height, BlobList& blobs,
                                   int32_t minSize) {
    KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s Enter", __func__);
    blobs.clear();
    const size_t count = static_cast<size_t>(width) * height;
    std::memset(labels, 0, count);
    int32_t label = kFirstLabel;
    // Both loops stop once the labels run out; components not reached by then keep the value 1 in
    // the mask and are not listed.
    for (int32_t y = 0; y < height && label <= kLastLabel; ++y) {
        for (int32_t x = 0; x < width && label <= kLastLabel; ++x) {
            // Flooded pixels hold a label of 2 or more and dropped ones hold 0, so no component is
            // started twice.
            if (mask[static_cast<size_t>(y) * width + x] != 1) continue;
            Kyv_cvConnectedComponent_t component;
            KyvCvUtils::floodfillSimpleu8(mask, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                          static_cast<uint32_t>(width), mask, static_cast<uint32_t>(width),
                                          static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                                          static_cast<uint8_t>(label), &component, 8);
            std::vector<Kyv_point2D> points;
            const int32_t x1 = std::min(component.left + component.width, width);
            const int32_t y1 = std::min(component.top + component.height, height);
            for (int32_t py = std::max(component.top, 0); py < y1; ++py) {
                for (int32_t px = std::max(component.left, 0); px < x1; ++px) {
                    // The component's box only narrows the search. Another blob may reach into the
                    // same box, so the label decides which pixels belong.
                    if (mask[static_cast<size_t>(py) * width + px] == label) points.push_back({px, py});
                }
            }
            if (static_cast<int32_t>(points.size()) < minSize) {
                // Clearing is needed because the next component gets the same label; leftover
                // pixels inside its box would be collected as its own.
                for (const Kyv_point2D& p : points) mask[static_cast<size_t>(p.y) * width + p.x] = 0;
                continue;  // the label is used again
            }
            for (const Kyv_point2D& p : points) labels[static_cast<size_t>(p.y) * width + p.x] = static_cast<uint8_t>(label);
            blobs.push_back(std::move(points));
            // Advances only for kept blobs, so a blob's label minus kFirstLabel is its position in
            // the list.
            ++label;
        }
    }
    KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s Complete labels %d blobs %zu", __func__, label, blobs.size());
    return static_cast<int32_t>(blobs.size());
}

int32_t QuorinFlashEyes::SelectBlobCandidates(const BlobList& blobs, std::vector<roiData_t>& candidates,
                                              const uint8_t* thresholded, const uint8_t* labels, int32_t width,
                                              int32_t height, int32_t minSize, int32_t maxSize,
                                              const uint8_t* cr) const {
    // Counts this call's additions alone, since candidates is appended to and never cleared here.
    int32_t appended = 0;
    const float eyeDistance = static_cast<float>(mEyeDistance);
    for (size_t i = 0; i < blobs.size(); ++i) {
        const std::vector<Kyv_point2D>& points = blobs[i];
        const int32_t size = static_cast<int32_t>(points.size());
        if (size == 0) continue;
        // All points of a blob share one label, so the first is enough. This needs the labels
        // plane from the same FindBlobs call that filled the list.
        const int32_t label = labels[static_cast<size_t>(points.front().y) * width + points.front().x];
        if (size < minSize) {
            KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s: Blob %zu too small %d vs min %d", __func__, i, size, minSize);
            continue;
        }
        if (size > maxSize) {
            KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s: Blob %zu too large %d vs max %d", __func__, i, size, maxSize);
            continue;
        }
        int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
        boxOf(points, minX, minY, maxX, maxY);
        double lumaSum = 0.0;
        double crSum = 0.0;
        int32_t perimeter = 0;
        for (const Kyv_point2D& p : points) {
            const size_t at = static_cast<size_t>(p.y) * width + p.x;
            // Reads the thresholded plane, so a blob pixel zeroed by the threshold lowers the mean
            // luma.
            lumaSum += thresholded[at];
            crSum += cr[at];
            const bool border = p.x == 0 || p.y == 0 || p.x == width - 1 || p.y == height - 1;
            // The border test comes first and short-circuits, which keeps the four neighbour reads
            // inside the plane. Perimeter counts pixels with an outside neighbour, not edges.
            if (border || labels[at - 1] != label || labels[at + 1] != label || labels[at - width] != label ||
                labels[at + width] != label) {
                ++perimeter;
            }
        }
        // The limits are inclusive, hence the added one. At an eye distance of 200 the limit is
        // about 32, so a blob 33 pixels across is dropped.
        const int32_t larger = std::max(maxX - minX, maxY - minY) + 1;
        if (static_cast<float>(larger) > 0.16f * eyeDistance) {
            KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s: Blob %zu aspect ratio max %d vs min %d", __func__, i, maxX - minX,
                      maxY - minY);
            continue;
        }
        // Four pi times size over perimeter squared. A 5 by 5 square has 16 perimeter pixels and
        // scores about 1.23; a line of 20 pixels scores about 0.63 and is dropped. A blob has at
        // least one perimeter pixel, so the divisor is not zero.
        const float roundness = static_cast<float>(size) * 12.5663706f / static_cast<float>(perimeter * perimeter);
        if (roundness < 0.7f) continue;
        const int32_t cx = (minX + maxX + 1) / 2;
        const int32_t cy = (minY + maxY + 1) / 2;
        const float reach = eyeDistance / 15.0f;
        // The blob has to lie near the middle of the square, tested on each axis separately: at an
        // eye distance of 240, at most 16 pixels away.
        if (std::fabs(static_cast<float>(cx - width / 2)) > reach ||
            std::fabs(static_cast<float>(cy - height / 2)) > reach) {
            continue;
        }
        roiData_t blob;
        blob.centerX = cx;
        blob.centerY = cy;
        blob.size = size;
        blob.index = label - kFirstLabel;
        blob.label = label;
        blob.minX = minX;
        blob.minY = minY;
        blob.maxX = maxX;
        blob.maxY = maxY;
        blob.meanLuma = static_cast<float>(lumaSum / size);
        blob.meanCr = static_cast<float>(crSum / size);
        blob.roundness = roundness;
        KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s:  Blob %zu label %d size %d mean %.2f meanCr %.2f X range %d Y range %d round %.2f\n",
                  __func__, i, label, size, blob.meanLuma, blob.meanCr, maxX - minX, maxY - minY, roundness);
        candidates.push_back(blob);
        ++appended;
    }
    return appended;
}

// Compares each left candidate with each right one and keeps the cheapest acceptable pair. Both
// selections are set together or not at all.
void QuorinFlashEyes::SelectBlobPair(const std::vector<roiData_t>& left, const std::vector<roiData_t>& right) {
    KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s: Left candidates %d right candidates %d", __func__, static_cast<int32_t>(left.size()),
              static_cast<int32_t>(right.size()));
    for (const auto& [side, list] : {std::make_pair("Left", &left), std::make_pair("Right", &right)}) {
        for (size_t i = 0; i < list->size(); ++i) {
            const roiData_t& c = (*list)[i];
            KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s: %s index %d label %d size %d mean %.2f", __func__, side,
                      static_cast<int32_t>(i), c.label, c.size, static_cast<double>(c.meanLuma));
        }
    }
    // An index of -1 marks that no pair was found. The other fields keep their earlier values, so
    // the index has to be checked before they are used.
    mSelectedLeft->index = -1;
    mSelectedRight->index = -1;
    if (left.empty() || right.empty()) return;
    // Also acts as a ceiling: a pair costing 100 or more is never taken. The strict comparison
    // further down keeps the earlier pair on a tie.
    float best = 100.0f;
    int32_t bestLeft = -1;
    int32_t bestRight = -1;
    for (size_t l = 0; l < left.size(); ++l) {
        for (size_t r = 0; r < right.size(); ++r) {
            const roiData_t& a = left[l];
            const roiData_t& b = right[r];
            const int32_t dS = std::abs(a.size - b.size);
            const float dY = std::fabs(a.meanLuma - b.meanLuma);
            const float dC = std::fabs(a.meanCr - b.meanCr);
            // Three penalty points reject a pair whatever its cost. Sizes 60 and 90 collect two,
            // as 30 is over 20 and 90 is over 75, so a luma difference of 12 makes three. Sizes
            // 100 and 121 collect only one.
            int32_t penalty = (dY > 10.0f ? 1 : 0) + (dC > 8.0f ? 1 : 0);
            if (dS > 20) {
                ++penalty;
                const int32_t larger = std::max(a.size, b.size);
                const int32_t smaller = std::min(a.size, b.size);
                if (static_cast<float>(larger) > 1.25f * static_cast<float>(smaller)) ++penalty;
            }
            const float cost = dY + dC + static_cast<float>(dS) + std::fabs(a.roundness - b.roundness);
            if (penalty < 3 && cost < best) {
                best = cost;
                bestLeft = static_cast<int32_t>(l);
                bestRight = static_cast<int32_t>(r);
            }
        }
    }
    if (bestLeft < 0) {
        KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s No pair white region selected", __func__);
        return;
    }
    *mSelectedLeft = left[static_cast<size_t>(bestLeft)];
    // Replaces the copied index, a position in the blob list, with the position in the candidate
    // list. The label still leads back to the blob's pixels.
    mSelectedLeft->index = bestLeft;
    *mSelectedRight = right[static_cast<size_t>(bestRight)];
    mSelectedRight->index = bestRight;
    KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s: Best correlation: roi1 %d roi2 %d", __func__, mSelectedLeft->label,
              mSelectedRight->label);
}

// Marks red pixels with 1 and the others with 0, the form FindBlobs expects, and returns how many
// are red. The configuration has to be set before the call.
int32_t QuorinFlashEyes::detectRed(const EyeSquare_t& square, int32_t offset, uint8_t* mask) const {
    const Kyv_FlashEyeCorrection_Config_t& c = *mConfig;
    // The threshold is the document's number as given: its sum with the
    // offset is taken in 64 bits, so that one near the int limit tests every
    // pixel against the sum instead of wrapping.
    const int64_t minCr = static_cast<int64_t>(mBrightEyeMode ? c.minCRDetectionRED2 : c.minCRDetectionRED) + offset;
    // Bright-eye mode switches all three thresholds together. The differences they are compared
    // with lie between -255 and 255.
    const int32_t minCrY = mBrightEyeMode ? c.minDeltaYCRRED2 : c.minDeltaYCRRED;
    const int32_t minCrCb = mBrightEyeMode ? c.minDeltaCBCRRED2 : c.minDeltaCBCRRED;
    const int32_t count = square.side * square.side;
    int32_t red = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t y = square.luma[i];
        const int32_t cr = square.cr[i];
        const int32_t cb = square.cb[i];
        // All four tests have to hold, and each is strict: a pixel with luma 150 is rejected
        // however strong its Cr.
        const bool isRed = cr > minCr && cr - y > minCrY && y < kRedLumaCeiling && cr - cb > minCrCb;
        mask[i] = isRed ? 1 : 0;
        red += isRed ? 1 : 0;
    }
    return red;
}

// Grows bright areas by taking the maximum of each 3 by 3 neighbourhood. The outermost ring stays
// 0, as does the whole output for a side under 3. The output is cleared first, so it cannot share
// memory with the source.
void QuorinFlashEyes::dilate3x3(const uint8_t* src, uint8_t* dst, int32_t side) {
    std::memset(dst, 0, static_cast<size_t>(side) * side);
    for (int32_t y = 1; y < side - 1; ++y) {
        for (int32_t x = 1; x < side - 1; ++x) {
            uint8_t value = 0;
            for (int32_t dy = -1; dy <= 1; ++dy) {
                for (int32_t dx = -1; dx <= 1; ++dx) value = std::max(value, src[(y + dy) * side + x + dx]);
            }
            dst[y * side + x] = value;
        }
    }
}

void QuorinFlashEyes::dilate5C(const uint8_t* src, uint8_t* dst, int32_t side) {
    std::memset(dst, 0, static_cast<size_t>(side) * side);
    for (int32_t y = 2; y < side - 2; ++y) {
        for (int32_t x = 2; x < side - 2; ++x) {
            uint8_t value = 0;
            for (int32_t dy = -2; dy <= 2; ++dy) {
                for (int32_t dx = -2; dx <= 2; ++dx) {
                    // Leaving out the four corners gives a rounder shape of 21 pixels. A rim two
                    // pixels wide stays 0, because the neighbourhood would not fit there.
                    if (std::abs(dx) == 2 && std::abs(dy) == 2) continue;
                    value = std::max(value, src[(y + dy) * side + x + dx]);
                }
            }
            dst[y * side + x] = value;
        }
    }
}

// Picks the overlapping red blob that best fills a circle. It also trims oversized blobs in both
// redBlobs and redMask, and that trimming remains even if the blob is then rejected. If it returns
// false, red is unchanged.
bool QuorinFlashEyes::SelectBlobRed(BlobList& redBlobs, roiData_t& red, int32_t area, const roiData_t& white,
                                    uint8_t* redMask, int32_t side) const {
    const int32_t whiteW = white.maxX - white.minX;
    const int32_t whiteH = white.maxY - white.minY;
    // Half the white blob's larger extent is used as a margin on every side in the overlap test,
    // so a red blob close to the white one passes without touching it.
    const int32_t halfW = std::max(whiteW, whiteH) / 2;
    const int32_t eyeDistance = mEyeDistance;
    const int32_t reach = eyeDistance / 15;
    const int64_t limit = static_cast<int64_t>(eyeDistance) * eyeDistance;  // compared with d^2 x 324
    float bestFill = -1.0f;
    for (size_t i = 0; i < redBlobs.size(); ++i) {
        std::vector<Kyv_point2D>& points = redBlobs[i];
        // A red blob needs at least three times the white blob's pixels before any trimming.
        if (static_cast<int32_t>(points.size()) < 3 * white.size || points.empty()) continue;
        int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
        boxOf(points, minX, minY, maxX, maxY);
        const bool overlaps = maxX >= white.minX - halfW && minX <= white.maxX + halfW &&
                              maxY >= white.minY - halfW && minY <= white.maxY + halfW;
        if (!overlaps) continue;
        if (maxX - minX > std::max(eyeDistance / 12, whiteW + 1) || maxY - minY > std::max(eyeDistance / 12, whiteH + 1)) {
            // Clips the red box to the reach around the white centre, then widens it to include
            // the white box; only its middle is used. At an eye distance of 180 the reach is 12:
            // white 47 to 53 centred on 50 and red 40 to 90 give 40 to 62, so the middle is 51.
            const int32_t tMinX = std::min(std::max(minX, white.centerX - reach), white.minX);
            const int32_t tMaxX = std::max(std::min(maxX, white.centerX + reach), white.maxX);
            const int32_t tMinY = std::min(std::max(minY, white.centerY - reach), white.minY);
            const int32_t tMaxY = std::max(std::min(maxY, white.centerY + reach), white.maxY);
            const int32_t tcx = (tMinX + tMaxX + 1) / 2;
            const int32_t tcy = (tMinY + tMaxY + 1) / 2;
            std::vector<Kyv_point2D> kept;
            for (const Kyv_point2D& p : points) {
                const int64_t dx = p.x - tcx;
                const int64_t dy = p.y - tcy;
                // As 324 is 18 squared, this drops pixels farther than a eighteenth of the eye
                // distance, 10 pixels at a distance of 180, without a root or a division.
                if ((dx * dx + dy * dy) * 324 > limit) {
                    redMask[static_cast<size_t>(p.y) * side + p.x] = 0;
                } else {
                    kept.push_back(p);
                }
            }
            points.swap(kept);
            if (points.empty()) continue;
            // The box has to be taken again, since the fill ratio and the reported limits must
            // describe the trimmed blob.
            boxOf(points, minX, minY, maxX, maxY);
        }
        const int32_t count = static_cast<int32_t>(points.size());
        const float r = static_cast<float>(std::max(maxX - minX, maxY - minY) + 1) * 0.5f;
        // Compares the pixel count with a circle as wide as the box's larger side. A full 10 by 10
        // square gives about 1.27 and fails the upper limit, a 10 by 5 rectangle gives about 0.64
        // and passes.
        const float fill = static_cast<float>(count) / (3.1415927f * r * r);
        // For a non-empty white blob, the counts can be equal only after trimming, because the
        // blob started with at least three times as many pixels.
        if (count > area || count == white.size || fill < 0.55f || fill > 1.1f) continue;
        if (fill > bestFill) {
            bestFill = fill;
            red.index = static_cast<int32_t>(i);
            red.minX = minX;
            red.minY = minY;
            red.maxX = maxX;
            red.maxY = maxY;
            red.size = count;
            red.centerX = (minX + maxX + 1) / 2;
            red.centerY = (minY + maxY + 1) / 2;
            // Read from the mask at a surviving point, so redMask has to be the labelled mask that
            // FindBlobs leaves, not a mask of ones.
            red.label = redMask[static_cast<size_t>(points.front().y) * side + points.front().x];
        }
    }
    if (bestFill < 0.0f) {
        KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s no Red blob selected", __func__);
        return false;
    }
    KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s Red blob selected %d size %d Y %d to %d X %d to %d", __func__, red.index, red.size,
              red.minY, red.maxY, red.minX, red.maxX);
    return true;
}

// Only counts blue pixels and writes no mask. The first count pixels of all three planes are read,
// so each must hold at least that many.
int32_t QuorinFlashEyes::detectBlue(const EyeSquare_t& square, int32_t count, int32_t lumaLimit) const {
    int32_t blue = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t cb = square.cb[i];
        if (cb > mConfig->minCBDetectionBLUE && cb - square.cr[i] > mConfig->minDeltaCBCRBLUE &&
            square.luma[i] < lumaLimit) {
            ++blue;
        }
    }
    return blue;
}

// Packs a rectangle of the plane into a buffer without gaps between rows. With stride 100, row 10
// and column 20, the first row is read from byte 1020 and the next from 1120. The rectangle has to
// lie inside the plane.
void QuorinFlashEyes::copy2Droi(const uint8_t* plane, uint8_t* buffer, int32_t stride, int32_t row, int32_t column,
                                int32_t rows, int32_t width) {
    for (int32_t y = 0; y < rows; ++y) {
        std::memcpy(buffer + static_cast<size_t>(y) * width, plane + static_cast<size_t>(row + y) * stride + column,
                    static_cast<size_t>(width));
    }
}

// Inverse of copy2Droi: with the same stride, position and size, each row returns to where it came
// from, and plane bytes outside the rectangle are untouched.
void QuorinFlashEyes::copy2DfromRoi(uint8_t* plane, const uint8_t* buffer, int32_t stride, int32_t row,
                                    int32_t column, int32_t rows, int32_t width) {
    for (int32_t y = 0; y < rows; ++y) {
        std::memcpy(plane + static_cast<size_t>(row + y) * stride + column, buffer + static_cast<size_t>(y) * width,
                    static_cast<size_t>(width));
    }
}

}  // namespace kyv
