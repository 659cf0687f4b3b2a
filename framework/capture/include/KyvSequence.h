// KyvSequence: one capture job, the meeting point of its state machines.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KyvAlgorithmIds.h"
#include "KyvCaptureMgrEvents.h"
#include "KyvFrameData.h"
#include "KyvPixelFrameData.h"
#include "KyvSequenceParams.h"
#include "KyvStateMachineBase.h"
#include "RefBase.h"
#include "StrongPointer.h"

namespace kyv {

class KyvAlgConfigBase;
class KyvCaptureManagerIntf;
class KyvSequenceMetablock;
class KyvMetaHistoryMetablock;

// Built by KyvSequenceQueue on the snapshot management thread, which also
// builds, prepares and assigns the roles of its state machines before any
// other thread sees them.
//
// Locking: mSequenceMutex guards the sent events; mRefMutex the reference
// frames, their algorithm ids and the state machines waiting for them. Both
// are released before a state machine is forwarded, cancelled or reported:
// the decision is taken under the mutex, the calls follow it; a state machine
// another thread ended in between refuses the report under its own state
// mutex (KyvStateMachineBase::PostCaptureResponse). Lock order: mRefMutex before a state
// machine's state mutex. The host is never called with either held.
class KyvSequence : public RefBase {
public:
    using Kyv_sequenceParams_t = ::kyv::Kyv_sequenceParams_t;

    // Builds one feature's state machine; null when refused.
    using Factory = std::function<sp<KyvStateMachineBase>(const Kyv_state_machine_def_t& def, int32_t instance,
                                                          KyvSequence* sequence)>;

    // captureManager: may be null (isolated use); borrowed. factory: the
    // feature table (kyvConstructStateMachine) unless given.
    KyvSequence(KyvCaptureManagerIntf* captureManager, const Kyv_sequenceParams_t& params, uint32_t instanceId,
                Factory factory = nullptr);
    KyvSequence(const KyvSequence&) = delete;
    KyvSequence& operator=(const KyvSequence&) = delete;
    ~KyvSequence() override;

    // Snapshot management thread. Builds and prepares the job's state
    // machines and assigns master and slave roles.
    int32_t initStateMachines();
    // Snapshot management thread. Builds the APP6 sequence block and the
    // metadata-history blob (from the engine's statistics and sensor queues;
    // empty without them), whose cipher follows the snapshot time of the
    // parameters, the capture's 0x7114 maker note.
    void initApp6Metadata();
    // Any thread (the snapshot management thread, and a stream close's
    // abort). True when every state machine is done; state machines left
    // waiting for reference frames that cannot come are failed and
    // cancelled, and their end goes to the capture manager as a
    // post-processing end, which tears the job down.
    bool isCompleted();
    // Any thread, no lock of this sequence held. Reports 0x1 or 0x2 once.
    void postSequenceMsg(Kyv_captureMgrEvents_e event);
    // Any thread, no lock of this sequence held. postSequenceMsg once every
    // report its state machines raised so far has been delivered (a state
    // machine's reports may still be on their way on another thread).
    void postSequenceMsgAfterReports(Kyv_captureMgrEvents_e event);
    // Snapshot management thread, while building. Appends a state machine.
    void addStateMachines(const sp<KyvStateMachineBase>& sm);

    // Snapshot management thread. Forwards the state machine to the
    // foreground snapshot process thread, or keeps it waiting while it needs
    // reference frames and the job has none yet.
    void postToPostProcessing(const sp<KyvStateMachineBase>& sm);
    // Any thread. Sets the frame process state and hands the state machine on.
    void forwardToPostProcessing(const sp<KyvStateMachineBase>& sm);
    // Any thread. Forwards every waiting state machine, in order.
    void dispatchPendingStateMachines();
    // Any thread. Takes sm out of the state machines waiting for reference
    // frames; false when it does not wait (a frame may have sent it on).
    bool withdrawPending(const sp<KyvStateMachineBase>& sm);
    // Any thread. Appends a reference frame (null changes nothing); the
    // waiting state machines go on.
    void addRefFrameData(const sp<KyvFrameData_t>& frame);
    // Any thread. Each frame as above, then the ids of the adapters that made them.
    void addRefFrameData(const std::vector<sp<KyvFrameData_t>>& frames,
                         const std::vector<sp<KyvAlgConfigBase>>& adapters);
    // Any thread. Copies of the reference frames (oldest first) and their algorithm ids.
    void getRefFrameData(std::vector<sp<KyvFrameData_t>>& frames, std::list<Kyv_algorithms_e>& algorithms) const;
    sp<KyvFrameData_t> getRecentRefFrameData() const;
    void clearRefFrameData();
    uint32_t getSizeRefFrameData() const;

