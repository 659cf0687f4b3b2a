// KyvStateMachineCore: the bookkeeping half of every state machine, which the engine drives through
// KyvStateMachineBase::core() and the base, its only derived class, uses as a private base; feature authors read
// KyvStateMachineBase.h.
// Its operations are implemented beside the base's in framework/capture/src/base/, in the file named at each
// group below.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "KyvCaptureFeatures.h"
#include "KyvProfiler.h"
#include "KyvRect.h"
#include "KyvReprocessFrameData.h"
#include "KyvSequenceMetablock.h"
#include "KyvSequenceParams.h"
#include "KyvStateMachineState.h"
#include "RefBase.h"
#include "StrongPointer.h"

namespace kyv {

class KyvAlgConfigBase;
class KyvAlgParametersBase;
class KyvAuxiliaryDataBase;
class KyvCacheFrames;
class KyvInstanceIdentifierBase;
class KyvMetaHistoryMetablock;
class KyvPixelFrameData;
class KyvReprocessFilterBase;
class KyvRequestFilterBase;
class KyvSequence;
class KyvStateMachineBase;
class KyvTransferStateMachine;
class KyvVendorData;
struct KyvFrameData_t;
struct Kyv_Jpeg_config_t;
class Kyv_StateMachine_config_t;
struct Kyv_stateMachineSubConfig_t;

// Locking: mStateMutex guards the state, the sent events, the reports not yet
// delivered and the reprocess counter; it is a leaf lock. Entering done and
// raising the terminal report are one step under it, and a report is raised
// only under it while the state is not done: nothing follows the end,
// whichever threads end the state machine and report. mAlgorithmsLock guards the adapter
// chain: shared to read or run it, exclusive to change it; it is never taken
// while mStateMutex is held. Lock order: a sequence's reference mutex before
// mStateMutex. mReprocessFilterLock (the reprocess filters, read by the ring
// buffer threads under the ring's stream mutex) and mAuxiliaryLock are leaf
// locks, and so is mRequestFiltersLock (the request-filter list; the
// filters themselves are dropped after it is released). No lock of this
// class is held while the host is called.
class KyvStateMachineCore {
public:
    using AlgParamsList = std::vector<std::shared_ptr<const KyvAlgParametersBase>>;

    KyvStateMachineCore(const KyvStateMachineCore&) = delete;
    KyvStateMachineCore& operator=(const KyvStateMachineCore&) = delete;

    // Any thread, with no lock of this state machine held. Runs action once
    // every report raised so far has been delivered: at once when no thread
    // delivers, else on the delivering thread after those reports.
    void afterReports(std::function<void()> action);

    Kyv_smState_e getState() const;
    uint32_t getSentEvents() const;
    // Any thread. Whether the state machine has ended: done, or failed (its
    // failure report is its terminal report; its teardown may still follow).
    // An ended state machine refuses a cancel and every later state of the
    // capture flow.
    bool hasEnded() const;
    // The five profiler clock names: name + "_state-machine", "_request-filter",
    // "_post_processing", "_reprocess", "_final-reprocess".
    std::vector<std::string> getClockNames() const;
    // Set once the reprocess filters were processed; frame process then also
    // stops the reprocess clock.
    void setReprocessed(bool reprocessed) { mReprocessed.store(reprocessed); }
    bool isReprocessed() const { return mReprocessed.load(); }

    // Reprocess requests still outstanding; any thread.
    void setReprocessCnt(int32_t count);
    int32_t getReprocessCnt() const;
    void incReprocessCnt();
    void decReprocessCnt();

    // Adapter chain.
    void clearAlgorithms();
    bool hasAlgorithms() const;

    // Roles, set on the snapshot management thread while the sequence
    // assigns them; read from any thread.
    void setMasterRole(bool master);
    bool isMaster() const { return mMaster.load(); }
    bool isOutputSurfaceBuffer() const { return mOutputIsSurfaceBuffer.load(); }
    sp<KyvStateMachineBase> getSlaveSm() const;

