// KyvOfflineFaceDetectOnDemand: the configuration record of one request, the adapter's phases, a copy of its results.
#include "KyvOfflineFaceDetectOnDemand.h"

#include "KyvOfflineFaceDetectConfig.h"

// Runs one face detection from start to end within the call. A fresh configuration record and a
// fresh adapter are made for the request, then the adapter's phases run in order, each one only if
// those before it succeeded. The results are updated and copied out afterwards whether or not a
// phase failed, so no state is carried from one request to the next here.
#define LOG_TAG "KyvOfflineFaceDetectConfig"
#include "KyvLog.h"

namespace kyv {

namespace {
constexpr int kOfflineFaceDetectOnDemandDebugIndex = 8;
}  // namespace

int32_t KyvOfflineFaceDetectOnDemand::process(sp<KyvPixelFrameData> frame,
                                              std::shared_ptr<Kyv_OfflineFaceDetectResults_Vndr1_t>& out,
                                              bool useDownScale, bool sortBySize, int32_t maxNumFaces,
                                              int32_t downscaleFactor) {
    // Drops what the caller passed in at once; from here on it is replaced by a new record, also
    // when the detection fails.
    out.reset();
    auto record = std::make_shared<Kyv_OfflineFaceDetectConfig_Vndr1_t>();
    record->enable = true;
    record->debugDrawFaces = false;
    record->useDownscale = useDownScale;
    record->sortSizeEnable = sortBySize;
    record->vendor = 0;
    record->maxNumFaces = maxNumFaces;
    record->downscaleFactor = downscaleFactor;
    record->initDynamicParams();

    const int64_t timestamp = frame != nullptr ? frame->getTimestamp() : 0;
    auto adapter = sp<KyvOfflineFaceDetectConfig>::make(nullptr, record, std::vector<sp<KyvPixelFrameData>>{frame});
    KYV_LOGAD(kOfflineFaceDetectOnDemandDebugIndex, "%s InputFrame Timestamp:%ld", __func__,
              static_cast<long>(timestamp));
    auto fresh = std::make_shared<Kyv_OfflineFaceDetectResults_Vndr1_t>();

    adapter->DEBUG_logInfo("unknown");
    KYV_LOGAD(kOfflineFaceDetectOnDemandDebugIndex, "%s: Init Algorithm", __func__);
    int32_t failed = adapter->init();
    if (failed == KYV_OK) {
        KYV_LOGAD(kOfflineFaceDetectOnDemandDebugIndex, "%s: Prepare Algorithm", __func__);
        failed = adapter->prepare();
    }
    if (failed == KYV_OK) {
        KYV_LOGAD(kOfflineFaceDetectOnDemandDebugIndex, "%s: Process Algorithm", __func__);
        failed = adapter->process();
    }
    KYV_LOGAD(kOfflineFaceDetectOnDemandDebugIndex, "%s: Update Algorithm results", __func__);
    // Runs after a failure too, and is told of it by the argument, so that the stored results
    // reflect the failed run.
    int32_t status = adapter->updateResults(failed != KYV_OK);
    if (status == KYV_OK) {
        KYV_LOGAD(kOfflineFaceDetectOnDemandDebugIndex, "%s: Copy Offline FD Algorithm Results", __func__);
        std::shared_ptr<KyvAlgResultsBase> target = fresh;
        status = adapter->copyResults(target);
    }
    // The caller gets a non-null record on every return, so the returned status, not the pointer,
    // tells whether the detection worked.
    out = std::move(fresh);
    // A failed step stays the answer even though its (invalid) results were stored.
    return failed != KYV_OK ? failed : status;
}

}  // namespace kyv
