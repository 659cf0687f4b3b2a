// KyvAlgMorphoPhotoSolidConfig: the capture adapter of the stabilised multi-frame merge (algorithm 2) over the wrapper of the record's entry-point table.
#pragma once

#include <cstdint>
#include <memory>

#include "KyvAlgConfig.h"
#include "KyvMorphoPhotoSolidWrapper.h"
#include "KyvPhotoSolidParams.h"
#include "Kyv_DISConfig_Vndr2_t.h"
#include "StrongPointer.h"

namespace kyv {

class KyvStateMachineFrameStackBase;

// Stacks the burst of a frame-stack capture (low-light frame stack, display
// flash, PS/CS fusion) into one low-noise frame through the stabiliser
// plug-in, whose wrapper comes from the first entry of the record's
// entry-point table (the plug-in is not linked). Before the merge it hands
// the wrapper the tuning row its owner's request chose (profile, row, lux);
// after it, both post indexes of the owner's frame-stacking parameters
// become the merged frame count, which the final JPEG request takes. In a
// dual capture it also copies the mono frame matching the sharpest input
// into the alternate output and places the merged frame into the matching
// frame record, which it hands to the owner's next stage.
//
// Threads: prepare and process on the thread of the owner's algorithm
// chain; cancelAsync from the thread that cancels the capture.
class KyvAlgMorphoPhotoSolidConfig : public KyvAlgConfig<std::shared_ptr<const Kyv_DISConfig_Vndr2_t>> {
public:
    KyvAlgMorphoPhotoSolidConfig(KyvStateMachineBase* owner, std::shared_ptr<const Kyv_DISConfig_Vndr2_t> config);
    ~KyvAlgMorphoPhotoSolidConfig() override;

    int32_t init() override;
    // 0 without wrapper; the translated frame-setup status when frames are
    // missing; else the owner's row into the wrapper and its translated prepare.
    int32_t prepare() override;
    // 0 without wrapper; the wrapper's translated status; on success the
    // post indexes and, in a dual capture, the mono and merged frames placed.
    int32_t process() override;
    void cancelAsync(bool wait) override;
    bool logActive() override;

    // Dual capture: the alternate input at index (the first when index is
    // out of range) copied into the first alternate output.
    void selectAltOutputFrames(int index);
    // Dual capture: the merged frame becomes the key-stream full frame of
    // the input frame record at index (the first when out of range), which
    // goes to the owner's addInputFrameDataToAlgs.
    void selectOutputFrameData(int index);

    const sp<KyvPhotoSolidInParams>& getInParams() const { return mInParams; }
    const sp<KyvPhotoSolidOutParams>& getOutParams() const { return mOutParams; }
    const sp<KyvMorphoPhotoSolidWrapper>& getWrapper() const { return mWrapper; }

private:
    void initWrapper(const std::shared_ptr<const Kyv_DISConfig_Vndr2_t>& config, sp<KyvPhotoSolidInParams>& in,
                     sp<KyvPhotoSolidOutParams>& out);
    KyvStateMachineFrameStackBase* stackOwner(const sp<KyvStateMachineBase>& owner) const;

    sp<KyvPhotoSolidInParams> mInParams;
    sp<KyvPhotoSolidOutParams> mOutParams;
    sp<KyvPhotoSolidInterface> mInterface;
    sp<KyvMorphoPhotoSolidWrapper> mWrapper;
};

}  // namespace kyv
