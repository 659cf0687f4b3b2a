// KyvAISceneCallbackManager: debounces AI-scene reports into "ai-scene" callbacks.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

#include "KyvSceneIndex.h"

namespace kyv {

class KyvEngine;

// Process-wide state (static members only). A scene is sent when it was
// reported three times within 3000 ms, differs from the last scene sent, the
// last send is over 3000 ms old and no priority scene (night, portrait)
// suppresses it; NONE is sent only after 3000 ms without a real scene.
// Every operation takes sLock; the callback itself is posted after sLock is
// released, so a host may report scenes from inside its callback.
class KyvAISceneCallbackManager {
public:
    static constexpr int32_t kHitWindowMs = 3000;
    static constexpr int32_t kHitsNeeded = 3;
    static constexpr int32_t kIntervalMs = 3000;
    static constexpr size_t kAttemptsKept = 3;

    KyvAISceneCallbackManager() = delete;

    // Any thread (the AI scene adapters). Records one attempt; returns true
    // when it sent the callback.
    static bool attemptCallback(KyvEngine* engine, KyvSceneIndex_e scene, int64_t attemptTs);
    // Any thread. The scene of the last callback sent (0 after reset).
    static KyvSceneIndex_e getLastScene();
    // Any thread (the engine's stop). Forgets the last scene sent and the last
    // attempt time; the attempt history stays.
    static void reset();

private:
    struct LastSent {
        KyvSceneIndex_e scene = KYV_AI_SCENE_NONE;
        int64_t timestamp = 0;
    };

    // All expect sLock held.
    static bool isPrioritySceneRecent(KyvSceneIndex_e scene, int64_t ts);
    static bool isTimestampClear(int64_t ts, KyvSceneIndex_e scene);
    static bool hasEnoughConsecutiveScenes(const std::deque<int64_t>& attempts, int64_t ts);

    static std::mutex sLock;  // guards every member below
    static std::map<KyvSceneIndex_e, std::deque<int64_t>> sSceneAttempts;
    static LastSent sLastSceneSent;
    static int64_t sLastAttemptTs;
};

}  // namespace kyv
