// KyvWatermarkWrapper: the copies, the checks of the job's stamp settings and the stamps.
#include "KyvWatermarkWrapper.h"

#include <ctime>

// Runs the watermark step over the owner's frame lists: each input is copied to the output of the
// same index, and the outputs are then stamped in place if the In parameters ask for it. prepare
// checks the frame counts, and process checks again what it relies on. The watermark directory
// must be set before process, which resolves the file against it on each run. The Out object is
// filled only when a run gets past the checks; an early return leaves it as it was.
#define LOG_TAG "KyvWatermarkWrapper"
#include "KyvAlgorithmIds.h"
#include "KyvLog.h"
#include "KyvProfiler.h"
#include "KyvUtils.h"
#include "KyvWatermarkFile.h"

namespace kyv {
namespace {

constexpr int kDebugIndex = 32;
constexpr int kStopWatchDebugIndex = 11;
constexpr const char* kProcessClock = "KyvWatermarkWrapper-process";

}  // namespace

const uint32_t KyvWatermarkWrapper::algorithmID = KYV_ALGO_WATERMARK;
const char* const KyvWatermarkWrapper::algorithmName = "Watermark";
const char* const KyvWatermarkWrapper::algorithmVersion = "00.00.000";
const char* const KyvWatermarkWrapper::interfaceName = "KyvWatermarkInterface";
const char* const KyvWatermarkWrapper::interfaceVersion = "00.00.000";

// The base class is constructed before the members, so it receives the interface before the move
// empties the parameter. A null interface is only logged here; process later answers it with
// KYV_ALG_OBJECT_MISSING.
KyvWatermarkWrapper::KyvWatermarkWrapper(KyvAlgWrapperParent* parent, sp<KyvWatermarkInterface> interface)
    : KyvAlgorithmWrapper(parent, interface, algorithmID, algorithmName, algorithmVersion),
      mWatermarkInterface(std::move(interface)),
      mProfiler(std::make_unique<KyvProfiler>()) {
    KYV_LOGAD(kDebugIndex, "%s: E", LOG_TAG);
    // prepare compares the frame lists with these two minimums.
    mMinInputFrames = 1;
    mMinOutputFrames = 1;
    setLogTag(LOG_TAG);
    // This clock spans the life of the wrapper and is stopped in the destructor.
    mProfiler->startClock("session");
    if (!mWatermarkInterface) KYV_LOGE("%s: Watermark Init fail by mInterface null", LOG_TAG);
    KYV_LOGAD(kDebugIndex, "%s: X", LOG_TAG);
}

KyvWatermarkWrapper::~KyvWatermarkWrapper() {
    mProfiler->stopClock("session");
    if (kyvAlgorithmDebugEnabled(kStopWatchDebugIndex)) mProfiler->logStopWatch();
    mWatermarkInterface.clear();
}

void KyvWatermarkWrapper::setWatermarkDirectory(const std::string& directory) {
    mWatermarkDirectory = directory;
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvWatermarkWrapper::prepare() {
    KYV_LOGAD(kDebugIndex, "%s: E", __func__);
    // Tested before the frame counts, so a cancelled run with empty lists reports the cancellation
    // and not a mismatch.
    if (isCanceled()) {
        KYV_LOGD("%s: algorithm canceled", __func__);
        return KYV_ALG_CANCELLED;
    }
    if (static_cast<int64_t>(mInputFrames.size()) < mMinInputFrames) {
        KYV_LOGE("%s: Too few input buffers %zu", __func__, mInputFrames.size());
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    if (static_cast<int64_t>(mOutputFrames.size()) < mMinOutputFrames) {
        KYV_LOGE("%s: No output images", __func__);
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    KYV_LOGAD(kDebugIndex, "%s: X", __func__);
    return KYV_ALG_SUCCESS;
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvWatermarkWrapper::process() {
    KYV_LOGAD(kDebugIndex, "%s: E", __func__);
    if (isCanceled()) {
        KYV_LOGD("%s: algorithm canceled", __func__);
        return KYV_ALG_CANCELLED;
    }
    // A null interface yields null pointers here, so one check covers it together with a missing
    // parameter object.
    const KyvWatermarkInParams* in = mWatermarkInterface ? mWatermarkInterface->getInParams().get() : nullptr;
    KyvWatermarkOutParams* out = mWatermarkInterface ? mWatermarkInterface->getOutParams().get() : nullptr;
    if (in == nullptr || out == nullptr) {
        KYV_LOGE("%s: Watermark parameters missing", __func__);
        return KYV_ALG_OBJECT_MISSING;
    }
    in->DEBUG_logInfo();
    // clock() counts the processor time of the whole process: work on other threads is included,
    // time spent waiting is not.
    const clock_t start = clock();
    mProfiler->startClock(kProcessClock);
    // Frames are paired by index, so two inputs with one output stop here. Equal sizes also keep
    // the access to mOutputFrames[0] in range once the input list is known not to be empty.
    if (mInputFrames.size() != mOutputFrames.size()) {
        KYV_LOGE("%s: Input/Output frame count mismatch", __func__);
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    if (mInputFrames.empty() || !mInputFrames[0]) {
        KYV_LOGE("%s: Input frame is null", __func__);
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    mInputFrames[0]->checkAndMapBuffers();
    if (!mOutputFrames[0]) {
        KYV_LOGE("%s: Output frame is null", __func__);
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    // A failed copy leaves an output that is not the picture: the run is a
    // warning. The stamp judges the sizes itself; one that fails leaves the
    // copied picture without its mark, which does not change the status.
    bool failed = false;
    for (size_t i = 0; i < mInputFrames.size(); ++i) {
        // The null tests come first so that neither frame is used when missing. The loop goes on
        // after a failure, so later pairs still get their pictures.
        if (!mInputFrames[i] || !mOutputFrames[i] || mOutputFrames[i]->copyBuffers(mInputFrames[i]) != 0) {
            KYV_LOGE("%s: copy of frame pair %zu failed", __func__, i);
            failed = true;
        }
    }
    // The file is resolved once for all outputs. An empty result means it was refused and logged;
    // the outputs then stay unstamped and the status is unaffected.
    if (in->waterMarkEnabled && !mOutputFrames.empty()) {
        const std::string file = resolveWatermarkFile(mWatermarkDirectory, in->watermarkFile, kMaxWatermarkFileBytes);
        if (!file.empty()) {
            // Covers the whole picture from its origin: 4000 by 3000 gives {0, 0, 4000, 3000,
            // 4000, 3000}.
            const Kyv_Rect_t picture{0, 0, in->jpegWidth, in->jpegHeight, in->jpegWidth, in->jpegHeight};
            // Both layouts take the same arguments, so the choice is made once, outside the loop.
            const auto stamp = in->isRtl ? &KyvUtils::addWaterMarkRtl : &KyvUtils::addWaterMark;
            for (size_t j = 0; j < mOutputFrames.size(); ++j) {
                // A missing output has already set failed in the copy loop.
                if (!mOutputFrames[j]) continue;
                // The stamp's result is not examined: a frame it could not
                // mark keeps its copy.
                stamp(in->cameraId, mOutputFrames[j], static_cast<int32_t>(j), in->orientation, picture,
                      in->frontMirrorEnabled, in->watermarkWidth, in->watermarkHeight, 0, 0, file);
            }
        }
    }
    const clock_t end = clock();
    mProfiler->stopClock(kProcessClock);
    // POSIX fixes CLOCKS_PER_SEC at 1,000,000, so dividing ticks by 1000 gives milliseconds;
    // 12,500 ticks make 12.5, cut to 12.
    mProcessingTime = static_cast<uint32_t>(static_cast<double>(end - start) / 1000.0);
    KYV_LOGD("Time to process %s is: %d", mName.c_str(), static_cast<int>(mProcessingTime));
    const Kyv_algStatus_t result = failed ? KYV_ALG_WARNING : KYV_ALG_SUCCESS;
    out->valid = !failed;
    out->status = result;
    out->time = static_cast<int32_t>(mProcessingTime);
    out->DEBUG_logInfo();
    KYV_LOGAD(kDebugIndex, "%s: X", __func__);
    return result;
}

int32_t KyvWatermarkWrapper::getMemRequired() {
    return 0;
}

}  // namespace kyv
