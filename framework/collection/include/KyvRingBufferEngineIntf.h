// KyvRingBufferEngineIntf: what the ring-buffer thread asks of the engine beyond the frame records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KyvAnalysisData_t.h"
#include "KyvFrameDataEngineIntf.h"
#include "KyvStreamTypes.h"
#include "Kyv_CaptureRequest_t.h"
#include "StrongPointer.h"

namespace kyv {

class KyvInstanceIdentifierBase;
class KyvStateMachineBase;

// The engine implements this for its ring-buffer thread. Components that are
// missing answer as stated and do nothing. Every operation may be called with
// the ring's stream mutex held (from the host's camera threads, the preview
// pipeline or the ring thread): an implementation only posts messages or
// calls the host, and never calls back into the ring synchronously.
class KyvRingBufferEngineIntf : public KyvFrameDataEngineIntf {
public:
    ~KyvRingBufferEngineIntf() override = default;

    // Host slot 2: the full frames the host is to stream for cameraId; false
    // without a host interface.
    virtual bool onFullFrameConfig(const std::string& cameraId, Kyv_skipPattern_e skipPattern,
                                   const Kyv_CaptureRequest_t& captureRequest) = 0;

    // Host slot 3: full frames captured for the identified state machine;
    // false without a host interface. Called on the ring thread without the
    // stream mutex.
    virtual bool onFullFrameRequest(const std::string& cameraId,
                                    const std::shared_ptr<KyvInstanceIdentifierBase>& identifier,
                                    Kyv_skipPattern_e skipPattern, std::vector<Kyv_CaptureRequest_t>& requests) = 0;
    // Posts frame collection complete ('fccp') for sm to the snapshot
    // management thread; false without it.
    virtual bool postFrameCollectionCompleted(const sp<KyvStateMachineBase>& sm, bool forceComplete) = 0;
    // Posts reprocess collection complete ('rccp') for sm to the snapshot
    // management thread; false without it.
    virtual bool postReprocessCollectionCompleted(const sp<KyvStateMachineBase>& sm) = 0;

    // Capture manager: live sequences (0 without a manager), and aborting the
    // incomplete ones, true when it found some (it only posts; the last one
    // cleaned up makes the engine call postAbortSequenceCompleted).
    virtual size_t getNumSequences() = 0;
    virtual bool abortSequences() = 0;

    // Preview handler state: 0 before preview initialisation, 1 after it, 2
    // while preview frames arrive.
    virtual int32_t getPreviewHandlerState() = 0;
    // Posts a preview timestamp to the foreground analysis ('pref'); false
    // without a foreground-analysis thread.
    virtual bool postFrameToFgAnalysis(int64_t timestamp) = 0;

    // Whether the engine has a long-term analysis data collector.
    virtual bool hasDataCollector() = 0;
    // Appends an analysed frame to the data collector and wakes the
    // long-term analysis ('dcne'); false without a data collector.
    virtual bool addNewAnalysisData(const KyvAnalysisData_t& data) = 0;
};

}  // namespace kyv
