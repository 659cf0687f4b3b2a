// KyvEngine: the object through which the host drives the main library (lifecycle, streams, events, sensors).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KyvAISceneCallbackManager.h"
#include "KyvAbstractServicesIntf.h"
#include "KyvAnalysisEngineIntf.h"
#include "KyvCameraMetadata.h"
#include "KyvCaptureEngineIntf.h"
#include "KyvConfigEngineIntf.h"
#include "KyvEngineState.h"
#include "KyvEventsEngineIntf.h"
#include "KyvFaceUtilsEngineIntf.h"
#include "KyvMlEngineIntf.h"
#include "KyvPixelFrameData.h"
#include "KyvPreviewEngineIntf.h"
#include "KyvReprocessEngineIntf.h"
#include "KyvSceneEngineIntf.h"
#include "KyvRingBufferEngineIntf.h"
#include "KyvStreamTypes.h"
#include "KyvVfbEngineIntf.h"
#include "String8.h"
#include "StrongPointer.h"

namespace kyv {

class KyvConfig;
class KyvCollectionConfigAdapter;
class KyvFrameHist;
class KyvSceneClassifier;
class KyvSceneProperties;
class KyvRingBufferThread;
class KyvPreviewHandlerThread;
class KyvVideoHandlerThread;
class KyvFGAnalysisThread;
class KyvLTAnalysisThread;
class KyvBGAnalysisThread;
class KyvEventHandlerThread;
class KyvTouchROIQueue;
class KyvFaceUtils;
class KyvSensorQueue;
class KyvDataCollector;
class KyvLtStatsQueue;
class KyvSnapshotManagementThread;
class KyvReprocessThread;
class KyvSnapshotProcessThread;
class KyvBGSnapshotProcessThread;
class KyvMlFrameworkThread;

// Image formats of a stream as the host names them (carried, not interpreted).
using Kyv_streamFormat_e = int32_t;

// One engine per camera session of the host. Lifecycle: init (configuration
// and long-lived components), start (worker threads), the stream calls,
// setEvents, newSensorEvent, stop, deinit; start may follow stop again.
//
// States (Kyv_engineState_e): created, initialised (init, and the end of
// stop), started (start), stopping (from the beginning to the end of stop).
// Every entry point checks its state rule once, first thing after its
// arguments: a refused call answers its status and logs one line. Transitions
// happen under mLifecycleLock, the ones into and out of started also under
// mLock; any thread may read the state.
//
// Locks, in order:
//   mLifecycleLock  serialises init's publication, start, stop and deinit;
//               held for the whole of start and stop (thread creation and
//               joins). A lifecycle call made while stop runs (from a host
//               callback on a thread stop is joining, or from inside stop)
//               does not wait for it: it is refused as made while stopping.
//   mLock       the engine mutex: entering and leaving the started state,
//               setEvents and the VFB engine. Held only briefly, never while
//               joining a thread or calling the host, so a host that calls
//               back into the engine from a callback cannot deadlock with
//               stop.
//   mPublishLock  leaf lock over the component references that other threads
//               read (threads, configuration, frame history, collection
//               view). Readers copy a reference under it and use the copy, so
//               stop can tear the components down while readers still hold
//               them. Never held while calling anything.
// Components called by the engine with mPublishLock free may call back into
// the engine's component interfaces (KyvConfigEngineIntf,
// KyvRingBufferEngineIntf) from any thread.
//
// Components that are missing (before init, after stop) are treated as such:
// each operation that needs one returns its missing status and logs one line.
//
// stop ends every thread, then the caching and transfer passes of the
// capture manager's state machines (which call back into it and into the
// host), all with mLock and mPublishLock free, before any component goes.
class KyvEngine : public KyvConfigEngineIntf,
                  public KyvRingBufferEngineIntf,
                  public KyvEventsEngineIntf,
                  public KyvAnalysisEngineIntf,
                  public KyvPreviewEngineIntf,
                  public KyvCaptureEngineIntf,
                  public KyvReprocessEngineIntf,
                  public KyvFaceUtilsEngineIntf,
                  public KyvSceneEngineIntf,
                  public KyvMlEngineIntf {
public:
    // host: not owned, may be null; it must outlive the engine.
    explicit KyvEngine(KyvAbstractServicesIntf* host);
    ~KyvEngine() override;
    KyvEngine(const KyvEngine&) = delete;
    KyvEngine& operator=(const KyvEngine&) = delete;

    // ---- Lifecycle (the host's thread).
    // 0; KYV_INVALID_OPERATION for a null platform name or tuning text;
    // KYV_LIBRARY_MISSING without a computer-vision library; KYV_FAILED while
    // started or stopping; the loader's status.
    int init(const char* platform, const uint8_t* config, size_t configLength, const char* tuning,
             size_t tuningSize);
    // 0 (also when not initialised: nothing is done); KYV_FAILED when already
    // started or stopping; the session start's status. otherCameras: the
    // characteristics of the session's other physical cameras by camera id
    // (a dual camera's auxiliary one: its lens values go into the depth
    // captures' maker notes), kept until stop.
    int start(const std::string& cameraId, const std::shared_ptr<KyvCameraMetadata>& characteristics,
              const std::string& defaultCameraId, bool reprocessAllowed, const std::string& sensorInfoJson,
              const std::map<std::string, std::shared_ptr<KyvCameraMetadata>>& otherCameras = {});
    // 0; KYV_FAILED before init (or after deinit) and while stopping.
    int stop();
    // 0; KYV_FAILED while started or stopping.
    int deinit();
    // Any thread. True while started.
    bool isReadyState() const override { return mState.load() == KYV_ENGINE_STATE_STARTED; }
    // Started, or stopping until the batches setEvents accepted have run.
    bool acceptsEvents() const override { return mEventsAccepted.load(); }
    int set_client_name(const String8& name);

    // ---- Streams (host camera threads; no engine lock).
    int streamOpen(int streamId, const std::string& cameraId, int width, int height, int maxBuffers, int usage,
                   Kyv_streamType_e type, Kyv_streamFormat_e format, Kyv_streamMode_e mode);
    int streamProcessImage(int streamId, const std::string& cameraId, int width, int height,
                           Kyv_streamType_e type, Kyv_streamFormat_e format, int64_t timestamp,
                           const sp<KyvPixelFrameData>& frame);
    int streamClose(int streamId, const std::string& cameraId, Kyv_streamType_e type);
    int ringBufferPostOnCaptureCompleted(std::string cameraId, const std::shared_ptr<KyvCameraMetadata>& request,
                                         const std::shared_ptr<KyvCameraMetadata>& result);

    // ---- Other entry points (any host thread).
    // Any host thread. Posts an app event batch (NUL-terminated JSON text) to
    // the event handler thread: 0 once posted (stop then still handles it:
    // its snapshots are reported); KYV_ERR_NOT_STARTED (-38) with a line when
    // the engine is not started (before start, while stopping, after stop),
    // the batch dropped; 2 for a null text or one longer than
    // KyvEventHandlerThread::kMaxBatchBytes (4 MiB), refused before it is copied;
    // KYV_ERR_NO_MEMORY (-12) with a line when shutter presses of the batch
    // went beyond KyvSnapshotManagementThread::kMaxPendingSnapshots jobs
    // pending at once: those (the batch's last ones) are refused and get no
    // report, the rest of the batch is posted as for 0.
    int setEvents(const char* json);
    // Any thread (the host's sensor thread). Queues the sample in the sensor
    // queue (a sample without values is logged and dropped there); 0, or 8
    // before the first init (no sensor queue yet).
    int newSensorEvent(int type, int64_t timestamp, size_t count, const float* values);
    int reprocessOpen(const char* cameraId);
    int reprocessClose(const char* cameraId);
    // Any thread. Keeps engine (owned from then on) while the engine still
    // holds expected, the beauty engine the caller found (null: none yet),
    // and destroys the one it replaces; otherwise, when another capture kept
    // its own first, destroys engine. True when engine was kept. Objects are
    // destroyed outside the engine mutex.
    bool setVfbEngine(std::unique_ptr<KyvVfbEngineIntf> engine, const KyvVfbEngineIntf* expected);
    // Any thread. The kept beauty engine, borrowed until stop; null when none.
    KyvVfbEngineIntf* getVfbEngine();
    std::string getCacheDir();

    // ---- Read by the components (any thread). Each returns a reference the
    // caller may keep; empty when the component does not exist now.
    KyvAbstractServicesIntf* getHost() const override { return mHost; }
    std::shared_ptr<KyvConfig> getConfig() const override;
    sp<KyvRingBufferThread> getRingBufferThread() const override;
    sp<KyvPreviewHandlerThread> getPreviewHandlerThread() const;
    sp<KyvVideoHandlerThread> getVideoHandlerThread() const;
    sp<KyvFGAnalysisThread> getFGAnalysisThread() const;
    sp<KyvLTAnalysisThread> getLTAnalysisThread() const;
    sp<KyvBGAnalysisThread> getBGAnalysisThread() const;
    sp<KyvMlFrameworkThread> getMlFrameworkThread() const;
    sp<KyvEventHandlerThread> getEventHandlerThread() const;
    sp<KyvSnapshotManagementThread> getSnapshotManagementThread() const;
    // Created by the first start; stop empties it and keeps it.
    std::shared_ptr<KyvTouchROIQueue> getTouchROIQueue() const;
    // Made by every init (from the configuration it loads) and kept until the
    // next init or the engine's end: the face utilities every component
    // reads faces through (adapters: getEngine()->getFaceUtils()), and the
    // sensor queue.
    std::shared_ptr<KyvFaceUtils> getFaceUtils() const;
    std::shared_ptr<KyvSensorQueue> getSensorQueue() const;
    // Made by the first init and kept until the engine's end (stop flushes
    // it): the history of analysis records the long-term analysis and the
    // scene classifier read. Null before the first init.
    std::shared_ptr<KyvDataCollector> getDataCollector() const;
    // Made by start (75 records, keeping the raw frames of as many newest
    // records as the low byte of debug mask 4 says) and dropped by stop.
    std::shared_ptr<KyvLtStatsQueue> getLtStatsQueue() const;
    int64_t getSessionBaseTime() const { return mSessionBaseTime.load(); }
    Kyv_engineState_e getState() const { return mState.load(); }
    // The engine's AI-scene debouncer (the AI scene adapters report to it).
    KyvAISceneCallbackManager& getAISceneCallbackManager() { return mAISceneCallbacks; }
    std::string getVfbTuningStr() const;
    size_t getVfbTuningSize() const;

    // ---- Stream routing tables, filled once at first use.
    using StreamOpenFn = std::function<int(KyvEngine*, int, const std::string&, int, int, int, int,
                                           Kyv_streamType_e, Kyv_streamFormat_e, Kyv_streamMode_e)>;
    using StreamProcessFn = std::function<int(KyvEngine*, int, const std::string&, int, int, Kyv_streamType_e,
                                              Kyv_streamFormat_e, int64_t, const sp<KyvPixelFrameData>&)>;
    using StreamCloseFn = std::function<int(KyvEngine*, int, const std::string&, Kyv_streamType_e)>;
    static const std::map<Kyv_streamType_e, StreamOpenFn>& streamOpenLut();
    static const std::map<Kyv_streamType_e, StreamProcessFn>& streamProcessLut();
    static const std::map<Kyv_streamType_e, StreamCloseFn>& streamCloseLut();

    // ---- KyvConfigEngineIntf.
    bool hasBgAnalysis() override;
    bool setBgAnalysisEnabled(Kyv_algorithms_e id, bool enable) override;
    bool hasFgAnalysis() override;
    bool disableFgAnalysis(Kyv_algorithms_e id) override;
    bool hasSceneClassifier() override;
    bool getRecentFramesAverageLux(float& lux, int frames) override;
    bool isFgAnalysisAlgorithmEnabled(Kyv_algorithms_e id, bool& threadExists) override;
    void postLastAutoCaptureTimestampNs(int64_t timestamp) override;
    // The capture manager's scene inputs, answered by the classifier (as
    // an engine without one when it is missing).
    int32_t getSceneFaceAttribute() override;
    bool isZodarizeScene(int64_t touchUpTimeNs) override;
    void setLastDynamicRangeDecision() override;
    bool hasCaptureFrameHistogram() override;
    bool clearCaptureFrameHistogramFirstFlag() override;
    bool hasFrameHistory() override;
    bool isFrameHistoryDualActive() override;
    bool setLtStatsDebugOptions(int options) override;

    // ---- Scene classification (any thread): the classifier and the scene
    // properties made by start and dropped by stop; empty otherwise.
    std::shared_ptr<KyvSceneClassifier> getSceneClassifier() override;
    std::shared_ptr<KyvSceneProperties> getSceneProperties() override;
    std::shared_ptr<KyvAlgResultsBase> getBgAlgResult(Kyv_algorithms_e id) override;
    bool readBgAlgResult(Kyv_algorithms_e id, const std::function<void(KyvAlgResultsBase&)>& reader) override;
    // The data collector's read side, valid until the engine's end; null
    // before the first init.
    KyvAnalysisDataReader* getAnalysisDataReader() override;

    // ---- KyvFrameDataEngineIntf.
    std::shared_ptr<KyvCollectionConfigIntf> getCollectionConfig() override;
    std::shared_ptr<KyvFrameHist> getFrameHist() override;
    bool postFrameDataToRingBuffer(const sp<KyvFrameData>& frame) override;
    bool postUpdateSceneClassifier(int64_t keyTimestamp) override;
    bool insertLtStatsNode(const std::string& keyCameraId, const sp<KyvFrameData>& frame) override;
    std::vector<std::shared_ptr<Kyv_Model_Results_t>> getAllModelResults() override;
    bool getSensorOrientation(Kyv_orientation_t& orientation) override;
    std::shared_ptr<std::vector<camera_face_t>> getPreviewFrameFaces(
            const std::shared_ptr<const KyvCameraMetadata>& result) override;

    // ---- KyvRingBufferEngineIntf.
    bool onFullFrameConfig(const std::string& cameraId, Kyv_skipPattern_e skipPattern,
                           const Kyv_CaptureRequest_t& captureRequest) override;
    bool onFullFrameRequest(const std::string& cameraId, const std::shared_ptr<KyvInstanceIdentifierBase>& identifier,
                            Kyv_skipPattern_e skipPattern, std::vector<Kyv_CaptureRequest_t>& requests) override;
    bool postFrameCollectionCompleted(const sp<KyvStateMachineBase>& sm, bool forceComplete) override;
    bool postReprocessCollectionCompleted(const sp<KyvStateMachineBase>& sm) override;
    size_t getNumSequences() override;
    bool abortSequences() override;
    int32_t getPreviewHandlerState() override;
    bool postFrameToFgAnalysis(int64_t timestamp) override;
    bool hasDataCollector() override;
    bool addNewAnalysisData(const KyvAnalysisData_t& data) override;

    // ---- KyvFaceUtilsEngineIntf (getConfig and getFrameHist above).
    bool getPreviewSize(int32_t& width, int32_t& height) override;

    // ---- KyvPreviewEngineIntf (getFrameHist above).
    bool waitForFgAnalysisCompletion() override;

    // ---- KyvCaptureEngineIntf (getHost and getConfig above).
    bool hasRingBufferThread() const override;
    sp<KyvReprocessThread> getReprocessThread() const override;
    sp<KyvSnapshotProcessThread> getSnapshotProcessThread() const override;
    sp<KyvBGSnapshotProcessThread> getBGSnapshotProcessThread() const override;

    // ---- KyvReprocessEngineIntf (getHost and getConfig above).
    bool hasCaptureManager() const override;
    bool postReprocessFinalCompleted(const sp<KyvStateMachineBase>& sm) override;

    // ---- KyvEventsEngineIntf (the event handler thread). Touch and
    // snapshot records are refused while the engine is stopped.
    int postTouchEvent(const Kyv_TEvent_t& event) override;
    int postSnapshotEvent(const Kyv_snapshotEvent_t& event) override;
    size_t reserveShutterPresses(size_t wanted) override;
    void releaseShutterPresses(size_t count) override;
    bool hasLongTermAnalysis() override;
    int postLongTermSnapshotEvent(const Kyv_snapshotEvent_t& event) override;
    int setBgAnalysisAlgorithm(Kyv_algorithms_e id, bool enable) override;
    int setDeviceOrientation(int32_t orientation) override;
    int insertTouchRoi(const Kyv_TEvent_t& event) override;
    int cancelTouchRoi(const Kyv_TEvent_t* event) override;
    int flushTouchRoi() override;
    bool hasMlFramework() override;
    int postLoadModel(const Kyv_Model_t& request) override;
    int postConfigureModel(const Kyv_Model_t& request) override;
    int postUnloadModel(const Kyv_Model_t& request) override;

    // ---- KyvMlEngineIntf (getConfig, getFrameHist, getSensorOrientation above).
    bool getMlPreviewState(int32_t& state) override;

private:
    // The references other threads read; swapped as a whole under mPublishLock.
    struct Components {
        sp<KyvRingBufferThread> ringBuffer;
        sp<KyvBGAnalysisThread> bgAnalysis;
        sp<KyvEventHandlerThread> eventHandler;
        sp<KyvPreviewHandlerThread> previewHandler;
        sp<KyvSnapshotManagementThread> snapshotManagement;
        sp<KyvReprocessThread> reprocess;
        sp<KyvVideoHandlerThread> videoHandler;
        sp<KyvFGAnalysisThread> fgAnalysis;
        sp<KyvLTAnalysisThread> ltAnalysis;
        sp<KyvSnapshotProcessThread> snapshotProcess;
        sp<KyvBGSnapshotProcessThread> bgSnapshotProcess;
        sp<KyvMlFrameworkThread> mlFramework;
        std::shared_ptr<KyvCollectionConfigAdapter> collectionConfig;
        std::shared_ptr<KyvFrameHist> frameHist;
        std::shared_ptr<KyvSceneClassifier> sceneClassifier;
        std::shared_ptr<KyvSceneProperties> sceneProperties;
    };

    static bool checkLibraries();
    Components snapshotComponents() const;

    std::mutex mLifecycleLock;  // see the class comment for the order
    std::mutex mLock;           // the engine mutex
    mutable std::mutex mPublishLock;
    Components mComponents;                 // under mPublishLock
    std::shared_ptr<KyvConfig> mConfig;     // under mPublishLock
    std::shared_ptr<KyvTouchROIQueue> mTouchRoiQueue;  // under mPublishLock
    std::shared_ptr<KyvFaceUtils> mFaceUtils;          // under mPublishLock
    std::shared_ptr<KyvSensorQueue> mSensorQueue;      // under mPublishLock
    // Under mPublishLock; once made (first init) never replaced, so the raw
    // reader pointer handed out stays valid until the engine's end.
    std::shared_ptr<KyvDataCollector> mDataCollector;
    std::shared_ptr<KyvLtStatsQueue> mLtStatsQueue;    // under mPublishLock
    std::atomic<Kyv_engineState_e> mState{KYV_ENGINE_STATE_CREATED};
    // Set with the started state; cleared by stop once the accepted batches ran.
    std::atomic<bool> mEventsAccepted{false};
    KyvAbstractServicesIntf* const mHost;   // not owned, may be null
    std::atomic<int64_t> mSessionBaseTime{0};
    std::unique_ptr<KyvVfbEngineIntf> mVfbEngine;  // under mLock; destroyed at stop
    std::string mVfbTuningStr;               // under mPublishLock
    size_t mVfbTuningSize = 0;               // under mPublishLock
    KyvAISceneCallbackManager mAISceneCallbacks{this};
};

// Full-frame stream handlers behind the routing tables (any host thread).
int openFullFrame(KyvEngine* engine, int streamId, const std::string& cameraId, int width, int height,
                  int maxBuffers, int usage, Kyv_streamType_e type, Kyv_streamFormat_e format,
                  Kyv_streamMode_e mode);
int processFullFrame(KyvEngine* engine, int streamId, const std::string& cameraId, int width, int height,
                     Kyv_streamType_e type, Kyv_streamFormat_e format, int64_t timestamp,
                     const sp<KyvPixelFrameData>& frame);
int closeFullFrame(KyvEngine* engine, int streamId, const std::string& cameraId, Kyv_streamType_e type);

}  // namespace kyv
