// KyvAlgWrapperParent: the owner interface a plug-in wrapper calls back, with the records it passes.
#pragma once

#include <cstdint>

#include "KyvAlgExport.h"

namespace kyv {

// Status of the real-time depth preview, as the depth plug-ins report it.
enum DEPTH_ERROR_TYPE : int32_t {
    KYV_DEPTH_SCENE_VALID = 0,
    KYV_DEPTH_LENS_COVERED = 1,
    KYV_DEPTH_TOO_DARK = 2,
    KYV_DEPTH_DISTANCE_3 = 3,  // 3 to 5: the depth engine's distance and size verdicts
    KYV_DEPTH_DISTANCE_4 = 4,
    KYV_DEPTH_DISTANCE_5 = 5,
    KYV_DEPTH_NO_VALID_SUBJECT = 7,
};

// A refocus position: the point and the size of the frame it refers to.
struct Kyv_Refocus_Pos_t {
    int32_t valid = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// Implemented by whatever owns a wrapper (an algorithm adapter, the
// background engine's algorithm). The wrapper keeps a plain pointer to it and
// never deletes it, hence no virtual destructor. The wrapper calls these on
// its processing thread (the depth plug-ins also from their depth thread).
class KYV_ALG_EXPORT KyvAlgWrapperParent {
public:
    // Whether the capture or job that runs the algorithm has been cancelled.
    virtual bool isCanceled() = 0;
    // A change of the real-time depth preview status.
    virtual void postCallbackRTDepth(DEPTH_ERROR_TYPE status) = 0;
    // A best-shot video clip for the application (0 and 0 when none follows).
    virtual void postCallbackBestShotVideo(int64_t start, int64_t stop, int32_t jobId) = 0;
    // Stores a refocus position for the frame nearest to timestamp.
    virtual bool setRefocusPosition(int64_t timestamp, Kyv_Refocus_Pos_t position) = 0;

protected:
    ~KyvAlgWrapperParent() = default;
};

}  // namespace kyv