    // Identity.
    const std::string& getVersion() const { return mVersion; }
    // Final and requested scene types of the job, taken at construction.
    uint32_t getSceneType() const { return mSceneType; }
    uint32_t getOrigSceneType() const { return mOrigSceneType; }
    const std::string& getAlternateStream() const { return mAlternateStream; }

    // JPEG settings taken from the configuration at preparation (valid false
    // when it had none); read on any thread after preparation.
    struct JpegRegion {
        int32_t left = 0;
        int32_t top = 0;
        int32_t width = 0;
        int32_t height = 0;
        int32_t outputWidth = 0;
        int32_t outputHeight = 0;
    };
    struct JpegSettings {
        bool valid = false;
        int32_t quality = 0;
        int32_t thumbnailQuality = 0;
        bool imageSizeValid = false;
        JpegRegion imageRegion;
        bool scalerSizeValid = false;
        JpegRegion scalerRegion;
    };
    const JpegSettings& getJpegSettings() const { return mJpegSettings; }
    // The whole JPEG configuration record those settings came from (null
    // before preparation or without one): the adapters read it as one
    // consistent record, never field by field from the live configuration.
    const std::shared_ptr<const Kyv_Jpeg_config_t>& getJpegConfig() const { return mJpegConfig; }

    // Values the sequence copies in before preparation (snapshot management thread).
    void setSeq3aParams(const Kyv_sequence_3a_params_t& params) { mSeq3aParams = params; }
    void setBgServiceEnabled(bool enabled) { mBgServiceEnabled = enabled; }
    void setBgProcessTarget(Kyv_BgProcessTarget_e target) { mBgProcessTarget = target; }
    uint32_t getBgProcessThreshold() const { return mBgProcessThreshold; }
    Kyv_shotSlot_e getShotSlot() const { return mShotSlot; }
    void setShotSlot(Kyv_shotSlot_e slot) { mShotSlot = slot; }
    int32_t getPriority() const { return mPriority; }
    void setPriority(int32_t priority) { mPriority = priority; }
    void setZoomRatio(float zoomRatio) { mZoomRatio = zoomRatio; }
    void setOrientation(int32_t orientation) { mOrientation = orientation; }
    int32_t getOrientation() const { return mOrientation; }

    // Frame collection from the master (ring buffer thread and snapshot management thread).
    std::atomic<bool> activeFrameCollection{true};
    std::atomic<bool> collectionComplete{false};
    std::atomic<bool> reachedReprocessFinal{false};

    // ---- Status text of the final picture (KyvStateMachineVendorInfo.cpp).
    // Any thread. Stores the text of a master this slave replaces.
    void setStatusMetaFromOther(const std::string& text);
    // Any thread. The other state machine's text and "|", then "Scene: " with
    // the requested scene type (and "->" with the final one when they
    // differ; a failed algorithm makes it NORMAL), then "|" and the
    // algorithm entries. Composed anew on every call.
    std::string getStatusMeta();
    // Algorithm chain threads. The last adapter's result, and one status
    // entry appended to the algorithm entries ("|" between entries).
    void setAlgStatus(int32_t status) { mAlgStatus.store(status); }
    int32_t getAlgStatus() const { return mAlgStatus.load(); }
    void appendAlgStatusMeta(const std::string& entry);
    // Whether the APP6 blocks go to the application instead of the JPEG.
    bool isDivertApp6() const { return mDivertApp6.load(); }

    // ---- Frame processing after collection (KyvStateMachineFrameConfig.cpp).
    // Any thread. In place of output, an engine-allocated output frame, one
    // with its frame's values and buffer id and its name over source's
    // pixels (not copied; they live as long as either frame); null for the
    // host's buffer or when source holds no pixels.
    static sp<KyvReprocessFrameData> shareOutputFrame(const sp<KyvReprocessFrameData>& output,
                                                      const sp<KyvPixelFrameData>& source);
    // The centre crop of a width x height frame to the aspect ratio of a
    // regionWidth x regionHeight region: full width, the height that ratio
    // gives, centred; when that height exceeds the frame, full height and
    // the width that ratio gives, centred. False (crop untouched) for an
    // empty frame or region.
    static bool calculateCenterCrop(int32_t width, int32_t height, int32_t regionWidth, int32_t regionHeight,
                                    Kyv_Rect_t& crop);
    void setCDSModeOnFrame(const sp<KyvFrameData_t>& frame, const std::string& cameraId);
    void DEBUG_printPixelFrameData(const std::vector<sp<KyvReprocessFrameData>>& frames);

