// KyvStateMachineBase: base of every capture state machine (identity, states, capture-manager events, preparation, cancellation, roles).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "KyvAlgorithmIds.h"
#include "KyvCaptureFeatures.h"
#include "KyvCaptureMgrEvents.h"
#include "KyvSequenceParams.h"
#include "KyvStateMachineState.h"
#include "RefBase.h"
#include "StrongPointer.h"

namespace kyv {

class KyvAlgConfigBase;
class KyvAlgParametersBase;
class KyvCaptureManagerIntf;
class KyvInstanceIdentifierBase;
class KyvRequestFilterBase;
class KyvSequence;
struct KyvFrameData_t;

// A state machine carries one capture feature of one job. Its sequence
// builds, prepares and assigns its role on the snapshot management thread;
// the capture manager, the ring buffer thread, the snapshot process threads
// and the reprocess thread drive it afterwards.
//
// Locking: mStateMutex guards the state, the sent events, the reports not yet
// delivered and the reprocess counter. mAlgorithmsLock guards the adapter
// chain: shared to read or run it, exclusive to change it; it is never taken
// while mStateMutex is held. Lock order: a sequence's reference mutex before
// mStateMutex. No lock of this class is held while the host is called.
class KyvStateMachineBase : public RefBase {
public:
    using AlgParamsList = std::vector<std::shared_ptr<const KyvAlgParametersBase>>;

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
    // Stores the slave of this master.
    virtual void setSlaveSm(const sp<KyvStateMachineBase>& slave);
    // Failure data a promoted slave takes over; the base has none.
    virtual std::shared_ptr<const void> getFailureData() { return nullptr; }
    // Ring buffer thread: frame was added to request requestId of one of this
    // state machine's filters. The base does nothing.
    virtual void frameAddedEvent(const sp<KyvFrameData_t>& /*frame*/, uint32_t /*requestId*/) {}

    // Any thread, with no lock of this state machine held. Sends the bits
    // not sent before to the capture manager, each value once, in the order
    // they were raised; a value whose bits were all sent is refused with a line.
    void PostCaptureResponse(uint32_t bits);
    // Any thread. Reports phases that started and never ended (post), or
    // only warns about them.
    void checkEvents(bool post);
    // Any thread. Unless done: reports the missing end bits, drops the
    // algorithms, filters and candidates and enters done.
    void cancelStateMachine();

    // State setters; transitions follow the capture flow and are not checked.
    void setPrepareState();
    void setFrameCollectionState();
    void setFrameProcessState();
    void setReprocessState();
    void setAlgorithmProcessState();
    void setReprocessFinalState();
    void setCancelState();
    void setDoneState();
    Kyv_smState_e getState() const;
    uint32_t getSentEvents() const;

    // Adapter chain.
    sp<KyvAlgConfigBase> getAlgConfig(const std::shared_ptr<const KyvAlgParametersBase>& param);
    sp<KyvAlgConfigBase> findAlgorithmConfig(uint32_t algorithmId) const;
    void clearAlgorithms();
    std::vector<sp<KyvAlgConfigBase>> getAlgorithms() const;
    bool hasAlgorithms() const;

    // Roles, set on the snapshot management thread while the sequence
    // assigns them; read from any thread.
    void setMasterRole(bool master);
    bool isMaster() const { return mMaster.load(); }
    void setOutputIsSurfaceBuffer(bool value) { mOutputIsSurfaceBuffer.store(value); }
    bool isOutputSurfaceBuffer() const { return mOutputIsSurfaceBuffer.load(); }
    sp<KyvStateMachineBase> getSlaveSm() const;

    // Identity.
    const std::string& getName() const { return mName; }
    const std::string& getVersion() const { return mVersion; }
    std::shared_ptr<KyvInstanceIdentifierBase> getInstanceIdentifier() const { return mInstanceIdentifier; }
    uint32_t getJobIdFromParent() const;
    int32_t getType() const;
    bool getSeqParams(Kyv_sequenceParams_t& params) const;
    // Any thread. The owning sequence; null in isolated use or once the job ended.
    sp<KyvSequence> getSequence() const;
    bool operator==(const KyvStateMachineBase& other) const;

