// KyvOfflineFaceDetectWrapperOnDemand: parameters, interface and wrapper of one run, owned by a stand-alone parent.
#include "KyvOfflineFaceDetectWrapperOnDemand.h"

#include "KyvAlgDebugIndex.h"
#include "KyvAlgorithmIds.h"
#include "KyvDebugGlobals.h"
#include "KyvFaceDetectOffline2Wrapper.h"
#include "KyvOfflineFaceDetectFakeParent.h"

#define LOG_TAG "KyvFaceDetectOffline2Wrapper"
#include "KyvLog.h"

namespace kyv {

int32_t KyvOfflineFaceDetectWrapperOnDemand::process(sp<KyvPixelFrameData> frame,
                                                     sp<KyvFaceDetectOffline2Results>& results, bool useDownscale,
                                                     bool sortBySize, int32_t maxNumFaces,
                                                     int32_t downscaleFactor) {
    if (kyvAlgorithmDebugEnabled(KYV_LOGAD_OFFLINE_FACE_DETECT)) KYV_LOGD("%s", __func__);
    // Cleared up front and set again only after both steps succeeded, so on an error the caller
    // holds null and no old faces.
    results.clear();
    auto in = sp<KyvFaceDetectOffline2InputParams>::make();
    in->enable = true;
    in->debugDraw = false;
    in->useDownscale = useDownscale;
    in->sortBySize = sortBySize;
    in->maxNumFaces = maxNumFaces;
    in->downscaleFactor = downscaleFactor;
    in->vendor = 0;
    auto out = sp<KyvFaceDetectOffline2Results>::make();
    auto interface = sp<KyvFaceDetectOffline2Wrapper::Interface>::make(
            KYV_ALGO_OFFLINE_FACE_DETECT, "KyvFaceDetectOffline2OnDemand", "01.00.000", in, out);

    // Declared before the wrapper, which keeps its address: locals are destroyed in reverse order,
    // so the parent is still there when this reference to the wrapper goes.
    KyvOfflineFaceDetectFakeParent parent;
    auto wrapper = sp<KyvFaceDetectOffline2Wrapper>::make(&parent, interface);
    wrapper->init();
    wrapper->clearInputFrames();
    // A null frame is not added; prepare() then finds the list empty and answers
    // KYV_ALG_FRAME_COUNT_MISMATCH.
    if (frame != nullptr) wrapper->mInputFrames.push_back(std::move(frame));

    int32_t status = KyvAlgorithmWrapperBase::translateAlgResult(wrapper->prepare());
    if (status != 0) {
        KYV_LOGE("%s: error in prepare: %d", __func__, status);
        return status;
    }
    status = KyvAlgorithmWrapperBase::translateAlgResult(wrapper->process());
    if (status != 0) {
        KYV_LOGE("%s: error in process: %d", __func__, status);
        return status;
    }
    results = out;
    return 0;
}

}  // namespace kyv
