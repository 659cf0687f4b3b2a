// KyvAlgConfigBase: base of every algorithm adapter (identity, owner, chain links, frame lists, settings, parent callbacks, job element).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <rapidjson/fwd.h>

#include "KyvAlgOwnerIntf.h"
#include "KyvAlgStatusMeta.h"
#include "KyvAlgWrapperParent.h"
#include "KyvAnalysisData_t.h"
#include "KyvAlgorithmIds.h"
#include "KyvPixelFrameData.h"
#include "Kyv_AgeGenderResults_t.h"
#include "Kyv_TEvent_t.h"
#include "camera_face_t.h"
#include "RefBase.h"
#include "StrongPointer.h"

namespace kyv {

class KyvAlgResultsBase;
class KyvCameraMetadata;
class KyvConfig;
class KyvEngine;
struct KyvFrameData_t;
class KyvInstanceIdentifierBase;
class KyvPreview;
class KyvStateMachineBase;
class KyvVendorData;
struct Kyv_eventStamp_t;

// Names the preview pipeline as the owner of a preview adapter; a type of its
// own, so that a null state-machine owner stays unambiguous.
struct KyvPreviewOwner {
    KyvPreview* preview = nullptr;
};

// An adapter stands between one owner (a capture state machine) and one
// algorithm (a plug-in wrapper, a vendor library or logic of its own). It is
// the KyvAlgWrapperParent of its wrapper, carries its frame lists, a few
// per-capture settings and the writer of its element of a background job
// description.
//
// Ownership. The state machine holds its adapters strongly, in chain order;
// each adapter holds the next one strongly and the previous one and its
// state machine weakly, so a chain dropped without clearing its links frees
// every adapter, and an adapter that outlives its state machine (a wrapper
// thread keeps it) finds no owner instead of a dangling one. The state
// machine clears the links when it drops its chain (clearAlgorithms). The
// engine is borrowed and outlives every capture.
//
// Threads. The owner builds and configures the adapter (links, counts,
// boost, orientation, frame lists) on its own thread before running it;
// init, prepare and process run on one thread at a time; the job-element
// writers run on the transfer thread. Frame lists are guarded by
// mFrameListLock (not recursive: code holding it uses the _locked forms);
// enable/disable, the cancel mark and the engine cache are atomics;
// cancelAsync and the parent callbacks may come from any thread.
class KyvAlgConfigBase : public KyvAlgWrapperParent, public RefBase {
public:
    using Allocator = rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator>;
    using FrameList = std::vector<sp<KyvPixelFrameData>>;
    using FrameDataList = std::vector<sp<KyvFrameData_t>>;

    // owner: the capture state machine, may be null; kept weakly. A null
    // name or version takes "Unknown" or "00.00.000".
    KyvAlgConfigBase(KyvStateMachineBase* owner, Kyv_algorithms_e algorithmId, const char* name, const char* version);
    // A preview adapter: owner is the preview pipeline, kept weakly; the
    // adapter has no state machine. The pipeline's engine is taken now
    // (the pipeline may be under construction, held by no one yet).
    KyvAlgConfigBase(KyvPreviewOwner owner, Kyv_algorithms_e algorithmId, const char* name, const char* version);
    // owner: the preview pipeline or an analysis loop, may be null;
    // borrowed for the adapter's life (the owner holds its adapters).
    KyvAlgConfigBase(KyvAlgOwnerIntf* owner, Kyv_algorithms_e algorithmId, const char* name, const char* version);
    // An adapter without owner.
    KyvAlgConfigBase(std::nullptr_t, Kyv_algorithms_e algorithmId, const char* name, const char* version)
        : KyvAlgConfigBase(static_cast<KyvStateMachineBase*>(nullptr), algorithmId, name, version) {}
    KyvAlgConfigBase(const KyvAlgConfigBase&) = delete;
    KyvAlgConfigBase& operator=(const KyvAlgConfigBase&) = delete;
    ~KyvAlgConfigBase() override;

    // ---- Identity (any thread).
    Kyv_algorithms_e getAlgorithmId() const { return mAlgorithmId; }
    const std::string& getName() const { return mName; }
    const std::string& getVersion() const { return mVersion; }
    virtual std::string toString() const { return mName; }
    // The owning state machine while it lives; null otherwise.
    sp<KyvStateMachineBase> getOwner() const;
    // The owning preview pipeline of a preview adapter while it lives; null otherwise.
    sp<KyvPreview> getPreviewOwner() const;

