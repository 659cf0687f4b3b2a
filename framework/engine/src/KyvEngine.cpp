// KyvEngine: lifecycle, stream routing, events and the component interfaces the engine offers its parts.
#include "KyvEngine.h"

#include <optional>
#include <utility>

#include "KyvAISceneCallbackManager.h"
#include "KyvAllocatorFactory.h"
#include "KyvBGAnalysisThread.h"
#include "KyvCollectionConfigAdapter.h"
#include "KyvConfig.h"
#include "KyvCvUtils.h"
#include "KyvDataCollector.h"
#include "KyvDebugGlobals.h"
#include "KyvEventHandlerThread.h"
#include "KyvFaceUtils.h"
#include "KyvFGAnalysisThread.h"
#include "KyvFrameHist.h"
#include "KyvLTAnalysisThread.h"
#include "KyvMlFrameworkThread.h"
#include "KyvPreviewHandlerThread.h"
#include "KyvProperties.h"
#include "KyvReprocessThread.h"
#include "KyvReprocessThread.h"
#include "KyvRingBufferThread.h"
#include "KyvSceneClassifier.h"
#include "KyvSceneProperties.h"
#include "KyvBgAnalysis.h"
#include "KyvSensorQueue.h"
#include "KyvSnapshotEvent.h"
#include "KyvSnapshotManagementThread.h"
#include "KyvSnapshotProcessThread.h"
#include "KyvBGSnapshotProcessThread.h"
#include "KyvCaptureManager.h"
#include "KyvStateGate.h"
#include "KyvStatus.h"
#include "KyvTime.h"
#include "KyvTouchROIQueue.h"
#include "KyvLtStatsQueue.h"
#include "KyvUtils.h"
#include "KyvVideoHandlerThread.h"
#include "utils/AndroidThreads.h"

// Defined ahead of KyvLog.h and also passed explicitly to kyvCheckState, so that refusals of the
// state rules carry the same tag as this file's own log lines.
#define LOG_TAG "KyvEngine"
#include "KyvLog.h"

