// KyvStateMachineBase: base of every capture state machine: what a feature overrides and calls (identity, states,
// capture-manager events, preparation, cancellation, roles); the engine's bookkeeping is in KyvStateMachineCore.h.
// Its operations are implemented in framework/capture/src/base/, one file per group named
// at each group below; framework/capture/src holds the features.
#pragma once

#include <list>
#include <utility>

#include "KyvAlgorithmIds.h"
#include "KyvCaptureMgrEvents.h"
#include "KyvRange.h"
#include "KyvStatus.h"
#include "KyvStateMachineCore.h"
#include "Kyv_StateMachine_config_t.h"
#include "Kyv_customAsfWnr_t.h"

namespace kyv {

class KyvCaptureManagerIntf;
class KyvEngine;
class KyvConfig;
struct Kyv_request_t;
struct Kyv_DebugParams_config_t;

// A state machine carries one capture feature of one job. Its sequence
// builds, prepares and assigns its role on the snapshot management thread;
// the capture manager, the ring buffer thread, the snapshot process threads
// and the reprocess thread drive it afterwards.
// Locking: see KyvStateMachineCore, which holds the locks and the data they guard.
class KyvStateMachineBase : public RefBase, private KyvStateMachineCore {
public:
    using AlgParamsList = KyvStateMachineCore::AlgParamsList;

    KyvStateMachineBase(uint32_t type, int32_t instance, KyvSequence* sequence, const char* name,
                        const char* version);
    KyvStateMachineBase(uint32_t type, int32_t instance, KyvSequence* sequence, const char* name,
                        const char* version, const AlgParamsList& algParams);
    KyvStateMachineBase(const KyvStateMachineBase&) = delete;
    KyvStateMachineBase& operator=(const KyvStateMachineBase&) = delete;
    ~KyvStateMachineBase() override;

    // Snapshot management thread, state initial. Reports the start event,
    // builds the adapter chain and the filters; KYV_FAILED in another state
    // or without request filters.
    virtual int32_t prepareStateMachine();
    // Snapshot management thread, during preparation: fills mRequestFilters.
    virtual void prepareRequestFilters() = 0;
    // Whether the state machine waits for reference frames of its sequence.
    virtual bool requiresReferenceFrames() { return false; }
    // Whether this state machine sends a post-view frame even where the job's
    // choice of the one that shows it (SendPostViewFrame) falls on another.
    // The base answers false.
    virtual bool needPostViewFrame() { return false; }
    // Stores the slave of this master. A master that hands its frames over
    // (slaveHandOver) tells the slave whether to collect frames itself: not
    // when this master allows reuse (isFrameReuseAllowed).
    void setSlaveSm(const sp<KyvStateMachineBase>& slave);
    // Failure data a promoted slave takes over; the base has none.
    virtual std::shared_ptr<KyvVendorData> getFailureData() { return nullptr; }
    // Ring buffer thread: frame was added to request requestId of one of this
    // state machine's filters. A master that hands its frames over offers it
    // to its slave (addFrameToSlave); the others do nothing.
    virtual void frameAddedEvent(const sp<KyvFrameData_t>& frame, uint32_t requestId);
    // Whether a slave takes its frames from this master: the applied
    // member record's "reuse-frame-enabled"; false without one.
    virtual bool isFrameReuseAllowed();

    // Any thread, with no lock of this state machine held. Sends the bits
    // not sent before to the capture manager, each value once, in the order
    // they were raised; a value whose bits were all sent is refused with a line.
    // Nothing is sent once the state machine has ended: entering done raises
    // its terminal report (0x8, or none after a failure 0x100) in the same
    // step, so a report raised on another thread after that step is dropped
    // with a line, whichever thread ended it. After a failure only the
    // failure bits of the phases it left open (0x200, 0x400, 0x4000, which
    // its teardown reports) may follow; any other report is dropped with a line.
    // A report raised while another thread delivers is delivered by that
    // thread; one whose job ended meanwhile is dropped with a line.
    void PostCaptureResponse(uint32_t bits);
    // Any thread. Reports phases that started and never ended (post), or
    // only warns about them.
    void checkEvents(bool post);
    // Any thread. Unless done: reports the missing end bits, drops the
    // algorithms, filters, candidates, output frames and reprocess filters
    // and enters done.
    void cancelStateMachine();

    // State setters of the capture flow. Each checks and sets under the
    // state mutex: the state is stored unless the state machine was
    // cancelled or has ended (hasEnded) meanwhile, on whatever thread; false,
    // with a line and the state untouched, when refused. The caller then
    // ends the state machine as cancelled or ended. Each starts or stops its
    // profiler clocks after the state is stored.
    bool setPrepareState();
    // The first call also starts the frame collection's time limit.
    bool setFrameCollectionState();
    bool setFrameProcessState();
    bool setReprocessState();
    bool setAlgorithmProcessState();
    bool setReprocessFinalState();
    // Any thread, one check-and-set: cancel (the adapters are asked to stop)
    // unless the state machine has ended (hasEnded); a cancel that meets its
    // end or its failure changes nothing and reports nothing. The state the
    // cancel left; KYV_SM_STATE_DONE when it had ended and nothing changed.
    Kyv_smState_e setCancelState();
    // Entering done raises the done report with the state (see
    // PostCaptureResponse) and logs every clock.
    void setDoneState();

