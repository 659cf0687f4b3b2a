// KyvQuorinRelightingPreviewWrapper: the relighting plug-in's preview wrapper (id 32).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "KyvAlgExport.h"
#include "KyvAlgorithmWrapper.h"
#include "KyvQuorinRelightingParams.h"
#include "MegviiHum.h"

namespace kyv {

using KyvRelightingPreviewInterface = KyvAlgorithmInterface<KyvQuorinRelightingInParams, KyvQuorinRelightingOutParams>;

class KyvRelightingThread;
class QuorinRelightingWrapperCore;

// Relights every preview frame with the faces its detection thread found on
// earlier frames, and reports to the owner (postCallbackRTDepth, once per
// change) whether relighting shows: too dark (2), face too small (3), no
// face (7), or shown (0). While the engine is still loading (on a start-up
// thread) frames pass with the active-frame flag clear.
//
// Threads: the preview-handler thread calls init, the setters, prepare and
// process; mLock (taken before the core's lock) guards the members below
// and the thread's start and stop. Detection runs on KyvRelightingThread.
class KYV_ALG_EXPORT KyvQuorinRelightingPreviewWrapper
        : public KyvAlgorithmWrapper<KyvQuorinRelightingInParams, KyvQuorinRelightingOutParams> {
public:
    static constexpr int32_t kDebugIndex = 30;
    static constexpr int32_t kThreadPriority = 10;
    static constexpr int32_t kVotes = 7;
    static constexpr float kVoteShare = 0.6f;
    // The face-size threshold is a percentage of a frame of this size.
    static constexpr int32_t kReferenceWidth = 960;
    static constexpr int32_t kReferenceHeight = 720;

    KyvQuorinRelightingPreviewWrapper(KyvAlgWrapperParent* parent, sp<KyvRelightingPreviewInterface> interface);
    ~KyvQuorinRelightingPreviewWrapper() override;

    // Makes the core and starts its loading and the detection thread; 0.
    Kyv_algStatus_t init() override;
    Kyv_algStatus_t prepare() override;
    Kyv_algStatus_t process() override;

    // Stops and releases the detection thread.
    void cleanup();

    // The adapter, before prepare: the frame's orientation in degrees, the
    // scene lux (-1: unknown) and whether the engine currently reports a face.
    void setOrientation(int32_t degrees);
    void setLux(float lux);
    void setFacePresent(bool present);
    // What the setters last stored.
    int32_t getOrientation() const;
    float getLux() const;
    bool isFacePresent() const;

    // The pieces of process. Votes one frame into the 7-frame ring.
    void addFaceVotingCount(bool present);
    // At least 60 % of the ring's votes are for a face.
    bool checkFaceROIfromVoting() const;
    // Smooths the face's share of the frame (0.3 old, 0.7 new) and compares
    // it with the face-size threshold scaled to the frame; a frame size of 0
    // counts as 960 x 720.
    bool isFaceDistanceValid(const MGHUMRect& face, const Kyv_buffer2DParams_t& frame);

    // Tests: the core and the detection thread (null before init).
    std::shared_ptr<QuorinRelightingWrapperCore> getCore() const;
    sp<KyvRelightingThread> getRelightingThread() const;

private:
    void cleanupLocked();

    mutable std::mutex mLock;
    sp<KyvRelightingPreviewInterface> mRelightingInterface;
    std::shared_ptr<QuorinRelightingWrapperCore> mRelighting;
    std::shared_ptr<const Kyv_Relighting_Config_t> mConfig;
    int32_t mLastStatus = KYV_DEPTH_SCENE_VALID;
    sp<KyvRelightingThread> mRelightingThread;
    int32_t mOrientation = 0;
    float mLux = -1.0f;
    float mFaceAreaPercent = 0.0f;
    bool mFacePresent = false;
    uint8_t mFaceVotes[kVotes] = {};
    int32_t mVoteIndex = 0;
    MGHUMRect mLastFace{0, 0, 0, 0};
};

}  // namespace kyv
