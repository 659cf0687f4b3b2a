// KyvAISceneCallbackManager: the debouncing rules of the AI-scene callback.
#include "KyvAISceneCallbackManager.h"

#include "KyvCallback.h"

#define LOG_TAG "KyvAISceneCallbackManager"
#include "KyvLog.h"

namespace kyv {

namespace {
constexpr int64_t kMsToNs = 1000000;
}  // namespace

std::mutex KyvAISceneCallbackManager::sLock;
std::map<KyvSceneIndex_e, std::deque<int64_t>> KyvAISceneCallbackManager::sSceneAttempts;
KyvAISceneCallbackManager::LastSent KyvAISceneCallbackManager::sLastSceneSent;
int64_t KyvAISceneCallbackManager::sLastAttemptTs = 0;

bool KyvAISceneCallbackManager::isPrioritySceneRecent(KyvSceneIndex_e scene, int64_t ts) {
    auto it = sSceneAttempts.find(scene);
    if (it == sSceneAttempts.end() || it->second.empty()) return false;
    return it->second.back() + kIntervalMs * kMsToNs > ts;
}

bool KyvAISceneCallbackManager::isTimestampClear(int64_t ts, KyvSceneIndex_e scene) {
    if (scene == KYV_AI_SCENE_NIGHT) {
        if (isPrioritySceneRecent(KYV_AI_SCENE_PORTRAIT, ts)) return false;
    } else {
        if (isPrioritySceneRecent(KYV_AI_SCENE_NIGHT, ts)) return false;
        if (scene == KYV_AI_SCENE_NONE && sLastAttemptTs + kIntervalMs * kMsToNs > ts) return false;
    }
    return sLastSceneSent.timestamp + kIntervalMs * kMsToNs < ts;
}

bool KyvAISceneCallbackManager::hasEnoughConsecutiveScenes(const std::deque<int64_t>& attempts, int64_t ts) {
    int hits = 0;
    for (int64_t t : attempts) {
        if (t > ts - kHitWindowMs * kMsToNs) ++hits;
    }
    return hits >= kHitsNeeded;
}

bool KyvAISceneCallbackManager::attemptCallback(KyvEngine* engine, KyvSceneIndex_e scene, int64_t attemptTs) {
    {
        std::lock_guard<std::mutex> lock(sLock);
        std::deque<int64_t>& attempts = sSceneAttempts[scene];
        attempts.push_back(attemptTs);
        if (attempts.size() > kAttemptsKept) attempts.pop_front();
        if (scene != KYV_AI_SCENE_NONE) sLastAttemptTs = attemptTs;
        if (scene == sLastSceneSent.scene) return false;
        if (!isTimestampClear(attemptTs, scene)) return false;
        if (!hasEnoughConsecutiveScenes(attempts, attemptTs)) return false;
        sLastSceneSent = LastSent{scene, attemptTs};
    }
    // Sent outside the lock: a host may report scenes again from its callback.
    KyvCallbackAIScene callback(engine, scene, attemptTs);
    callback.post();
    return true;
}

KyvSceneIndex_e KyvAISceneCallbackManager::getLastScene() {
    std::lock_guard<std::mutex> lock(sLock);
    return sLastSceneSent.scene;
}

void KyvAISceneCallbackManager::reset() {
    std::lock_guard<std::mutex> lock(sLock);
    sLastAttemptTs = 0;
    sLastSceneSent = LastSent{};
}

}  // namespace kyv
