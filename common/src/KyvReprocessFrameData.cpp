// KyvReprocessFrameData: capture-result timestamp, output type and the software JPEG of a frame.
#include "KyvReprocessFrameData.h"

#include <utility>

// Carries a frame and its capture result between threads and can turn the frame into a JPEG in
// software. The accessors hold the lock just long enough to copy or swap a member, so metadata
// reads, cropping and encoding run on local references without it. encodeJpeg takes the frame,
// crops it if needed, hands it to the encoder with the capture result's timestamp and stores the
// outcome only on success. The lock is not recursive, so code that holds it must not call these
// accessors.
#define LOG_TAG "KyvReprocessFrameData"
#include "KyvBufferTypes.h"
#include "KyvLog.h"
#include "KyvUtils.h"

namespace kyv {

namespace {
// Sensor timestamp of a capture result (the camera metadata's SENSOR_TIMESTAMP).
constexpr uint32_t kSensorTimestampTag = 0xE0010;
// Detail-log bit of this class in gKyvLogDD.
constexpr uint32_t kLogMask = KYV_LOGDD_STATE_MACHINE;
}  // namespace

// Members are initialised in declaration order; the name table is declared before mOutputTypeName
// and is therefore filled when at() reads it.
KyvReprocessFrameData::KyvReprocessFrameData(const sp<KyvPixelFrameData>& frame,
                                             std::shared_ptr<KyvCameraMetadata> captureResult,
                                             const std::string& name, bool providerFlag)
    : mFrame(frame),
      mProviderFlag(providerFlag),
      mCaptureResult(std::move(captureResult)),
      mName(name),
      mOutputTypeName(mOutputTypeNames.at(KYV_REPROCESS_OUTPUT_ORIGINAL)) {
    KYV_LOGDD(kLogMask, "%s", "KyvReprocessFrameData");
}

KyvReprocessFrameData::~KyvReprocessFrameData() {
    KYV_LOGDD(kLogMask, "%s", "~KyvReprocessFrameData");
}

std::shared_ptr<KyvCameraMetadata> KyvReprocessFrameData::getCaptureResult() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mCaptureResult;
}

void KyvReprocessFrameData::setCaptureResult(std::shared_ptr<KyvCameraMetadata> captureResult) {
    std::shared_ptr<KyvCameraMetadata> previous;  // released after the lock
    std::lock_guard<std::mutex> lock(mLock);
    previous = std::exchange(mCaptureResult, std::move(captureResult));
}

std::string KyvReprocessFrameData::getName() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mName;
}

void KyvReprocessFrameData::setName(const std::string& name) {
    std::lock_guard<std::mutex> lock(mLock);
    mName = name;
}

int64_t KyvReprocessFrameData::getCaptureResultTimeStamp() const {
    const std::shared_ptr<KyvCameraMetadata> result = getCaptureResult();
    if (!result) return 0;
    int64_t timestamp = 0;
    // A nonzero status, as for an absent tag, is reported as 0, the same value as having no
    // capture result.
    if (result->get(kSensorTimestampTag, timestamp) != 0) return 0;
    return timestamp;
}

int64_t KyvReprocessFrameData::setFrameTsCaptureResultTs() {
    const int64_t timestamp = getCaptureResultTimeStamp();
    const sp<KyvPixelFrameData> frame = getFrame();
    // 0 means no timestamp, so a frame stamped 5 keeps its 5 when the capture result has none.
    if (timestamp != 0 && frame) frame->setTimestamp(timestamp);
    return timestamp;
}

sp<KyvPixelFrameData> KyvReprocessFrameData::getFrame() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mFrame;
}

void KyvReprocessFrameData::clearFrame() {
    // Locals are destroyed in reverse order, so the guard unlocks first and the frame's last
    // reference, if this is it, goes away outside the lock.
    sp<KyvPixelFrameData> dropped;
    std::lock_guard<std::mutex> lock(mLock);
    dropped = std::move(mFrame);
}

std::string KyvReprocessFrameData::getOutputTypeName() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mOutputTypeName;
}

// Needs no lock: the table is const, and the names are string literals that outlive the object.
const char* KyvReprocessFrameData::getOutputTypeName(Kyv_reprocessOutputType_t type) const {
    auto it = mOutputTypeNames.find(type);
    return it != mOutputTypeNames.end() ? it->second : nullptr;
}

void KyvReprocessFrameData::setOutputType(Kyv_reprocessOutputType_t type) {
    const char* name = getOutputTypeName(type);
    if (name == nullptr) {
        KYV_LOGE("%s: unknown output type %d", __func__, static_cast<int>(type));
        return;
    }
    std::lock_guard<std::mutex> lock(mLock);
    mOutputTypeName = name;
}

bool KyvReprocessFrameData::encodeJpeg(int32_t quality) {
    // This reference keeps the frame alive for the whole encode, even if another thread calls
    // clearFrame meanwhile.
    sp<KyvPixelFrameData> frame = getFrame();
    if (!frame) return false;

    // All four values at 0 mean no crop; right and bottom are not looked at. A rectangle that
    // covers the whole frame still takes the crop path.
    const Kyv_Rect_t crop = frame->getCropRegion();
    if (crop.left != 0 || crop.top != 0 || crop.width != 0 || crop.height != 0) {
        // cropScale420 refuses a frame without planes (or a missing
        // destination) itself.
        frame->checkAndMapBuffers();
        // The destination has the source's own 2D parameters, so a 32x48 crop of a 64x48 frame is
        // encoded as 64x48.
        const sp<KyvPixelFrameData> cropped =
                KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, frame->get2DParams());
        if (!KyvUtils::cropScale420(frame, crop, cropped)) {
            KYV_LOGE("%s: SW cropping failed during SW Jpeg", "encodeJpeg");
            return false;
        }
        // Only the local reference changes. mFrame stays uncropped, so a later call starts again
        // from the full frame.
        frame = cropped;
    }

    sp<KyvAdvBuffer> buffer;
    int32_t size = 0;
    const bool encoded = KyvUtils::jpegEncodeToBuffer(frame, quality, getCaptureResultTimeStamp(),
                                                      buffer, size, false);
    // Success only with bytes to keep.
    const bool kept = encoded && buffer && size > 0;
    if (kept) {
        sp<KyvAdvBuffer> previous;
        {
            std::lock_guard<std::mutex> lock(mLock);
            // Buffer and size change in one lock hold. The old buffer moves to the outer scope and
            // is released after the guard is gone.
            previous = std::exchange(mJpegBuffer, buffer);
            mJpegSize = size;
        }
        KYV_LOGDD(kLogMask, "%s: offline jpeg encoding successful (%d)", "encodeJpeg", size);
    } else {
        KYV_LOGDD(kLogMask, "%s: offline jpeg encoding failed, buffer null=%d, successful=%d bytes=%d",
                  "encodeJpeg", buffer ? 0 : 1, encoded ? 1 : 0, size);
    }
    return kept;
}

sp<KyvAdvBuffer> KyvReprocessFrameData::getJpegBuffer() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mJpegBuffer;
}

int32_t KyvReprocessFrameData::getJpegSize() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mJpegSize;
}

}  // namespace kyv