    // Any thread. Reports the end of post-processing to the snapshot
    // management thread ('ppcp'); nothing without sequence or manager.
    void postToSnapshotMgr_postProcessCompleted();

    // Master, ring buffer thread: offers a key-stream frame the master
    // collected to a slave that takes its frames from the master.
    void addFrameToSlave(const sp<KyvFrameData_t>& frame);
    // Slave, ring buffer thread: adds the frame to its open requests and, once
    // a filter is complete, reports its frame collection complete ('fccp') once.
    void collectFrameFromMaster(const sp<KyvFrameData_t>& frame);

    // Adapter chain.
    sp<KyvAlgConfigBase> getAlgConfig(const std::shared_ptr<const KyvAlgParametersBase>& param);
    sp<KyvAlgConfigBase> findAlgorithmConfig(uint32_t algorithmId) const;
    std::vector<sp<KyvAlgConfigBase>> getAlgorithms() const;

    // Roles: threads as in KyvStateMachineCore.
    void setOutputIsSurfaceBuffer(bool value) { mOutputIsSurfaceBuffer.store(value); }

    // The engine's bookkeeping of this state machine (KyvStateMachineCore.h),
    // which the engine, the sequence, the ring and the snapshot threads
    // drive. A feature uses the part of it the protected section names.
    KyvStateMachineCore& core() { return *this; }
    const KyvStateMachineCore& core() const { return *this; }

    // Identity.
    const std::string& getName() const { return mName; }
    // The same job, instance and type.
    bool operator==(const KyvStateMachineBase& other) const;
    std::shared_ptr<KyvInstanceIdentifierBase> getInstanceIdentifier() const { return mInstanceIdentifier; }
    uint32_t getJobIdFromParent() const;
    int32_t getType() const;
    bool getSeqParams(Kyv_sequenceParams_t& params) const;
    // Any thread. The owning sequence; null in isolated use or once the job ended.
    sp<KyvSequence> getSequence() const;

    // Any thread. The engine's configuration through sequence, capture
    // manager and engine; empty, with a line, when one of them is missing.
    std::shared_ptr<KyvConfig> getKyvConfiguration() const;
    // The job's touch-down and touch-up events; both zero without a sequence.
    std::pair<Kyv_TEvent_t, Kyv_TEvent_t> getTouchEvents() const;
    // The job's logical camera id; false (id untouched) without a sequence or when empty.
    bool getLogicalCameraId(std::string& cameraId) const;
    std::shared_ptr<Kyv_DebugParams_config_t> getDebugParams() const;
    const std::string& getKeyStream() const { return mKeyStream; }
    // The configuration's state-machine section and its request-filter
    // retries, taken at construction (empty and 0 without configuration).
    const std::shared_ptr<Kyv_StateMachine_config_t>& getStateMachineConfig() const { return mSmConfig; }
    int32_t getBestEffortRetries() const { return mBestEffortRetries; }

    // Maker notes and metadata blocks of this capture; any thread.
    std::shared_ptr<KyvVendorData> getVendorData() const;
    // Any thread. The engine, through the sequence and its capture manager
    // (the adapters' engine); null while a link is missing.
    KyvEngine* getEngine() const;
    void setVendorData(const std::shared_ptr<KyvVendorData>& vendorData);

    // Values the sequence copies in before preparation (snapshot management thread).
    const Kyv_sequence_3a_params_t& getSeq3aParams() const { return mSeq3aParams; }
    Kyv_BgProcessTarget_e getBgProcessTarget() const { return mBgProcessTarget; }
    // The applied record's "frames-required" (the frames a burst feature
    // hands its chain); 0 without one. Snapshot management thread.
    int32_t framesRequired() const { return mSubConfig != nullptr ? mSubConfig->framesRequired : 0; }
    // What applySubConfig (the feature's member record, applied at
    // construction) takes besides the background target and threshold.
    enum SubConfigParts : uint32_t {
        KYV_SUB_CONFIG_TARGET_ONLY = 0,
        KYV_SUB_CONFIG_STREAMING_CACHE = 1u << 0,  // "streaming-cache-enable"
        KYV_SUB_CONFIG_RETRIES = 1u << 1,          // "request-filter-retries" as the best-effort limit
        KYV_SUB_CONFIG_RETRY_SETTER = 1u << 2,     // that limit by setBestEffortRequestFiltersRetries(), logged
        KYV_SUB_CONFIG_ALL = KYV_SUB_CONFIG_STREAMING_CACHE | KYV_SUB_CONFIG_RETRIES,
    };
    float getZoomRatio() const { return mZoomRatio; }
    // The zoom a super-resolution merge works at; the base answers the snapshot's zoom.
    virtual float getSRZoomRatio() { return getZoomRatio(); }