namespace kyv {

namespace {

// Priorities are Android nice values: the larger the number, the less processor time, 19 being the
// lowest. The two threads started with the background value are the ones stop has to raise before
// it waits for them.
constexpr int32_t kPriorityNormal = 0;
constexpr int32_t kPriorityBackground = 19;
constexpr int32_t kTouchRoiCapacity = 32;
constexpr int32_t kLtStatsCapacity = 75;
// Index of the debug parameter that start reads from the configuration to set up the LT stats
// queue; only the low eight bits of that parameter are used there.
constexpr int kLtStatsDebugIndex = 4;

// Starts a thread; a thread that does not start stays published and refuses
// its posts with -38.
template <typename T>
void startThread(const sp<T>& thread) {
    (void)thread->init();
}

// Accepts null because stop is also allowed on an engine that was initialised but not started,
// when no thread has been published.
template <typename T>
void stopThread(const sp<T>& thread) {
    if (thread != nullptr) thread->deinit();
}

// The state rules of the entry points (see KyvStateGate.h).
using EngineStates = KyvStateSet<Kyv_engineState_e>;
// N is the number of refusal rows. kyvCheckState answers with the status of a row that matches the
// state, or with an empty optional when the call may go on, so a state that no row names is an
// allowed one.
template <size_t N>
using EngineRule = KyvStateRule<Kyv_engineState_e, N>;

// The complement of STARTED, so created, initialised and stopping are refused alike, as would be
// any state added to the enum later.
constexpr EngineStates kNotStarted = ~EngineStates{KYV_ENGINE_STATE_STARTED};

// CREATED and INITIALISED are both allowed, so init may be repeated before start to replace the
// configuration.
constexpr EngineRule<1> kInitRule = {
        "init", {{{KYV_ENGINE_STATE_STARTED, KYV_ENGINE_STATE_STOPPING}, KYV_FAILED, ANDROID_LOG_ERROR, nullptr}}};
// An engine not initialised starts nothing and answers 0 (start's own
// exit line, no refusal line).
constexpr EngineRule<2> kStartRule = {
        "start",
        {{{KYV_ENGINE_STATE_STARTED}, KYV_FAILED, ANDROID_LOG_ERROR, "already started"},
         {{KYV_ENGINE_STATE_STOPPING}, KYV_FAILED, ANDROID_LOG_ERROR, nullptr}}};
// INITIALISED is not refused: stop then runs with no threads, still destroys a beauty engine that
// was set, and answers KYV_OK.
constexpr EngineRule<2> kStopRule = {
        "stop",
        {{{KYV_ENGINE_STATE_CREATED}, KYV_FAILED, ANDROID_LOG_ERROR, "engine not initialised"},
         {{KYV_ENGINE_STATE_STOPPING}, KYV_FAILED, ANDROID_LOG_ERROR, nullptr}}};
// CREATED is not refused, so a second deinit in a row, or one without an init, does no harm and
// answers KYV_OK.
constexpr EngineRule<1> kDeinitRule = {
        "deinit", {{{KYV_ENGINE_STATE_STARTED, KYV_ENGINE_STATE_STOPPING}, KYV_FAILED, ANDROID_LOG_ERROR, nullptr}}};
// A batch refused before start, while stopping or after stop is dropped with
// the same status as the other calls that need the threads, so that the app
// knows its shutter press was not taken.
constexpr EngineRule<1> kSetEventsRule = {
        "setEvents",
        {{kNotStarted, KYV_ERR_NOT_STARTED, ANDROID_LOG_ERROR, "Event handler , threads are not ready"}}};
// The three full-frame rules answer KYV_OBJECT_MISSING, the same status their handlers give when
// the thread pointer turns out null, so a caller sees one code whichever of the two checks catches
// a stop.
constexpr EngineRule<1> kOpenFullFrameRule = {
        "openFullFrame", {{kNotStarted, KYV_OBJECT_MISSING, ANDROID_LOG_ERROR, "missing ringbuffer thread"}}};
constexpr EngineRule<1> kProcessFullFrameRule = {
        "processFullFrame", {{kNotStarted, KYV_OBJECT_MISSING, ANDROID_LOG_ERROR, "missing ringbuffer thread"}}};
constexpr EngineRule<1> kCloseFullFrameRule = {
        "closeFullFrame", {{kNotStarted, KYV_OBJECT_MISSING, ANDROID_LOG_ERROR, "missing ringbuffer thread"}}};
// Answers KYV_ERR_NOT_STARTED, unlike the full-frame rules; the null check in
// ringBufferPostOnCaptureCompleted repeats this status and text for a stop that comes after the
// rule was checked.
constexpr EngineRule<1> kCaptureCompletedRule = {
        "ringBufferPostOnCaptureCompleted",
        {{kNotStarted, KYV_ERR_NOT_STARTED, ANDROID_LOG_ERROR, "error: mKyvRingBufferThread is null"}}};
constexpr EngineRule<1> kReprocessOpenRule = {
        "reprocessOpen", {{kNotStarted, KYV_ERR_NOT_STARTED, ANDROID_LOG_ERROR, "error: mKyvReprocessThread is null"}}};
constexpr EngineRule<1> kReprocessCloseRule = {
        "reprocessClose", {{kNotStarted, KYV_ERR_NOT_STARTED, ANDROID_LOG_ERROR, "error: mKyvReprocessThread is null"}}};

// Takes the lifecycle lock for start, stop or deinit and checks the rule in
// the state found under it. A stop in progress holds the lock while it joins
// the worker threads: a call made meanwhile (from a host callback on one of
// those threads, or from inside stop) is checked at once as made while
// stopping instead of waiting for the stop that waits for it.
template <size_t N>
std::optional<int32_t> lockAndCheck(const EngineRule<N>& rule, const std::atomic<Kyv_engineState_e>& state,
                                    std::unique_lock<std::mutex>& lifecycleLock) {
    // The lock must arrive deferred, since locking one already owned throws. When the state is
    // STOPPING the function returns without the lock, so a rule used here has to refuse STOPPING;
    // the rules of start, stop and deinit do.
    Kyv_engineState_e current = state.load();
    if (current != KYV_ENGINE_STATE_STOPPING) {
        lifecycleLock.lock();
        // Read again because the state may have changed during the wait. Two starts at once show
        // it: both read INITIALISED, the first goes through, and the second gets the lock, now
        // finds STARTED and is refused.
        current = state.load();
    }
    // On a refusal the caller simply returns, and its unique_lock gives the mutex back if it was
    // taken.
    return kyvCheckState(LOG_TAG, rule, current);
}

}  // namespace

// The host is kept as a plain pointer, not owned, and may be null: the uses in this file test it
// first and fall back to a default or to false.
KyvEngine::KyvEngine(KyvAbstractServicesIntf* host) : mHost(host) {
    KYV_LOGD("%s enter", "KyvEngine");
    gKyvLogDD.store(0);
    gKyvLogML.store(0);
    gKyvDbgSM.store(0);
    // A property that is not set leaves its flag at 0. The flags are process-wide, so constructing
    // another engine overwrites the values for this one too.
    gKyvLogDD.store(static_cast<uint32_t>(KyvProperties::getInt("debug.kyv.logdd", 0)));
    gKyvLogML.store(static_cast<uint32_t>(KyvProperties::getInt("debug.kyv.logml", 0)));
    gKyvDbgSM.store(static_cast<int32_t>(KyvProperties::getInt("debug.kyv.scenemode", 0)));
    // The time base offset is process-wide as well and starts again from 0 with each engine
    // constructed.
    gKyvTimeBaseOffset.store(0);
    KYV_LOGD("%s exit", "KyvEngine");
}

// Brings down what is still running, then releases what is published. Only a started engine needs
// the full stop; in the other resting states no thread has been published.
KyvEngine::~KyvEngine() {
    KYV_LOGD("%s enter", "~KyvEngine");
    // Threads hold a plain pointer to this engine: they must not outlive it.
    if (getState() == KYV_ENGINE_STATE_STARTED) {
        KYV_LOGE("%s: destroyed while started, stopping first", "~KyvEngine");
        stop();
    }
    // Declared outside the locked block so that the components are released after mPublishLock is
    // given up: a destructor that calls one of the getters would otherwise wait for a lock its own
    // thread holds.
    Components components;
    {
        std::lock_guard<std::mutex> lock(mPublishLock);
        std::swap(components, mComponents);
        mConfig.reset();
    }
    // A beauty engine kept while the engine never ran goes as stop would let it go.
    if (mVfbEngine != nullptr) mVfbEngine->destroy();
    KYV_LOGD("%s exit", "~KyvEngine");
}

// One supported library is enough. init asks before it builds anything, so a device with none of
// the three gets KYV_LIBRARY_MISSING and the engine stays as it was.
bool KyvEngine::checkLibraries() {
    if (KyvCvUtils::isFastCvDevice() || KyvCvUtils::isNeoCvDevice() || KyvCvUtils::isMmCvDevice()) return true;
    KYV_LOGE("%s: CV lib not present", "checkLibraries");
    return false;
}

// Copies the whole set under the lock, taking a reference on each component. The copy keeps the
// objects alive but does not follow later changes: a component unpublished afterwards is still
// reachable through it.
KyvEngine::Components KyvEngine::snapshotComponents() const {
    std::lock_guard<std::mutex> lock(mPublishLock);
    return mComponents;
}

// ---------------------------------------------------------------- lifecycle

int KyvEngine::init(const char* platform, const uint8_t* config, size_t configLength, const char* tuning,
                    size_t tuningSize) {
    // Everything is built into locals first and published in one step at the end, so a failure on
    // the way leaves the engine's earlier configuration, face utilities and state untouched.
    KYV_LOGD("%s enter", "init");
    // The tuning text is turned into a std::string below, which must not be given null. The
    // configuration bytes, by contrast, may be null.
    if (platform == nullptr || tuning == nullptr) {
        KYV_LOGE("%s: null %s", "init", platform == nullptr ? "platform name" : "tuning text");
        return KYV_INVALID_OPERATION;
    }
    // A first check without the lock, which spares the loading work for a call that would be
    // refused anyway; the binding check is the one made at publication.
    if (const auto refused = kyvCheckState(LOG_TAG, kInitRule, getState())) return *refused;
    if (!checkLibraries()) return KYV_LIBRARY_MISSING;

    auto newConfig = std::make_shared<KyvConfig>(this);
    std::string text;
    // A null configuration is logged but is not a failure: loading goes on with no text. Bytes
    // that are given are taken by their length, so they need no terminating zero.
    if (config == nullptr) {
        KYV_LOGE("%s: Static config file pointer is null. Using default config.", "decodeConfig");
    } else {
        text.assign(reinterpret_cast<const char*>(config), configLength);
    }
    // The provider captures the host pointer by value and not the engine, so it does not depend on
    // this object's members. With no host it gives an empty region.
    KyvAbstractServicesIntf* host = mHost;
    const KyvRegionProvider region = [host]() { return host != nullptr ? host->getRegion() : std::string(); };
    const int rc = newConfig->loadConfiguration(platform, text, region);
    // The loader's own status goes back to the caller unchanged; only the face utility failure
    // below is reported as KYV_CONFIG_FAILURE.
    if (rc != 0) {
        KYV_LOGE("%s: Failed to load JSON configuration", "init");
        return rc;
    }
    // The face utilities read the configuration just loaded, before it is published.
    std::shared_ptr<KyvFaceUtils> faceUtils = KyvFaceUtils::createFaceUtils(this, newConfig);
    if (faceUtils == nullptr) {
        KYV_LOGE("%s: Failed to load face utility", "init");
        return KYV_CONFIG_FAILURE;
    }
    // The rotation setting is applied before the queue is published, so newSensorEvent cannot
    // reach a queue that lacks it.
    auto sensorQueue = std::make_shared<KyvSensorQueue>();
    sensorQueue->setUseGameRotationVector(newConfig->useGameRotationVector());
    // The data collector outlives every session: readers keep a plain pointer to it.
    std::shared_ptr<KyvDataCollector> collector = getDataCollector();
    // A repeated init takes the collector already published instead of building a new one.
    if (collector == nullptr) collector = std::make_shared<KyvDataCollector>();

    std::string tuningText(tuning);
    {
        // The rule again at publication: a start may have come meanwhile.
        std::lock_guard<std::mutex> lifecycleLock(mLifecycleLock);
        // Locks nest in one order throughout: mLifecycleLock first, then mLock, then mPublishLock.
        // Start and stop take mLock inside the lifecycle lock, and setEvents takes mPublishLock
        // inside mLock; taking them the other way round could deadlock.
        if (const auto refused = kyvCheckState(LOG_TAG, kInitRule, getState())) return *refused;
        std::lock_guard<std::mutex> lock(mPublishLock);
        // Swapped, not assigned: the previous objects end up in the locals declared outside this
        // block and are destroyed when init returns, after both locks are released.
        std::swap(mConfig, newConfig);
        std::swap(mFaceUtils, faceUtils);
        std::swap(mSensorQueue, sensorQueue);
        // Tested again because two init calls can build at the same time. Both may have found no
        // collector; the second to get here keeps the one the first published, so pointers already
        // handed out stay valid.
        if (mDataCollector == nullptr) mDataCollector = std::move(collector);
        mVfbTuningStr = std::move(tuningText);
        // The size is stored as the caller gave it, while the string was copied up to its
        // terminating zero byte; the line below logs both numbers.
        mVfbTuningSize = tuningSize;
        KYV_LOGD("mVfbTuningStr size %zu mVfbTuningSize %zu", mVfbTuningStr.size(), mVfbTuningSize);
        // The state moves last, with the members already in place, so a start that finds
        // INITIALISED has a configuration to work with.
        mState.store(KYV_ENGINE_STATE_INITIALISED);
    }
    KYV_LOGD("%s exit", "init");
    // Done after the locks are released because getCacheDir calls out to the host.
    KyvAllocatorFactory::setCachePath(getCacheDir());
    return KYV_OK;
}

int KyvEngine::start(const std::string& cameraId, const std::shared_ptr<KyvCameraMetadata>& characteristics,
                     const std::string& defaultCameraId, bool reprocessAllowed, const std::string& sensorInfoJson,
                     const std::map<std::string, std::shared_ptr<KyvCameraMetadata>>& otherCameras) {
    // Created without locking: lockAndCheck decides whether the mutex is taken at all. Once taken
    // it is held to the end of start, so a stop, a deinit or a second start waits for it.
    std::unique_lock<std::mutex> lifecycleLock(mLifecycleLock, std::defer_lock);
    KYV_LOGD("%s enter", "start");
    if (const auto refused = lockAndCheck(kStartRule, mState, lifecycleLock)) {
        KYV_LOGD("%s exit", "start");
        return *refused;
    }
    if (mState.load() == KYV_ENGINE_STATE_CREATED) {
        KYV_LOGD("%s exit", "start");
        return KYV_OK;
    }
    // Set before the configuration's session begins and put back to 0 if that fails; stop also
    // returns it to 0, so outside a session the base time is 0.
    mSessionBaseTime.store(systemTime(SYSTEM_TIME_MONOTONIC));
    // Not tested for null: the state is INITIALISED here, init publishes the configuration
    // together with that state, and deinit, which drops it, needs the lifecycle lock held by this
    // call.
    std::shared_ptr<KyvConfig> config = getConfig();
    const int rc = config->startSession(cameraId, characteristics, defaultCameraId, sensorInfoJson, otherCameras);
    // The only failure exit after the state check. Nothing has been published yet and the state is
    // still INITIALISED, so start can be called again.
    if (rc != 0) {
        mSessionBaseTime.store(0);
        return rc;
    }

    {
        // Built outside the lock and published ahead of the threads, so a thread that asks for the
        // collection configuration while it starts gets it.
        auto view = std::make_shared<KyvCollectionConfigAdapter>(config, cameraId);
        std::lock_guard<std::mutex> lock(mPublishLock);
        mComponents.collectionConfig = std::move(view);
    }
    // Each thread is published before it starts, so that what it calls back
    // into the engine while starting finds it.
    auto publishAndStart = [this](auto member, auto thread) {
        {
            // Held for the assignment only. The thread's init runs without it, because the getters
            // a starting thread may call take this same lock.
            std::lock_guard<std::mutex> lock(mPublishLock);
            mComponents.*member = thread;
        }
        startThread(thread);
    };
    // The ring buffer thread is started first and, the machine-learning thread aside, stopped last
    // of the workers.
    publishAndStart(&Components::ringBuffer, sp<KyvRingBufferThread>::make(this, kPriorityNormal));
    publishAndStart(&Components::previewHandler, sp<KyvPreviewHandlerThread>::make(this, kPriorityNormal));
    // The cast passes the engine as one of its interfaces, so this thread sees only the calls that
    // interface declares.
    publishAndStart(&Components::reprocess, sp<KyvReprocessThread>::make(static_cast<KyvReprocessEngineIntf*>(this),
                                                                         kPriorityNormal, reprocessAllowed));
    publishAndStart(&Components::snapshotManagement,
                    sp<KyvSnapshotManagementThread>::make(static_cast<KyvCaptureEngineIntf*>(this), kPriorityNormal));
    publishAndStart(&Components::videoHandler, sp<KyvVideoHandlerThread>::make(kPriorityNormal));
    publishAndStart(&Components::fgAnalysis, sp<KyvFGAnalysisThread>::make(this, kPriorityNormal));
    publishAndStart(&Components::ltAnalysis, sp<KyvLTAnalysisThread>::make(this, kPriorityNormal));
    auto bg = sp<KyvBGAnalysisThread>::make(this, kPriorityNormal);
    // The thread is kept in a local so that its first message can be posted straight after it has
    // been published and started.
    publishAndStart(&Components::bgAnalysis, bg);
    bg->postkWhatStartProcess();
    publishAndStart(&Components::snapshotProcess, sp<KyvSnapshotProcessThread>::make(this, kPriorityNormal));
    // Runs at background priority, beside the machine-learning thread, and is therefore raised by
    // stop before it is joined.
    publishAndStart(&Components::bgSnapshotProcess, sp<KyvBGSnapshotProcessThread>::make(this, kPriorityBackground));
    // Started after the snapshot and analysis threads its events are posted to. No batch can reach
    // it through setEvents yet, since the state is not STARTED until the end of start.
    publishAndStart(&Components::eventHandler, sp<KyvEventHandlerThread>::make(this, kPriorityNormal));
    // The machine-learning thread last of the threads; it builds its models
    // from the configuration on its first message.
    auto ml = sp<KyvMlFrameworkThread>::make(static_cast<KyvMlEngineIntf*>(this), kPriorityBackground);
    publishAndStart(&Components::mlFramework, ml);
    (void)ml->postStartProcess();
    {
        // A new queue for each start. It replaces the one of the previous session, which stop
        // flushes but leaves published.
        auto touchRoi = std::make_shared<KyvTouchROIQueue>(kTouchRoiCapacity);
        std::lock_guard<std::mutex> lock(mPublishLock);
        mTouchRoiQueue = std::move(touchRoi);
    }
    {
        auto ltStats = std::make_shared<KyvLtStatsQueue>(kLtStatsCapacity);
        // Only the low eight bits are passed on: a parameter of 0x103 gives 3, and 0x100 gives 0.
        // They are set before publication, so no thread sees the queue without them.
        ltStats->setDebugOptions(config->getDebugParamsMode(kLtStatsDebugIndex) & 0xff);
        std::lock_guard<std::mutex> lock(mPublishLock);
        mLtStatsQueue = std::move(ltStats);
    }

    {
        // The threads are already running at this point and may find no frame history for a
        // moment; the engine's accessors answer null or false until this is published.
        auto hist = std::make_shared<KyvFrameHist>(this);
        std::lock_guard<std::mutex> lock(mPublishLock);
        mComponents.frameHist = std::move(hist);
    }
    {
        // The classifier's init posts NORMAL to the host, with no lock held.
        auto classifier = std::make_shared<KyvSceneClassifier>(static_cast<KyvSceneEngineIntf*>(this));
        classifier->init();
        // Both scene objects are initialised before either is published, and are then published
        // under one lock: hasSceneClassifier turns true only when classifier and properties are
        // both ready.
        auto properties = std::make_shared<KyvSceneProperties>(static_cast<KyvSceneEngineIntf*>(this));
        properties->init();
        std::lock_guard<std::mutex> lock(mPublishLock);
        mComponents.sceneClassifier = std::move(classifier);
        mComponents.sceneProperties = std::move(properties);
    }
    {
        // setEvents checks the state under mLock, so for it the two stores are one step. The flag
        // goes first: whoever reads STARTED afterwards also finds events accepted.
        std::lock_guard<std::mutex> engineLock(mLock);
        mEventsAccepted.store(true);
        mState.store(KYV_ENGINE_STATE_STARTED);
    }
    KYV_LOGD("%s exit", "start");
    return KYV_OK;
}

// Takes a session down in stages: refuse new events, stop the threads, end the open jobs,
// unpublish, release, and return to INITIALISED so that start may follow. The lifecycle lock is
// held throughout. On an engine that was not started the components are null and the stages that
// need them are skipped.
int KyvEngine::stop() {
    std::unique_lock<std::mutex> lifecycleLock(mLifecycleLock, std::defer_lock);
    KYV_LOGD("%s enter", "stop");
    if (const auto refused = lockAndCheck(kStopRule, mState, lifecycleLock)) return *refused;
    // Initialised and started engines have a configuration (deinit drops it).
    const std::shared_ptr<KyvConfig> config = getConfig();
    {
        // From here setEvents refuses batches, so no event reaches a thread
        // being torn down.
        std::lock_guard<std::mutex> engineLock(mLock);
        mState.store(KYV_ENGINE_STATE_STOPPING);
    }

    // Stop every thread while the others can still be reached; the
    // machine-learning framework first stops scheduling.
    const Components running = snapshotComponents();
    // The threads of the lowest priority that this stop waits for (the
    // machine-learning thread's stop and its end, the background thread's
    // running step and its end) run at this thread's priority until they
    // end: beside a busy processor they would keep it waiting for seconds.
    const int32_t stopping = androidGetThreadPriority(0);
    // Done before anything is posted or joined, so the raised priority, read above from the
    // calling thread, already holds for the first wait.
    if (running.mlFramework != nullptr) running.mlFramework->raiseUntilStopped(stopping);
    if (running.bgSnapshotProcess != nullptr) running.bgSnapshotProcess->raiseUntilStopped(stopping);
    // Only posts the request. The wait for it is haltThreadSync further down, so the framework can
    // wind down while the other threads are being stopped.
    if (running.mlFramework != nullptr) (void)running.mlFramework->postStopProcess();
    // Stopped first among the joined threads, as it is the one that feeds events to the others.
    stopThread(running.eventHandler);
    // Every batch setEvents accepted is handled: those the event thread had
    // not reached run here, while the threads they post to still run.
    if (running.eventHandler != nullptr) running.eventHandler->runUnhandledBatches();
    // Cleared only after the leftover batches have run, so the flag outlasts the STARTED state: it
    // is still true during the first part of STOPPING.
    mEventsAccepted.store(false);
    stopThread(running.bgAnalysis);
    stopThread(running.previewHandler);
    stopThread(running.reprocess);
    stopThread(running.snapshotManagement);
    // The jobs still open are cancelled as the app cancels them before the
    // threads that run their algorithms are joined: what waits in a queue is
    // taken out, a plug-in step in progress sees the cancel and ends early,
    // its thread running at this one's priority until then. They are
    // reported once those threads stopped, below.
    if (running.snapshotManagement != nullptr) running.snapshotManagement->getCaptureManager()->cancelSequencesOnStop();
    stopThread(running.videoHandler);
    stopThread(running.fgAnalysis);
    stopThread(running.ltAnalysis);
    stopThread(running.snapshotProcess);
    stopThread(running.bgSnapshotProcess);
    stopThread(running.ringBuffer);
    // No thread starts a pass any more: the state machines' caching and
    // transfer passes end before the capture manager they call back into.
    // Then nothing but this thread reaches the manager: every job still
    // open is aborted and reported here, before stop returns (the messages
    // that would have ended it were dropped with the threads' queues).
    if (running.snapshotManagement != nullptr) {
        // The manager can still be reached after its thread has stopped, because the running copy
        // holds a reference to the thread object that owns the access to it.
        const sp<KyvCaptureManager>& manager = running.snapshotManagement->getCaptureManager();
        manager->stopPasses();
        manager->endSequencesOnStop();
        // Shutter presses whose message went with the thread (queued, or
        // waiting for their snapshot interval) are reported refused.
        for (const Kyv_snapshotEvent_t& event : running.snapshotManagement->takeUnhandledSnapshots()) {
            // Must follow endSequencesOnStop: the open jobs are reported first, then the presses
            // that did not become jobs.
            manager->refuseSnapshotEvent(event);
        }
    }
    // These three are not among the components, so they are fetched through their getters, and the
    // touch queue is null if the engine was not started. They are emptied but stay published, so
    // newSensorEvent goes on accepting samples between sessions.
    if (const std::shared_ptr<KyvSensorQueue> sensors = getSensorQueue()) sensors->flush();
    if (const std::shared_ptr<KyvTouchROIQueue> touchRoi = getTouchROIQueue()) touchRoi->flush();
    if (const std::shared_ptr<KyvDataCollector> collector = getDataCollector()) collector->freeQueue();
    // Ends the session begun by startSession; the configuration itself stays for the next start
    // and is dropped only by deinit or replaced by another init.
    config->stopSession();
    // The framework halts once it has handled its stop: every worker joined,
    // every model unloaded.
    if (running.mlFramework != nullptr) {
        running.mlFramework->haltThreadSync();
        running.mlFramework->deinit();
    }

    // Unpublish, then release outside the lock in the documented order; a
    // reader that still holds a reference keeps its object alive.
    Components released;
    std::shared_ptr<KyvLtStatsQueue> ltStats;
    {
        // After this swap the getters answer null, so calls that passed their state check before
        // the stop end in the null checks that follow. The LT stats queue goes under the same
        // lock, so both disappear together.
        std::lock_guard<std::mutex> lock(mPublishLock);
        std::swap(released, mComponents);
        std::swap(ltStats, mLtStatsQueue);
    }
    released.mlFramework.clear();
    ltStats.reset();
    released.eventHandler.clear();
    released.bgAnalysis.clear();
    released.previewHandler.clear();
    released.reprocess.clear();
    released.snapshotManagement.clear();
    released.videoHandler.clear();
    released.fgAnalysis.clear();
    released.snapshotProcess.clear();
    released.bgSnapshotProcess.clear();
    released.ltAnalysis.clear();
    // Undoes the init call made in start. The pointer is null when stop runs on an engine that was
    // not started, hence the test.
    if (released.sceneProperties) released.sceneProperties->deinit();
    released.sceneProperties.reset();
    released.sceneClassifier.reset();
    released.frameHist.reset();
    released.ringBuffer.clear();
    released.collectionConfig.reset();

    std::unique_ptr<KyvVfbEngineIntf> vfb;
    {
        // The pointer is taken out under mLock, after which getVfbEngine answers null; the engine
        // is destroyed outside the lock so that its teardown cannot block setVfbEngine or
        // setEvents.
        std::lock_guard<std::mutex> engineLock(mLock);
        std::swap(vfb, mVfbEngine);
    }
    if (vfb != nullptr) {
        KYV_LOGD("%s mVfbEngine Destroy", "stop");
        vfb->destroy();
    }
    // A static call, so not tied to this engine object. It comes after the threads have been
    // stopped and the beauty engine destroyed.
    KyvAllocatorFactory::DestroyAllocators();
    mAISceneCallbacks.reset();
    mSessionBaseTime.store(0);
    config->clearConfigChangeListeners();
    // Last of all: until this store, start, stop and deinit calls from elsewhere are refused at
    // once as made while stopping. Afterwards they wait for the lock, which is released on return.
    mState.store(KYV_ENGINE_STATE_INITIALISED);
    KYV_LOGD("%s exit", "stop");
    return KYV_OK;
}

// Drops the configuration and goes back to CREATED. The face utilities, sensor queue, data
// collector and tuning text stay published. From then on start does nothing and answers KYV_OK,
// and stop is refused until the next init.
int KyvEngine::deinit() {
    std::unique_lock<std::mutex> lifecycleLock(mLifecycleLock, std::defer_lock);
    KYV_LOGD("%s enter", "deinit");
    if (const auto refused = lockAndCheck(kDeinitRule, mState, lifecycleLock)) return *refused;
    // Outlives the inner block so that the configuration, if this was its last reference, is
    // destroyed after mPublishLock is released. A reader that still holds one keeps it alive
    // beyond this call.
    std::shared_ptr<KyvConfig> released;
    {
        std::lock_guard<std::mutex> lock(mPublishLock);
        std::swap(released, mConfig);
    }
    mState.store(KYV_ENGINE_STATE_CREATED);
    KYV_LOGD("%s exit", "deinit");
    return KYV_OK;
}

// Takes a name for the sake of the interface and ignores it; the answer is KYV_OK in any state.
int KyvEngine::set_client_name(const String8&) {
    KYV_LOGD("%s enter", "set_client_name");
    KYV_LOGD("%s exit", "set_client_name");
    return KYV_OK;
}

// ---------------------------------------------------------------- streams

const std::map<Kyv_streamType_e, KyvEngine::StreamOpenFn>& KyvEngine::streamOpenLut() {
    // Built once on first use and shared by all engines; the language makes that first
    // construction thread-safe. The three stream tables must list the same types: one that could
    // be opened but was missing from the close table could not be closed again.
    static const std::map<Kyv_streamType_e, StreamOpenFn> sLut = {
            {KYV_STREAM_TYPE_COLOR, openFullFrame}, {KYV_STREAM_TYPE_AUX, openFullFrame}};
    return sLut;
}

const std::map<Kyv_streamType_e, KyvEngine::StreamProcessFn>& KyvEngine::streamProcessLut() {
    static const std::map<Kyv_streamType_e, StreamProcessFn> sLut = {
            {KYV_STREAM_TYPE_COLOR, processFullFrame}, {KYV_STREAM_TYPE_AUX, processFullFrame}};
    return sLut;
}

const std::map<Kyv_streamType_e, KyvEngine::StreamCloseFn>& KyvEngine::streamCloseLut() {
    static const std::map<Kyv_streamType_e, StreamCloseFn> sLut = {
            {KYV_STREAM_TYPE_COLOR, closeFullFrame}, {KYV_STREAM_TYPE_AUX, closeFullFrame}};
    return sLut;
}

int KyvEngine::streamOpen(int streamId, const std::string& cameraId, int width, int height, int maxBuffers,
                          int usage, Kyv_streamType_e type, Kyv_streamFormat_e format, Kyv_streamMode_e mode) {
    // Only picks the handler by stream type. Whether the engine is started is checked inside the
    // handler, so an unknown type is reported as a missing handler even before start.
    const auto& lut = streamOpenLut();
    auto it = lut.find(type);
    if (it == lut.end()) {
        KYV_LOGE("%s : [%s] missing handler in LUT", "streamOpen", cameraId.c_str());
        return KYV_OBJECT_MISSING;
    }
    return it->second(this, streamId, cameraId, width, height, maxBuffers, usage, type, format, mode);
}

int KyvEngine::streamProcessImage(int streamId, const std::string& cameraId, int width, int height,
                                  Kyv_streamType_e type, Kyv_streamFormat_e format, int64_t timestamp,
                                  const sp<KyvPixelFrameData>& frame) {
    // Passes on more than the handler uses: for both listed types processFullFrame needs only the
    // camera id and the frame.
    const auto& lut = streamProcessLut();
    auto it = lut.find(type);
    if (it == lut.end()) {
        KYV_LOGE("%s : [%s] missing handler in LUT", "streamProcessImage", cameraId.c_str());
        return KYV_OBJECT_MISSING;
    }
    return it->second(this, streamId, cameraId, width, height, type, format, timestamp, frame);
}

int KyvEngine::streamClose(int streamId, const std::string& cameraId, Kyv_streamType_e type) {
    const auto& lut = streamCloseLut();
    auto it = lut.find(type);
    if (it == lut.end()) {
        KYV_LOGE("%s : [%s] missing handler in LUT", "streamClose", cameraId.c_str());
        return KYV_OBJECT_MISSING;
    }
    return it->second(this, streamId, cameraId, type);
}

int openFullFrame(KyvEngine* engine, int, const std::string& cameraId, int width, int height, int maxBuffers,
                  int usage, Kyv_streamType_e type, Kyv_streamFormat_e format, Kyv_streamMode_e mode) {
    KYV_LOGD("%s: E", __func__);
    // The state check gives the usual refusal; the null check after it covers a stop that runs
    // between the two. The local reference then keeps the thread object alive for the rest of the
    // call.
    if (const auto refused = kyvCheckState(LOG_TAG, kOpenFullFrameRule, engine->getState())) return *refused;
    sp<KyvRingBufferThread> ring = engine->getRingBufferThread();
    if (ring == nullptr) {  // a stop unpublished it after the check
        KYV_LOGE("%s: missing ringbuffer thread", __func__);
        return KYV_OBJECT_MISSING;
    }
    // Fetched before the ring buffer is opened, so a missing configuration cannot leave a buffer
    // open whose stream was not recorded.
    std::shared_ptr<KyvConfig> config = engine->getConfig();
    if (config == nullptr) {
        KYV_LOGE("%s: missing configuration", __func__);
        return KYV_OBJECT_MISSING;
    }
    const int rc = ring->open(cameraId, type, width, height, format, maxBuffers, usage, mode);
    // The ring buffer's own code is only logged; the caller gets KYV_FAILED for whatever went
    // wrong.
    if (rc != 0) {
        KYV_LOGD("%s: failure opening ringbuffer, %d", __func__, rc);
        return KYV_FAILED;
    }
    // Recorded only after the open succeeded, so the configuration does not list a stream that has
    // no buffer.
    config->addStream(cameraId, type);
    KYV_LOGD("%s: X, %d", __func__, 0);
    return KYV_OK;
}

int processFullFrame(KyvEngine* engine, int, const std::string& cameraId, int, int, Kyv_streamType_e,
                     Kyv_streamFormat_e, int64_t, const sp<KyvPixelFrameData>& frame) {
    if (const auto refused = kyvCheckState(LOG_TAG, kProcessFullFrameRule, engine->getState())) return *refused;
    sp<KyvRingBufferThread> ring = engine->getRingBufferThread();
    if (ring == nullptr) {  // a stop unpublished it after the check
        KYV_LOGE("%s: missing ringbuffer thread", __func__);
        return KYV_OBJECT_MISSING;
    }
    // Tested before the return code, so a dropped frame is reported as KYV_FULL_FRAME_NOT_TAKEN
    // whatever rc says. The caller can thus tell a frame that was not taken from a failure.
    bool dropped = false;
    const int rc = ring->postOnFullFrameAvailable(cameraId, frame, dropped);
    if (dropped) return KYV_FULL_FRAME_NOT_TAKEN;
    if (rc != 0) {
        KYV_LOGD("%s: failed to handle frame, %d", __func__, rc);
        return KYV_FAILED;
    }
    return KYV_OK;
}

int closeFullFrame(KyvEngine* engine, int, const std::string& cameraId, Kyv_streamType_e) {
    KYV_LOGD("%s: E", __func__);
    if (const auto refused = kyvCheckState(LOG_TAG, kCloseFullFrameRule, engine->getState())) return *refused;
    sp<KyvRingBufferThread> ring = engine->getRingBufferThread();
    if (ring == nullptr) {  // a stop unpublished it after the check
        KYV_LOGE("%s: missing ringbuffer thread", __func__);
        return KYV_OBJECT_MISSING;
    }
    std::shared_ptr<KyvConfig> config = engine->getConfig();
    if (config == nullptr) {
        KYV_LOGE("%s: missing configuration", __func__);
        return KYV_OBJECT_MISSING;
    }
    // Closing goes by camera id alone; the stream id and type are not used. If it fails, the
    // stream stays recorded in the configuration.
    const int rc = ring->close(cameraId);
    if (rc != 0) {
        KYV_LOGD("%s: failure closing ringbuffer, %d", __func__, rc);
        return KYV_FAILED;
    }
    config->delStream(cameraId);
    KYV_LOGD("%s: X, %d", __func__, 0);
    return KYV_OK;
}

int KyvEngine::ringBufferPostOnCaptureCompleted(std::string cameraId,
                                                const std::shared_ptr<KyvCameraMetadata>& request,
                                                const std::shared_ptr<KyvCameraMetadata>& result) {
    if (const auto refused = kyvCheckState(LOG_TAG, kCaptureCompletedRule, getState())) return *refused;
    sp<KyvRingBufferThread> ring = getRingBufferThread();
    if (ring == nullptr) {  // a stop unpublished it after the check
        KYV_LOGE("%s: error: mKyvRingBufferThread is null", __func__);
        return KYV_ERR_NOT_STARTED;
    }
    const int rc = ring->postOnCaptureCompleted(cameraId, request, result);
    // Metadata with missing values costs only that frame: it is logged and answered with KYV_OK,
    // so the caller does not treat it as an engine failure. Other codes pass through unchanged.
    if (rc == KYV_ERR_INVALID) {
        KYV_LOGE("%s: Dropping frame metadata due to missing values", __func__);
        return KYV_OK;
    }
    return rc;
}

// ---------------------------------------------------------------- other entry points

int KyvEngine::setEvents(const char* json) {
    // Under mLock, stop cannot leave the started state before the batch is
    // posted; the event handler thread is published before the engine is
    // started and unpublished after it is no longer.
    std::lock_guard<std::mutex> engineLock(mLock);
    // Checked with mLock held, which is why the thread pointer below needs no null test: stop has
    // to take mLock to leave STARTED, and unpublishes the thread only after that.
    if (const auto refused = kyvCheckState(LOG_TAG, kSetEventsRule, getState())) return *refused;
    return getEventHandlerThread()->postJsonEvents(json);
}

// Needs no started engine, only the queue that init publishes. Samples are therefore taken before
// start and after stop, and refused only before the first init.
int KyvEngine::newSensorEvent(int type, int64_t timestamp, size_t count, const float* values) {
    const std::shared_ptr<KyvSensorQueue> queue = getSensorQueue();
    if (queue == nullptr) {
        KYV_LOGE("%s: sensor queue missing, sample dropped", __func__);
        return KYV_OBJECT_MISSING;
    }
    queue->enqueue(type, timestamp, count, values);
    return KYV_OK;
}

// The null test comes before the state rule, so a null id gives KYV_INVALID_OPERATION in any
// state.
int KyvEngine::reprocessOpen(const char* cameraId) {
    if (cameraId == nullptr) {
        KYV_LOGE("%s: null camera id", __func__);
        return KYV_INVALID_OPERATION;
    }
    if (const auto refused = kyvCheckState(LOG_TAG, kReprocessOpenRule, getState())) return *refused;
    const sp<KyvReprocessThread> reprocess = getReprocessThread();
    // Same status as the rule above, for a stop that unpublished the thread after the state was
    // checked.
    if (reprocess == nullptr) {
        KYV_LOGE("%s: error: mKyvReprocessThread is null", __func__);
        return KYV_ERR_NOT_STARTED;
    }
    return reprocess->open(cameraId);
}

// Mirrors reprocessOpen, including its order of checks; once a stop has begun, a close is refused
// with KYV_ERR_NOT_STARTED.
int KyvEngine::reprocessClose(const char* cameraId) {
    if (cameraId == nullptr) {
        KYV_LOGE("%s: null camera id", __func__);
        return KYV_INVALID_OPERATION;
    }
    if (const auto refused = kyvCheckState(LOG_TAG, kReprocessCloseRule, getState())) return *refused;
    const sp<KyvReprocessThread> reprocess = getReprocessThread();
    if (reprocess == nullptr) {
        KYV_LOGE("%s: error: mKyvReprocessThread is null", __func__);
        return KYV_ERR_NOT_STARTED;
    }
    return reprocess->close(cameraId);
}

// A compare-and-swap that takes ownership in either case. With no engine set, a call expecting
// null installs its engine and returns true; a second call also expecting null finds the first one
// there, has its own engine destroyed and gets false.
bool KyvEngine::setVfbEngine(std::unique_ptr<KyvVfbEngineIntf> engine, const KyvVfbEngineIntf* expected) {
    std::unique_ptr<KyvVfbEngineIntf> released;
    bool kept = false;
    {
        std::lock_guard<std::mutex> engineLock(mLock);
        // The expected pointer is only compared, not dereferenced. Passing a null engine with the
        // current one as expected removes it.
        if (mVfbEngine.get() == expected) {
            released = std::move(mVfbEngine);
            mVfbEngine = std::move(engine);
            kept = true;
        } else {
            released = std::move(engine);
        }
    }
    // Destroyed after mLock is released, as in stop. There is nothing to destroy when the first
    // engine is installed.
    if (released != nullptr) {
        KYV_LOGD("%s: destroying the %s beauty engine", __func__, kept ? "replaced" : "refused");
        released->destroy();
    }
    return kept;
}

// Returns a plain pointer while the engine keeps ownership; the lock covers only the read. The
// pointer is good until setVfbEngine replaces the object, or stop or the destructor destroys it,
// so callers must not use it past those.
KyvVfbEngineIntf* KyvEngine::getVfbEngine() {
    std::lock_guard<std::mutex> engineLock(mLock);
    return mVfbEngine.get();
}

// Asks the host each time and does not cache the answer; without a host it falls back to the
// shared storage path.
std::string KyvEngine::getCacheDir() { return mHost != nullptr ? mHost->getCacheDir() : std::string("/sdcard"); }

// ---------------------------------------------------------------- published members

std::shared_ptr<KyvConfig> KyvEngine::getConfig() const {
    // Null before the first init and after deinit. The copy returned keeps the configuration alive
    // even if another init replaces it meanwhile.
    std::lock_guard<std::mutex> lock(mPublishLock);
    return mConfig;
}

// As with the other component getters, the result is null outside a session. A non-null result
// does not prove the thread is running: stop ends the threads some time before it unpublishes
// them.
sp<KyvRingBufferThread> KyvEngine::getRingBufferThread() const {
    std::lock_guard<std::mutex> lock(mPublishLock);
    return mComponents.ringBuffer;
}

sp<KyvPreviewHandlerThread> KyvEngine::getPreviewHandlerThread() const {
    std::lock_guard<std::mutex> lock(mPublishLock);
    return mComponents.previewHandler;
}

sp<KyvVideoHandlerThread> KyvEngine::getVideoHandlerThread() const {
    std::lock_guard<std::mutex> lock(mPublishLock);
    return mComponents.videoHandler;
}

sp<KyvFGAnalysisThread> KyvEngine::getFGAnalysisThread() const {
    std::lock_guard<std::mutex> lock(mPublishLock);
    return mComponents.fgAnalysis;
}

sp<KyvLTAnalysisThread> KyvEngine::getLTAnalysisThread() const {
    std::lock_guard<std::mutex> lock(mPublishLock);
    return mComponents.ltAnalysis;
}

sp<KyvBGAnalysisThread> KyvEngine::getBGAnalysisThread() const {
    std::lock_guard<std::mutex> lock(mPublishLock);
    return mComponents.bgAnalysis;
}

// During start this can return the thread before the engine accepts events, which is why setEvents
// relies on the state and not on this pointer.
sp<KyvEventHandlerThread> KyvEngine::getEventHandlerThread() const {
    std::lock_guard<std::mutex> lock(mPublishLock);
    return mComponents.eventHandler;
}

sp<KyvMlFrameworkThread> KyvEngine::getMlFrameworkThread() const {
    std::lock_guard<std::mutex> lock(mPublishLock);
    return mComponents.mlFramework;
}

// Null only until the first start; after stop it still returns the emptied queue of the last
// session.
std::shared_ptr<KyvTouchROIQueue> KyvEngine::getTouchROIQueue() const {
    std::lock_guard<std::mutex> lock(mPublishLock);
    return mTouchRoiQueue;
}

// Set by init and replaced only by another init; neither stop nor deinit drops it.
std::shared_ptr<KyvFaceUtils> KyvEngine::getFaceUtils() const {
    std::lock_guard<std::mutex> lock(mPublishLock);
    return mFaceUtils;
}

std::shared_ptr<KyvSensorQueue> KyvEngine::getSensorQueue() const {
    std::lock_guard<std::mutex> lock(mPublishLock);
    return mSensorQueue;
}

std::shared_ptr<KyvDataCollector> KyvEngine::getDataCollector() const {
    std::lock_guard<std::mutex> lock(mPublishLock);
    return mDataCollector;
}

// The temporary reference ends with this line, but the plain pointer stays good: once published,
// the collector is not replaced for the life of the engine. Null before the first init.
KyvAnalysisDataReader* KyvEngine::getAnalysisDataReader() { return getDataCollector().get(); }

// Unlike the touch queue, this one is unpublished by stop, so it is null between sessions.
std::shared_ptr<KyvLtStatsQueue> KyvEngine::getLtStatsQueue() const {
    std::lock_guard<std::mutex> lock(mPublishLock);
    return mLtStatsQueue;
}

// Returned by value, so an init that replaces the text does not change what the caller is reading.
std::string KyvEngine::getVfbTuningStr() const {
    std::lock_guard<std::mutex> lock(mPublishLock);
    return mVfbTuningStr;
}

size_t KyvEngine::getVfbTuningSize() const {
    std::lock_guard<std::mutex> lock(mPublishLock);
    return mVfbTuningSize;
}

// ---------------------------------------------------------------- KyvConfigEngineIntf

bool KyvEngine::hasBgAnalysis() { return getBGAnalysisThread() != nullptr; }

// False covers both a missing thread and a refusal by the thread itself; setBgAnalysisAlgorithm
// reports either one as KYV_OBJECT_MISSING.
bool KyvEngine::setBgAnalysisEnabled(Kyv_algorithms_e id, bool enable) {
    sp<KyvBGAnalysisThread> bg = getBGAnalysisThread();
    if (bg == nullptr) return false;
    return enable ? bg->enableAlgorithmAnalysis(id) : bg->disableAlgorithmAnalysis(id);
}

bool KyvEngine::hasFgAnalysis() { return getFGAnalysisThread() != nullptr; }

bool KyvEngine::disableFgAnalysis(Kyv_algorithms_e id) {
    sp<KyvFGAnalysisThread> fg = getFGAnalysisThread();
    return fg != nullptr && fg->disableAlgorithmAnalysis(id);
}

bool KyvEngine::hasSceneClassifier() { return snapshotComponents().sceneClassifier != nullptr; }

// Without a classifier the answer is false and lux is left as the caller set it.
bool KyvEngine::getRecentFramesAverageLux(float& lux, int frames) {
    const std::shared_ptr<KyvSceneClassifier> classifier = snapshotComponents().sceneClassifier;
    return classifier != nullptr && classifier->getRecentFramesAverageLux(lux, frames);
}

std::shared_ptr<KyvSceneClassifier> KyvEngine::getSceneClassifier() { return snapshotComponents().sceneClassifier; }

std::shared_ptr<KyvSceneProperties> KyvEngine::getSceneProperties() {
    std::lock_guard<std::mutex> lock(mPublishLock);
    return mComponents.sceneProperties;
}

std::shared_ptr<KyvAlgResultsBase> KyvEngine::getBgAlgResult(Kyv_algorithms_e id) {
    const sp<KyvBGAnalysisThread> bg = getBGAnalysisThread();
    return bg != nullptr ? bg->getAlgResult(id) : nullptr;
}

// The reader is not called when the thread is missing; false is then the only sign that nothing
// was read.
bool KyvEngine::readBgAlgResult(Kyv_algorithms_e id, const std::function<void(KyvAlgResultsBase&)>& reader) {
    const sp<KyvBGAnalysisThread> bg = getBGAnalysisThread();
    return bg != nullptr && bg->readAlgResult(id, reader);
}

// Maps the faces of a recent classified frame to a code: 0 for none or no usable data, 2 for
// exactly one face, 4 for two or more. Three faces thus give 4.
int32_t KyvEngine::getSceneFaceAttribute() {
    const std::shared_ptr<KyvFrameHist> hist = getFrameHist();
    if (!hist || getSceneClassifier() == nullptr) return 0;
    const sp<KyvFrameData> frame = hist->findValidRecentFrameData(KYV_FRAME_EVENT_CLASSIFIED);
    if (frame == nullptr || frame->getData() == nullptr) return 0;
    // Taken as one copy, so the valid flag and the face list tested next belong to the same state
    // of the frame. A list whose flag is not set counts as no faces.
    const derived_metadata derived = frame->getData()->getDerivedMetadata();
    if (!derived.previewFacesValid || derived.faces.empty()) return 0;
    return derived.faces.size() == 1 ? 2 : 4;
}

bool KyvEngine::isZodarizeScene(int64_t touchUpTimeNs) {
    const std::shared_ptr<KyvSceneClassifier> classifier = getSceneClassifier();
    return classifier != nullptr && classifier->isZodarizeScene(touchUpTimeNs, getConfig());
}

void KyvEngine::setLastDynamicRangeDecision() {
    if (const std::shared_ptr<KyvSceneClassifier> classifier = getSceneClassifier()) {
        classifier->setKyvLastDynamicRangeDecision();
    }
}

// threadExists is written on every path and separates two kinds of false: with no thread both
// values are false, with a thread whose algorithm is off only the return value is.
bool KyvEngine::isFgAnalysisAlgorithmEnabled(Kyv_algorithms_e id, bool& threadExists) {
    const sp<KyvFGAnalysisThread> analysis = getFGAnalysisThread();
    threadExists = analysis != nullptr;
    return analysis != nullptr && analysis->isAlgorithmEnabled(id);
}

void KyvEngine::postLastAutoCaptureTimestampNs(int64_t timestamp) {
    if (const sp<KyvFGAnalysisThread> analysis = getFGAnalysisThread()) analysis->PostLastAutoCaptureTimestampNs(timestamp);
}
// The histogram is reached through the capture manager of the snapshot management thread, so the
// presence of that thread is what is tested.
bool KyvEngine::hasCaptureFrameHistogram() { return getSnapshotManagementThread() != nullptr; }

bool KyvEngine::clearCaptureFrameHistogramFirstFlag() {
    const sp<KyvSnapshotManagementThread> thread = getSnapshotManagementThread();
    if (thread == nullptr) return false;
    thread->getCaptureManager()->getFrameHistogram()->invalidate();
    return true;
}
bool KyvEngine::hasFrameHistory() { return getFrameHist() != nullptr; }

// False means either that the history is not dual or that there is no history; hasFrameHistory
// tells them apart.
bool KyvEngine::isFrameHistoryDualActive() {
    std::shared_ptr<KyvFrameHist> hist = getFrameHist();
    return hist != nullptr && hist->isDualActive();
}

// Lasts for the current session only: the next start builds a new queue and sets its options from
// the configuration.
bool KyvEngine::setLtStatsDebugOptions(int options) {
    const std::shared_ptr<KyvLtStatsQueue> queue = getLtStatsQueue();
    if (!queue) return false;
    queue->setDebugOptions(options);
    return true;
}

// ---------------------------------------------------------------- KyvFrameDataEngineIntf

std::shared_ptr<KyvCollectionConfigIntf> KyvEngine::getCollectionConfig() {
    std::lock_guard<std::mutex> lock(mPublishLock);
    return mComponents.collectionConfig;
}

std::shared_ptr<KyvFrameHist> KyvEngine::getFrameHist() {
    std::lock_guard<std::mutex> lock(mPublishLock);
    return mComponents.frameHist;
}

bool KyvEngine::postFrameDataToRingBuffer(const sp<KyvFrameData>& frame) {
    // True means the frame was handed to the ring buffer thread; it says nothing of what the
    // thread then does with it.
    sp<KyvRingBufferThread> ring = getRingBufferThread();
    if (ring == nullptr) return false;
    ring->newFrameData(frame);
    return true;
}

bool KyvEngine::postUpdateSceneClassifier(int64_t keyTimestamp) {
    // The post answers 0 on success, turned here into true. A missing thread and a failed post
    // both give false.
    sp<KyvFGAnalysisThread> fg = getFGAnalysisThread();
    return fg != nullptr && fg->PostUpdateSceneClassifier(keyTimestamp) == 0;
}

bool KyvEngine::insertLtStatsNode(const std::string& keyCameraId, const sp<KyvFrameData>& frame) {
    const std::shared_ptr<KyvLtStatsQueue> queue = getLtStatsQueue();
    if (!queue || frame == nullptr) return false;
    queue->insert(KyvLtStatsNode_t(keyCameraId, frame->getData()));
    return true;
}

std::vector<std::shared_ptr<Kyv_Model_Results_t>> KyvEngine::getAllModelResults() {
    // An empty list is returned both without the framework and when it has no results to give.
    const sp<KyvMlFrameworkThread> ml = getMlFrameworkThread();
    if (ml == nullptr) return {};
    return ml->getAllModelResults();
}

bool KyvEngine::getSensorOrientation(Kyv_orientation_t& orientation) {
    // Works between sessions too, since the queue comes from init. The orientation argument is
    // left untouched when the answer is false.
    const std::shared_ptr<KyvSensorQueue> queue = getSensorQueue();
    if (queue == nullptr) return false;
    orientation = queue->getOrientation();
    return true;
}

std::shared_ptr<std::vector<camera_face_t>> KyvEngine::getPreviewFrameFaces(
        const std::shared_ptr<const KyvCameraMetadata>& result) {
    const std::shared_ptr<KyvFaceUtils> faces = getFaceUtils();
    return faces != nullptr ? faces->getPreviewFrameFaces(result) : nullptr;
}

// ---------------------------------------------------------------- KyvFaceUtilsEngineIntf

bool KyvEngine::getPreviewSize(int32_t& width, int32_t& height) {
    const sp<KyvPreviewHandlerThread> preview = getPreviewHandlerThread();
    if (preview == nullptr) return false;
    width = preview->getPreviewWidth();
    height = preview->getPreviewHeight();
    return true;
}

// ---------------------------------------------------------------- KyvRingBufferEngineIntf

bool KyvEngine::onFullFrameConfig(const std::string& cameraId, Kyv_skipPattern_e skipPattern,
                                  const Kyv_CaptureRequest_t& captureRequest) {
    // True tells only that there was a host to call. The call runs on the caller's thread, and
    // this method takes no engine lock around it.
    if (mHost == nullptr) return false;
    mHost->onFullFrameConfig(cameraId, skipPattern, captureRequest);
    return true;
}

bool KyvEngine::onFullFrameRequest(const std::string& cameraId,
                                   const std::shared_ptr<KyvInstanceIdentifierBase>& identifier,
                                   Kyv_skipPattern_e skipPattern, std::vector<Kyv_CaptureRequest_t>& requests) {
    if (mHost == nullptr) return false;
    // The request list is passed by reference, so what the host does to it is seen by the caller.
    mHost->onFullFrameRequest(cameraId, identifier, skipPattern, requests);
    return true;
}

bool KyvEngine::postFrameCollectionCompleted(const sp<KyvStateMachineBase>& sm, bool forceComplete) {
    // The three completion posts share this pattern: false when there is no thread to take the
    // message, true once it was posted, without looking at how the post went.
    const sp<KyvSnapshotManagementThread> thread = getSnapshotManagementThread();
    if (thread == nullptr) return false;
    thread->postkWhatFrameCollectionCompleted(sm, forceComplete);
    return true;
}

bool KyvEngine::postReprocessCollectionCompleted(const sp<KyvStateMachineBase>& sm) {
    const sp<KyvSnapshotManagementThread> thread = getSnapshotManagementThread();
    if (thread == nullptr) return false;
    thread->postkWhatReprocessCollectionCompleted(sm);
    return true;
}

size_t KyvEngine::getNumSequences() {
    const sp<KyvSnapshotManagementThread> thread = getSnapshotManagementThread();
    // Without a capture manager there are no jobs, so 0 is the natural answer and not an error.
    return thread != nullptr ? thread->getCaptureManager()->getNumSequences() : 0;
}

bool KyvEngine::abortSequences() {
    const sp<KyvSnapshotManagementThread> thread = getSnapshotManagementThread();
    return thread != nullptr && thread->getCaptureManager()->abortSequences();
}

bool KyvEngine::hasRingBufferThread() const { return getRingBufferThread() != nullptr; }

sp<KyvSnapshotManagementThread> KyvEngine::getSnapshotManagementThread() const {
    std::lock_guard<std::mutex> lock(mPublishLock);
    return mComponents.snapshotManagement;
}

sp<KyvReprocessThread> KyvEngine::getReprocessThread() const {
    std::lock_guard<std::mutex> lock(mPublishLock);
    return mComponents.reprocess;
}

sp<KyvSnapshotProcessThread> KyvEngine::getSnapshotProcessThread() const {
    std::lock_guard<std::mutex> lock(mPublishLock);
    return mComponents.snapshotProcess;
}

sp<KyvBGSnapshotProcessThread> KyvEngine::getBGSnapshotProcessThread() const {
    std::lock_guard<std::mutex> lock(mPublishLock);
    return mComponents.bgSnapshotProcess;
}

// The capture manager belongs to the snapshot management thread, so it exists for callers exactly
// while that thread is published.
bool KyvEngine::hasCaptureManager() const { return getSnapshotManagementThread() != nullptr; }

bool KyvEngine::postReprocessFinalCompleted(const sp<KyvStateMachineBase>& sm) {
    const sp<KyvSnapshotManagementThread> thread = getSnapshotManagementThread();
    if (thread == nullptr) return false;
    thread->postkWhatReprocessFinalCompleted(sm);
    return true;
}

int32_t KyvEngine::getPreviewHandlerState() {
    sp<KyvPreviewHandlerThread> preview = getPreviewHandlerThread();
    // A missing thread is reported as stopped, so callers need no separate case. getMlPreviewState
    // reads the same state but answers false when there is no thread.
    return preview != nullptr ? preview->getState() : KyvPreviewHandlerThread::kStateStopped;
}

bool KyvEngine::postFrameToFgAnalysis(int64_t timestamp) {
    sp<KyvFGAnalysisThread> fg = getFGAnalysisThread();
    return fg != nullptr && fg->PostFrameToAnalysis(timestamp) == 0;
}

bool KyvEngine::hasDataCollector() { return getDataCollector() != nullptr; }

bool KyvEngine::addNewAnalysisData(const KyvAnalysisData_t& data) {
    const std::shared_ptr<KyvDataCollector> collector = getDataCollector();
    if (collector == nullptr) return false;
    // Stored before the LT thread is told, so the data is there when the thread looks for it.
    // Without that thread the data is still kept and the answer is still true.
    collector->addNewAnalysisData(&data);
    if (const sp<KyvLTAnalysisThread> lt = getLTAnalysisThread()) lt->PostDataCollector();
    return true;
}

// ---------------------------------------------------------------- KyvPreviewEngineIntf

bool KyvEngine::waitForFgAnalysisCompletion() {
    sp<KyvFGAnalysisThread> fg = getFGAnalysisThread();
    if (fg == nullptr) return false;
    // Blocks the caller until the thread reports completion; false comes back at once when there
    // is no thread to wait for.
    fg->waitForCompletion();
    return true;
}

// ---------------------------------------------------------------- KyvEventsEngineIntf

int KyvEngine::postTouchEvent(const Kyv_TEvent_t& event) {
    const sp<KyvSnapshotManagementThread> thread = getSnapshotManagementThread();
    if (thread == nullptr) return KYV_OBJECT_MISSING;
    // The event posts return the thread's own status, translated to the engine's codes;
    // KYV_OBJECT_MISSING is added here for a thread that is not published.
    return KyvUtils::toKyvStatus(thread->postkWhatProcessTouchEvent(event));
}

int KyvEngine::postSnapshotEvent(const Kyv_snapshotEvent_t& event) {
    const sp<KyvSnapshotManagementThread> thread = getSnapshotManagementThread();
    if (thread == nullptr) return KYV_OBJECT_MISSING;
    return KyvUtils::toKyvStatus(thread->postkWhatSignalSnapShot(event));
}

size_t KyvEngine::reserveShutterPresses(size_t wanted) {
    // Without the thread no press becomes a job: there is nothing to bound.
    const sp<KyvSnapshotManagementThread> thread = getSnapshotManagementThread();
    // Answers how many of the wanted presses were granted. Without the thread all are, so 3 wanted
    // gives 3; posting such a press then fails with KYV_OBJECT_MISSING.
    return thread != nullptr ? thread->reserveShutterPresses(wanted) : wanted;
}

void KyvEngine::releaseShutterPresses(size_t count) {
    // Gives back what reserveShutterPresses granted. If the thread is gone its count went with it,
    // and there is nothing to return.
    if (const sp<KyvSnapshotManagementThread> thread = getSnapshotManagementThread()) {
        thread->releaseShutterPresses(count);
    }
}

bool KyvEngine::hasLongTermAnalysis() { return getLTAnalysisThread() != nullptr; }

int KyvEngine::postLongTermSnapshotEvent(const Kyv_snapshotEvent_t& event) {
    sp<KyvLTAnalysisThread> lt = getLTAnalysisThread();
    if (lt == nullptr) return KYV_OBJECT_MISSING;
    return KyvUtils::toKyvStatus(lt->PostDoSnapshot(event));
}

int KyvEngine::setBgAnalysisAlgorithm(Kyv_algorithms_e id, bool enable) {
    return setBgAnalysisEnabled(id, enable) ? KYV_OK : KYV_OBJECT_MISSING;
}

int KyvEngine::setDeviceOrientation(int32_t orientation) {
    // Needs only the configuration, so an orientation may be set from init onwards, before any
    // start.
    const std::shared_ptr<KyvConfig> config = getConfig();
    if (config == nullptr) return KYV_OBJECT_MISSING;
    config->setDeviceOrientation(orientation);
    return KYV_OK;
}

int KyvEngine::insertTouchRoi(const Kyv_TEvent_t& event) {
    const std::shared_ptr<KyvTouchROIQueue> queue = getTouchROIQueue();
    // Happens only before the first start, because the queue stays published after a stop.
    if (queue == nullptr) return KYV_OBJECT_MISSING;
    queue->insertTouchEvent(event);
    return KYV_OK;
}

int KyvEngine::cancelTouchRoi(const Kyv_TEvent_t* event) {
    const std::shared_ptr<KyvTouchROIQueue> queue = getTouchROIQueue();
    if (queue == nullptr) return KYV_OBJECT_MISSING;
    // A null event is a valid request and selects the cancel that takes no event; otherwise the
    // given event is passed on.
    if (event == nullptr) {
        queue->cancelTouchEvent();
    } else {
        queue->cancelTouchEvent(*event);
    }
    return KYV_OK;
}

int KyvEngine::flushTouchRoi() {
    const std::shared_ptr<KyvTouchROIQueue> queue = getTouchROIQueue();
    if (queue == nullptr) return KYV_OBJECT_MISSING;
    queue->flush();
    return KYV_OK;
}

bool KyvEngine::hasMlFramework() { return getMlFrameworkThread() != nullptr; }

int KyvEngine::postLoadModel(const Kyv_Model_t& request) {
    const sp<KyvMlFrameworkThread> ml = getMlFrameworkThread();
    // The three model posts hand back the framework thread's status as it is, without the
    // translation applied to the snapshot and touch posts.
    return ml == nullptr ? KYV_OBJECT_MISSING : ml->postLoadModel(request);
}

int KyvEngine::postConfigureModel(const Kyv_Model_t& request) {
    const sp<KyvMlFrameworkThread> ml = getMlFrameworkThread();
    return ml == nullptr ? KYV_OBJECT_MISSING : ml->postConfigureModel(request);
}

int KyvEngine::postUnloadModel(const Kyv_Model_t& request) {
    const sp<KyvMlFrameworkThread> ml = getMlFrameworkThread();
    return ml == nullptr ? KYV_OBJECT_MISSING : ml->postUnloadModel(request);
}

bool KyvEngine::getMlPreviewState(int32_t& state) {
    const sp<KyvPreviewHandlerThread> preview = getPreviewHandlerThread();
    // False leaves the state argument untouched, so a caller can tell a missing preview thread
    // from one that reports itself stopped.
    if (preview == nullptr) return false;
    state = preview->getState();
    return true;
}

}  // namespace kyv
