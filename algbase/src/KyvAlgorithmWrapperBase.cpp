// KyvAlgorithmWrapperBase: identity, frame lists, status translation and calls to the owner.
#include "KyvAlgorithmWrapperBase.h"

#include <array>
#include <cstdio>

#define LOG_TAG "KyvAlgorithmWrapperBase"
#include "KyvAlgNameTables.h"
#include "KyvLog.h"
#include "KyvUtils.h"

namespace kyv {

const uint32_t KyvAlgorithmWrapperBase::algorithmID = 0;
const char* const KyvAlgorithmWrapperBase::algorithmName = "Unknown";
const char* const KyvAlgorithmWrapperBase::algorithmVersion = "00.00.000";
const char* const KyvAlgorithmWrapperBase::interfaceName = "Unknown";
const char* const KyvAlgorithmWrapperBase::interfaceVersion = "00.00.000";

namespace {

// Framework result of plug-in statuses 0 to 9; any other status gives 7.
constexpr std::array<Kyv_status_e, 10> kAlgResultTable{
    KYV_OK,                    // 0 success
    KYV_OBJECT_MISSING,        // 1 object missing
    KYV_INVALID_OPERATION,     // 2 invalid input or vendor failure
    KYV_CANCELED,              // 3 cancelled
    KYV_NO_MEMORY,             // 4
    KYV_INCOMPATIBLE_LIBRARY,  // 5 frame count
    KYV_FAILED,                // 6 too few outputs
    KYV_ALG_WARNING,           // 7 warning
    KYV_CONDITIONALLY_FAILED,  // 8 conditionally failed
    KYV_NOT_READY,             // 9 not ready
};

// Dump file names are cut to this many characters (the terminator included).
constexpr size_t kDumpNameSize = 32;

}  // namespace

KyvAlgorithmWrapperBase::KyvAlgorithmWrapperBase(KyvAlgWrapperParent* parent, uint32_t algorithmId,
                                                 const char* name, const char* version)
    : mAlgorithmId(algorithmId),
      mParent(parent),
      mName(name != nullptr ? name : algorithmName),
      mVersion(version != nullptr ? version : algorithmVersion) {}

KyvAlgorithmWrapperBase::~KyvAlgorithmWrapperBase() = default;

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvAlgorithmWrapperBase::init() {
    return KYV_ALG_SUCCESS;
}

bool KyvAlgorithmWrapperBase::isActiveFrameProcessing() {
    std::lock_guard<std::mutex> lock(mFlagLock);
    return mActiveFrameProcessing;
}

void KyvAlgorithmWrapperBase::setActiveFrameProcessing(bool active) {
    std::lock_guard<std::mutex> lock(mFlagLock);
    mActiveFrameProcessing = active;
}

bool KyvAlgorithmWrapperBase::getAlgStatusMeta(Kyv_AlgStatusMeta_t& out) {
    if (&out != &mAlgStatusMeta) out = mAlgStatusMeta;
    return true;
}

const char* KyvAlgorithmWrapperBase::translateAlgSpecificStatus(uint32_t /*code*/) {
    return nullptr;
}

const char* KyvAlgorithmWrapperBase::translateAlgSpecificError(uint32_t code) {
    auto it = sAlgResultText.find(code);
    return it != sAlgResultText.end() ? it->second : KYV_ALG_RESULT_UNKNOWN_TEXT;
}

Kyv_status_e KyvAlgorithmWrapperBase::translateAlgResult(Kyv_algStatus_t status) {
    const uint32_t index = static_cast<uint32_t>(status);
    return index < kAlgResultTable.size() ? kAlgResultTable[index] : KYV_FAILED;
}

sp<KyvAdvBuffer> KyvAlgorithmWrapperBase::allocateInternalScratch(int32_t size, int32_t alignment) {
    // The allocator refuses a size of 0 and sizes beyond its limit (a negative
    // size converts to one); it leaves the buffer without memory then.
    auto buffer = sp<KyvAdvBuffer>::make(KYV_BUFFER_TYPE_SCRATCH, static_cast<size_t>(size),
                                         static_cast<size_t>(alignment));
    if (buffer->getData() == nullptr) return nullptr;
    mScratchBuffers.push_back(buffer);
    return buffer;
}

void KyvAlgorithmWrapperBase::clearInputFrames() {
    mInputFramesData.clear();
    mInputFrames.clear();
    mAltInputFrames.clear();
}

void KyvAlgorithmWrapperBase::setDefault2DParams(int32_t width, int32_t height, int32_t stride) {
    mDefaultWidth = width;
    mDefaultHeight = height;
    mDefaultStride = stride;
}

void KyvAlgorithmWrapperBase::getDefault2DParams(int32_t& width, int32_t& height,
                                                 int32_t& stride) const {
    width = mDefaultWidth;
    height = mDefaultHeight;
    stride = mDefaultStride;
}

void KyvAlgorithmWrapperBase::dumpFrames(const std::vector<sp<KyvPixelFrameData>>& frames,
                                         const char* prefix) {
    for (size_t i = 0; i < frames.size(); ++i) {
        std::array<char, kDumpNameSize> name{};
        std::snprintf(name.data(), name.size(), "%s%s%d", prefix, mName.c_str(), static_cast<int>(i));
        KyvUtils::dumpPixelFrameDataToFile(name.data(), frames[i], 1);
    }
}

void KyvAlgorithmWrapperBase::dumpInputFrames() {
    dumpFrames(mInputFrames, "InputAlgo");
    dumpFrames(mAltInputFrames, "AltInputAlgo");
}

void KyvAlgorithmWrapperBase::dumpOutputFrames() {
    dumpFrames(mOutputFrames, "OutputAlgo");
    dumpFrames(mAltOutputFrames, "AltOutputAlgo");
}

bool KyvAlgorithmWrapperBase::isCanceled() {
    return mParent != nullptr && mParent->isCanceled();
}

void KyvAlgorithmWrapperBase::postCallbackRTDepth(DEPTH_ERROR_TYPE status) {
    if (mParent == nullptr) {
        KYV_LOGE("%s: missing parent: unable to post RT depth notice", __func__);
        return;
    }
    mParent->postCallbackRTDepth(status);
}

void KyvAlgorithmWrapperBase::postCallbackBestShotVideo(int64_t start, int64_t stop, int32_t jobId) {
    if (mParent == nullptr) {
        KYV_LOGE("%s: missing parent: unable to post callback best-shot-video", __func__);
        return;
    }
    mParent->postCallbackBestShotVideo(start, stop, jobId);
}

bool KyvAlgorithmWrapperBase::setRefocusPosition(int64_t timestamp, Kyv_Refocus_Pos_t position) {
    if (mParent == nullptr) {
        KYV_LOGE("%s: missing parent: unable to set refocus position", __func__);
        return false;
    }
    return mParent->setRefocusPosition(timestamp, position);
}

}  // namespace kyv