    // ---- Phases (the owner's processing thread). The base does nothing and
    // answers KYV_OK; adapters override what their algorithm needs.
    virtual int32_t init();
    virtual int32_t prepare();
    virtual int32_t process();
    virtual int32_t processDoSnapshot(const Kyv_eventStamp_t& event);
    virtual int32_t processCancelSnapshot(const Kyv_eventStamp_t& event);
    virtual int32_t updateResults(bool force);
    // Copies the adapter's latest results into dst (an object of the same
    // algorithm id). 0; the base keeps no results and copies nothing.
    virtual int32_t copyResults(std::shared_ptr<KyvAlgResultsBase>& dst);
    // Milliseconds until the next run of a scheduled adapter; -1 runs once.
    virtual int32_t getNextScheduledCall() { return -1; }

    // Any thread. Asks the adapter and its plug-in to stop; marks the adapter
    // cancelled (isCanceled answers true from then on). Adapters whose
    // plug-ins can stop forward it to their wrapper.
    virtual void cancelAsync(bool wait);

    // ---- Results of the last run (the owner's processing thread).
    // Vendor data of the plug-in; the base has none.
    virtual std::shared_ptr<KyvVendorData> getVendorData();
    virtual bool isActiveFrameProcessing() { return true; }
    // Non-zero when the adapter filled meta (the chain then adds its segment
    // to the capture's status text); 0: the base writes nothing.
    virtual int32_t getAlgStatusMeta(Kyv_AlgStatusMeta_t& meta);
    // Texts of plug-in specific codes; null in the base.
    virtual const char* translateAlgSpecificStatus(uint32_t code);
    virtual const char* translateAlgSpecificError(uint32_t code);

    // ---- Switches and logging (any thread).
    virtual void enable() { mEnabled.store(true, std::memory_order_release); }
    virtual void disable() { mEnabled.store(false, std::memory_order_release); }
    virtual bool isEnabled() const { return mEnabled.load(std::memory_order_acquire); }
    // The adapter's per-algorithm debug flag; the base has none.
    virtual bool logActive() { return false; }
    // Logs identity, counts and the sizes of the frame lists, then the
    // frames of the four pixel-frame lists. Reads the lists without the lock:
    // only while no other thread changes them.
    virtual void DEBUG_logInfo(const char* caller);

    // ---- KyvAlgWrapperParent (the wrapper's threads).
    // True once cancelAsync was called, or, with the check-cancel mark set,
    // while the owning state machine is in its cancel state.
    bool isCanceled() override;
    // To the engine's preview handler thread; dropped with a line without engine or thread.
    void postCallbackRTDepth(DEPTH_ERROR_TYPE status) override;
    // The best-shot-video callback to the host; dropped with a line without engine.
    void postCallbackBestShotVideo(int64_t start, int64_t stop, int32_t jobId) override;
    // Marks the position valid in the record of the frame with a preview
    // nearest to timestamp; false with a line when engine, history or frame is missing.
    bool setRefocusPosition(int64_t timestamp, Kyv_Refocus_Pos_t position) override;

    // ---- Engine (any thread). The engine of the owner (state machine, its
    // sequence, that sequence's capture manager; or the preview pipeline),
    // cached once found; null while a link is missing (the next call looks
    // again).
    KyvEngine* getEngine();
    // The engine's configuration; null without engine or configuration (nothing logged).
    std::shared_ptr<KyvConfig> getEngineConfig();

