// KyvZodArizeWrapperImpl: the frame counts, the inputs handed to the engine, and the plug-in's factory.
#include "KyvZodArizeWrapperImpl.h"

#include <ctime>
#include <string>
#include <vector>

#include "KyvAlgDebugIndex.h"
#include "KyvAlgNameTables.h"
#include "KyvUtils.h"

// Connects the plug-in's frame lists to the focus-stack engine. The constructor takes the
// configuration out of the interface's input parameters and builds the engine from it; without a
// configuration there is no engine, and prepare and process both refuse. prepare checks only the
// engine and the frame counts, and process repeats those checks before it maps the inputs and
// gathers their plane addresses and strides into records. The engine's result is returned as the
// status and also kept in the status metadata.
#define LOG_TAG "KyvZodArizeWrapperImpl"
#include "KyvLog.h"

namespace kyv {


// The base is initialised before the members, so it receives the interface before the move hands
// it over to mZodInterface.
KyvZodArizeWrapperImpl::KyvZodArizeWrapperImpl(KyvAlgWrapperParent* parent, sp<KyvZodArizeInterface> interface)
    : KyvZodArizeWrapper(parent, interface, KYV_ALGO_ZODARIZE, "KyvZodArize", "00.00.000"),
      mZodInterface(std::move(interface)) {
    KYV_LOGAD(KYV_LOGAD_ZODARIZE, "%s: E", "KyvZodArizeWrapperImpl");
    setLogTag(LOG_TAG);
    const sp<KyvZodArizeInParams> in =
            mZodInterface != nullptr ? mZodInterface->getInParams() : sp<KyvZodArizeInParams>();
    if (in != nullptr) mConfig = in->mConfig;
    if (mConfig) {
        // These minimums act as exact counts: countFault refuses more frames as well as fewer.
        mMinInputFrames = mConfig->frameCount;
        mMinOutputFrames = mConfig->outputFrameCount;
        // The engine gets the same frame count as mMinInputFrames, so the records process builds
        // are as many as the engine reads.
        mAlgorithm = std::make_shared<QuorinZodArize>(static_cast<Kyv_algorithms_e>(mConfig->algorithmId),
                                                      mConfig->frameCount, mConfig->dumpEnable);
    }
    mAlgStatusMeta.statusName = "ZodArize";
}

KyvZodArizeWrapperImpl::~KyvZodArizeWrapperImpl() {
    mAlgorithm.reset();
    mConfig.reset();
    mZodInterface.clear();
}

// Codes for which the base has no text get a fixed one, so the caller does not receive null.
const char* KyvZodArizeWrapperImpl::translateAlgSpecificError(uint32_t code) {
    const char* text = KyvAlgorithmWrapperBase::translateAlgSpecificError(code);
    return text != nullptr ? text : "AlgResult: UNKNOWN_ERROR";
}

KyvZodArizeWrapperImpl::CountFault_e KyvZodArizeWrapperImpl::countFault() const {
    // The empty test matters for a configured count of 0: an empty list would match it, and
    // process reads element 0. The inputs are tested first, so when both lists are wrong the input
    // fault is the one reported.
    if (mInputFrames.empty() || static_cast<int32_t>(mInputFrames.size()) != mMinInputFrames) return KYV_INPUT_COUNT;
    if (mOutputFrames.empty() || static_cast<int32_t>(mOutputFrames.size()) != mMinOutputFrames) {
        return KYV_OUTPUT_COUNT;
    }
    return KYV_COUNTS_HOLD;
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvZodArizeWrapperImpl::prepare() {
    KYV_LOGAD(KYV_LOGAD_ZODARIZE, "%s: E", "prepare");
    // A null engine means that the interface, its input parameters or the configuration was
    // missing at construction.
    if (mAlgorithm == nullptr) {
        KYV_LOGE("%s Error: mAlgorithm is nullptr", "prepare");
        return KYV_ALG_OBJECT_MISSING;
    }
    switch (countFault()) {
        case KYV_INPUT_COUNT:
            KYV_LOGE("%s: Error: input frame number %zu", "prepare", mInputFrames.size());
            return KYV_ALG_FRAME_COUNT_MISMATCH;
        case KYV_OUTPUT_COUNT:
            KYV_LOGE("%s: Error: output buffers number %zu", "prepare", mOutputFrames.size());
            return KYV_ALG_FRAME_COUNT_MISMATCH;
        case KYV_COUNTS_HOLD:
            break;
    }
    return KYV_ALG_SUCCESS;
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvZodArizeWrapperImpl::process() {
    KYV_LOGAD(KYV_LOGAD_ZODARIZE, "%s: E", "process");
    if (mAlgorithm == nullptr) return KYV_ALG_OBJECT_MISSING;
    // Without a successful prepare the lists may not hold what the engine
    // reads. Only prepare's lines are unconditional: these are detail lines.
    switch (countFault()) {
        case KYV_INPUT_COUNT:
            KYV_LOGAD(KYV_LOGAD_ZODARIZE, "%s: Error: input frame number %zu", "process", mInputFrames.size());
            return KYV_ALG_FRAME_COUNT_MISMATCH;
        case KYV_OUTPUT_COUNT:
            KYV_LOGAD(KYV_LOGAD_ZODARIZE, "%s: Error: output buffers number %zu", "process", mOutputFrames.size());
            return KYV_ALG_FRAME_COUNT_MISMATCH;
        case KYV_COUNTS_HOLD:
            break;
    }
    const sp<KyvPixelFrameData>& first = mInputFrames[0];
    // The first frame gives the width and height for every record, so it must exist and be mapped
    // before the loop.
    if (first == nullptr || first->checkAndMapBuffers() != 0) return KYV_ALG_INSUFFICIENT_OUTPUT;
    std::vector<std::shared_ptr<QuorinZodArize::InputBuffer_t>> records;
    for (int32_t i = 0; i < mMinInputFrames; ++i) {
        const sp<KyvPixelFrameData>& frame = mInputFrames[static_cast<size_t>(i)];
        auto record = std::make_shared<QuorinZodArize::InputBuffer_t>();
        record->width = first->getWidth();
        record->height = first->getHeight();
        // A later frame that is null or cannot be mapped leaves its record with null planes and
        // zero strides; the engine then stops at that frame during alignment and returns 6.
        if (frame != nullptr && frame->checkAndMapBuffers() == 0) {
            const sp<KyvAdvBuffer> luma = frame->getLumaBuffer();
            const sp<KyvAdvBuffer> chroma = frame->getChromaBuffer();
            // Each plane's stride as its buffer's 2-D parameters give it.
            int32_t planeWidth = 0, planeHeight = 0;
            if (luma != nullptr) luma->get2DParams(planeWidth, planeHeight, record->strideY);
            if (chroma != nullptr) chroma->get2DParams(planeWidth, planeHeight, record->strideUV);
            record->luma = luma != nullptr ? luma->getData() : nullptr;
            record->chroma = chroma != nullptr ? chroma->getData() : nullptr;
        }
        // The record is added even without planes, so that record i still stands for frame i.
        records.push_back(record);
        if (mConfig && mConfig->dumpEnable && frame != nullptr) {
            // Two ints of up to 11 characters and 22 fixed ones need at most 45 bytes with the
            // terminator. At time 1000, frame 2 is named "1000-Zodarize-Input-Frame-2".
            char name[64];
            std::snprintf(name, sizeof(name), "%d-Zodarize-Input-Frame-%d", static_cast<int>(std::time(nullptr)), i);
            KyvUtils::jpegEncodeToFile(name, nullptr, frame, 0);
        }
    }
    const int32_t result = mAlgorithm->processImages(records, mOutputFrames[0]);
    // The metadata is filled for a failed engine run as well; the returns above leave it as it
    // was.
    mAlgStatusMeta.lastVendorResult = result;
    mAlgStatusMeta.inputFramesGiven = static_cast<int32_t>(mInputFrames.size());
    mAlgStatusMeta.inputFramesRequired = mMinInputFrames;
    return static_cast<Kyv_algStatus_t>(result);
}

}  // namespace kyv

// C linkage keeps the parameter types out of the symbol name, so the linker does not notice a
// differing declaration elsewhere; declarations must be kept equal by hand.
extern "C" KYV_ALG_EXPORT kyv::sp<kyv::KyvZodArizeWrapper> makeKyvZodArizeWrapper(
        kyv::KyvAlgWrapperParent* owner, const kyv::sp<kyv::KyvZodArizeInterface>& interface) {
    return kyv::sp<kyv::KyvZodArizeWrapperImpl>::make(owner, interface);
}