    // Values the sequence copies in before preparation (snapshot management thread).
    void setSeq3aParams(const Kyv_sequence_3a_params_t& params) { mSeq3aParams = params; }
    const Kyv_sequence_3a_params_t& getSeq3aParams() const { return mSeq3aParams; }
    void setBgServiceEnabled(bool enabled) { mBgServiceEnabled = enabled; }
    Kyv_BgProcessTarget_e getBgProcessTarget() const { return mBgProcessTarget; }
    void setBgProcessTarget(Kyv_BgProcessTarget_e target) { mBgProcessTarget = target; }
    uint32_t getBgProcessThreshold() const { return mBgProcessThreshold; }
    Kyv_shotSlot_e getShotSlot() const { return mShotSlot; }
    void setShotSlot(Kyv_shotSlot_e slot) { mShotSlot = slot; }
    int32_t getPriority() const { return mPriority; }
    void setPriority(int32_t priority) { mPriority = priority; }
    void setZoomRatio(float zoomRatio) { mZoomRatio = zoomRatio; }
    float getZoomRatio() const { return mZoomRatio; }
    void setOrientation(int32_t orientation) { mOrientation = orientation; }
    int32_t getOrientation() const { return mOrientation; }

    // Frame collection from the master (ring buffer thread and snapshot management thread).
    std::atomic<bool> activeFrameCollection{true};
    std::atomic<bool> collectionComplete{false};
    std::atomic<bool> reachedReprocessFinal{false};

    void setStatusMetaFromOther(const std::string& text);
    std::string getStatusMeta() const;

    const std::vector<sp<KyvRequestFilterBase>>& getRequestFilters() const { return mRequestFilters; }

protected:
    void addRequestFilter(const sp<KyvRequestFilterBase>& filter);
    void setBgProcess(Kyv_BgProcessTarget_e target, uint32_t threshold) {
        mBgProcessTarget = target;
        mBgProcessThreshold = threshold;
    }
    KyvCaptureManagerIntf* captureManager() const;

private:
    void init(uint32_t type, int32_t instance, const char* name, const char* version);
    void setState(Kyv_smState_e state, const char* debugText);
    void deliverReports();

    mutable std::mutex mStateMutex;
    Kyv_smState_e mState = KYV_SM_STATE_INITIAL;
    uint32_t mSentEvents = 0;
    std::deque<uint32_t> mPendingReports;  // raised, not yet delivered
    bool mDelivering = false;              // a thread delivers mPendingReports

    std::string mName;
    std::string mVersion;
    std::shared_ptr<KyvInstanceIdentifierBase> mInstanceIdentifier;
    // The owning sequence, weakly: a state machine that a message or a thread
    // keeps after its job ended finds no sequence instead of a dangling one.
    const wp<KyvSequence> mSequence;
    std::string mKeyStream;
    std::string mAlternateStream;
    int32_t mPriority = 0;
    Kyv_shotSlot_e mShotSlot = KYV_SHOT_SLOT_DFLT;
    AlgParamsList mAlgParams;
    std::vector<sp<KyvRequestFilterBase>> mRequestFilters;
    mutable std::shared_timed_mutex mAlgorithmsLock;
    std::vector<sp<KyvAlgConfigBase>> mAlgorithms;
    Kyv_BgProcessTarget_e mBgProcessTarget = KYV_BG_PROCESS_NORMAL;
    uint32_t mBgProcessThreshold = 0;
    bool mBgServiceEnabled = false;
    std::atomic<bool> mMaster{true};
    std::atomic<bool> mOutputIsSurfaceBuffer{false};
    mutable std::mutex mSlaveLock;  // guards mSlaveSm and mOtherStatusMeta
    sp<KyvStateMachineBase> mSlaveSm;
    std::string mOtherStatusMeta;
    float mZoomRatio = 1.0f;
    int32_t mOrientation = -1;
    Kyv_sequence_3a_params_t mSeq3aParams;
};

}  // namespace kyv