    // Set by the feature before frame collection: the ring may end this state
    // machine's collection (forced) when every ring entry is blocked.
    std::atomic<bool> removeFiltersWhenBlocked{false};

    // ---- Maker notes and APP6 blocks of the capture (KyvStateMachineVendorInfo.cpp).
    // The thread that processes the frames. Adds the vendor information of
    // the frames to be processed; pixelFrames are extra frames a debug dump
    // may carry.
    void addVendorInformation(const std::vector<sp<KyvFrameData_t>>& frames,
                              const std::vector<sp<KyvPixelFrameData>>& pixelFrames);
    // The frames' luma-histogram covariances (0x6450) and luma means (0x5602),
    // one value per frame in list order, each followed by "; " (a frame
    // without analysis record gives -1 and 0). Nothing for an empty list or
    // without vendor data.
    void addFrameStatsMakerNotes(const std::vector<sp<KyvFrameData_t>>& frames);
    // AF state, frame id and sensor timestamp of the last frame with a
    // capture result, for the key and (dual state machines) alternate camera.
    void addAFMakerNotes(const std::vector<sp<KyvFrameData_t>>& frames);
    // The distinct camera-type descriptions of the frames' cameras, joined by " ".
    std::string getCameraTypeInfo(const std::vector<sp<KyvFrameData_t>>& frames);
    // Whether the state machine works on the key and the alternate stream.
    bool isDualCamera() const { return mDualCamera.load(); }

    // ---- Frame processing after collection: candidates to output or
    // reprocess frames (KyvStateMachineFrameConfig.cpp). The snapshot
    // management thread unless a comment says otherwise.
    // At the end of frame collection: the feature's frame choice, then the
    // candidates and the vendor information; the request filters go. KYV_FAILED
    // in another state.
    virtual int32_t processFrames();
    // Straight output without adapters, reprocessing with reprocess filters,
    // else nothing (the post-processing configures the adapters). 0.
    virtual int32_t processCandidateFrames();
    // State reprocess: the reprocessed frames into the candidates, then
    // processCandidateFrames. KYV_FAILED in another state, KYV_OBJECT_MISSING
    // without reprocess filters.
    virtual int32_t processReprocessFrames();
    // One key-stream output frame per candidate: the host's buffer holding a
    // copy of it, or else a frame over the candidate's own pixels (nothing
    // writes into a straight output frame). KYV_FAILED without candidates; a
    // candidate without full frame or capture result is skipped.
    int32_t configFrames();
    // Per camera id one reprocess frame per candidate, then the reprocess
    // filters learn the timestamps sent; the candidates drop their full
    // frames. KYV_FAILED without candidates, KYV_OBJECT_MISSING without
    // configuration.
    int32_t configReprocessFrames();
    // Any thread. One output frame of that geometry for cameraId (from the
    // host's reprocess path, or allocated), filed under cameraId; null when
    // none can be had.
    sp<KyvReprocessFrameData> requestOutputFrames(const std::string& cameraId, const Kyv_buffer2DParams_t& geometry);
    // Any thread. The same, not filed.
    sp<KyvReprocessFrameData> makeOutputFrame(const std::string& cameraId, const Kyv_buffer2DParams_t& geometry);
    // Any thread. An output frame with the chosen capture result, the
    // middle candidate timestamp (the result's sensor timestamp when there
    // is one), the zoom and the centre crop of region's aspect ratio.
    sp<KyvPixelFrameData> setReprocessOutputFrame(const std::string& cameraId, const Kyv_buffer2DParams_t& geometry,
                                                  const Kyv_Rect_t& region);
    // The same for the key stream and the JPEG image region.
    sp<KyvPixelFrameData> setKeyReprocessOutputFrame(const Kyv_buffer2DParams_t& geometry);
    // Lower median key timestamp of the candidates with a key-stream full
    // frame and capture result; -1 without one.
    int64_t getTsClosestToMiddlePoint();
    // The key-stream capture result of the first such candidate; empty without.
    std::shared_ptr<KyvCameraMetadata> selectCaptureResultForReproc();
    // Any thread. CDS mode and chroma state of the candidates' full frames
    // from their capture results, when the configuration supports CDS.
    void configCdsFromMetadata();
    // Sets or clears this instance's dirty mark on every full frame of the records.
    void dirtyCandidates(const std::vector<sp<KyvFrameData_t>>& frames, bool dirty);
    // The candidates drop their full frames.
    void flushCandidateFrameData();
    sp<KyvPixelFrameData> getKeyStreamPixelFrameData(const sp<KyvFrameData_t>& frame);
    sp<KyvPixelFrameData> getAltStreamPixelFrameData(const sp<KyvFrameData_t>& frame);

    // Reprocess filters (the list itself: addReprocessFilter and its kin).
    // Installs the feature's reprocess filters; none in the base.
    virtual void prepareReprocessFilters();
    // The frames sent for reprocessing of one camera id; nothing in the base.
    virtual void updateReprocessFilters(std::string cameraId, int32_t count, const std::list<int64_t>& timestamps);
    // Puts every reprocessed frame into the candidates of its timestamp. 8
    // without reprocess filters.
    int32_t processReprocessFilters();

