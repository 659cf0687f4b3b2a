// KyvOfflineFaceDetectFakeParent: the stand-alone owner of a wrapper run on demand.
#pragma once

#include <cstdint>

#include "KyvAlgExport.h"
#include "KyvAlgWrapperParent.h"

namespace kyv {

// Nothing owns an on-demand run, so no call back to an owner is expected:
// each operation logs "KyvOfflineFaceDetectFakeParent: %s: Error: unexpected
// call" at warning level, under the wrapper's tag, and does nothing;
// isCanceled and setRefocusPosition answer false. Any thread.
class KYV_ALG_EXPORT KyvOfflineFaceDetectFakeParent : public KyvAlgWrapperParent {
public:
    bool isCanceled() override;
    void postCallbackRTDepth(DEPTH_ERROR_TYPE status) override;
    void postCallbackBestShotVideo(int64_t start, int64_t stop, int32_t jobId) override;
    bool setRefocusPosition(int64_t timestamp, Kyv_Refocus_Pos_t position) override;
};

}  // namespace kyv
