// KyvAISceneCallbackManager: the debouncing rules of the AI-scene callback.
#include "KyvAISceneCallbackManager.h"

#include "KyvCallback.h"
#include "KyvSaturatedMath.h"

#define LOG_TAG "KyvAISceneCallbackManager"
#include "KyvLog.h"

namespace kyv {

namespace {
constexpr int64_t kMsToNs = 1000000;
}  // namespace

// The reports' timestamps are the camera's and may lie anywhere in int64: each
// rule compares their differences, held at the int64 limits, which decides
// as the exact times do.

KyvAISceneCallbackManager::KyvAISceneCallbackManager(KyvCallbackEngineIntf* engine) : mEngine(engine) {}

bool KyvAISceneCallbackManager::isPrioritySceneRecent(KyvSceneIndex_e scene, int64_t ts) const {
    auto it = mSceneAttempts.find(scene);
    if (it == mSceneAttempts.end() || it->second.empty()) return false;
    return kyvSubSaturated(ts, it->second.back()) < kIntervalMs * kMsToNs;
}

bool KyvAISceneCallbackManager::isTimestampClear(int64_t ts, KyvSceneIndex_e scene) const {
    if (scene == KYV_AI_SCENE_NIGHT) {
        if (isPrioritySceneRecent(KYV_AI_SCENE_PORTRAIT, ts)) return false;
    } else {
        if (isPrioritySceneRecent(KYV_AI_SCENE_NIGHT, ts)) return false;
        if (scene == KYV_AI_SCENE_NONE && kyvSubSaturated(ts, mLastAttemptTs) < kIntervalMs * kMsToNs) return false;
    }
    return kyvSubSaturated(ts, mLastSceneSent.timestamp) > kIntervalMs * kMsToNs;
}

bool KyvAISceneCallbackManager::hasEnoughConsecutiveScenes(const std::deque<int64_t>& attempts, int64_t ts) {
    int hits = 0;
    for (int64_t t : attempts) {
        if (kyvSubSaturated(ts, t) < kHitWindowMs * kMsToNs) ++hits;
    }
    return hits >= kHitsNeeded;
}

bool KyvAISceneCallbackManager::attemptCallback(KyvSceneIndex_e scene, int64_t attemptTs) {
    {
        std::lock_guard<std::mutex> lock(mLock);
        std::deque<int64_t>& attempts = mSceneAttempts[scene];
        attempts.push_back(attemptTs);
        if (attempts.size() > kAttemptsKept) attempts.pop_front();
        if (scene != KYV_AI_SCENE_NONE) mLastAttemptTs = attemptTs;
        if (scene == mLastSceneSent.scene) return false;
        if (!isTimestampClear(attemptTs, scene)) return false;
        if (!hasEnoughConsecutiveScenes(attempts, attemptTs)) return false;
        mLastSceneSent = LastSent{scene, attemptTs};
    }
    // Sent outside the lock: a host may report scenes again from its callback.
    // The post's own result is not looked at: the scene counts as sent.
    KyvCallbackAIScene callback(mEngine, scene, attemptTs);
    (void)callback.post();
    return true;
}

KyvSceneIndex_e KyvAISceneCallbackManager::getLastScene() {
    std::lock_guard<std::mutex> lock(mLock);
    return mLastSceneSent.scene;
}

void KyvAISceneCallbackManager::reset() {
    std::lock_guard<std::mutex> lock(mLock);
    mLastAttemptTs = 0;
    mLastSceneSent = LastSent{};
}

}  // namespace kyv
