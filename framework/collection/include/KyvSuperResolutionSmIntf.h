// KyvSuperResolutionSmIntf: what the super-resolution request filter asks of its state machine (sharpness, counts, burst exposure).
#pragma once

#include <cstdint>

#include "StrongPointer.h"

namespace kyv {

class KyvPixelFrameData;

// The exposure of a super-resolution burst: the frame's sensor sensitivity
// times its post-RAW sensitivity boost / 100, and its exposure time.
struct Kyv_SuperResolution_Parameters_t {
    int32_t iso = 0;
    int64_t expTime = 0;  // ns
};

// The super-resolution state machine as its request filter sees it. The
// filter calls every operation on the ring buffer thread while it collects.
class KyvSuperResolutionSmIntf {
public:
    // How many frames a request keeps ("min-merge-frames"); 0 without one.
    virtual int32_t getMinRequiredFrameCount() = 0;
    // The kept frames are uniformly sharp once the least sharp is at least
    // this fraction of the sharpest; 0 without one.
    virtual float getSharpnessRatioThreshold() = 0;
    // The frame's sharpness: 0 with sharpness set, another status otherwise.
    virtual int32_t calcSharpness(const sp<KyvPixelFrameData>& frame, double& sharpness) = 0;
    // Stores the burst exposure; timestamp names the frame it came from.
    virtual void setFrameParam(int64_t timestamp, const Kyv_SuperResolution_Parameters_t& params) = 0;

protected:
    ~KyvSuperResolutionSmIntf() = default;
};

}  // namespace kyv