    // ---- Context queries (any thread). Each logs what it misses, under
    // its own name, and answers its neutral value.
    // The device orientation of the capture: the configuration's, replaced by
    // the one stored with the first input record's capture result of the
    // session camera when there is one. False (orientation untouched) without
    // engine or configuration.
    bool getOrientation(int32_t& orientation);
    // The orientation stored with the capture result of the frame's record
    // (by timestamp) for the session camera; false when any is missing.
    bool getOrientation(const sp<KyvPixelFrameData>& frame, int32_t& orientation);
    // The newest touch event of the engine's touch queue; the queue's answer,
    // false without engine or queue.
    bool getLatestTouchEvent(Kyv_TEvent_t& event);
    // The biggest preview face of the newest frame with a capture result;
    // the default face (zeros, eye and mouth points at -2000) when there is
    // none or the engine or its history is missing.
    camera_face_t getLargestCurrentFace();
    // Whether the engine's capture manager holds live capture jobs.
    virtual bool isCaptureActive();
    // The scene's average lux over its count most recent frames; -1 when
    // the engine or its scene classifier is missing or no frame has a lux.
    float getAveragedLux(int32_t count);
    // A copy of the background analysis's latest age and gender result
    // object, taken under its store's lock, possibly empty (no estimate
    // yet). Empties result first; false when the engine, its background
    // analysis or the stored object is missing.
    bool getAgeGenderResult(std::shared_ptr<Kyv_AgeGenderResults_t>& result);
    // Copies of the engine's data-collector records with t0 <= timestamp <=
    // t1 into out (emptied first); latest becomes the collector's last-added
    // timestamp when the window held a record, else keeps its value. False
    // with "%s: missing data collector" without engine or collector.
    bool getDataCollectorAnalysis(int64_t t0, int64_t t1, std::vector<KyvAnalysisData_t>& out, int64_t& latest);
    // The faces and the lens focus distance of the first selected input
    // frame's capture result: the result of the key stream in the frame's
    // record (by timestamp; else the newest record with a key-stream result),
    // replaced by the newest key-stream result with faces when it has none.
    // androidFaces reads the Android face tags only; otherwise the engine's
    // face utilities read them. faces is replaced only when faces were found,
    // the result has a crop region and they map from the sensor's active
    // array into the frame; focusDistance is read unless a mapping was
    // attempted and failed. On every early return (logged) both keep what
    // the caller put there. Always true.
    bool getMetaFromInput(std::vector<camera_face_t>& faces, float& focusDistance, bool androidFaces);

    // ---- Chain links; an end of the chain has none. Set by the owner while
    // it builds or drops its chain; read from any thread.
    void setNextAlgorithm(const sp<KyvAlgConfigBase>& next);
    void setPrevAlgorithm(const sp<KyvAlgConfigBase>& prev);
    sp<KyvAlgConfigBase> getNextAlgorithm() const;
    sp<KyvAlgConfigBase> getPrevAlgorithm() const;

    // ---- Settings written by the owner before the run.
    // Frame counts: 1 until the wrapper's own counts replace them.
    void setMinInputs(int32_t count) { mMinInputs = count; }
    int32_t getMinInputs() const { return mMinInputs; }
    void setRequiredOutputs(int32_t count) { mRequiredOutputs = count; }
    int32_t getRequiredOutputs() const { return mRequiredOutputs; }
    // 1 runs the algorithm under a CPU boost.
    void setBoost(int32_t boost) { mBoost = boost; }
    int32_t getBoost() const { return mBoost; }
    // Device orientation of the capture, -1 until the owner prepares.
    void setOrientation(int32_t orientation) { mOrientation = orientation; }
    int32_t getOrientation() const { return mOrientation; }
    // The capture may go on where the adapter would cancel it.
    void setPassThruAllowed(bool allowed) { mPassThruAllowed = allowed; }
    bool isPassThruAllowed() const { return mPassThruAllowed; }
    // This adapter's output becomes the key reprocess output frame.
    void setKeyReprocessOutput(bool key) { mKeyReprocessOutput = key; }
    bool isKeyReprocessOutput() const { return mKeyReprocessOutput; }
    // The adapter accepts chroma-down-sampled input.
    void setCdsPassThrough(bool accepted) { mCdsPassThrough = accepted; }
    bool isCdsPassThrough() const { return mCdsPassThrough; }
    // The chain copies each output of the previous adapter into a further
    // output frame of the capture before this adapter takes it.
    void setPreCopy(bool preCopy) { mPreCopy = preCopy; }
    bool isPreCopy() const { return mPreCopy; }
    // Lets isCanceled also answer from the owning state machine's state.
    void setCheckCancel(bool check) { mCheckCancel.store(check, std::memory_order_release); }
    // Default buffer geometry of frames the adapter allocates.
    void setDefault2DParams(int32_t width, int32_t height, int32_t stride);
    void getDefault2DParams(int32_t& width, int32_t& height, int32_t& stride) const;

