// KyvFGAnalysisThread: the foreground analysis thread, one analysis per complete preview frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "KyvAlgorithmIds.h"
#include "KyvMessage.h"
#include "KyvProcessThread.h"

namespace kyv {

class KyvAnalysisEngineIntf;

// Every handler runs under mLock, so waitForCompletion waits for a frame
// analysis in progress. The foreground analysis object and the scene
// classifier belong to the analysis stage, not part of this build: the
// handlers check what they can and log that the analysis is missing.
class KyvFGAnalysisThread : public KyvProcessThread {
public:
    static constexpr uint32_t kWhatPreviewFrame = KyvFourCC("pref");
    static constexpr uint32_t kWhatSceneClassifier = KyvFourCC("scen");
    static constexpr uint32_t kWhatBGSceneProp = KyvFourCC("bgsp");
    static constexpr uint32_t kWhatLastAutoCapture = KyvFourCC("lact");

    // engine: not owned, may be null; it outlives the thread.
    KyvFGAnalysisThread(KyvAnalysisEngineIntf* engine, int32_t priority);
    ~KyvFGAnalysisThread() override;

    // Any thread. Each posts its message without delay; 0 or the post status.
    int PostFrameToAnalysis(int64_t timestamp);
    int PostUpdateSceneClassifier(int64_t timestamp);
    int PostSendBGSceneProp();
    int PostLastAutoCaptureTimestampNs(int64_t timestamp);

    // Any thread but this one: waits for the handler in progress.
    void waitForCompletion();

    // Any thread. False: the analysis object is missing.
    bool enableAlgorithmAnalysis(Kyv_algorithms_e id);
    bool disableAlgorithmAnalysis(Kyv_algorithms_e id);
    bool isAlgorithmEnabled(Kyv_algorithms_e id);

    // Any thread. The last auto-capture time stored by 'lact'.
    int64_t getLastAutoCaptureTimestampNs() const { return mLastAutoCaptureNs.load(); }
    // Any thread. Preview frames handled and skipped so far (diagnostics).
    uint64_t getHandledFrames() const { return mHandledFrames.load(); }

    void onMessageReceived(const sp<KyvMessage>& msg) override;

private:
    void handlePreviewFrame(int64_t timestamp);
    int postWithTimestamp(uint32_t what, int64_t timestamp);

    KyvAnalysisEngineIntf* const mEngine;  // not owned
    std::mutex mLock;          // held by every handler and waitForCompletion
    std::atomic<int64_t> mLastAutoCaptureNs{-1};
    std::atomic<uint64_t> mHandledFrames{0};
};

}  // namespace kyv
