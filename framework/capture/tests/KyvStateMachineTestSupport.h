// State-machine test support: a capture manager lending a loaded configuration, and frame records with a chosen capture result.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvCameraTags.h"
#include "KyvCaptureTestSupport.h"
#include "KyvConfig.h"
#include "KyvConfigTestSupport.h"
#include "KyvFrameData.h"
#include "KyvTestFrames.h"
#include "Kyv_Analysis_t.h"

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
    // What the foreground analysis looks like to the state machines.
    bool fgAnalysisThread = false;
    bool fgAlgorithmsEnabled = false;
    const std::shared_ptr<KyvConfig>& config() { return mLoaded.config; }

private:
    LoadedConfig mLoaded;
    bool mConfigured = true;
};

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
        auto result = std::make_shared<KyvCameraMetadata>();
        auto putU8 = [&](uint32_t tag, int value) {
            if (value >= 0) result->update<uint8_t>(tag, {static_cast<uint8_t>(value)});
        };
        putU8(ANDROID_CONTROL_AF_MODE, look.afMode);
        putU8(ANDROID_CONTROL_AF_STATE, look.afState);
        putU8(ANDROID_CONTROL_AE_MODE, look.aeMode);
        putU8(ANDROID_CONTROL_AE_STATE, look.aeState);
        putU8(ANDROID_LENS_STATE, look.lensState);
        result->update<int64_t>(ANDROID_SENSOR_TIMESTAMP, {look.timestamp});
        frame->mCaptureResults.set(cameraId, result);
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
