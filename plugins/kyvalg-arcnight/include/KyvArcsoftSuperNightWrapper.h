// KyvArcsoftSuperNightWrapper: the super-night plug-in's wrapper (algorithm 20) over the super-night library.
#pragma once

#include <cstdint>
#include <memory>

#include "KyvAlgExport.h"
#include "KyvAlgorithmWrapper.h"
#include "KyvArcsoftSuperNightParams.h"
#include "KyvProfiler.h"

namespace kyv {

using KyvSuperNightInterface = KyvAlgorithmInterface<KyvArcsoftSuperNightInParams, KyvArcsoftSuperNightOutParams>;

// Merges a burst of eight NV12 frames of a dark scene into the first output
// frame through the super-night library and ArcSoft's memory library, both
// opened by file name once per process (ArcsoftSuperNightLoaders.h). The
// super-night adapter or the background engine makes it and calls, on its
// processing thread: init (a 210 MiB pool for the library, the engine
// handle), setupInputOutputFrames, prepare, process (Out parameters on
// success). Exactly eight input frames with one EV each are merged; other
// counts are refused with 5. The owner's cancel is polled at the start of
// prepare and process and, through the library's cancel check, within the
// merge, which then stops within a band of rows and process answers 3.
class KYV_ALG_EXPORT KyvArcsoftSuperNightWrapper
        : public KyvAlgorithmWrapper<KyvArcsoftSuperNightInParams, KyvArcsoftSuperNightOutParams> {
public:
    static const uint32_t algorithmID;
    static const char* const algorithmName;
    static const char* const algorithmVersion;
    static const char* const interfaceName;
    static const char* const interfaceVersion;
    static constexpr int32_t kDebugIndex = 31;
    static constexpr int32_t kFrames = 8;
    static constexpr int64_t kMemoryPoolBytes = 0xD200000;

    KyvArcsoftSuperNightWrapper(KyvAlgWrapperParent* parent, sp<KyvSuperNightInterface> interface);
    ~KyvArcsoftSuperNightWrapper() override;

    Kyv_algStatus_t init() override;
    Kyv_algStatus_t prepare() override;
    Kyv_algStatus_t process() override;
    std::shared_ptr<KyvVendorData> getVendorData() override;
    virtual int32_t getMemRequired();

private:
    Kyv_algStatus_t checkFrameCounts(const char* operation) const;
    // The library's cancel check: the owner's cancel (this wrapper as user data).
    static int32_t cancelRequested(void* self);

    sp<KyvSuperNightInterface> mSuperNightInterface;
    KyvProfiler mProfiler;
    void* mHandle = nullptr;
    void* mMemoryBlock = nullptr;
    void* mMemoryManager = nullptr;
};

}  // namespace kyv