    // ---- Post-view frame (KyvStateMachinePostView.cpp).
    bool isPostViewSent() const { return mPostViewSent.load(); }

    // ---- Algorithm chain (KyvStateMachineAlgFrames.cpp, KyvStateMachineAlgChain.cpp): threads and lock: see the base.
    // For the image refiner of a "bg-service" state machine only: the crop
    // the refiner applies to reference (the adapter's first input when
    // null), kept inside the frame with even values, and the JPEG size as
    // the output geometry. Nothing for any other adapter or target.
    void checkUpdateOutputBuffer2DParams(const sp<KyvAlgConfigBase>& adapter, const sp<KyvPixelFrameData>& reference,
                                         Kyv_buffer2DParams_t& geometry);
    Kyv_Rect_t getRefinerCropRegion() const;
    // init, prepare and process of one adapter; the first failing result,
    // else process's. With a boost the thread runs at -20 for a boost-marked
    // adapter (0 otherwise) and gets its priority back afterwards.
    int32_t processAlgorithm(const sp<KyvAlgConfigBase>& adapter, int32_t boostMs, bool applyBoost);
    // Appends the adapter's status segment ("name: texts, used/given") to the algorithm entries.
    void translateAndCacheAlgSpecificMeta(const sp<KyvAlgConfigBase>& adapter);
    // Any thread. One record (id, enabled) per adapter; the bytes added (5 each).
    size_t loadAlgMetaData(std::vector<KyvSequenceMetablock::AlgAnalysis>& records);
    void DEBUG_algorithms(const char* caller);
    // Debug logger: frame records with their full frames.
    void DEBUG_printFrameData(const std::vector<sp<KyvFrameData_t>>& frames);
    // Background post-processing: whether the candidates are cached while
    // streaming, and how often it waited for them (the background snapshot
    // process thread).
    bool usesStreamingCache() const { return mStreamingCacheEnabled; }
    std::atomic<int32_t> cacheWaitRetries{0};

    // ---- Background hand-off (KyvStateMachineBgHandOff.cpp).
    // Ring buffer thread. Keeps a caching front started for a frame collected
    // while streaming; the fronts live as long as the state machine.
    void addCacheFrames(const std::shared_ptr<KyvCacheFrames>& front);
    // Any thread. The fronts kept by addCacheFrames, in order.
    std::vector<std::shared_ptr<KyvCacheFrames>> getCacheFramesList();
    KyvCacheFrames* getCacheFrames() const { return mCacheFrames.get(); }
    KyvTransferStateMachine* getTransferStateMachine() const { return mTransferStateMachine.get(); }
    // Any thread but a pass's own, with no lock held that a pass's callback
    // takes (the pass calls back into the capture manager and the host).
    // Ends the caching passes of this state machine (its own front and the
    // streaming ones; a stopped pass reads back what it had cached) and
    // waits for them and for a running transfer pass. The next start clears
    // the request.
    void stopBackgroundPasses();

    // ---- Output frames and reprocess filters (KyvStateMachineBaseReprocess.cpp).
    // Any thread. Output frames per camera id, in the order they were added.
    void addOutputFrame(const std::string& cameraId, const sp<KyvReprocessFrameData>& frame);
    // Drops the output frames of one camera id, or of every camera id.
    void clearOutputFrames(const std::string& cameraId);
    void clearOutputFrames();
    // A slave to cancel when it reaches the reprocess-final state (set by its
    // master on the reprocess thread).
    std::atomic<bool> cancelAtReprocessFinal{false};
    // Reprocess filters, in order. Set on the state machine's threads and
    // read by the ring buffer thread while they may be replaced: any thread.
    void addReprocessFilter(const std::shared_ptr<KyvReprocessFilterBase>& filter);
    void clearReprocessFilters();

