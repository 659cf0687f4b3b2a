// KyvFrameStatWrapper: drives frameStat over the luma planes of the current and the previous analysis image.
#include "KyvFrameStatWrapper.h"

// Connects the plug-in interface to the measuring engine. prepare checks the loaded frames and
// gives the engine the size of frame 0. process then collects the luma planes of both frames and
// has the engine write into the interface's output record. prepare must succeed first, since the
// engine measures with the geometry and work buffers made there.
#define LOG_TAG "KyvFrameStatWrapper"
#include "KyvAlgorithmIds.h"
#include "KyvDebugGlobals.h"
#include "KyvLog.h"

namespace kyv {
namespace {

// The grid of the region statistics: 4 x 4 cells over the whole frame.
constexpr Kyv_frameStats_region kRegion{16, 4, 4, 0, 0};
constexpr size_t kInputFrames = 2;

}  // namespace

const uint32_t KyvFrameStatWrapper::algorithmID = KYV_ALGO_FRAME_STAT;
const char* const KyvFrameStatWrapper::algorithmName = "KyvFrameStat";
const char* const KyvFrameStatWrapper::algorithmVersion = "00.00.000";
const char* const KyvFrameStatWrapper::interfaceName = "KyvFrameStatInterface";
const char* const KyvFrameStatWrapper::interfaceVersion = "00.00.000";

KyvFrameStatWrapper::KyvFrameStatWrapper(KyvAlgWrapperParent* parent, sp<KyvFrameStatInterface> interface)
    : KyvAlgorithmWrapper(parent, std::move(interface), algorithmID, algorithmName, algorithmVersion),
      mFrameStat(sp<frameStat>::make()) {
    KYV_LOGDD(KYV_LOGDD_FRAME_STAT, "%s: E", __func__);
    // Gives the base class the same frame count that prepare and process check for themselves.
    mMinInputFrames = static_cast<int32_t>(kInputFrames);
    setLogTag(LOG_TAG);
    KYV_LOGDD(KYV_LOGDD_FRAME_STAT, "%s: X", __func__);
}

KyvFrameStatWrapper::~KyvFrameStatWrapper() = default;

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvFrameStatWrapper::prepare() {
    KYV_LOGDD(KYV_LOGDD_FRAME_STAT, "%s: E", __func__);
    if (!mFrameStat) {
        KYV_LOGE("%s: Filter instance nullptr", __func__);
        return KYV_ALG_OBJECT_MISSING;
    }
    // Only frame 0 is needed to size the engine. A null frame 1 passes here and is dealt with in
    // process.
    if (mInputFrames.size() != kInputFrames || !mInputFrames[0]) {
        KYV_LOGE("%s don't have enough input frames", __func__);
        return KYV_ALG_INVALID_INPUT;
    }
    const sp<KyvPixelFrameData>& current = mInputFrames[0];
    if (current->checkAndMapBuffers() != 0) {
        KYV_LOGE("%s: cannot map the current frame", __func__);
        return KYV_ALG_INVALID_INPUT;
    }
    const int32_t width = current->getWidth();
    const int32_t height = current->getHeight();
    // The engine insists that the pixel count equals width times height, for example 307200 for
    // 640x480. Its failures, bad geometry or lack of memory, both become invalid input here.
    if (mFrameStat->init(width, height, current->getStride(), width * height, kRegion) != 0) {
        return KYV_ALG_INVALID_INPUT;
    }
    KYV_LOGDD(KYV_LOGDD_FRAME_STAT, "%s: X", __func__);
    return KYV_ALG_SUCCESS;
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvFrameStatWrapper::process() {
    KYV_LOGDD(KYV_LOGDD_FRAME_STAT, "%s: E", __func__);
    Kyv_Analysis_t* output = mInterface ? mInterface->getOutParams().get() : nullptr;
    // The planes stay null unless both frames are present. The engine then refuses the run, after
    // marking the record's statistics invalid.
    const uint8_t* planes[kInputFrames] = {nullptr, nullptr};
    int32_t strides[kInputFrames] = {0, 0};
    bool sameSize = false;
    if (mFrameStat && mInputFrames.size() == kInputFrames && mInputFrames[0] && mInputFrames[1]) {
        for (size_t i = 0; i < kInputFrames; ++i) {
            const sp<KyvAdvBuffer> luma = mInputFrames[i]->getLumaBuffer();
            planes[i] = luma ? luma->getData() : nullptr;
            strides[i] = mInputFrames[i]->getStride();
        }
        // Strides are left out of the comparison, because the engine handles rows of different
        // spacing. Only width and height must match for a pixel-by-pixel difference.
        sameSize = mInputFrames[0]->getWidth() == mInputFrames[1]->getWidth() &&
                   mInputFrames[0]->getHeight() == mInputFrames[1]->getHeight();
    }
    if (mFrameStat) {
        // The engine's return value is not passed on. A failed run shows in the record, whose
        // statistics stay marked invalid.
        mFrameStat->processFrameStats(planes[0], planes[1], strides[1], output, sameSize);
        if (output != nullptr) frameStat::printFrameStats(*output);
    } else if (output != nullptr) {
        // Without an engine nothing else would clear the flag, and the statistics of an earlier
        // frame would still pass as valid.
        output->invalidateFrameStats();
    }
    KYV_LOGDD(KYV_LOGDD_FRAME_STAT, "%s: X", __func__);
    return KYV_ALG_SUCCESS;
}

int32_t KyvFrameStatWrapper::getMemRequired() {
    return 0;
}

}  // namespace kyv
