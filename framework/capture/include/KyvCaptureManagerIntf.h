// KyvCaptureManagerIntf: what sequences and state machines use of the capture manager that owns them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "KyvAlgorithmIds.h"
#include "KyvCaptureMgrEvents.h"
#include "KyvPixelFrameData.h"
#include "StrongPointer.h"

namespace kyv {

class KyvAbstractServicesIntf;
class KyvConfig;
class KyvFrameHist;
class KyvEngine;
class KyvSequence;
class KyvStateMachineBase;

// Implemented by KyvCaptureManager and by test fakes. Sequences and state
// machines borrow it: the manager outlives every sequence it holds. The
// operations with a body answer as a manager without the thread they reach.
class KyvCaptureManagerIntf {
public:
    virtual ~KyvCaptureManagerIntf() = default;

    // Snapshot management thread. The instance number of the next state
    // machine: the running counter, read and then incremented.
    virtual uint32_t takeStateMachineInstance() = 0;
    // The engine's configuration; empty without engine or configuration.
    virtual std::shared_ptr<KyvConfig> getConfig() = 0;
    // Any thread. The engine the adapters of its state machines use; null
    // without one (the base: managers that serve no adapters).
    virtual KyvEngine* getEngine() { return nullptr; }

    // Any thread, with no sequence or state-machine lock held: report one
    // event of a sequence or of a state machine to the host.
    virtual void postSequenceMsg(Kyv_captureMgrEvents_e event, const sp<KyvSequence>& sequence) = 0;
    virtual void PostCaptureResponse(Kyv_captureMgrEvents_e event, const sp<KyvStateMachineBase>& sm) = 0;

    // Any thread. Hands a state machine to the foreground snapshot process thread.
    virtual void postToPostProcess_processStateMachine(const sp<KyvStateMachineBase>& sm) = 0;
    // Any thread. Posts 'fccp' for the state machine to the snapshot management thread.
    virtual void postFrameCollectionCompleted(const sp<KyvStateMachineBase>& /*sm*/, bool /*forceComplete*/) {}
    // Any thread. Posts 'ppcp' for the state machine to the snapshot management thread.
    virtual void postPostProcessCompleted(const sp<KyvStateMachineBase>& /*sm*/) {}
    // Any thread. Posts 'rfcp' for the state machine to the snapshot management thread.
    virtual void postReprocessFinalCompleted(const sp<KyvStateMachineBase>& /*sm*/) {}
    // Any thread. Hands a state machine to the background snapshot process
    // thread after delayUs.
    virtual void postToBGPostProcess_processStateMachine(const sp<KyvStateMachineBase>& /*sm*/, int64_t /*delayUs*/) {}
    // Any thread, with no lock of the state machine held. Gives the state
    // machine's background job description to the host.
    virtual void PostTransferToJMS(const std::string& /*text*/, const sp<KyvStateMachineBase>& /*sm*/) {}
    // Any thread. Whether the snapshot process threads are so busy that the
    // state machine goes to background processing; the default knows no threads.
    virtual bool isBGProcessingRequired(const sp<KyvStateMachineBase>& /*sm*/) { return false; }
    // Any thread. An output frame of that geometry from the reprocess thread
    // (fromHost: dequeued from the host); null when it cannot give one.
    virtual sp<KyvPixelFrameData> getAvailableOutputFrame(const std::string& /*cameraId*/,
                                                          const KyvPixelFrameData::Kyv_buffer2DParams_t& /*geometry*/,
                                                          bool& /*fromHost*/) {
        return nullptr;
    }
    // Any thread. Average lux of the count most recent frames; false (lux
    // untouched) when none is known.
    virtual bool getRecentFramesAverageLux(float& /*lux*/, int32_t /*count*/) { return false; }
    // Any thread. Whether the foreground analysis runs (threadExists) with
    // the algorithm enabled; the default knows no analysis thread.
    virtual bool isFgAnalysisAlgorithmEnabled(Kyv_algorithms_e /*id*/, bool& threadExists) {
        threadExists = false;
        return false;
    }
    // Any thread. The host (it outlives the manager) and the engine's frame
    // history; null without them.
    virtual KyvAbstractServicesIntf* getHost() { return nullptr; }
    virtual std::shared_ptr<KyvFrameHist> getFrameHist() { return nullptr; }
    // Any thread. Posts a cancel snapshot event for the job, without delay.
    virtual void postCancelSnapshot(uint32_t jobId) = 0;
};

}  // namespace kyv
