// KyvImageRefinerWrapper: the image-refiner plug-in wrapper (algorithm 19): crop, or crop and scale, of every frame pair.
#pragma once

#include <cstdint>
#include <memory>

#include "KyvAlgExport.h"
#include "KyvAlgorithmWrapper.h"
#include "KyvImageRefinerParams.h"
#include "RefBase.h"

namespace kyv {

class KyvProfiler;

using KyvImageRefinerInterface = KyvAlgorithmInterface<KyvImageRefinerInParams, KyvImageRefinerOutParams>;

// Cuts the In crop rectangle out of every input frame into the output frame
// of the same index: a plain crop when the rectangle has the first output
// frame's size (or is empty: the top-left corner), a crop and scale
// otherwise. Every pair decides from the rectangle as the owner gave it; the
// rounded rectangle (even, or multiples of 8 for scaling) is stored back
// into the In parameters. Runs on the owner's thread (snapshot processing
// or a background job); cancellation is polled at the start of each phase
// and before every frame pair after the first.
class KYV_ALG_EXPORT KyvImageRefinerWrapper
        : public KyvAlgorithmWrapper<KyvImageRefinerInParams, KyvImageRefinerOutParams> {
public:
    static const uint32_t algorithmID;
    static const char* const algorithmName;
    static const char* const algorithmVersion;
    static const char* const interfaceName;
    static const char* const interfaceVersion;

    KyvImageRefinerWrapper(KyvAlgWrapperParent* parent, sp<KyvImageRefinerInterface> interface);
    ~KyvImageRefinerWrapper() override;

    // 0; 3 when cancelled; 5 without input or output frame.
    Kyv_algStatus_t prepare() override;
    // 0 (Out valid, status 0, time); 3 cancelled; 5 for unequal frame lists
    // or a missing first frame; 1 without In or Out parameters; 2 (Out valid
    // false, status 2) when a crop or scale failed.
    Kyv_algStatus_t process() override;
    virtual int32_t getMemRequired();

private:
    sp<KyvImageRefinerInterface> mRefinerInterface;
    std::unique_ptr<KyvProfiler> mProfiler;
};

}  // namespace kyv