    // ---- Best effort (KyvStateMachineBestEffort.cpp) and frame checks
    // (KyvStateMachineFrameChecks.cpp).
    // True when the attempts reached the retry limit.
    bool checkBestEffortTimeOut() const { return mBestEffortAttempts >= mBestEffortRetries; }
    // Any thread. The monotonic time (ns) by which frame collection, its
    // best-effort retries included, ends: the section's "time-limit" (ms)
    // after the first entry into frame collection, or after the close of the
    // latest request window handed over for collection when that is later
    // (extendCollectionDeadline); 0 without a limit. The limit ends waits
    // for frames that never come, never a window still open (a window
    // closing more than 10 s from now counts as closing then).
    int64_t getCollectionDeadlineNs() const { return mCollectionDeadlineNs.load(); }
    // Any thread. Moves the deadline, when there is one, to the section's
    // "time-limit" after windowLeftNs from now (the time until the request
    // windows handed over close; 0 or less: closed already) when that is
    // later; never earlier. The deadline.
    int64_t extendCollectionDeadline(int64_t windowLeftNs);
    // Any thread. Whether that time has come.
    bool isCollectionTimeLimitPassed() const;
    int32_t getBestEffortAttempts() const { return mBestEffortAttempts; }
    int32_t getBestEffortFramesNumber() const { return mFramesNumber; }
    // Set by the ring buffer thread when it met a best-effort request,
    // cleared by the capture manager when it delays the retry.
    std::atomic<bool> bestEffortDelayed{false};
    // Checks of the key stream's capture result of a frame, as checkAF and
    // checkAE; the white balance is always accepted.
    bool checkAWB(const sp<KyvFrameData_t>& frame);
    static int32_t getSharpnessRelative(const sp<KyvFrameData_t>& frame);
    // Whether list holds a frame with frame's sensor timestamp for cameraId.
    bool frameInList(const sp<KyvFrameData_t>& frame, const std::vector<sp<KyvFrameData_t>>& list,
                     const std::string& cameraId);
    static bool sameFrameData(const sp<KyvFrameData_t>& a, const sp<KyvFrameData_t>& b);
    static bool compareFrameData(const sp<KyvFrameData_t>& a, const sp<KyvFrameData_t>& b);

protected:
    // Only the base builds the core, as its private base: the sequence link
    // is set before the base's constructor logs and initialises the rest.
    explicit KyvStateMachineCore(KyvSequence* sequence);
    ~KyvStateMachineCore();

    // Appends an adapter to the chain, linked both ways with the last one
    // (the preparing thread; takes the adapter lock exclusively).
    void appendAlgorithm(const sp<KyvAlgConfigBase>& adapter);
    void setBgProcess(Kyv_BgProcessTarget_e target, uint32_t threshold) {
        mBgProcessTarget = target;
        mBgProcessThreshold = threshold;
    }
    void setStreamingCacheEnabled(bool enabled) { mStreamingCacheEnabled = enabled; }

    // The base's members read and write this bookkeeping directly; nothing
    // below the base sees it.
    void createProfileStr();

    mutable std::mutex mStateMutex;
    Kyv_smState_e mState = KYV_SM_STATE_INITIAL;
    uint32_t mSentEvents = 0;
    int32_t mReprocessCount = 0;
    // A raised report (bits), or an action to run once the reports before it went.
    struct PendingReport {
        uint32_t bits = 0;
        std::function<void()> action;
    };
    std::deque<PendingReport> mPendingReports;  // raised, not yet delivered
    bool mDelivering = false;                   // a thread delivers mPendingReports

