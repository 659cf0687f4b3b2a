// KyvOfflineFaceDetectFakeParent: every call back logged as unexpected.
#include "KyvOfflineFaceDetectFakeParent.h"

// Its lines carry the tag of the wrapper it owns: their text names this class.
#define LOG_TAG "KyvFaceDetectOffline2Wrapper"
#include "KyvLog.h"

namespace kyv {

namespace {
void unexpected(const char* operation) {
    KYV_LOGW("KyvOfflineFaceDetectFakeParent: %s: Error: unexpected call", operation);
}
}  // namespace

bool KyvOfflineFaceDetectFakeParent::isCanceled() {
    unexpected(__func__);
    return false;
}

void KyvOfflineFaceDetectFakeParent::postCallbackRTDepth(DEPTH_ERROR_TYPE /*status*/) { unexpected(__func__); }

void KyvOfflineFaceDetectFakeParent::postCallbackBestShotVideo(int64_t /*start*/, int64_t /*stop*/,
                                                               int32_t /*jobId*/) {
    unexpected(__func__);
}

bool KyvOfflineFaceDetectFakeParent::setRefocusPosition(int64_t /*timestamp*/, Kyv_Refocus_Pos_t /*position*/) {
    unexpected(__func__);
    return false;
}

}  // namespace kyv
