// State-machine test support: a capture manager lending a loaded configuration, a fixture of a job on it, state machines a test installs filters into, and frame records with a chosen capture result.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvAlgParametersBase.h"
#include "KyvCameraTags.h"
#include "KyvCaptureTestSupport.h"
#include "KyvConfig.h"
#include "KyvConfigTestSupport.h"
#include "KyvFrameData.h"
#include "KyvRequestFilterBase.h"
#include "KyvSequence.h"
#include "KyvStateMachineBase.h"
#include "KyvTestCaptureResult.h"
#include "KyvTestFrames.h"
#include "Kyv_Analysis_t.h"
#include "Kyv_StateMachine_config_t.h"

namespace kyv {
namespace test {

constexpr const char* kKeyStream = "0";

// The product configuration with a session on camera "0", which is the key
// (colour) stream; the state machines reach it through this manager.
class ConfiguredCaptureManager : public FakeCaptureManager {
public:
    ConfiguredCaptureManager() {
        EXPECT_EQ(mLoaded.loadResult, 0);
        EXPECT_EQ(mLoaded.open(), 0);
        mLoaded.config->addStream(kKeyStream, KYV_STREAM_TYPE_COLOR);
    }
    std::shared_ptr<KyvConfig> getConfig() override { return mConfigured ? mLoaded.config : nullptr; }
    bool isFgAnalysisAlgorithmEnabled(Kyv_algorithms_e /*id*/, bool& threadExists) override {
        threadExists = fgAnalysisThread;
        return fgAnalysisThread && fgAlgorithmsEnabled;
    }
    // Without configuration every frame check fails.
    void dropConfig() { mConfigured = false; }
    // The configuration back, for what is built after a state machine that
    // was made without one.
    void restoreConfig() { mConfigured = true; }
    // What the foreground analysis looks like to the state machines.
    bool fgAnalysisThread = false;
    bool fgAlgorithmsEnabled = false;
    const std::shared_ptr<KyvConfig>& config() { return mLoaded.config; }

private:
    LoadedConfig mLoaded;
    bool mConfigured = true;
};

// A job on the configured capture manager, for the tests of one feature's
// state machine: the job, its state-machine configuration and the filters
// a test installs.
class ConfiguredJobTest : public ::testing::Test {
protected:
    // A job touched up at touchUp.
    sp<KyvSequence> makeJob(uint32_t jobId, int64_t touchUp) {
        Kyv_sequenceParams_t params;
        params.jobId = jobId;
        params.touchUp.touch = KYV_TOUCH_UP;
        params.touchUp.timestamp = touchUp;
        return sp<KyvSequence>::make(&mManager, params, 0);
    }
    Kyv_StateMachine_config_t& smConfig() { return *mManager.config()->getStateMachineConfig(); }
    // A filter of id filterId owned by sm, with these requests, installed into sm.
    template <typename Sm>
    void installFilter(const sp<Sm>& sm, uint32_t filterId, const std::vector<sp<Kyv_request_t>>& requests) {
        auto filter = sp<KyvRequestFilterBase>::make(sm.get(), mManager.config(), filterId);
        filter->addRequest(requests);
        sm->install(filter);
    }

    ConfiguredCaptureManager mManager;
};

// A feature's state machine whose filters and algorithm list a test reaches.
template <typename Base>
class OpenStateMachine : public Base {
public:
    using Base::Base;
    void install(const sp<KyvRequestFilterBase>& filter) { this->addRequestFilter(filter); }
    std::vector<int32_t> algorithmIds() {
        std::vector<int32_t> ids;
        for (const auto& param : this->algorithmParameters()) ids.push_back(static_cast<int32_t>(param->algorithmId));
        return ids;
    }
};

// An algorithm list of plain records of these ids.
inline KyvStateMachineBase::AlgParamsList algorithmList(const std::vector<int32_t>& ids) {
    KyvStateMachineBase::AlgParamsList list;
    for (int32_t id : ids) list.push_back(std::make_shared<KyvAlgParametersBase>(static_cast<Kyv_algorithms_e>(id)));
    return list;
}

// Puts frames into request requestId of the state machine's first filter, as collection does.
inline void collect(const sp<KyvStateMachineBase>& sm, uint32_t requestId,
                    const std::vector<sp<KyvFrameData_t>>& frames) {
    const sp<Kyv_request_t> request = sm->getRequestFilters().front()->getRequest(requestId);
    ASSERT_NE(request, nullptr) << "request " << requestId;
    for (const auto& frame : frames) request->frames.push_back(frame);
}

// What the key stream's capture result of a frame says. A value of -1
// leaves the entry out.
struct FrameLook {
    int64_t timestamp = 0;
    float sharpness = -1.0f;  // -1: no analysis record
    int afMode = 1;           // AUTO
    int afState = 2;          // PASSIVE_FOCUSED
    int aeMode = 1;           // ON
    int aeState = 2;          // CONVERGED
    int lensState = 0;        // STATIONARY
    bool fullFrame = true;
    bool result = true;       // false: no capture result at all
};

inline sp<KyvFrameData_t> makeLookFrame(const FrameLook& look, const std::string& cameraId = kKeyStream) {
    sp<KyvFrameData_t> frame = sp<KyvFrameData_t>::make(cameraId);
    frame->mTimestamp.store(look.timestamp);
    frame->mFrameId.store(static_cast<uint64_t>(look.timestamp / 1000));
    if (look.result) {
        // No AE lock, edge or noise-reduction entry; the request tag untouched.
        const ResultSpec spec{look.timestamp, look.afMode, look.afState, look.aeMode, look.aeState, -1, -1, -1,
                              look.lensState};
        frame->mCaptureResults.set(cameraId, makeResult(spec));
    }
    if (look.fullFrame) {
        sp<KyvPixelFrameData> full = makeFlatFrame(0x80);
        full->setTimestamp(look.timestamp);
        frame->mFullFrames.set(cameraId, full);
    }
    if (look.sharpness >= 0.0f) {
        frame->mAnalysisData = sp<Kyv_Analysis_t>::make();
        Kyv_frameStats_t stats;
        stats.FrameSobel.mean = look.sharpness;
        stats.statsValid = 1;
        frame->mAnalysisData->setFrameStats(stats);
    }
    return frame;
}

// A settled frame (AF focused, AE converged, lens still) of that sharpness.
inline sp<KyvFrameData_t> settledFrame(int64_t timestamp, float sharpness) {
    FrameLook look;
    look.timestamp = timestamp;
    look.sharpness = sharpness;
    return makeLookFrame(look);
}

}  // namespace test
}  // namespace kyv