    // Any thread. An output frame from the capture manager; null without one.
    sp<KyvPixelFrameData> getAvailableOutputFrame(const std::string& cameraId,
                                                  const KyvPixelFrameData::Kyv_buffer2DParams_t& geometry,
                                                  bool& fromHost);
    // Frames of the gesture model's matching result (its trigger label at
    // its trigger score), taken at construction for a gesture auto capture;
    // empty without such a result.
    const std::vector<sp<KyvPixelFrameData>>& getMlAutoCaptureFrames() const { return mMlAutoCaptureFrames; }

    KyvCaptureManagerIntf* getCaptureManager() const { return mCaptureManager; }
    const Kyv_sequenceParams_t& getParams() const { return mParams; }
    uint32_t getJobId() const { return mParams.jobId; }
    uint32_t getInstanceId() const { return mInstanceId; }
    const std::string& getName() const { return mName; }
    std::vector<sp<KyvStateMachineBase>> getStateMachines() const { return mStateMachines; }
    std::shared_ptr<KyvSequenceMetablock> getMetablock() const { return mMetablock; }
    // The metadata-history blob made by initApp6Metadata; null before it.
    std::shared_ptr<KyvMetaHistoryMetablock> getMetaHistory() const { return mMetaHistory; }
    // Any thread.
    void setAborted() { mAborted.store(true); }
    bool isAborted() const { return mAborted.load(); }

    // Any thread. The reference tag a flash request leaves for the red-eye
    // request of the same job: stored whenever the job id (tag) is non-zero.
    void addFilterRefTag(uint32_t tag, uint32_t value);
    // Any thread. The stored pair; (0, 0) when none was stored.
    void getFilterRefTag(uint32_t& tag, uint32_t& value) const;
    bool isRefTagValid() const { return mFilterRefTagValid.load(); }

private:
    int32_t prepareAction();
    std::vector<sp<KyvPixelFrameData>> findMlAutoCaptureFrames();
    void forwardAll(const std::list<sp<KyvStateMachineBase>>& stateMachines);
    sp<KyvStateMachineBase> constructStateMachine(const Kyv_state_machine_def_t& def);
    void assignRoles(bool bgService);

    KyvCaptureManagerIntf* const mCaptureManager;
    const uint32_t mInstanceId;
    const Kyv_sequenceParams_t mParams;
    std::vector<sp<KyvStateMachineBase>> mStateMachines;
    std::mutex mSequenceMutex;
    uint32_t mSentEvents = 0;
    mutable std::mutex mRefMutex;  // guards the three members below
    std::vector<sp<KyvFrameData_t>> mRefFrames;  // oldest first
    std::list<Kyv_algorithms_e> mRefAlgorithms;
    std::list<sp<KyvStateMachineBase>> mPendingStateMachines;  // waiting for reference frames
    std::vector<sp<KyvPixelFrameData>> mMlAutoCaptureFrames;
    std::shared_ptr<KyvSequenceMetablock> mMetablock;
    std::shared_ptr<KyvMetaHistoryMetablock> mMetaHistory;
    const std::string mName;
    const int64_t mStartTime;
    std::atomic<bool> mAborted{false};
    mutable std::mutex mFilterRefMutex;  // leaf lock over the reference tag pair
    uint32_t mFilterRefTag = 0;
    uint32_t mFilterRefValue = 0;
    std::atomic<bool> mFilterRefTagValid{false};
    const Factory mFactory;
};

}  // namespace kyv
