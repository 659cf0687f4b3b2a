// KyvBlurFilterWrapper: the blur plug-in wrapper (algorithm 8) over the KyvBlurFilter engine.
#pragma once

#include <cstdint>
#include <memory>

#include "KyvAlgExport.h"
#include "KyvAlgorithmWrapper.h"
#include "KyvBlurFilterParams.h"
#include "RefBase.h"

namespace kyv {

class KyvBlurFilter;
class KyvBlurFilterMetablock;

using KyvBlurFilterInterface = KyvAlgorithmInterface<KyvBlurFilterParams, KyvBlurFilterOutParams>;

// Blurs the whole input frame into the first output frame, optionally
// keeping a centre rectangle sharp (debugDemo) and drawing a border
// (debugDraw), and describes the run in an 18-byte vendor-data block. Runs on
// the owner's thread (capture post-processing or a background job): prepare
// sizes the engine for the first input frame and builds a new block from the
// In parameters; process blurs and writes the status into the block. The
// Out parameters are never written.
class KYV_ALG_EXPORT KyvBlurFilterWrapper
        : public KyvAlgorithmWrapper<KyvBlurFilterParams, KyvBlurFilterOutParams> {
public:
    static const uint32_t algorithmID;
    static const char* const algorithmName;
    static const char* const algorithmVersion;
    static const char* const interfaceName;
    static const char* const interfaceVersion;

    KyvBlurFilterWrapper(KyvAlgWrapperParent* owner, sp<KyvBlurFilterInterface> interface);
    ~KyvBlurFilterWrapper() override;

    // 0; 1 without engine; 3 when cancelled. With an empty input list the
    // engine is left as it was.
    Kyv_algStatus_t prepare() override;
    // 0; 2 without output frame, without input, without In parameters or
    // with an engine never initialised; 4 when the last input pair had a
    // missing buffer or another geometry than the engine's; 3 when cancelled
    // (the block keeps its status).
    Kyv_algStatus_t process() override;
    // A copy of the current block (empty container before the first prepare).
    std::shared_ptr<KyvVendorData> getVendorData() override;
    virtual int32_t getMemRequired();

private:
    void setStatus(int32_t status);
    // 4 when the pair's buffers are missing or do not match the engine.
    Kyv_algStatus_t blurPair(const sp<KyvPixelFrameData>& input, const sp<KyvPixelFrameData>& output,
                             const KyvBlurFilterParams& params);

    std::unique_ptr<KyvBlurFilter> mFilter;
    std::shared_ptr<KyvBlurFilterMetablock> mMetablock;
};

}  // namespace kyv
