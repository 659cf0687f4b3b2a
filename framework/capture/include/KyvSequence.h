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

#include "KyvCaptureMgrEvents.h"
#include "KyvSequenceParams.h"
#include "KyvStateMachineBase.h"
#include "RefBase.h"
#include "StrongPointer.h"

namespace kyv {

class KyvCaptureManagerIntf;
class KyvSequenceMetablock;

// Built by KyvSequenceQueue on the snapshot management thread, which also
// builds, prepares and assigns the roles of its state machines before any
// other thread sees them.
//
// Locking: mSequenceMutex guards the sent events; mRefMutex the state
// machines waiting for reference frames (kept by the post-processing hand-off). Lock order: mRefMutex before a state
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
    // Snapshot management thread. Builds the APP6 sequence block.
    void initApp6Metadata();
    // Snapshot management thread. True when every state machine is done;
    // state machines left waiting for reference frames that cannot come
    // are failed and cancelled.
    bool isCompleted();
    // Any thread, no lock of this sequence held. Reports 0x1 or 0x2 once.
    void postSequenceMsg(Kyv_captureMgrEvents_e event);

    KyvCaptureManagerIntf* getCaptureManager() const { return mCaptureManager; }
    const Kyv_sequenceParams_t& getParams() const { return mParams; }
    uint32_t getJobId() const { return mParams.jobId; }
    uint32_t getInstanceId() const { return mInstanceId; }
    const std::string& getName() const { return mName; }
    std::vector<sp<KyvStateMachineBase>> getStateMachines() const { return mStateMachines; }
    std::shared_ptr<KyvSequenceMetablock> getMetablock() const { return mMetablock; }
    // Any thread.
    void setAborted() { mAborted.store(true); }
    bool isAborted() const { return mAborted.load(); }

    // Any thread. The reference tag a flash request leaves for the red-eye
    // request of the same job: stored only when both values are non-zero.
    void addFilterRefTag(uint32_t tag, uint32_t value);
    // Any thread. The stored pair; (0, 0) when none was stored.
    void getFilterRefTag(uint32_t& tag, uint32_t& value) const;
    bool isRefTagValid() const { return mFilterRefTagValid.load(); }

private:
    int32_t prepareAction();
    sp<KyvStateMachineBase> constructStateMachine(const Kyv_state_machine_def_t& def);
    void assignRoles(bool bgService);

    KyvCaptureManagerIntf* const mCaptureManager;
    const uint32_t mInstanceId;
    const Kyv_sequenceParams_t mParams;
    std::vector<sp<KyvStateMachineBase>> mStateMachines;
    std::mutex mSequenceMutex;
    uint32_t mSentEvents = 0;
    std::mutex mRefMutex;  // guards mPendingStateMachines
    std::list<sp<KyvStateMachineBase>> mPendingStateMachines;  // waiting for reference frames
    std::shared_ptr<KyvSequenceMetablock> mMetablock;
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