    // Debug dumps of frames (debug mask 0 must hold every bit of mask) and
    // loggers of the output frames.
    void DEBUG_dumpYUVs(uint32_t mask, const char* stem, const std::vector<sp<KyvFrameData_t>>& frames);
    void DEBUG_dumpYUVs(uint32_t mask, const char* stem, const std::vector<sp<KyvPixelFrameData>>& frames);
    // The pixel frame of each reprocess frame.
    void DEBUG_dumpYUVs(uint32_t mask, const char* stem, const std::vector<sp<KyvReprocessFrameData>>& frames);
    void DEBUG_outputFrames();
    void DEBUG_outputFrames(const std::string& cameraId);

    // ---- Post-view frame and auxiliary items (KyvStateMachinePostView.cpp);
    // the thread that drives the state machine at that moment.
    // Sends at most one post-view frame to the host, when this state machine
    // is the one of its job that shows it or needPostViewFrame answers true.
    // With the preview queued and a
    // preview adapter running, the preview's processed frame is the only
    // choice.
    void SendPostViewFrame();
    // Any thread. Preview buffers up to now + durationNs (the key camera's
    // time) / up to timeNs are not shown; nothing without engine,
    // configuration, preview handler thread or preview.
    void pauseDisplay(int64_t durationNs);
    void pauseDisplayUntilTime(int64_t timeNs);
    // Any thread. Keeps an item for sendAuxiliaryData.
    void addKyvAuxiliaryData(const std::shared_ptr<KyvAuxiliaryDataBase>& item);
    // Sends the vendor data's APP6 blocks as one item and removes them from
    // it; false when there are none.
    bool SendJpegApp6Data();

    // ---- Algorithm chain: frames of the adapters (KyvStateMachineAlgFrames.cpp)
    // and their run (KyvStateMachineAlgChain.cpp). The snapshot process thread
    // that post-processes the state machine, or the transfer thread; the
    // adapter lock is held shared throughout.
    // Wires the adapters' frames: the first takes the candidates' key-stream
    // full frames, each later one its predecessor's outputs; an adapter with
    // a successor gets scratch buffers, the last one key-stream output frames
    // of the capture. 0; KYV_FAILED without candidates or buffer geometry,
    // KYV_OBJECT_MISSING without configuration (the algorithm status takes the
    // same value).
    int32_t configAlgorithmFrames();
    // Runs every adapter in chain order under boostMs of CPU boost (none for
    // 0): 0 (warnings and conditional failures included), KYV_FAILED when an
    // adapter failed (the rest do not run), KYV_CANCELED when a cancel came
    // before an adapter.
    int32_t processAlgorithms(int32_t boostMs);
    // Chroma state of the adapter's frames before and after it runs (CDS support only).
    void processCDS(const sp<KyvAlgConfigBase>& adapter);
    void postProcessCDS(const sp<KyvAlgConfigBase>& adapter);
    // Feature hooks: the results of one adapter after it ran, and of the
    // whole chain after it succeeded. The base takes none.
    virtual void getAlgResults(const sp<KyvAlgConfigBase>& /*adapter*/) {}
    virtual void getAlgResults() {}
    // Whether an output in that CDS mode must leave chroma down-sampled; the base answers cdsMode.
    virtual bool requireChromaDownSampled(bool cdsMode) { return cdsMode; }
    void DEBUG_dumpInputYUVs(const sp<KyvAlgConfigBase>& adapter);
    void DEBUG_dumpOutputYUVs(const sp<KyvAlgConfigBase>& adapter);
    // Debug loggers (each only logs): identity, sizes and counters; frame
    // records with their full frames; the collected and candidate frames;
    // the request filters (with debug log bit 0x10).
    void DEBUG_logInfo();
    void DEBUG_collectedFrames(const std::vector<sp<KyvFrameData_t>>& frames);
    void DEBUG_candidateFrames();
    void DEBUG_filterRequestFrames();