    // ---- Frame lists (any thread; each call takes mFrameListLock, the
    // _locked forms expect the caller to hold it). Entries keep the order they
    // were added in; null entries are kept.
    void addInputFrameData(const sp<KyvFrameData_t>& frame);
    void addInputFrameData(const FrameDataList& frames);
    void addInputFrameData_locked(const sp<KyvFrameData_t>& frame);
    void addInputFrameData_locked(const FrameDataList& frames);
    FrameDataList getInputFramesData() const;
    void addOutputFrameData(const sp<KyvFrameData_t>& frame);
    void addOutputFrameData(const FrameDataList& frames);
    void addOutputFrameData_locked(const sp<KyvFrameData_t>& frame);
    void addOutputFrameData_locked(const FrameDataList& frames);
    FrameDataList getOutputFramesData() const;
    void addInputFrame(const sp<KyvPixelFrameData>& frame);
    void addInputFrame(const FrameList& frames);
    void addInputFrame_locked(const sp<KyvPixelFrameData>& frame);
    void addInputFrame_locked(const FrameList& frames);
    FrameList getInputFrames() const;
    void addAltInputFrame(const sp<KyvPixelFrameData>& frame);
    void addAltInputFrame(const FrameList& frames);
    void addAltInputFrame_locked(const sp<KyvPixelFrameData>& frame);
    void addAltInputFrame_locked(const FrameList& frames);
    FrameList getAltInputFrames() const;
    void addOutputFrame(const sp<KyvPixelFrameData>& frame);
    void addOutputFrame(const FrameList& frames);
    void addOutputFrame_locked(const sp<KyvPixelFrameData>& frame);
    void addOutputFrame_locked(const FrameList& frames);
    FrameList getOutputFrames() const;
    void addAltOutputFrame(const sp<KyvPixelFrameData>& frame);
    void addAltOutputFrame(const FrameList& frames);
    void addAltOutputFrame_locked(const sp<KyvPixelFrameData>& frame);
    void addAltOutputFrame_locked(const FrameList& frames);
    FrameList getAltOutputFrames() const;
    // Empty the input group (records, inputs, alternate inputs) or the
    // output group (records, outputs, alternate outputs).
    void clearInputFrames();
    void clearInputFrames_locked();
    void clearOutputFrames();
    void clearOutputFrames_locked();

    // The frames the adapter hands to its plug-in; the base returns copies
    // of the input, alternate input and output lists, read without the lock
    // (the processing thread, once the owner has filled the lists).
    virtual FrameList selectInputFrames();
    virtual FrameList selectAltInputFrames();
    virtual FrameList selectOutputFrames();

