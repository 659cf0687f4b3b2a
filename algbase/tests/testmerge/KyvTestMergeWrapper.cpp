// KyvTestMergeWrapper: averages NV12 frames; interruptible through cancelAsync.
#include "KyvTestMergeWrapper.h"

#include <algorithm>
#include <vector>

// Averages equally sized NV12 frames into the first output frame, row by row. init must run before
// prepare, which checks the interface, the frame counts and the geometry and maps the buffers that
// merge later reads without checking again. process brackets merge with enterProcessing and
// leaveProcessing. The work can stop in two ways: abortProcessing sets a flag under mAbortLock,
// and isCanceled is polled between rows.
#define LOG_TAG "KyvTestMergeWrapper"
#include "KyvLog.h"

namespace kyv {

const uint32_t KyvTestMergeWrapper::algorithmID = KYV_ALGO_PHOTO_SOLID;
const char* const KyvTestMergeWrapper::algorithmName = "TestMerge";
const char* const KyvTestMergeWrapper::algorithmVersion = "01.00.000";
const char* const KyvTestMergeWrapper::interfaceName = "KyvTestMergeInterface";
const char* const KyvTestMergeWrapper::interfaceVersion = "01.00.000";

// Has external linkage but no export mark: the visibility test checks that
// the module does not show it.
extern "C" int32_t kyvTestMergeAverageRow(const std::vector<const uint8_t*>& rows, uint8_t* out,
                                          int32_t length);

// Needs at least one row, since the sum is divided by the number of rows; prepare ensures this by
// demanding two inputs. Each row must have at least length readable bytes.
extern "C" int32_t kyvTestMergeAverageRow(const std::vector<const uint8_t*>& rows, uint8_t* out, int32_t length) {
    const uint32_t count = static_cast<uint32_t>(rows.size());
    for (int32_t x = 0; x < length; ++x) {
        uint32_t sum = 0;
        for (const uint8_t* row : rows) sum += row[x];
        // Adding half the count before the integer division rounds halves up: for 10 and 11 the
        // sum is 21, and (21 + 1) / 2 gives 11 where plain division would give 10.
        out[x] = static_cast<uint8_t>((sum + count / 2) / count);
    }
    return length;
}

KyvTestMergeWrapper::KyvTestMergeWrapper(KyvAlgWrapperParent* parent,
                                         sp<KyvTestMergeInterface> interface)
    : KyvAlgorithmWrapper(parent, std::move(interface), algorithmID, algorithmName,
                          algorithmVersion) {
    mMinInputFrames = 2;
    mMinOutputFrames = 1;
    mAlgStatusMeta.statusName = "TestMerge";
    setLogTag(LOG_TAG);
}

KyvTestMergeWrapper::~KyvTestMergeWrapper() = default;

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvTestMergeWrapper::init() {
    mInitialised = true;
    return KYV_ALG_SUCCESS;
}

// Cancellation is tested first, so a canceled job reports that instead of a missing object or a
// wrong frame count. Output 0 is read only after the list is known not to be empty.
KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvTestMergeWrapper::prepare() {
    if (isCanceled()) return KYV_ALG_CANCELLED;
    if (!mInitialised || !mInterface || !mInterface->getInParams() || !mInterface->getOutParams()) {
        KYV_LOGE("%s: missing interface or not initialised", __func__);
        return KYV_ALG_OBJECT_MISSING;
    }
    if (mInputFrames.size() < static_cast<size_t>(mMinInputFrames) || mOutputFrames.empty()) {
        KYV_LOGE("%s: %zu inputs, %zu outputs", __func__, mInputFrames.size(), mOutputFrames.size());
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    const auto reference = mOutputFrames[0]->get2DParams();
    if (reference.colorSpace != KYV_COLOR_SPACE_NV12) return KYV_ALG_INVALID_INPUT;
    for (const auto& frame : mInputFrames) {
        // The order matters: the null test guards the calls after it, and mapping comes last so
        // that a frame of the wrong geometry is not mapped. Strides may differ, because merge
        // steps through each frame with its own.
        if (!frame || frame->getWidth() != reference.width || frame->getHeight() != reference.height ||
            frame->getColorSpace() != reference.colorSpace || frame->checkAndMapBuffers() != 0) {
            KYV_LOGE("%s: input frame does not match the output", __func__);
            return KYV_ALG_INVALID_INPUT;
        }
    }
    if (mOutputFrames[0]->checkAndMapBuffers() != 0) return KYV_ALG_INVALID_INPUT;
    mAlgStatusMeta.inputFramesGiven = static_cast<int32_t>(mInputFrames.size());
    mAlgStatusMeta.inputFramesRequired = mMinInputFrames;
    return KYV_ALG_SUCCESS;
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvTestMergeWrapper::process() {
    if (isCanceled()) return KYV_ALG_CANCELLED;
    // When entry is refused, merge never runs and leaveProcessing is not called; the owner learns
    // of the stop through aborted. After a successful entry, all results of merge pass through the
    // single leaveProcessing below.
    if (!enterProcessing()) {
        mInterface->getOutParams()->aborted = true;
        return KYV_ALG_CANCELLED;
    }
    const Kyv_algStatus_t status = merge();
    leaveProcessing();
    mAlgStatusMeta.algStatus = status;
    // A canceled merge also counts as failed here, since only success gives 0.
    mAlgStatusMeta.failed = status == KYV_ALG_SUCCESS ? 0 : 1;
    return status;
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvTestMergeWrapper::merge() {
    const auto& in = mInterface->getInParams();
    const auto& out = mInterface->getOutParams();
    // Called before the hold, so a test can wait for this signal and then abort, knowing that the
    // work has started.
    if (in->onProcessingStarted) in->onProcessingStarted();
    if (in->holdUntilAborted) {
        std::unique_lock<std::mutex> lock(mAbortLock);
        // The predicate covers an abort that arrived before the wait and ignores spurious wakeups.
        // Once released, the first row check below sees the flag and returns canceled.
        mAbortCond.wait(lock, [this] { return mAbortRequested; });
    }

    const auto& target = mOutputFrames[0];
    const int32_t width = target->getWidth();
    const int32_t height = target->getHeight();
    // Both chroma sizes round up for odd dimensions. A 5 by 5 picture has 3 chroma rows of 3
    // interleaved pairs, which is 6 bytes per row.
    const int32_t chromaRows = (height + 1) / 2;
    const int32_t chromaWidth = ((width + 1) / 2) * 2;
    // One loop covers both planes. With height 4 it runs 6 times: rows 0 to 3 are luma, and rows 4
    // and 5 become chroma rows 0 and 1.
    for (int32_t row = 0; row < height + chromaRows; ++row) {
        {
            // The lock is held only to read the flag, so abortProcessing does not have to wait
            // while a row is averaged.
            std::lock_guard<std::mutex> lock(mAbortLock);
            if (mAbortRequested) {
                out->aborted = true;
                return KYV_ALG_CANCELLED;
            }
        }
        if (isCanceled()) return KYV_ALG_CANCELLED;
        const bool luma = row < height;
        const int32_t y = luma ? row : row - height;
        std::vector<const uint8_t*> sources;
        for (const auto& frame : mInputFrames) {
            const auto plane = luma ? frame->getLumaBuffer() : frame->getChromaBuffer();
            sources.push_back(plane->getData() + static_cast<size_t>(y) * frame->getStride());
        }
        const auto targetPlane = luma ? target->getLumaBuffer() : target->getChromaBuffer();
        // The chroma length is capped at the target's stride so that a row does not write into the
        // next one.
        kyvTestMergeAverageRow(sources, targetPlane->getData() + static_cast<size_t>(y) * target->getStride(),
                   luma ? width : std::min(chromaWidth, target->getStride()));
    }
    // Set only after the last row, so an interrupted merge leaves the count untouched.
    out->framesMerged = static_cast<int32_t>(mInputFrames.size());
    return KYV_ALG_SUCCESS;
}

// The flag is changed under the lock that merge waits with, so the wakeup cannot fall between its
// test and its sleep. The flag is not cleared in this class: a later merge on the same wrapper
// stops at its first row.
void KyvTestMergeWrapper::abortProcessing() {
    std::lock_guard<std::mutex> lock(mAbortLock);
    mAbortRequested = true;
    mInterface->getOutParams()->abortCalls.fetch_add(1);
    mAbortCond.notify_all();
}

int32_t KyvTestMergeWrapper::getMemRequired() {
    return 0;
}

extern "C" sp<KyvTestMergeWrapper> makeKyvTestMergeWrapper(KyvAlgWrapperParent* parent,
                                                           sp<KyvTestMergeInterface> interface) {
    if (!interface) {
        KYV_LOGE("%s: missing interface", __func__);
        return nullptr;
    }
    return sp<KyvTestMergeWrapper>::make(parent, std::move(interface));
}

}  // namespace kyv