    // ---- Background hand-off (KyvStateMachineBgHandOff.cpp): the candidates
    // cached for the background snapshot process thread, or the job
    // description of the background service.
    // Snapshot management thread. Starts caching the candidates; when the
    // pass ends, processPostProcCallback runs on the caching thread. 0;
    // KYV_FAILED without a caching front (state machines built without an
    // algorithm list) or when it is busy or cannot start.
    int32_t cacheCandidateFrames();
    // Caching thread. Success: forwards the state machine to the background
    // snapshot process thread. Failure: 0x100, cancel, post-processing done.
    void processPostProcCallback(bool success);
    // Background snapshot process thread, before the chain. Reads the cached
    // candidates back: 0 (KYV_FAILED without a caching front, the candidates
    // read back all the same); a failure drops every candidate and is returned.
    int32_t uncacheCandidateFrames();
    // Any thread. Has the snapshot management thread post this state machine
    // to the background snapshot process thread after delayUs; nothing when a
    // link of the way is missing.
    void postToBGPostProcess_processStateMachine(int64_t delayUs);
    // Snapshot management thread. Starts building the job description on the
    // transfer thread and raises 0x10000: 0, KYV_OBJECT_MISSING without a
    // transfer holder, KYV_FAILED when the thread cannot start.
    int32_t transferToJMS();
    // Transfer thread. Fills text with the compact job description
    // {"control":{},"algorithms":[...]}: one element per adapter in chain
    // order, written by the adapter. The frame configuration's failure (text
    // untouched), the first failing adapter's result (text holding the
    // elements up to that adapter's), else 0.
    int32_t buildTransferToJMS(std::string& text, const std::shared_ptr<KyvInstanceIdentifierBase>& identifier);
    // Transfer thread, after the build. A failure raises 0x100 and cancels;
    // success hands text to the host, then ends the slave (if any) and this
    // state machine, each reported final-completed ('rfcp').
    void buildTransferToJMSCallback(Kyv_status_e status, const std::string& text);
    // Any thread, with no lock of this state machine held. Hands text to the
    // host through the capture manager; nothing without sequence or manager.
    void PostTransferToJMS(const std::string& text);

    // Any thread. A copy of the request filters, taken under their lock: the
    // thread driving the state machine replaces or clears them (cancel,
    // best-effort retries) while the ring buffer thread walks the copy.
    std::vector<sp<KyvRequestFilterBase>> getRequestFilters() const;
    // Filter id of the first request filter; 0 without one.
    uint32_t getFilterId() const;
    // OR over every request: 1 ascending, 2 descending; 0 without requests.
    uint32_t getFilterFrameRequestSearchMode() const;

    // ---- Output frames and the final picture (KyvStateMachineBaseReprocess.cpp).
    // Any thread. Output frames per camera id, in the order they were added.
    std::vector<sp<KyvReprocessFrameData>> getOutputFrames(const std::string& cameraId) const;
    // Any thread. The key-stream output frame holding frame becomes a
    // rendered one (its output type); false when no output frame holds it.
    bool setRenderedOutputFrame(const sp<KyvPixelFrameData>& frame);
    // Whether the final picture goes through the host's reprocessing (else
    // the reprocess thread encodes it).
    virtual bool useReprocJpeg() { return true; }
    // Reprocess thread, after the final requests were built: the post-view
    // frame when still due, the collected auxiliary items, then the APP6
    // blocks when they are diverted (KyvStateMachinePostView.cpp).
    void sendAuxiliaryData();
    // Image-processor table overrides (index and table id of the sharpening
    // (ASF) and noise (WNR) tables) a fusion feature keeps for the reprocess
    // of a camera before (post false) or after its algorithms.
    using CustomAsfWnr = Kyv_customAsfWnr_t;
    // Reprocess thread. All zero (no override) in the base.
    virtual CustomAsfWnr getCustomAsfWnr(const std::string& /*cameraId*/, bool /*post*/) { return {}; }
    // Reprocess thread. The post-processing table indices (sharpening, noise)
    // a frame-stack feature chose for its final picture; zero in the base.
    virtual std::pair<uint8_t, uint8_t> getPostProcessingIndices() { return {0, 0}; }
    // Any thread. The reprocess filters (see addReprocessFilter).
    std::vector<std::shared_ptr<KyvReprocessFilterBase>> getReprocessFilters() const;
    // Any thread. Whether a request of a reprocess filter lists the timestamp
    // among the ones it expects back.
    bool isReprocessExpectedTimeStamp(int64_t timestamp) const;
    // Snapshot management thread, from a feature's prepareReprocessFilters:
    // the reprocess filters replaced by one of filterType per camera id,
    // asking framesFor(camera id) frames back with high-quality edge and
    // noise reduction; none without capture manager, engine, configuration
    // or section (a line each under tag naming operation), or when the
    // section does not reprocess. filterName names them in detail lines.
    void prepareReprocessFiltersPerCamera(const Kyv_stateMachineSubConfig_t* section, uint32_t filterType,
                                          const char* filterName, const char* tag, const char* operation,
                                          const std::function<int32_t(const std::string&)>& framesFor);

    // ---- Frame selection and best effort (the thread that drives the
    // state machine: the snapshot management thread for the capture
    // manager's calls, the processing threads for the features' own).

    // Snapshot management thread, after frame collection: selects the
    // candidates from the collected frames; a status. Each feature has its
    // own, most through collectAndSelect; the base selects nothing and
    // answers KYV_FAILED.
    virtual int32_t processRequestFilters();
    // The chosen frame of the collected ones, appended to the candidates.
    // The base body is the generic choice: the best settled frame of the
    // whole list, newest first, else the first frame; null for an empty list.
    virtual sp<KyvFrameData_t> frameSelection(const std::vector<sp<KyvFrameData_t>>& frames);
    // True when a best-effort retry is wanted: a retry limit, filters, and
    // none of them collected a frame.
    virtual bool bestEffortRequestRequired();
    // Replaces the filters by the generic best-effort filter (framesNumber
    // frames after touch-up) and counts one attempt. Features set the frame
    // count first and call the base body.
    virtual void prepareBestEffortRequestFilters();
    // The retry limit: the applied record's "request-filter-retries" when it
    // was applied with its retries (0 without a record), else the
    // section-wide "request-filter-retries". applySubConfig calls it when
    // asked to (KYV_SUB_CONFIG_RETRY_SETTER); features never call it. A
    // feature whose limit comes from another record names that record to
    // takeBestEffortRetries instead.
    void setBestEffortRequestFiltersRetries();

