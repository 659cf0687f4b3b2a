// QuorinZodArize: buffers, alignment of each frame to its predecessor, the merge and the crop scaled into the output.
#include "QuorinZodArize.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "KyvAlgDebugIndex.h"
#include "KyvCvUtils.h"
#include "KyvDebugGlobals.h"
#include "KyvRect.h"
#include "KyvUtils.h"
#include "ubifocus.h"

// Turns a focus bracket into one picture in stages that rely on each other. processImages checks
// the geometry, has init provide working buffers of one luma plane's size, and aligns each frame
// to its predecessor, carrying the transforms along the chain. The address tables first point at
// the inputs and are then switched to the aligned planes for the merge. The merge writes into an
// internal frame, and the crop it reports is scaled from there into the caller's output. Tables,
// transforms and buffers are members shared by successive runs, so two runs on one object must not
// overlap.
#define LOG_TAG "KYV_QuorinZodArize"
#include "KyvLog.h"

namespace kyv {

namespace {

// A transform with a smaller determinant counts as not invertible. Scaling both axes by 0.02 gives
// 0.0004 and passes; scaling by 0.005 gives 0.000025 and is refused.
constexpr double kMinDeterminant = 0.0001;
// Sizes and strides must stay below 2147483648, which is also what a signed 32-bit value can hold.
constexpr uint32_t kMax31 = 1u << 31;

// Expands the 3x3 determinant along the first three entries. A NaN among the entries makes the
// comparison false, so such a transform is refused too.
bool usableTransform(const QuorinZodArize::Transform& t) {
    const double det = t[0] * (t[4] * t[8] - t[5] * t[7]) - t[1] * (t[3] * t[8] - t[5] * t[6]) +
                       t[2] * (t[3] * t[7] - t[4] * t[6]);
    return std::fabs(det) >= kMinDeterminant;
}

const QuorinZodArize::Transform kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};

}  // namespace

QuorinZodArize::QuorinZodArize(Kyv_algorithms_e id, int32_t frameCount, bool dump)
    : mAlgorithmId(id), mFrameCount(frameCount), mDump(dump) {
    KYV_LOGAD(KYV_LOGAD_ZODARIZE, "%s E", "QuorinZodArize");
    if (mAlgorithmId == KYV_ALGO_ZODARIZE) {
        KYV_LOGAD(KYV_LOGAD_ZODARIZE, "%s: KYV_QUORIN_ZODARIZE_CAPTURE_ALG", "QuorinZodArize");
    }
}

QuorinZodArize::~QuorinZodArize() {
    KYV_LOGAD(KYV_LOGAD_ZODARIZE, "%s E", "~QuorinZodArize");
    cleanup();
    KYV_LOGAD(KYV_LOGAD_ZODARIZE, "%s X", "~QuorinZodArize");
    // cleanup does not release the depth map, so the destructor does.
    mDepth.clear();
}

// Buffers only grow: 640x480 at stride 640 needs 307200 bytes, a following 1280x960 run needs
// 1228800 and gets new ones, and a return to 640x480 keeps the large ones.
bool QuorinZodArize::init(uint32_t size) {
    // Buffers made for smaller frames would be overrun: they are made again.
    if (mInitialised && size <= mBufferSize) return true;
    cleanup();
    // A negative frame count becomes 0 here, as the cast alone would turn it into a huge size.
    const size_t n = static_cast<size_t>(std::max(mFrameCount, 0));
    mLumaAddresses.assign(n, nullptr);
    mChromaAddresses.assign(n, nullptr);
    mTransforms.assign(n, kIdentity);
    for (size_t i = 0; i < n; ++i) {
        mAlignedLuma.push_back(sp<KyvAdvBuffer>::make(KYV_BUFFER_TYPE_HEAP, size, 0));
        mAlignedChroma.push_back(sp<KyvAdvBuffer>::make(KYV_BUFFER_TYPE_HEAP, size, 0));
    }
    mDepth = sp<KyvAdvBuffer>::make(KYV_BUFFER_TYPE_HEAP, size, 0);
    mBufferSize = size;
    mInitialised = true;
    return true;
}

// Forgetting the size and the initialised mark together makes the next init allocate again;
// otherwise it would return early with empty tables. The depth map stays until init replaces it.
void QuorinZodArize::cleanup() {
    KYV_LOGAD(KYV_LOGAD_ZODARIZE, "%s E", "cleanup");
    mTransforms.clear();
    mLumaAddresses.clear();
    mChromaAddresses.clear();
    mAlignedLuma.clear();
    mAlignedChroma.clear();
    mInitialised = false;
    mBufferSize = 0;
}