    // ---- Element of a background job description (the transfer thread).
    // Statuses: 0; 2 a frame in a colour space other than NV21 and NV12; 8
    // engine, configuration or host missing; 12 unknown metadata kind; 16 no
    // usable input or output frame; or what a writer below returned.
    //
    // Writes this adapter's element into element (an object): identity,
    // "parameters", "inputs", "outputs". sequence is the element's place in
    // the job (0 first); ioSequence the job's frame counter, shared by the
    // elements in chain order. identifier gives the job number of the files
    // stored through the host (may be null: 0).
    virtual int32_t buildTransferToJMS(Allocator& allocator, rapidjson::Value& element,
                                       const std::shared_ptr<KyvInstanceIdentifierBase>& identifier, int32_t sequence,
                                       int32_t& ioSequence);
    // Fills "parameters"; the base writes nothing and answers 0.
    virtual int32_t buildAlgoParametersToJMS(Allocator& allocator, rapidjson::Value& parameters);
    // "format" "nv12" and the "nv12" object of a frame's geometry.
    virtual int32_t buildAlgoFormatParamsToJMS(Allocator& allocator, rapidjson::Value& object,
                                               const Kyv_buffer2DParams_t& params);
    // Appends the input object to inputs: files for the first element of a
    // job, buffer-pool numbers for every later one.
    virtual int32_t buildAlgoInputToJMS(Allocator& allocator, rapidjson::Value& inputs, int64_t jobNumber,
                                        int32_t sequence, int32_t& ioSequence);
    // Stores each non-null input image as a file through the host.
    virtual int32_t buildAlgoFileInputToJMS(Allocator& allocator, rapidjson::Value& input, int64_t jobNumber,
                                            int32_t& ioSequence);
    virtual int32_t buildAlgoBufferInputToJMS(Allocator& allocator, rapidjson::Value& input, int32_t& ioSequence);
    // Appends the buffer-pool output object and, for the last adapter of the
    // chain, the client and JPEG output objects.
    virtual int32_t buildAlgoOutputToJMS(Allocator& allocator, rapidjson::Value& outputs, int64_t jobNumber,
                                         int32_t& ioSequence);
    virtual int32_t buildAlgoClientOutputToJMS(Allocator& allocator, rapidjson::Value& outputs, int64_t jobNumber,
                                               int32_t firstIoSequence);
    virtual int32_t buildAlgoJpegOutputToJMS(Allocator& allocator, rapidjson::Value& outputs, int64_t jobNumber,
                                             int32_t firstIoSequence);
    // Renders one kind ("exif", "makernote", "app6") of the owning state
    // machine's vendor data into a host file and adds its file object under
    // the kind's key; nothing when the kind is empty.
    int32_t buildJpegMetadata(Allocator& allocator, rapidjson::Value& jpeg, const std::string& kind,
                              int64_t jobNumber);

protected:
    // The chain goes on with the unprocessed picture: the first output frame
    // takes a copy of the first input frame. 0; KYV_FAILED with "%s No frames
    // available" (operation; logged under tag) when either frame is missing or
    // the copy fails.
    int32_t passInputThrough(const char* tag, const char* operation);
    // The faces found in a key-stream capture result (sensor coordinates)
    // mapped from the key stream's active array through the result's crop
    // region into a width x height frame, into faces. Nothing is tried
    // without faces or crop region (true, faces untouched); false when the
    // active array is unknown or no face maps (faces untouched).
    static bool mapFacesIntoFrame(const std::shared_ptr<std::vector<camera_face_t>>& found,
                                  const KyvCameraMetadata& result, const KyvConfig& config,
                                  const std::string& keyStream, int32_t width, int32_t height,
                                  std::vector<camera_face_t>& faces);

private:
    // Empties one group's three lists (members of this adapter) under
    // mFrameListLock; the frames are released outside it and the emptied
    // storage is kept for the next frame's lists.
    void clearGroup(FrameDataList& records, FrameList& frames, FrameList& altFrames);

    // Lock order: mFrameListLock and mLinkLock are leaf locks, never held together.
    mutable std::mutex mFrameListLock;  // guards the six frame lists
    const wp<KyvStateMachineBase> mStateMachine;
    const wp<KyvPreview> mPreview;
    KyvAlgOwnerIntf* const mOtherOwner = nullptr;  // borrowed; set when there is no state machine
    const Kyv_algorithms_e mAlgorithmId;
    const std::string mName;
    const std::string mVersion;
    std::atomic<bool> mEnabled{true};
    int32_t mMinInputs = 1;
    int32_t mRequiredOutputs = 1;
    mutable std::mutex mLinkLock;  // guards the two links
    wp<KyvAlgConfigBase> mPrev;
    sp<KyvAlgConfigBase> mNext;
    FrameDataList mInputFramesData;
    FrameDataList mOutputFramesData;
    FrameList mInputFrames;
    FrameList mAltInputFrames;
    FrameList mOutputFrames;
    FrameList mAltOutputFrames;
    std::atomic<bool> mCheckCancel{false};
    std::atomic<bool> mCanceled{false};
    int32_t mBoost = 0;
    int32_t mDefaultWidth = 0;
    int32_t mDefaultHeight = 0;
    int32_t mDefaultStride = 0;
    int32_t mOrientation = -1;
    bool mPassThruAllowed = false;
    bool mKeyReprocessOutput = false;
    // Filled on first use by whichever thread asks first; every thread finds the same engine.
    std::atomic<KyvEngine*> mEngine{nullptr};
    bool mCdsPassThrough = false;
    bool mPreCopy = false;
};

}  // namespace kyv