    std::string mName;
    std::string mVersion;
    std::shared_ptr<KyvInstanceIdentifierBase> mInstanceIdentifier;
    // The owning sequence, weakly: a state machine that a message or a thread
    // keeps after its job ended finds no sequence instead of a dangling one.
    const wp<KyvSequence> mSequence;
    std::string mKeyStream;
    std::string mAlternateStream;
    std::shared_ptr<Kyv_StateMachine_config_t> mSmConfig;
    const Kyv_stateMachineSubConfig_t* mSubConfig = nullptr;  // set by applySubConfig
    uint32_t mSubConfigParts = 0;                               // the parts it was applied with
    const char* mSubConfigLogTag = nullptr;                     // the feature's tag for the retry limit's line
    int32_t mBestEffortRetries = 0;
    std::atomic<uint32_t> mSceneType{0};  // set to NORMAL by getStatusMeta after a failed algorithm
    uint32_t mOrigSceneType = 0;
    JpegSettings mJpegSettings;
    std::shared_ptr<const Kyv_Jpeg_config_t> mJpegConfig;
    std::atomic<bool> mReprocessed{false};
    KyvProfiler mProfiler;
    std::string mClockStateMachine;
    std::string mClockRequestFilter;
    std::string mClockPostProcessing;
    std::string mClockReprocess;
    std::string mClockFinalReprocess;
    int32_t mPriority = 0;
    Kyv_shotSlot_e mShotSlot = KYV_SHOT_SLOT_DFLT;
    AlgParamsList mAlgParams;
    mutable std::mutex mRequestFiltersLock;  // leaf lock over mRequestFilters
    std::vector<sp<KyvRequestFilterBase>> mRequestFilters;
    mutable std::shared_timed_mutex mAlgorithmsLock;
    std::vector<sp<KyvAlgConfigBase>> mAlgorithms;
    Kyv_BgProcessTarget_e mBgProcessTarget = KYV_BG_PROCESS_NORMAL;
    uint32_t mBgProcessThreshold = 0;
    bool mBgServiceEnabled = false;
    std::atomic<bool> mMaster{true};
    std::atomic<bool> mOutputIsSurfaceBuffer{false};
    mutable std::mutex mSlaveLock;  // leaf lock over mSlaveSm, mOtherStatusMeta, mAlgStatusMeta and mVendorData
    sp<KyvStateMachineBase> mSlaveSm;
    std::string mOtherStatusMeta;
    std::shared_ptr<KyvVendorData> mVendorData;
    float mZoomRatio = 1.0f;
    int32_t mOrientation = -1;
    Kyv_sequence_3a_params_t mSeq3aParams;

    // Vendor information and status text.
    std::atomic<bool> mDivertApp6{false};
    // The state machine's own metadata-history blob, made by
    // addVendorInformation (on the thread processing the frames) when the
    // APP6 blocks are diverted; the sequence's is used otherwise.
    std::shared_ptr<KyvMetaHistoryMetablock> mMetaHistoryMetaBlock;
    std::atomic<bool> mDualCamera{false};
    std::atomic<int32_t> mAlgStatus{0};
    std::string mAlgStatusMeta;  // guarded by mSlaveLock
    mutable std::mutex mRefinerCropLock;  // leaf lock over mRefinerCropRegion
    Kyv_Rect_t mRefinerCropRegion;
    std::atomic<bool> mPostViewSent{false};
    mutable std::mutex mAuxiliaryLock;  // leaf lock over mAuxiliaryData
    std::vector<std::shared_ptr<KyvAuxiliaryDataBase>> mAuxiliaryData;

    mutable std::mutex mOutputLock;  // leaf lock over mOutputBuffers
    std::unordered_map<std::string, std::vector<sp<KyvReprocessFrameData>>> mOutputBuffers;
    mutable std::mutex mReprocessFilterLock;  // leaf lock over mReprocessFilters
    std::vector<std::shared_ptr<KyvReprocessFilterBase>> mReprocessFilters;

    // Frame selection and best effort; touched only by the thread that
    // drives the state machine at that moment.
    std::vector<sp<KyvFrameData_t>> mCandidateFrames;
    int32_t mBestEffortAttempts = 0;
    std::atomic<int64_t> mCollectionDeadlineNs{0};  // set once, by the first setFrameCollectionState
    int32_t mFramesNumber = 5;
    bool mStreamingCacheEnabled = false;

    // Background hand-off: the fronts are made at construction and used by
    // one thread at a time (see their operations); mCacheFramesListLock is a
    // leaf lock over mCacheFramesList.
    std::unique_ptr<KyvCacheFrames> mCacheFrames;
    std::unique_ptr<KyvTransferStateMachine> mTransferStateMachine;
    std::mutex mCacheFramesListLock;
    std::vector<std::shared_ptr<KyvCacheFrames>> mCacheFramesList;
};

}  // namespace kyv
