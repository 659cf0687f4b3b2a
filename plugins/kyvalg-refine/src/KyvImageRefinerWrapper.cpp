// KyvImageRefinerWrapper: rounding of the crop rectangle and the crop or crop-and-scale of each frame pair.
#include "KyvImageRefinerWrapper.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <limits>

#define LOG_TAG "KyvImageRefinerWrapper"
#include "KyvAlgorithmIds.h"
#include "KyvLog.h"
#include "KyvProfiler.h"
#include "KyvSaturatedMath.h"
#include "KyvUtils.h"

namespace kyv {
namespace {

constexpr int kDebugIndex = 34;
constexpr int kStopWatchDebugIndex = 11;
constexpr const char* kProcessClock = "KyvImageRefinerWrapper-process";

// start + size held at the int32 limits: the job's rectangle has edges that
// fit, but rounding its start and size down can take their sum beyond.
int32_t farEdge(int32_t start, int32_t size) { return kyvInt32Saturated(static_cast<int64_t>(start) + size); }

// Works out right and bottom from the other four values, so that the edges handed to the crop
// functions agree with the start and size after rounding.
Kyv_Rect_t rectOf(int32_t left, int32_t top, int32_t width, int32_t height) {
    Kyv_Rect_t rect;
    rect.left = left;
    rect.top = top;
    rect.width = width;
    rect.height = height;
    rect.right = farEdge(left, width);
    rect.bottom = farEdge(top, height);
    return rect;
}

}  // namespace

const uint32_t KyvImageRefinerWrapper::algorithmID = KYV_ALGO_IMAGE_REFINER;
const char* const KyvImageRefinerWrapper::algorithmName = "ImageRefiner";
const char* const KyvImageRefinerWrapper::algorithmVersion = "00.00.000";
const char* const KyvImageRefinerWrapper::interfaceName = "KyvImageRefinerInterface";
const char* const KyvImageRefinerWrapper::interfaceVersion = "00.00.000";

// The base class is built before the members, so it receives the interface before the move empties
// the parameter. That is why the body tests mRefinerInterface and not the parameter.
KyvImageRefinerWrapper::KyvImageRefinerWrapper(KyvAlgWrapperParent* parent, sp<KyvImageRefinerInterface> interface)
    : KyvAlgorithmWrapper(parent, interface, algorithmID, algorithmName, algorithmVersion),
      mRefinerInterface(std::move(interface)),
      mProfiler(std::make_unique<KyvProfiler>()) {
    KYV_LOGAD(kDebugIndex, "%s: E", LOG_TAG);
    // The two minimum counts that prepare() checks the frame lists against.
    mMinInputFrames = 1;
    mMinOutputFrames = 1;
    setLogTag(LOG_TAG);
    mProfiler->startClock("session");
    // A null interface is logged but does not stop construction; process() then ends with
    // KYV_ALG_OBJECT_MISSING.
    if (!mRefinerInterface) KYV_LOGE("%s: ImageRefiner Init fail by mInterface null", LOG_TAG);
    KYV_LOGAD(kDebugIndex, "%s: X", LOG_TAG);
}

KyvImageRefinerWrapper::~KyvImageRefinerWrapper() {
    // Stopped before the stopwatch is logged, so that the session started in the constructor is
    // complete in that output.
    mProfiler->stopClock("session");
    if (kyvAlgorithmDebugEnabled(kStopWatchDebugIndex)) mProfiler->logStopWatch();
    mRefinerInterface.clear();
}

// Checks the counts and touches no frame. A list may still hold null entries here; process() tests
// for those itself.
KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvImageRefinerWrapper::prepare() {
    KYV_LOGAD(kDebugIndex, "%s: E", __func__);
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

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvImageRefinerWrapper::process() {
    KYV_LOGAD(kDebugIndex, "%s: E", __func__);
    if (isCanceled()) {
        KYV_LOGD("%s: algorithm canceled", __func__);
        return KYV_ALG_CANCELLED;
    }
    // A missing interface and a missing parameter object both end up as null here, so one test
    // below covers them.
    KyvImageRefinerInParams* in = mRefinerInterface ? mRefinerInterface->getInParams().get() : nullptr;
    KyvImageRefinerOutParams* out = mRefinerInterface ? mRefinerInterface->getOutParams().get() : nullptr;
    if (in == nullptr || out == nullptr) {
        KYV_LOGE("%s: ImageRefiner parameters missing", __func__);
        return KYV_ALG_OBJECT_MISSING;
    }
    in->DEBUG_logInfo();
    const clock_t start = clock();
    mProfiler->startClock(kProcessClock);
    // Equal lengths are what lets the loop below use one index for both lists. They also mean
    // that, once the input list is known not to be empty, output 0 exists.
    if (mInputFrames.size() != mOutputFrames.size()) {
        KYV_LOGE("%s: Input/Output frame count mismatch", __func__);
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    if (mInputFrames.empty() || !mInputFrames[0]) {
        KYV_LOGE("%s: Input frame is null", __func__);
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    if (!mOutputFrames[0]) {
        KYV_LOGE("%s: Output frame is null", __func__);
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    mInputFrames[0]->checkAndMapBuffers();
    mOutputFrames[0]->checkAndMapBuffers();
    // The first output's size decides between crop and scale for the whole run, and it is also the
    // size cut from each input in both plain crops.
    const int32_t outWidth = mOutputFrames[0]->getWidth();
    const int32_t outHeight = mOutputFrames[0]->getHeight();
    KYV_LOGAD(kDebugIndex, "%s: source w=%d, h=%d", __func__, mInputFrames[0]->getWidth(),
              mInputFrames[0]->getHeight());
    KYV_LOGAD(kDebugIndex, "%s: dest w=%d, h=%d", __func__, outWidth, outHeight);

    // Every pair decides from the rectangle as the owner gave it; only its
    // rounded form is stored back.
    const Kyv_Rect_t given = in->cropRect;
    // An empty rectangle has all four of its start and size values at 0; right and bottom play no
    // part.
    const bool empty = given.left == 0 && given.top == 0 && given.width == 0 && given.height == 0;
    const bool sameSize = given.width == outWidth && given.height == outHeight;
    bool failed = false;
    // A failed pair does not end the loop: the remaining pairs are still cut, and the failure is
    // reported once at the end.
    for (size_t i = 0; i < mInputFrames.size(); ++i) {
        // A cancel that came while the earlier pairs were cut ends the run
        // here; the Out parameters keep what they held.
        if (i > 0 && isCanceled()) {
            mProfiler->stopClock(kProcessClock);
            KYV_LOGD("%s: algorithm canceled", __func__);
            return KYV_ALG_CANCELLED;
        }
        const sp<KyvPixelFrameData>& input = mInputFrames[i];
        const sp<KyvPixelFrameData>& output = mOutputFrames[i];
        bool done = false;
        if (input && output) {
            if (empty) {
                // Takes the top-left corner at the output's size and leaves the In rectangle as it
                // was, so nothing is stored back in this case.
                done = KyvUtils::crop420(input, rectOf(0, 0, outWidth, outHeight), output);
                KYV_LOGAD(kDebugIndex, "%s: cropScaleRect isEmpty, do simple crop", __func__);
            } else if (sameSize) {
                // Clearing the lowest bit rounds down to an even number: 101 becomes 100 and -3
                // becomes -4. In 4:2:0 one chroma sample covers 2 x 2 luma pixels, so an odd start
                // or size would split a sample.
                const Kyv_Rect_t rounded = rectOf(given.left & ~1, given.top & ~1, outWidth & ~1, outHeight & ~1);
                in->cropRect.left = rounded.left;
                in->cropRect.top = rounded.top;
                in->cropRect.width = rounded.width;
                in->cropRect.height = rounded.height;
                KYV_LOGAD(kDebugIndex, "%s cropScaleRect (%d, %d, %d, %d), do simple crop", __func__, rounded.left,
                          rounded.top, rounded.width, rounded.height);
                done = KyvUtils::crop420(input, in->cropRect, output);
            } else {
                // Clearing the lowest three bits rounds down to a multiple of 8, so 1005 becomes
                // 1000. A width or height below 8 becomes 0. Start and size are rounded apart, so
                // the far edge can move in by up to 14 pixels.
                in->cropRect.left = given.left & ~7;
                in->cropRect.top = given.top & ~7;
                in->cropRect.width = given.width & ~7;
                in->cropRect.height = given.height & ~7;
                KYV_LOGAD(kDebugIndex, "%s cropScaleRect (%d, %d, %d, %d), do scale & crop", __func__,
                          in->cropRect.left, in->cropRect.top, in->cropRect.width, in->cropRect.height);
                const Kyv_Rect_t& r = in->cropRect;
                // rectOf derives the far edges from the four rounded values just stored.
                done = KyvUtils::cropScale420(input, rectOf(r.left, r.top, r.width, r.height), output);
            }
        }
        // A pair with a null input or output also arrives here with done still false, so it counts
        // as failed.
        if (!done) {
            KYV_LOGE("%s: crop of frame pair %zu failed", __func__, i);
            failed = true;
        }
    }
    const clock_t end = clock();
    mProfiler->stopClock(kProcessClock);
    // clock() counts processor time, not elapsed time. With the million ticks per second that
    // POSIX requires, dividing by 1000 gives milliseconds, and the cast drops the fraction: 25500
    // ticks become 25.
    mProcessingTime = static_cast<uint32_t>(static_cast<double>(end - start) / 1000.0);
    KYV_LOGD("Time to process %s is: %d", mName.c_str(), static_cast<int>(mProcessingTime));
    // The Out parameters are written from here on and nowhere earlier, so a run that returned
    // before this point leaves them as they were. The validity, the status and the return value
    // all follow from the same flag.
    out->valid = !failed;
    out->status = failed ? KYV_ALG_INVALID_INPUT : KYV_ALG_SUCCESS;
    out->time = static_cast<int32_t>(mProcessingTime);
    out->DEBUG_logInfo();
    KYV_LOGAD(kDebugIndex, "%s: X", __func__);
    return failed ? KYV_ALG_INVALID_INPUT : KYV_ALG_SUCCESS;
}

int32_t KyvImageRefinerWrapper::getMemRequired() {
    return 0;
}

}  // namespace kyv
