// KyvCompositionWrapper: the composition plug-in wrapper (algorithm 17) over KyvComposition.
#pragma once

#include <cstdint>
#include <memory>

#include "KyvAlgExport.h"
#include "KyvAlgorithmWrapper.h"
#include "KyvCompositionParams.h"
#include "RefBase.h"

namespace kyv {

class KyvComposition;

using KyvCompositionInterface = KyvAlgorithmInterface<KyvCompositionInputParams, KyvCompositionOutputParams>;

// Levels and crops the first input frame into the first output frame by the
// features the configuration switches on, and reports what it did in the Out
// parameters. Runs on the capture adapter's processing thread, once per
// capture; cancellation is polled before and after the work.
class KYV_ALG_EXPORT KyvCompositionWrapper
        : public KyvAlgorithmWrapper<KyvCompositionInputParams, KyvCompositionOutputParams> {
public:
    static const uint32_t algorithmID;
    static const char* const algorithmName;
    static const char* const algorithmVersion;

    KyvCompositionWrapper(KyvAlgWrapperParent* parent, sp<KyvCompositionInterface> interface);
    ~KyvCompositionWrapper() override;

    // 0; 3 when cancelled; 5 without input frames or when the frame records
    // do not match them.
    Kyv_algStatus_t prepare() override;
    // 0 when a crop was applied (Out status 0); 6 when none was (Out status
    // 2, output frame untouched) or there is no algorithm; 5 without frames;
    // 1 without In parameters or configuration; 3 when cancelled.
    Kyv_algStatus_t process() override;

private:
    sp<KyvCompositionInterface> mCompositionInterface;
    std::unique_ptr<KyvComposition> mComposition;
};

}  // namespace kyv