int32_t QuorinZodArize::processImages(const std::vector<std::shared_ptr<InputBuffer_t>>& inputs,
                                      const sp<KyvPixelFrameData>& output) {
    KYV_LOGAD(KYV_LOGAD_ZODARIZE, "%s E", "processImages");
    const int32_t n = mFrameCount;
    // More inputs than the frame count are accepted, and the surplus is ignored.
    if (inputs.empty() || inputs[0] == nullptr || n < 1 || static_cast<int32_t>(inputs.size()) < n ||
        output == nullptr) {
        KYV_LOGAD(KYV_LOGAD_ZODARIZE, "%s Invalid image size", "processImages");
        return 6;
    }
    const InputBuffer_t& first = *inputs[0];
    // Negative values are raised to 0 before the cast, since -1 would become 4294967295. A height
    // or luma stride of 0 is then caught by the size test, a width of 0 by the later checks.
    const uint32_t w = static_cast<uint32_t>(std::max(first.width, 0));
    const uint32_t h = static_cast<uint32_t>(std::max(first.height, 0));
    const uint32_t sy = static_cast<uint32_t>(std::max(first.strideY, 0));
    const uint32_t sc = static_cast<uint32_t>(std::max(first.strideUV, 0));
    // The product is formed in 64 bits: 65536 rows of 65536 bytes would wrap to 0 in 32 bits,
    // while here the true size is seen and refused.
    const uint64_t size = static_cast<uint64_t>(h) * sy;
    if (size == 0 || size > std::numeric_limits<uint32_t>::max()) {
        KYV_LOGAD(KYV_LOGAD_ZODARIZE, "%s Invalid image size", "processImages");
        return 6;
    }
    // The merge writes the inputs' geometry: an output of another one would
    // be overrun or left half written.
    if (output->getWidth() != first.width || output->getHeight() != first.height ||
        output->getStride() != first.strideY) {
        KYV_LOGAD(KYV_LOGAD_ZODARIZE, "%s: output %dx%d stride %d differs from the inputs' %ux%u stride %u",
                  "processImages", output->getWidth(), output->getHeight(), output->getStride(), w, h, sy);
        return 6;
    }
    // This comes before the tables are filled, because init may replace them.
    init(static_cast<uint32_t>(size));
    // When the buffers are kept, the tables still hold the previous run's aligned planes and
    // transforms, so every entry is set again.
    for (int32_t i = 0; i < n; ++i) {
        mLumaAddresses[static_cast<size_t>(i)] = inputs[static_cast<size_t>(i)] ? inputs[static_cast<size_t>(i)]->luma : nullptr;
        mChromaAddresses[static_cast<size_t>(i)] = inputs[static_cast<size_t>(i)] ? inputs[static_cast<size_t>(i)]->chroma : nullptr;
        mTransforms[static_cast<size_t>(i)] = kIdentity;
    }
    if (output->checkAndMapBuffers() != 0) return 6;
    // The merge gets a frame of its own, since the crop is read from it while the output is
    // written. Its stride equals the inputs', so the same luma stride describes both.
    sp<KyvPixelFrameData> result = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, output->getFrameType(),
                                                                     output->getColorSpace(), 0, first.width,
                                                                     first.height, first.strideY);
    if (result == nullptr) return 6;
    result->setTimestamp(output->getTimestamp());

    // A single frame has no predecessor, so it goes to the merge with its input planes and the
    // identity.
    if (n >= 2) {
        // 0 can mean "no failure" because frame 0 is not aligned and failures start at index 1.
        // Too small a larger side is reported as a failure of input 1, and the loop is then not
        // entered.
        int32_t failedAt = 0;
        if (std::max(w, h) < 640) failedAt = 1;
        for (int32_t i = 1; i < n && failedAt == 0; ++i) {
            const size_t k = static_cast<size_t>(i);
            // The conditions run left to right, so the library is called only when all the others
            // hold. Each call reads the transform of frame k - 1 and writes that of frame k, which
            // is why the frames must be taken in ascending order.
            const bool ok = usableTransform(mTransforms[k - 1]) && inputs[k] != nullptr && mLumaAddresses[k - 1] &&
                            mChromaAddresses[k - 1] && mLumaAddresses[k] && mChromaAddresses[k] &&
                            std::min(w, h) >= 480 && w % 2 == 0 && h % 2 == 0 && w >= 2 && h >= 2 && w < kMax31 &&
                            h < kMax31 && sy < kMax31 && sc < kMax31 && w <= sy && (w & ~1u) <= sc &&
                            zodArize_zqBYWDMIHn(mLumaAddresses[k - 1], mChromaAddresses[k - 1], sy, sc,
                                                mLumaAddresses[k], mChromaAddresses[k], sy, sc, w, h,
                                                mTransforms[k - 1].data(), mAlignedLuma[k]->getData(),
                                                mAlignedChroma[k]->getData(), sy, sc, mTransforms[k].data());
            if (!ok) failedAt = i;
        }
        if (failedAt != 0) {
            KYV_LOGAD(KYV_LOGAD_ZODARIZE, "%s Failed to execute qrcp::alignImageNV21 on input %d ", "processImages", failedAt);
            return 6;
        }
        // The switch waits until the whole chain is aligned: done inside the loop above, it would
        // give the next alignment an aligned plane as predecessor instead of the input. Frame 0
        // keeps its input planes.
        for (int32_t i = 1; i < n; ++i) {
            mLumaAddresses[static_cast<size_t>(i)] = mAlignedLuma[static_cast<size_t>(i)]->getData();
            mChromaAddresses[static_cast<size_t>(i)] = mAlignedChroma[static_cast<size_t>(i)]->getData();
        }
    }

    uint32_t rowAlignment = 0, maxFrames = 0;
    zodArize_GM4DLvoEjR(&rowAlignment, &maxFrames);
    uint32_t crop[4] = {};
    uint32_t depthSize[2] = {};
    std::vector<const uint8_t*> lumas(mLumaAddresses.begin(), mLumaAddresses.end());
    std::vector<const uint8_t*> chromas(mChromaAddresses.begin(), mChromaAddresses.end());
    std::vector<const double*> transforms;
    // The size limits are tested again because a run with one frame skipped the alignment block.
    bool checks = std::max(w, h) >= 640 && std::min(w, h) >= 480 && w >= 2 && h >= 2 && w < kMax31 && h < kMax31 &&
                  sy < kMax31 && sc < kMax31 && w <= sy && (w & ~1u) <= sc && mDepth != nullptr && rowAlignment <= sy;
    for (int32_t i = 0; i < n; ++i) {
        // This also covers the last frame's transform; the alignment loop tests only those of the
        // predecessors.
        checks = checks && lumas[static_cast<size_t>(i)] != nullptr && chromas[static_cast<size_t>(i)] != nullptr &&
                 usableTransform(mTransforms[static_cast<size_t>(i)]);
        // These pointers lead into mTransforms, which must not be resized or cleared until the
        // merge returns.
        transforms.push_back(mTransforms[static_cast<size_t>(i)].data());
    }
    uint8_t* resultY = result->getLumaBuffer() != nullptr ? result->getLumaBuffer()->getData() : nullptr;
    uint8_t* resultUV = result->getChromaBuffer() != nullptr ? result->getChromaBuffer()->getData() : nullptr;
    // Stricter than the test above for an odd width: 641 with a chroma stride of 640 passes the
    // masked comparison, as 641 becomes 640, but fails here.
    if (resultY != nullptr && resultUV != nullptr) checks = checks && w <= sc;
    if (!checks || resultY == nullptr || resultUV == nullptr ||
        !zodArize_mAY9ra2Nfv(lumas.data(), chromas.data(), static_cast<uint32_t>(n), sy, sc, w, h, transforms.data(),
                             mDepth->getData(), sy, &crop[0], &crop[1], &crop[2], &crop[3], &depthSize[0],
                             &depthSize[1], resultY, resultUV, sy, sc)) {
        KYV_LOGAD(KYV_LOGAD_ZODARIZE, "%s Failed to execute qrcp::runZodArize", "processImages");
        return 6;
    }
    // The library's crop and depth size are kept inside the frame.
    const uint32_t left = std::min(crop[0], w - 2);
    const uint32_t top = std::min(crop[1], h - 2);
    // Left is at most w - 2, so the upper bound is at least 2 and the clamp's limits stay in
    // order. For w = 640, a reported left of 700 becomes 638 and the width becomes 2.
    const uint32_t cw = std::clamp(crop[2], 2u, w - left);
    const uint32_t ch = std::clamp(crop[3], 2u, h - top);
    // The scaling below reads this many columns and rows from the depth buffer, which was made for
    // the frame's own size.
    depthSize[0] = std::min(depthSize[0], w);
    depthSize[1] = std::min(depthSize[1], h);
    const Kyv_Rect_t rect{static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(cw),
                          static_cast<int32_t>(ch), 0, 0};
    // The first write of picture data to the output in this method: a run refused by the checks or
    // the merge ends before it.
    if (!KyvUtils::cropScale420(result, rect, output)) return 6;

    // The dump reuses the result frame and overwrites the merged picture, so it must follow the
    // crop into the output.
    if (mDump) {
        // The depth map as an image: scaled up to the frame within its own
        // buffer, frame index scaled to 0..255, grey chroma.
        if (depthSize[0] > 0 && depthSize[1] > 0) {
            KyvCvUtils::scaleu8_v2(mDepth->getData(), depthSize[0], depthSize[1], sy, mDepth->getData(), w, h, sy,
                                   KyvCvUtils::KYV_CV_INTERPOLATION_BILINEAR, KyvCvUtils::KYV_CV_BORDER_CONSTANT, 0);
        }
        // With four frames the factor is 85, so the indices 0 to 3 become 0, 85, 170 and 255. A
        // single frame would divide by zero and gets 0.
        const uint32_t factor = n > 1 ? 255u / static_cast<uint32_t>(n - 1) : 0u;
        for (uint32_t y = 0; y < h; ++y) {
            const uint8_t* d = mDepth->getData() + static_cast<size_t>(y) * sy;
            uint8_t* out = resultY + static_cast<size_t>(y) * sy;
            for (uint32_t x = 0; x < w; ++x) out[x] = static_cast<uint8_t>((d[x] * factor) & 0xFF);
        }
        std::memset(resultUV, 128, static_cast<size_t>(h) * sy / 2);
        KyvUtils::jpegEncodeToFile("Depthmap", nullptr, result, 0);
    }
    return 0;
}

}  // namespace kyv
