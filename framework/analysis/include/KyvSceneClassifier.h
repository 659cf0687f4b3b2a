// KyvSceneClassifier: the scene mode of every complete preview frame (normal, low light, HDR, flash, super resolution) and the HDR vote history.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KyvFrameData.h"
#include "KyvSceneAttributes.h"
#include "KyvScenePropertyBase.h"
#include "KyvScenePropertyScene_t.h"
#include "StrongPointer.h"

namespace kyv {

class KyvConfig;
class KyvSceneEngineIntf;
class KyvVendorData;
class Kyv_sceneClassifier_config_t;

// Made by the engine's start (after the worker threads, before the scene
// properties) and dropped by its stop. For each complete preview frame the
// foreground-analysis thread calls sceneClassifierDetect: the frame votes low
// light, HDR and flash into its scene list, the votes of the last N frames
// are weighed, the fixed scene and the debug overrides apply, the scene mode
// goes to the host (on a change, and again at least once a second while
// frames arrive) and the scene list to the scene properties.
//
// Threads. sceneClassifierDetect and sendClassifierBG run only on the
// foreground-analysis thread, serialised by that thread's lock. The capture
// threads pause and resume the HDR history, take the last decision at a
// snapshot and read the decisions for the maker notes: the vote state and the
// current scene record are guarded by mStateLock (a leaf lock, never held
// while calling out). The lux queries read only the frame history.
class KyvSceneClassifier {
public:
    static constexpr int32_t kRingSize = 24;
    static constexpr int32_t kPauseIterations = 30;
    static constexpr int32_t kEqualRunForLatest = 10;
    static constexpr int64_t kResetWindowNs = 5000000000LL;
    static constexpr int64_t kResendIntervalNs = 1000000000LL;

    // engine: not owned, may be null; it outlives the classifier.
    explicit KyvSceneClassifier(KyvSceneEngineIntf* engine);
    ~KyvSceneClassifier();
    KyvSceneClassifier(const KyvSceneClassifier&) = delete;
    KyvSceneClassifier& operator=(const KyvSceneClassifier&) = delete;

    // ---- The engine's start: clears the vote state, posts NORMAL, loads the
    // flat-scene threshold. 0.
    int32_t init();

    // ---- Foreground-analysis thread.
    // 0 classified; 2 the timestamp was the last one, or the frame is not
    // usable (tagged request, AE precapture, missing key-stream metadata);
    // KYV_FAILED without engine, history or configuration, or without the
    // frame, its record or its preview.
    int32_t sceneClassifierDetect(int64_t timestamp);
    // Offers the barcode property from the background analysis' result. 0;
    // KYV_FAILED without engine or scene properties.
    int32_t sendClassifierBG();
    // The property of the stored barcode result when it is valid and holds
    // a decoded text and its decode time; that result then turns invalid,
    // so each decoded barcode is offered once. Null otherwise. Needs the
    // engine.
    std::shared_ptr<KyvScenePropertyBarcode> getBarCodeResult();

    // ---- Scene mode (foreground-analysis thread).
    // Posts the record's scene type to the host when it differs from the
    // current one or the resend interval has passed; the record becomes current.
    void setSceneMode(const KyvScenePropertyScene_t& record);
    // Posts a scene type to host slot 5 without touching any state.
    void postSceneMode(int32_t sceneType);

    // ---- HDR vote history (any thread).
    void setKyvLastDynamicRangeDecision();
    void startKyvDynamicRangeHistory();
    void pauseKyvDynamicRangeHistory();
    void resumeKyvDynamicRangeHistory();
    // The share of 1-votes among the 24 slots, percent, truncated.
    int32_t getKyvDynamicRangeTally();
    // Applies the decision rule and returns the current decision.
    int32_t getKyvDynamicRangeDecision();
    void castKyvDynamicRangeVote(int32_t vote);
    int32_t getLastDynamicRangeDecision();
    // The tally slot the next vote takes (not the newest vote).
    int32_t getLastDynamicRangeVote();
    int32_t getCurrentDynamicRangeDecision();