    // Checks of the key stream's capture result of a frame; false for a
    // frame without one or without configuration.
    bool checkAF(const sp<KyvFrameData_t>& frame);
    bool checkAE(const sp<KyvFrameData_t>& frame);
    bool isLensMoving(const sp<KyvFrameData_t>& frame);
    // True for the empty range {0, 0} whatever the frame; otherwise the
    // sensor timestamp lies in [lower, upper].
    bool isWithinTimeRange(const sp<KyvFrameData_t>& frame, const Kyv_range64_t& range);
    // The frame statistics' Sobel mean; kMinSharpness without analysis.
    static float getSharpness(const sp<KyvFrameData_t>& frame);
    static constexpr float kMinSharpness = 0.0001f;
    // One step of the search below: updates best and maxSharpness.
    void getGoodFrame(const sp<KyvFrameData_t>& frame, const Kyv_range64_t& range, float margin,
                      sp<KyvFrameData_t>& best, float& maxSharpness, bool force);
    // The first in-range frame, replaced by each settled in-range frame at
    // least margin sharper than the best so far (any settled one with force);
    // a frame without a key-stream full frame drops the choice. Scans first
    // to last when ascending. A list of one frame gives that frame.
    sp<KyvFrameData_t> chooseBestFrame(const std::vector<sp<KyvFrameData_t>>& frames, const Kyv_range64_t& range,
                                       float margin, bool ascending, bool force);
    // Whether the job's zoom asks for frames made on demand: true when the
    // applied record's "zoom-ondemand-thresh" is not -1 and the job's zoom is
    // below it; false without a record.
    bool zoomRequiresOnDemandFilter();
    // What an on-demand request asks of its new frames, first among the
    // request's settings; set in one expression, e.g.
    // OnDemandFrames().highQuality().lockAe().lockAwb().
    struct OnDemandFrames {
        OnDemandFrames& highQuality() { hqEdge = hqNoiseReduction = true; return *this; }
        OnDemandFrames& lockAf() { afLock = true; return *this; }
        OnDemandFrames& lockAe() { aeLock = true; return *this; }
        OnDemandFrames& lockAwb() { awbLock = true; return *this; }

        bool hqEdge = false;            // high-quality edge mode
        bool hqNoiseReduction = false;  // high-quality noise reduction
        bool afLock = false;
        bool aeLock = false;
        bool awbLock = false;
    };
    // Installs one on-demand filter for cameraId: numFrames new frames for
    // this job, with what frames asks first among the request's settings.
    void setupOnDemandRequestFilter(const std::shared_ptr<KyvConfig>& config, const std::string& cameraId,
                                    uint32_t filterId, uint32_t numFrames, const OnDemandFrames& frames);
    // The same filter without the line, for a feature whose own set-up
    // announces it.
    void installOnDemandFilter(const std::shared_ptr<KyvConfig>& config, const std::string& cameraId,
                               uint32_t filterId, uint32_t numFrames, const OnDemandFrames& frames);

    // Whether the sequence's reference frames hold every frame and its
    // reference algorithms are exactly the adapters' algorithms.
    bool subsetOfReferences(const std::vector<sp<KyvFrameData_t>>& frames,
                            const std::vector<sp<KyvAlgConfigBase>>& adapters);
    // The sequence's reference frames and algorithms; nothing without a sequence.
    void getRefFrameData(std::vector<sp<KyvFrameData_t>>& frames, std::list<Kyv_algorithms_e>& algorithms);
    // The sequence's newest reference frame; null without one.
    sp<KyvFrameData_t> getRecentRefFrameData();

    // Candidates: the collected frames chosen for processing.
    void addCandidateFrame(const sp<KyvFrameData_t>& frame);
    void addCandidateFrame(const std::vector<sp<KyvFrameData_t>>& frames);
    const std::vector<sp<KyvFrameData_t>>& getCandidateFrames() const { return mCandidateFrames; }
    // Appends to out the frames of in that are not dirty for this instance,
    // each one left out logged by logFrameLeftOut.
    virtual void preprocessFrames(const std::vector<sp<KyvFrameData_t>>& in, const std::string& cameraId,
                                  std::vector<sp<KyvFrameData_t>>& out);
    // Any thread. Empties the request-filter list; the filters go after
    // its lock is released.
    void clearRequestFilters();

protected:
    // ---- Reading the collected frames (base/KyvStateMachineCollection.cpp):
    // the steps of every feature's processRequestFilters, which passes its
    // rule and fills the hooks below it needs. Each failure is one line of
    // the base under the feature's tag (collectionLine).
    struct FrameCollection {
        explicit FrameCollection(const char* logTag = nullptr) : tag(logTag) {}
        // The settings a feature changes, in one expression.
        FrameCollection& anyFilterCount() { singleFilter = false; return *this; }
        FrameCollection& countStatus(int32_t status) { filterCountStatus = status; return *this; }
        FrameCollection& noCaptureManager() { needsCaptureManager = false; return *this; }
        FrameCollection& usedFramesToo(bool too = true) { skipUsedFrames = !too; return *this; }
        FrameCollection& tooFew(int32_t status) { noFramesStatus = status; return *this; }
        FrameCollection& holdVoting() { holdDynamicRangeVoting = true; return *this; }

