// KyvFGAnalysisThread: the foreground analysis thread, one analysis per complete preview frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "KyvAlgorithmIds.h"
#include "KyvMessage.h"
#include "KyvProcessThread.h"
#include "StrongPointer.h"

namespace kyv {

class KyvAnalysisEngineIntf;
class KyvEngine;
class KyvFgAnalysis;

// Owns the engine's foreground analysis (KyvFgAnalysis), made and
// initialised with the thread. Every handler runs under mLock, so
// waitForCompletion waits for a frame analysis in progress; enable, disable
// and isAlgorithmEnabled go to the analysis without the lock (it publishes
// its adapter list for them). 'scen' and 'bgsp' go to the engine's scene
// classifier, when it has one, under the same lock.
class KyvFGAnalysisThread : public KyvProcessThread {
public:
    static constexpr uint32_t kWhatPreviewFrame = KyvFourCC("pref");
    static constexpr uint32_t kWhatSceneClassifier = KyvFourCC("scen");
    static constexpr uint32_t kWhatBGSceneProp = KyvFourCC("bgsp");
    static constexpr uint32_t kWhatLastAutoCapture = KyvFourCC("lact");

    // engine: not owned, may be null; it outlives the thread. The analysis
    // reaches the whole engine; with only the analysis view (tests) it has
    // no engine and fails each frame the thread hands it.
    KyvFGAnalysisThread(KyvEngine* engine, int32_t priority);
    KyvFGAnalysisThread(KyvAnalysisEngineIntf* engine, int32_t priority);
    ~KyvFGAnalysisThread() override;

    // Any thread. Each posts its message without delay; 0 or the post status.
    int PostFrameToAnalysis(int64_t timestamp);
    int PostUpdateSceneClassifier(int64_t timestamp);
    int PostSendBGSceneProp();
    int PostLastAutoCaptureTimestampNs(int64_t timestamp);

    // Any thread but this one: waits for the handler in progress, then
    // re-initialises the analysis (the preview is going down).
    void waitForCompletion();

    // Any thread. False: the analysis has no active adapter of that id.
    bool enableAlgorithmAnalysis(Kyv_algorithms_e id);
    bool disableAlgorithmAnalysis(Kyv_algorithms_e id);
    bool isAlgorithmEnabled(Kyv_algorithms_e id);

    // Any thread. The last time posted with 'lact' (-1 before any); the
    // analysis keeps it as its last auto-capture time.
    int64_t getLastAutoCaptureTimestampNs() const { return mLastAutoCaptureNs.load(); }
    // Any thread. Preview frames handed to the analysis so far (diagnostics).
    uint64_t getHandledFrames() const { return mHandledFrames.load(); }
    // Any thread. The analysis, made with the thread.
    const sp<KyvFgAnalysis>& getAnalysis() const { return mAnalysis; }

    void onMessageReceived(const sp<KyvMessage>& msg) override;

private:
    void handlePreviewFrame(int64_t timestamp);
    int postWithTimestamp(uint32_t what, int64_t timestamp);

    KyvFGAnalysisThread(KyvAnalysisEngineIntf* engine, int32_t priority, KyvEngine* fullEngine);

    KyvAnalysisEngineIntf* const mEngine;  // not owned
    const sp<KyvFgAnalysis> mAnalysis;     // made in the constructor, never replaced
    std::mutex mLock;          // held by every handler and waitForCompletion
    std::atomic<int64_t> mLastAutoCaptureNs{-1};
    std::atomic<uint64_t> mHandledFrames{0};
};

}  // namespace kyv