    // ---- Queries (any thread).
    // Mean lux of the key stream's (or cameraId's) capture results of the
    // count newest records holding one; false, lux untouched, when none had
    // a lux (and, with a line, without engine, history or configuration).
    bool getRecentFramesAverageLux(float& lux, int32_t count);
    bool getRecentFramesAverageLuxCam(float& lux, int32_t count, const std::string& cameraId);
    // Adds the HDR maker notes (decision, vote, covariance threshold, HDR
    // attempted) to a capture's vendor data.
    void setVendorData(const std::shared_ptr<KyvVendorData>& vendorData);
    bool isZodarizeScene(int64_t timestamp, const std::shared_ptr<KyvConfig>& config);
    KyvScenePropertyScene_t getCurrentSceneMode() const;
    int32_t getPauseCounter() const { return mPauseCounter.load(); }

private:
    using ConfigPtr = std::shared_ptr<Kyv_sceneClassifier_config_t>;

    // The reset of init and of a preview change or a long pause (the debug
    // line "init " in both cases).
    void resetState();
    // The two average-lux queries; errors are logged with caller.
    bool averageLux(const char* caller, float& lux, int32_t count, const std::string& cameraId);
    bool getLowLightSceneClassifier(const ConfigPtr& classifier, const std::string& keyStream,
                                    const sp<KyvFrameData>& frame);
    bool getHDRSceneClassifier(const std::shared_ptr<KyvConfig>& config, const ConfigPtr& classifier,
                               const std::string& keyStream, const sp<KyvFrameData>& frame);
    bool getFlashSceneClassifier(const std::shared_ptr<KyvConfig>& config, const ConfigPtr& classifier,
                                 const std::string& keyStream, const sp<KyvFrameData>& frame, bool lowLight);
    bool processAutoHDRDetectResult(const ConfigPtr& classifier, const std::string& keyStream,
                                    const sp<KyvFrameData>& frame);
    int32_t getYhistogramDecision(const ConfigPtr& classifier, const std::string& keyStream,
                                  const sp<KyvFrameData>& frame, int32_t group);
    int32_t filterSceneClassifier(const std::shared_ptr<KyvConfig>& config, int32_t validFrames,
                                  int64_t timestamp, KyvScenePropertyScene_t& record);
    void processSuperResolutionScene(const std::shared_ptr<KyvConfig>& config, const ConfigPtr& classifier,
                                     const sp<KyvFrameData>& frame, KyvScenePropertyScene_t& record);
    bool checkFaceScene(const ConfigPtr& classifier);
    void applyDebugOverride(const std::shared_ptr<KyvConfig>& config, int32_t validFrames,
                            KyvScenePropertyScene_t& record);
    // Under mStateLock.
    void castVote_locked(int32_t vote);
    int32_t decide_locked();
    int32_t tally_locked() const;

    KyvSceneEngineIntf* const mEngine;  // not owned, may be null

    // Foreground-analysis thread only.
    int64_t mLastTimestamp = 0;
    int32_t mPreviewWidth = 0;
    int32_t mPreviewHeight = 0;
    KyvSceneAttributes mAttributes;
    // The scene list offered last and its decision: offered again while the
    // decision stays the same.
    std::shared_ptr<KyvScenePropertyScenes> mOfferedScenes;
    KyvScenePropertyScene_t mOfferedScene;
    // Per-frame scratch lists, empty between frames; they keep their storage.
    std::vector<std::shared_ptr<KyvScenePropertyBase>> mOffered;
    std::vector<sp<KyvFrameData>> mRecentFrames;

    // Written by the capture threads as well.
    std::atomic<int32_t> mPauseCounter{0};
    mutable std::mutex mStateLock;  // leaf lock over the members below
    int64_t mLastPostNs = 0;
    std::array<int32_t, kRingSize> mTally{};
    std::array<int32_t, kRingSize> mRaw{};
    int32_t mPosition = 0;
    int32_t mDecision = 0;
    int32_t mLastDecision = 0;
    int32_t mEqualRun = 0;
    KyvScenePropertyScene_t mCurrentSceneMode;
};

}  // namespace kyv
