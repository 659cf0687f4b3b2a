// KyvFrameDataEngineIntf: what the frame-record assembler and the frame history ask of the engine.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KyvCameraMetadata.h"
#include "KyvCollectionConfigIntf.h"
#include "KyvFrameDataRecords.h"
#include "StrongPointer.h"
#include "camera_face_t.h"

namespace kyv {

class KyvFrameData;
class KyvFrameHist;

// The engine implements this view of itself for the frame records. Each
// component it reaches may be missing: the getters then answer empty and the
// posting operations answer false without doing anything. Every operation may
// be called from any thread, also while the caller holds frame-collection
// locks (the ring's stream mutex, an assembler's locks): an implementation
// only posts messages or takes the reached component's own leaf locks.
class KyvFrameDataEngineIntf {
public:
    virtual ~KyvFrameDataEngineIntf() = default;

    // The configuration; empty when the engine has none.
    virtual std::shared_ptr<KyvCollectionConfigIntf> getCollectionConfig() = 0;
    // The frame history; empty when the engine has none.
    virtual std::shared_ptr<KyvFrameHist> getFrameHist() = 0;

    // Hands a record that is complete for capture to the ring-buffer thread
    // (KyvRingBufferThread::newFrameData); false when there is no ring.
    virtual bool postFrameDataToRingBuffer(const sp<KyvFrameData>& frame) = 0;
    // Whether the foreground-analysis thread exists.
    virtual bool hasFgAnalysis() = 0;
    // Posts a record's key timestamp to the foreground analysis for scene
    // classification; false when there is no foreground-analysis thread.
    virtual bool postUpdateSceneClassifier(int64_t keyTimestamp) = 0;
    // Inserts a long-term statistics node made from the record into the
    // engine's queue; false when there is no queue.
    virtual bool insertLtStatsNode(const std::string& keyCameraId, const sp<KyvFrameData>& frame) = 0;
    // The latest valid results of every model; empty without machine learning.
    virtual std::vector<std::shared_ptr<Kyv_Model_Results_t>> getAllModelResults() = 0;
    // The sensor queue's current device orientation; false without a queue.
    virtual bool getSensorOrientation(Kyv_orientation_t& orientation) = 0;
    // The face utilities' preview-frame faces of a capture result; an empty
    // pointer without face utilities or when none could be obtained.
    virtual std::shared_ptr<std::vector<camera_face_t>> getPreviewFrameFaces(
            const std::shared_ptr<const KyvCameraMetadata>& result) = 0;
};

}  // namespace kyv
