// KyvBlinkAvoidanceConfig: the capture adapter of blink avoidance (algorithm 22): replaces a shot in which somebody blinked by the frame with the least blinking.
#pragma once

#include <cstdint>
#include <memory>

#include "BlinkAvoidance_result_t.h"
#include "KyvAlgConfig.h"
#include "KyvCameraMetadata.h"
#include "KyvPixelFrameData.h"
#include "Kyv_BlinkAvoidance_config_t.h"
#include "StrongPointer.h"

namespace kyv {

// Scores every frame the blink-avoidance state machine collected by the eye
// blink degrees of its faces (from the engine's face utilities: the sum of
// both eyes' degrees, averaged over the faces; 0 without faces) and writes
// the least blinking one into the first output buffer, unless the
// sequence's reference frame scores within "ref-frame-threshold" of it: the
// capture is then cancelled (10) or, when a composition step follows
// (pass-through allowed), continues on the reference frame (17). No plug-in:
// the logic is the adapter's own. init, prepare and process run on the
// snapshot process thread; the frame lists are complete by then.
class KyvBlinkAvoidanceConfig : public KyvAlgConfig<std::shared_ptr<const Kyv_BlinkAvoidance_config_t>> {
public:
    static constexpr int32_t kDebugIndex = 33;

    KyvBlinkAvoidanceConfig(KyvStateMachineBase* owner, std::shared_ptr<const Kyv_BlinkAvoidance_config_t> config);
    ~KyvBlinkAvoidanceConfig() override;

    // 0.
    int32_t init() override;
    // 3 without input images or output buffers; 8 without reference frame
    // record, engine or face utilities; else 0.
    int32_t prepare() override;
    // 0 with the least blinking frame written; 10 or 17 when the reference
    // is better; 3 when the chosen position has no image (the record and
    // image lists differ in length or the position lies outside them).
    int32_t process() override;
    bool logActive() override;

    // The least blinking input record (the reference's own record skipped;
    // on equal scores the later one) and the reference's score.
    BlinkAvoidance_result_t findBestAndRefFrameDegrees();
    // The blink average of one frame; 0 without engine, face utilities or faces.
    double getBlinkDegreeAverage(const sp<KyvPixelFrameData>& image,
                                 const std::shared_ptr<KyvCameraMetadata>& metadata);
    // 0 when the reference is not better; else 10, or 17 with the reference
    // written out when pass-through is allowed.
    int32_t considerReferenceFrame(BlinkAvoidance_result_t& result);
    // refBlinkAverage - minBlinkAverage below the configured threshold.
    bool isReferenceBetter(BlinkAvoidance_result_t& result);
};

}  // namespace kyv
