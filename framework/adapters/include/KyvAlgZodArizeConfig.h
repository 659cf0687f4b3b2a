// KyvAlgZodArizeConfig: the capture adapter of ZodArize, the focus stack (algorithm 13), over the plug-in opened by name, and the ZodArize scene test.
#pragma once

#include <cstdint>
#include <memory>

#include "KyvAlgConfig.h"
#include "KyvZodArizeWrapper.h"
#include "Kyv_ZodArize_t.h"
#include "StrongPointer.h"

namespace kyv {

class KyvAnalysisDataReader;
class KyvConfig;
class KyvFrameHist;
class KyvVendorData;

// Fuses the focus bracket of the ZodArize state machine into one
// all-in-focus frame through the wrapper of libkyvalg-qcfocus (opened once
// per process); it hands over the configuration and the frames and forwards
// cancellation. prepare and process run on the thread of the owner's chain.
//
// The static scene test tells the scene classifier whether a scene suits
// ZodArize: a close subject (lens focus distance, or a preview face) and no
// subject or device motion in the recent window.
class KyvAlgZodArizeConfig : public KyvAlgConfig<std::shared_ptr<const Kyv_ZodArize_t>> {
public:
    KyvAlgZodArizeConfig(KyvStateMachineBase* owner, std::shared_ptr<const Kyv_ZodArize_t> config);
    ~KyvAlgZodArizeConfig() override;

    int32_t init() override;
    // KYV_FAILED without wrapper; the translated frame setup when frames are
    // missing; else the wrapper's translated prepare.
    int32_t prepare() override;
    // KYV_FAILED without wrapper; else the wrapper's translated process.
    int32_t process() override;
    void cancelAsync(bool wait) override;
    // The adapter's own container, always empty.
    std::shared_ptr<KyvVendorData> getVendorData() override { return mVendorData; }
    bool logActive() override;

    // The scene classifier's thread. False at the first missing input (frame
    // history, configuration, collector, newest key-stream record and its
    // capture result), for a subject neither close (focus distance below
    // "min-focus-distance") nor a preview face, or for motion in the window
    // of "motion-duration" ms ending at timestampNs (the collector's latest
    // when 0 or less): a valid subject-motion score at or above
    // "subject-motion-score" or an any-motion count at or above
    // "device-motion-count". True otherwise, also for an empty window.
    static bool isZodarizeScene(int64_t timestampNs, const std::shared_ptr<KyvConfig>& config,
                                const KyvFrameHist* frameHist, KyvAnalysisDataReader* collector);

    const sp<KyvZodArizeInParams>& getInParams() const { return mInParams; }
    const sp<KyvZodArizeWrapper>& getWrapper() const { return mWrapper; }

private:
    void initWrapper(const std::shared_ptr<const Kyv_ZodArize_t>& config, sp<KyvZodArizeInParams>& in,
                     sp<KyvZodArizeOutParams>& out);

    sp<KyvZodArizeInParams> mInParams;
    sp<KyvZodArizeOutParams> mOutParams;
    sp<KyvZodArizeInterface> mInterface;
    sp<KyvZodArizeWrapper> mWrapper;
    std::shared_ptr<KyvVendorData> mVendorData;
};

}  // namespace kyv
