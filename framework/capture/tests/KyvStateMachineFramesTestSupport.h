// Frame-processing test support: a capture manager lending output frames, a host and a frame history, and a state machine whose candidates the test chooses.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KyvFrameHist.h"
#include "KyvReprocessFilterBase.h"
#include "KyvReprocessTestSupport.h"
#include "KyvStateMachineTestSupport.h"

namespace kyv {
namespace test {

// The reprocess host, also recording the auxiliary items it is given.
class AuxiliaryRecordingHost : public RecordingReprocessHost {
public:
    void onAuxiliaryData(std::vector<std::shared_ptr<KyvAuxiliaryDataBase>>& items, int32_t flag) override {
        std::lock_guard<std::mutex> lock(mAuxLock);
        mCalls.push_back(items);
        flags.push_back(flag);
    }
    std::vector<std::vector<std::shared_ptr<KyvAuxiliaryDataBase>>> calls() {
        std::lock_guard<std::mutex> lock(mAuxLock);
        return mCalls;
    }
    std::vector<int32_t> flags;

private:
    std::mutex mAuxLock;
    std::vector<std::vector<std::shared_ptr<KyvAuxiliaryDataBase>>> mCalls;
};

// A configured manager that hands out output frames of the asked geometry
// (offered: as many as it may still give; the host's buffers unless
// hostBuffers is cleared), a host and a frame history.
class OutputCaptureManager : public ConfiguredCaptureManager {
public:
    sp<KyvPixelFrameData> getAvailableOutputFrame(const std::string& cameraId,
                                                  const KyvPixelFrameData::Kyv_buffer2DParams_t& geometry,
                                                  bool& fromHost) override {
        if (offered.load() <= 0) return nullptr;
        --offered;
        sp<KyvPixelFrameData> frame = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_OUTPUT, geometry);
        if (frame != nullptr) frame->setCameraId(cameraId);
        fromHost = hostBuffers.load();
        return frame;
    }
    KyvAbstractServicesIntf* getHost() override { return withHost ? &host : nullptr; }
    std::shared_ptr<KyvFrameHist> getFrameHist() override { return history; }

    std::atomic<int> offered{100};
    std::atomic<bool> hostBuffers{true};
    AuxiliaryRecordingHost host;
    bool withHost = true;
    std::shared_ptr<KyvFrameHist> history;
};

// A state machine whose frame choice takes the frames the test gives, and
// that records what its reprocess filters are told.
class FramesStateMachine : public TestStateMachine {
public:
    struct Update {
        std::string cameraId;
        int32_t count;
        std::list<int64_t> timestamps;
    };

    FramesStateMachine(int32_t instance, KyvSequence* sequence) : TestStateMachine(instance, sequence) {}

    int32_t processRequestFilters() override {
        addCandidateFrame(chosen);
        return chooseStatus;
    }
    void updateReprocessFilters(std::string cameraId, int32_t count, const std::list<int64_t>& timestamps) override {
        updates.push_back(Update{cameraId, count, timestamps});
    }
    void installReprocessFilter(const std::shared_ptr<KyvReprocessFilterBase>& filter) {
        core().addReprocessFilter(filter);
    }
    void enterState(Kyv_smState_e state) {
        switch (state) {
            case KYV_SM_STATE_FRAME_COLLECTION: setFrameCollectionState(); break;
            case KYV_SM_STATE_REPROCESS: setReprocessState(); break;
            case KYV_SM_STATE_FRAME_PROCESS: setFrameProcessState(); break;
            default: break;
        }
    }

    std::vector<sp<KyvFrameData_t>> chosen;
    int32_t chooseStatus = 0;
    std::vector<Update> updates;
};

}  // namespace test
}  // namespace kyv
