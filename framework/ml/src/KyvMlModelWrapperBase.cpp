// KyvMlModelWrapperBase: preparation of a preview frame as an RGBA8888 network input (downscale, chroma interleave, turn, colour conversion) and the mapping of results back.
#include "KyvMlModelWrapperBase.h"

#include <cstring>
#include <string>

#include "KyvCvUtils.h"
#include "KyvMlLog.h"
#include "KyvProperties.h"
#include "KyvStatus.h"
#include "KyvUtils.h"

// Prepares a camera frame for a neural network and keeps what is needed to map the results back. A
// frame is scaled down, its chroma brought into U/V pairs, turned into a work buffer and converted
// to four bytes per pixel. The scaled frame, both buffers and the geometry are members reused from
// frame to frame. The footprint and box mapping read the stored geometry, so a preparation has to
// come first.
#define LOG_TAG "KyvMlModelWrapperBase"
#include "KyvLog.h"

namespace kyv {

namespace {

constexpr size_t kBufferAlignment = 16;
constexpr const char* kModelDumpProperty = "debug.kyv.model.dump";

// How the downscaled frame is turned for an orientation: the image the
// footprint and box mapping expect is the frame turned clockwise by
// (orientation + 90) mod 360 degrees; 0 means copied as it is.
int32_t turnFor(int32_t orientation) {
    // For example, 180 + 90 = 270 selects KYV_ROTATE_270, while 270 + 90 = 360 is a full turn and
    // needs none.
    switch (orientation) {
        case 270: return 0;
        case 90: return KyvCvUtils::KYV_ROTATE_180;
        case 180: return KyvCvUtils::KYV_ROTATE_270;
        default: return KyvCvUtils::KYV_ROTATE_90;  // 0, and the swapped geometry of any other value
    }
}

// Copies a plane of width x height bytes from rows srcStride apart to packed rows.
void copyPlane(const uint8_t* src, int32_t width, int32_t height, int32_t srcStride, uint8_t* dst) {
    for (int32_t y = 0; y < height; ++y) {
        // The offsets are computed in size_t, so the product of row and stride does not overflow
        // an int. Only width bytes are taken from each row, which drops the padding.
        std::memcpy(dst + static_cast<size_t>(y) * width, src + static_cast<size_t>(y) * srcStride, width);
    }
}

}  // namespace

KyvMlModelWrapperBase::KyvMlModelWrapperBase(KyvAlgWrapperParent* parent, uint32_t algorithmId, const char* name,
                                             const char* version)
    : KyvAlgorithmWrapperBase(parent, algorithmId, name, version) {}

KyvMlModelWrapperBase::~KyvMlModelWrapperBase() = default;

// Works on the geometry stored by preparePreviewFrame(), which was computed for that frame's exec
// window and orientation.
Kyv_Rect_t KyvMlModelWrapperBase::calcInferenceFootprint(const std::pair<int32_t, int32_t>& exec,
                                                         int32_t orientation) const {
    return mGeometry.calcInferenceFootprint(exec, orientation);
}

void KyvMlModelWrapperBase::adjustInferenceBoundingBoxes(Kyv_Model_Results_t& results,
                                                         const std::pair<int32_t, int32_t>& exec,
                                                         int32_t orientation) const {
    mGeometry.adjustInferenceBoundingBoxes(results, exec, orientation);
}

int32_t KyvMlModelWrapperBase::ensureCapacity(sp<KyvAdvBuffer>& slot, size_t size, const char* what) {
    // Sized by what the buffer holds, not by the previous frame's geometry:
    // a frame of another shape with more pixels gets a larger buffer.
    if (slot != nullptr && slot->getData() != nullptr && slot->getSize() >= size) return KYV_OK;
    KYV_LOGML(KYV_LOGML_STATE, "%s: allocate %s buffer: size=%zu align=%zu", "preparePreviewFrame", what, size,
              kBufferAlignment);
    // Built in a local first: if the allocation fails, the slot keeps its previous buffer and the
    // counter does not move.
    sp<KyvAdvBuffer> buffer = sp<KyvAdvBuffer>::make(KYV_BUFFER_TYPE_EXTERNAL, size, kBufferAlignment);
    if (buffer->getData() == nullptr) {
        KYV_LOGE("%s: no memory for the %s buffer: size=%zu", "preparePreviewFrame", what, size);
        return KYV_NO_MEMORY;
    }
    slot = std::move(buffer);
    // Counts replaced buffers; it stands still while the frames fit what is already there.
    ++mAllocations;
    return KYV_OK;
}

// Leaves the chroma of the scaled frame as U/V pairs in rows of the frame's stride, whatever the
// layout was. Needs mWorkBuffer allocated and an even width and height, both ensured by
// preparePreviewFrame(). Returns false for a layout it does not know.
bool KyvMlModelWrapperBase::interleaveChroma(const sp<KyvPixelFrameData>& downscaled) {
    const int32_t dw = downscaled->getWidth();
    const int32_t dh = downscaled->getHeight();
    const int32_t ds = downscaled->getStride();
    const int32_t cw = dw / 2;
    const int32_t ch = dh / 2;
    uint8_t* chroma = downscaled->getChromaBuffer()->getData();
    uint8_t* scratch = mWorkBuffer->getData();
    switch (downscaled->getColorSpace()) {
        case KYV_COLOR_SPACE_NV12:
            return true;
        case KYV_COLOR_SPACE_NV21:
            // V/U pairs become U/V pairs in place.
            for (int32_t y = 0; y < ch; ++y) {
                uint8_t* row = chroma + static_cast<size_t>(y) * ds;
                // Swapping twice restores the old order, so this must run exactly once on each
                // newly scaled frame.
                for (int32_t x = 0; x < cw; ++x) std::swap(row[2 * x], row[2 * x + 1]);
            }
            return true;
        case KYV_COLOR_SPACE_I420: {
            // The U plane, then the V plane, each of half stride; the pairs
            // are built in the work buffer (free until the turn) and copied
            // back as rows of the frame's stride.
            const int32_t half = ds / 2;
            const uint8_t* u = chroma;
            // V starts after the rows of U: with a stride of 320 and a height of 240, half is 160
            // and V begins 160 * 120 = 19200 bytes into the chroma.
            const uint8_t* v = chroma + static_cast<size_t>(half) * ((dh + 1) / 2);
            if (KyvCvUtils::interleaveu8(u, v, cw, ch, half, half, scratch, 0) != 0) return false;
            for (int32_t y = 0; y < ch; ++y) {
                // Scratch rows are packed at dw bytes and the frame's rows lie ds apart. Writing
                // the pairs straight into the chroma would overwrite U and V samples not yet read.
                std::memcpy(chroma + static_cast<size_t>(y) * ds, scratch + static_cast<size_t>(y) * dw, dw);
            }
            return true;
        }
        default:
            return false;
    }
}

// Writes the turned frame as packed luma followed by packed chroma. It overwrites the scratch data
// of interleaveChroma(), so it has to run after it.
int32_t KyvMlModelWrapperBase::turnIntoWorkBuffer(const sp<KyvPixelFrameData>& downscaled, int32_t orientation) {
    const int32_t dw = downscaled->getWidth();
    const int32_t dh = downscaled->getHeight();
    const int32_t ds = downscaled->getStride();
    const uint8_t* luma = downscaled->getLumaBuffer()->getData();
    const uint8_t* chroma = downscaled->getChromaBuffer()->getData();
    uint8_t* work = mWorkBuffer->getData();
    // Luma takes dw * dh bytes whichever way the image is turned, so the chroma offset is the same
    // for all orientations.
    uint8_t* workChroma = work + static_cast<size_t>(dw) * dh;
    const int32_t degree = turnFor(orientation);
    if (degree == 0) {
        copyPlane(luma, dw, dh, ds, work);
        copyPlane(chroma, dw, dh / 2, ds, workChroma);
    } else {
        // The chroma is given as dw / 2 by dh / 2 pairs, not bytes, so that U and V of a pair stay
        // together when turned.
        if (KyvCvUtils::rotateImageu8(luma, dw, dh, ds, work, 0, degree) != 0 ||
            KyvCvUtils::rotateImageInterleavedu8(chroma, dw / 2, dh / 2, ds, workChroma, 0, degree) != 0) {
            return KYV_INVALID_OPERATION;
        }
    }
    KYV_LOGML(KYV_LOGML_DETAIL, "%s: rotate image complete", "preparePreviewFrame");
    return KYV_OK;
}

// Runs the steps in a fixed order and stops at the first failure. On success out shares
// mNnInputBuffer, which the next call fills again, so the contents have to be used before then; on
// failure out is left as it was.
int32_t KyvMlModelWrapperBase::preparePreviewFrame(const sp<KyvPixelFrameData>& source, sp<KyvAdvBuffer>& out,
                                                   std::pair<int32_t, int32_t> exec, int32_t orientation,
                                                   KyvMlPrepFrameMethod_e method) {
    KYV_LOGML(KYV_LOGML_DETAIL, "preparePreviewFrame");
    if (source == nullptr) {
        KYV_LOGE("%s: missing source frame", __func__);
        return KYV_OBJECT_MISSING;
    }
    sp<KyvPixelFrameData> downscaled;
    int32_t status = KYV_OK;
    if (method == KYV_ML_PREP_DOWNSCALE) {
        status = KyvUtils::downscaleImage(downscaled, source, source->getTimestamp(), false, mDownscaled);
    } else if (method == KYV_ML_PREP_SCALER_HQ && exec.first > 0 && exec.second > 0) {
        // The previous frame is offered for reuse only if size and colour space both match the
        // request.
        const bool reusable = mDownscaled != nullptr && mDownscaled->getWidth() == exec.first &&
                              mDownscaled->getHeight() == exec.second &&
                              mDownscaled->getColorSpace() == source->getColorSpace();
        downscaled = KyvUtils::scalerHQ420(source, exec.first, exec.second, exec.first,
                                           reusable ? mDownscaled : nullptr);
    }
    // Also catches an unknown method, or the scaler method with an empty exec window: neither
    // branch ran, so there is no frame although status is still KYV_OK.
    if (status == KYV_OK && downscaled == nullptr) status = KYV_INVALID_OPERATION;
    if (status != KYV_OK) {
        KYV_LOGE("%s: failure downscaling input frame: %d", __func__, status);
        return status;
    }
    // The same pointer means that the old frame was reused; only a different one is kept and
    // counted.
    if (downscaled != mDownscaled) {
        mDownscaled = downscaled;
        ++mAllocations;
    }
    KYV_LOGML(KYV_LOGML_DETAIL, "%s: downscale image complete", __func__);
    // Mapping comes before any plane pointer is fetched in the steps below.
    if (downscaled->checkAndMapBuffers() != 0 || source->checkAndMapBuffers() != 0) {
        KYV_LOGE("%s: failure mapping input frame", __func__);
        return KYV_INVALID_OPERATION;
    }
    const int32_t dw = downscaled->getWidth();
    const int32_t dh = downscaled->getHeight();
    // The chroma has half the width and height, so an odd side would leave a luma row or column
    // without a full chroma sample.
    if (dw % 2 != 0 || dh % 2 != 0) {
        KYV_LOGE("%s: odd downscaled size %dx%d", __func__, dw, dh);
        return KYV_INVALID_OPERATION;
    }
    // The runtime reads the exec window of the inference image: a window
    // that is empty or does not fit is refused here.
    KyvMlInferenceGeometry geometry;
    // Computed into a local, so a refused window leaves the geometry of the earlier frame in
    // place.
    if (!geometry.compute(source->getWidth(), source->getHeight(), dw, dh, downscaled->getStride(), exec,
                          orientation)) {
        KYV_LOGE("%s: exec window %dx%d does not fit a %dx%d frame at %d degrees", __func__, exec.first,
                 exec.second, dw, dh, orientation);
        return KYV_INCOMPATIBLE_LIBRARY;
    }
    // One byte of luma per pixel plus half a byte of chroma: 320 x 240 needs 115200 bytes.
    // Allocated before interleaveChroma(), which may use it as scratch space.
    status = ensureCapacity(mWorkBuffer, static_cast<size_t>(dw) * dh * 3 / 2, "work");
    if (status != KYV_OK) return status;
    mGeometry = geometry;
    const int32_t iw = mGeometry.inferenceWidth;
    const int32_t ih = mGeometry.inferenceHeight;
    KYV_LOGML(KYV_LOGML_DETAIL,
              "%s: [frame: w=%d h=%d] [inference: w=%d h=%d s=%d] [exec: left=%d top=%d w=%d h=%d] [orient=%d]",
              __func__, source->getWidth(), source->getHeight(), iw, ih, mGeometry.inferenceStride,
              mGeometry.execLeft, mGeometry.execTop, exec.first, exec.second, orientation);
    if (!interleaveChroma(downscaled)) {
        KYV_LOGE("%s: unreadable chroma layout %d", __func__, downscaled->getColorSpace());
        return KYV_INVALID_OPERATION;
    }
    if (method == KYV_ML_PREP_DOWNSCALE) KYV_LOGML(KYV_LOGML_DETAIL, "%s: interleave image complete", __func__);
    status = turnIntoWorkBuffer(downscaled, orientation);
    if (status != KYV_OK) return status;
    // The rows are packed, so the stride equals the width.
    mWorkBuffer->set2DParams(iw, ih, iw);
    // Four bytes for each pixel, with the row padding counted in: 240 rows at a stride of 320 give
    // 307200 bytes.
    status = ensureCapacity(mNnInputBuffer, static_cast<size_t>(dh) * downscaled->getStride() * 4, "NN input");
    if (status != KYV_OK) return status;
    if (KyvCvUtils::colorYUV420toRGB8888u8(mWorkBuffer->getData(), iw, ih, mNnInputBuffer->getData()) != 0) {
        return KYV_INVALID_OPERATION;
    }
    KYV_LOGML(KYV_LOGML_DETAIL, "%s: RGB8888 image complete", __func__);
    out = mNnInputBuffer;
    if (kyvLogMlOn(KYV_LOGML_STATE)) dumpPrepared(source);
    return KYV_OK;
}

// Each bit of the property selects one dump: 1 the source frame, 2 the turned YUV image, 4 the
// network input. A value of 6 writes the last two under the same timestamp, which pairs them up.
void KyvMlModelWrapperBase::dumpPrepared(const sp<KyvPixelFrameData>& source) const {
    const int64_t flags = KyvProperties::getInt(kModelDumpProperty, 0);
    const size_t pixels = static_cast<size_t>(mGeometry.inferenceWidth) * mGeometry.inferenceHeight;
    const std::string base = "downscale_" + std::to_string(source->getTimestamp());
    if ((flags & 1) != 0) KyvUtils::dumpPixelFrameDataToFile("preview", source, -1);
    if ((flags & 2) != 0) KyvUtils::dumpBinaryData(base + ".yuv", mWorkBuffer->getData(), pixels * 3 / 2);
    if ((flags & 4) != 0) KyvUtils::dumpBinaryData(base + ".rgba", mNnInputBuffer->getData(), pixels * 4);
}

}  // namespace kyv