        const char* tag = nullptr;  // the feature's log tag; the base's when null
        bool singleFilter = true;   // exactly one filter; else at least one
        int32_t filterCountStatus = KYV_OBJECT_MISSING;
        bool needsCaptureManager = true;
        bool skipUsedFrames = true;  // frames this capture used already are left out (preprocessFrames)
        int32_t noFramesStatus = KYV_OK;
        // The scene classifier's dynamic-range voting is held from gathering
        // to the end (the frames of a bracket must not vote).
        bool holdDynamicRangeVoting = false;
    };
    // The snapshot management thread, from processRequestFilters: the filter
    // count (its status), the capture manager, collectionGuard; then
    // gatherFrames. Too few frames (enoughFrames) clear the candidates, call
    // collectionFailed and answer noFramesStatus; otherwise frameSelection
    // picks the candidates and framesSelected answers. A refused filter count
    // or capture manager also calls collectionRefused.
    int32_t collectAndSelect(const FrameCollection& how);
    // The failures of collectAndSelect, each logged as an error under the
    // feature's tag with the format collectionLine answers: "%s" takes the
    // operation ("processRequestFilters"), a following "%zu" the filter
    // count. The base's: "%s Invalid number of requests %zu", "%s: Invalid
    // capture Manager", "%s: No frames found in request filter"; a feature
    // that words one otherwise answers its own.
    enum class CollectionFailure { FilterCount, CaptureManager, TooFewFrames };
    virtual const char* collectionLine(CollectionFailure failure) const;
    // Hooks of collectAndSelect. A further check after the common ones: a
    // status other than KYV_OK ends the reading with it (default: none).
    virtual int32_t collectionGuard() { return KYV_OK; }
    // After a refused filter count or capture manager, with the reason's
    // short text (default: nothing).
    virtual void collectionRefused(const char* /*reason*/) {}
    // The collected frames of the filters: the feature picks the requests
    // and hands them to gatherRequests. Default: every request of every
    // filter, of a dual filter its first request only (its records carry
    // both cameras).
    virtual void gatherFrames(const std::vector<sp<KyvRequestFilterBase>>& filters, const FrameCollection& how,
                              std::vector<sp<KyvFrameData_t>>& out);
    // Whether the gathered frames can be selected from (default: any).
    virtual bool enoughFrames(const std::vector<sp<KyvFrameData_t>>& frames) { return !frames.empty(); }
    // After too few frames were gathered (default: nothing).
    virtual void collectionFailed(const std::vector<sp<KyvFrameData_t>>& /*frames*/) {}
    // After frameSelection; the reading's status (default: KYV_OK).
    virtual int32_t framesSelected(const std::vector<sp<KyvFrameData_t>>& /*frames*/) { return KYV_OK; }
    // The gather step: appends to out the frames of the requests, in order
    // (null requests and frames add nothing). When how skips used frames,
    // each request's frames pass through preprocessFrames (into out, so that
    // it sees what earlier requests gave); a frame accept (when set) refuses
    // is left out too.
    using FrameCheck = std::function<bool(const Kyv_request_t& request, const sp<KyvFrameData_t>& frame)>;
    void gatherRequests(const std::vector<sp<Kyv_request_t>>& requests, const FrameCollection& how,
                        std::vector<sp<KyvFrameData_t>>& out, const FrameCheck& accept = nullptr);
    // filter's requests of the ids given, in that order; an id without
    // request gives none.
    static std::vector<sp<Kyv_request_t>> requestsOf(const sp<KyvRequestFilterBase>& filter,
                                                     const std::vector<uint32_t>& requestIds);
    // The line of a frame preprocessFrames leaves out as used by this
    // capture: a detail line naming preprocessFrames, the frame and cameraId.
    // A feature that words it otherwise logs its own.
    virtual void logFrameLeftOut(const sp<KyvFrameData_t>& frame, const std::string& cameraId) const;
    // That detail line under tag, naming operation: what a feature's
    // logFrameLeftOut writes when only the tag or the operation differ.
    void logFrameLeftOutAs(const char* tag, const char* operation, const sp<KyvFrameData_t>& frame,
                           const std::string& cameraId) const;
    // After a selection the job's other features may take as reference: the
    // candidates become the sequence's reference frames with the adapters,
    // one detail line each under tag naming label; when skipKnown and the
    // sequence's references already hold them with the same algorithms, the
    // candidates are cleared instead (this capture is not needed).
    void offerReferences(KyvSequence& sequence, bool skipKnown, const char* label, const char* tag);

