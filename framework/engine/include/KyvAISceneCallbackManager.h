// KyvAISceneCallbackManager: debounces AI-scene reports into "ai-scene" callbacks.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

#include "KyvSceneIndex.h"

namespace kyv {

class KyvCallbackEngineIntf;

// One per engine (the engine owns it; its history lives as long as the
// engine). A scene is sent when it was reported three times within 3000 ms,
// differs from the last scene sent, the last send is over 3000 ms old and no
// priority scene (night, portrait) suppresses it; NONE is sent only after
// 3000 ms without a real scene. Every operation takes mLock; the callback
// itself is posted after mLock is released, so a host may report scenes from
// inside its callback.
class KyvAISceneCallbackManager {
public:
    static constexpr int32_t kHitWindowMs = 3000;
    static constexpr int32_t kHitsNeeded = 3;
    static constexpr int32_t kIntervalMs = 3000;
    static constexpr size_t kAttemptsKept = 3;

    // engine: receives the callbacks; not owned, may be null, outlives this.
    explicit KyvAISceneCallbackManager(KyvCallbackEngineIntf* engine);
    KyvAISceneCallbackManager(const KyvAISceneCallbackManager&) = delete;
    KyvAISceneCallbackManager& operator=(const KyvAISceneCallbackManager&) = delete;

    // Any thread (the AI scene adapters). Records one attempt; true when the
    // rules let the callback go out. The scene counts as sent from then on,
    // whatever the post answers (without an engine or host nothing arrives).
    bool attemptCallback(KyvSceneIndex_e scene, int64_t attemptTs);
    // Any thread. The scene of the last callback sent (0 after reset).
    KyvSceneIndex_e getLastScene();
    // Any thread (the engine's stop). Forgets the last scene sent and the last
    // attempt time; the attempt history stays.
    void reset();

private:
    struct LastSent {
        KyvSceneIndex_e scene = KYV_AI_SCENE_NONE;
        int64_t timestamp = 0;
    };

    // All expect mLock held.
    bool isPrioritySceneRecent(KyvSceneIndex_e scene, int64_t ts) const;
    bool isTimestampClear(int64_t ts, KyvSceneIndex_e scene) const;
    static bool hasEnoughConsecutiveScenes(const std::deque<int64_t>& attempts, int64_t ts);

    KyvCallbackEngineIntf* const mEngine;  // not owned, may be null
    std::mutex mLock;                      // guards every member below
    std::map<KyvSceneIndex_e, std::deque<int64_t>> mSceneAttempts;
    LastSent mLastSceneSent;
    int64_t mLastAttemptTs = 0;
};

}  // namespace kyv