    // The part of the engine's bookkeeping a feature sets itself: an adapter
    // appended to the chain, the background target and threshold, and the
    // streaming cache (applySubConfig sets the last two from the record).
    using KyvStateMachineCore::appendAlgorithm;
    using KyvStateMachineCore::setBgProcess;
    using KyvStateMachineCore::setStreamingCacheEnabled;

    void setDualCamera(bool dualCamera) { mDualCamera.store(dualCamera); }
    // The algorithm list the chain is built from; a feature may trim it
    // before prepareStateMachine builds the adapters.
    AlgParamsList& algorithmParameters() { return mAlgParams; }
    void addRequestFilter(const sp<KyvRequestFilterBase>& filter);
    // Whether the configuration and its state-machine section are there;
    // false with a line under logTag naming caller (see copySubConfig).
    bool hasStateMachineSection(const char* caller, const char* logTag) const;

    // ---- The feature's member record of the state-machine section
    // (KyvStateMachineBase.cpp). Applied once, at construction; read-only after.
    // Keeps record (borrowed: it lives in the section this state machine
    // holds, or in the feature's own copy) for isFrameReuseAllowed,
    // framesRequired and setBestEffortRequestFiltersRetries, and takes the
    // background target and threshold and the parts asked for from it. From
    // a null record (no configuration) nothing is taken; the setter, when
    // asked for, still runs (the base's then sets 0) and logs the limit
    // under logTag, the feature's own tag (the base's when null).
    void applySubConfig(const Kyv_stateMachineSubConfig_t* record, uint32_t parts = KYV_SUB_CONFIG_ALL,
                        const char* logTag = nullptr);
    // The same for the section's member named by member; the record, null
    // without a section.
    template <typename Record>
    const Record* applySubConfig(Record Kyv_StateMachine_config_t::*member, uint32_t parts = KYV_SUB_CONFIG_ALL,
                                 const char* logTag = nullptr) {
        const Record* record = mSmConfig ? &((*mSmConfig).*member) : nullptr;
        applySubConfig(static_cast<const Kyv_stateMachineSubConfig_t*>(record), parts, logTag);
        return record;
    }
    // The feature's own copy of the section's member named by member,
    // applied with parts. Null, with the line "<caller> missing config" or
    // "<caller> missing state machine config" under logTag, without the
    // configuration or its section.
    template <typename Record>
    std::shared_ptr<Record> copySubConfig(Record Kyv_StateMachine_config_t::*member, uint32_t parts,
                                          const char* caller, const char* logTag) {
        if (!hasStateMachineSection(caller, logTag)) return nullptr;
        auto copy = std::make_shared<Record>((*mSmConfig).*member);
        applySubConfig(copy.get(), parts, logTag);
        return copy;
    }
    // The applied record's "request-filter-retries"; 0 without one.
    int32_t filterRetries() const { return mSubConfig != nullptr ? mSubConfig->filterRetries : 0; }
    // What a master hands to its slave; the base hands nothing over.
    struct SlaveHandOver {
        bool enabled = false;           // frames added to its requests go to a reusing slave
        bool firstRequestOnly = false;  // only those of request 0
        const char* logTag = nullptr;   // setSlaveSm logs whether reuse is allowed under this tag
        uint32_t logMask = 0;           // that line's detail mask bit; 0: always
    };
    virtual SlaveHandOver slaveHandOver() const { return SlaveHandOver{}; }
    KyvCaptureManagerIntf* captureManager() const;
    void clearCandidateFrames();
    // The retry limit from a feature's record (the one writer of it besides
    // the section-wide default the base takes at construction and
    // setBestEffortRequestFiltersRetries): record's "request-filter-retries",
    // 0 without a record. With logTag, the detail line
    // "setBestEffortRequestFiltersRetries: Setting number of best effort
    // retries <limit>" under it.
    void takeBestEffortRetries(const Kyv_stateMachineSubConfig_t* record, const char* logTag);
    void setBestEffortFramesNumber(int32_t frames) { mFramesNumber = frames; }
    void countBestEffortAttempt() { ++mBestEffortAttempts; }
    void setSceneTypes(uint32_t sceneType) { mSceneType = sceneType; mOrigSceneType = sceneType; }
    // The scene type only: the scene asked for stays the one the status
    // note names first ("Scene: <asked>-><this>").
    void setSceneType(uint32_t sceneType) { mSceneType = sceneType; }

private:
    void init(uint32_t type, int32_t instance, const char* name, const char* version);
    void takeJpegSettings();
    // The check-and-set of the flow's setters.
    bool setState(Kyv_smState_e state, const char* debugText);
    // Under mStateMutex. Queues the bits not sent before, unless the state
    // machine has ended (refused with a line); true when the caller is to
    // deliver the queue (deliverReports, after the mutex is released).
    bool raiseLocked(uint32_t bits);
    void deliverReports();
};

}  // namespace kyv
