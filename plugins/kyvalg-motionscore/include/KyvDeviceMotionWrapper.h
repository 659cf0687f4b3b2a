// KyvDeviceMotionWrapper: the device-motion plug-in wrapper (algorithm 39) with its parameters.
#pragma once

#include <cstdint>
#include <memory>

#include "KyvAlgExport.h"
#include "KyvAlgorithmWrapper.h"
#include "KyvCameraMotion.h"
#include "Kyv_Analysis_t.h"
#include "RefBase.h"

namespace kyv {

// Filled by the owner from the configuration; the defaults are the engine's
// own values, and -1 keeps the engine's value.
class KyvDeviceMotionInputParams : public RefBase {
    using EngineConfig = KyvCameraMotion::QuorinMotion_config_t;

public:
    float gyroDeltaNoiseThresh = EngineConfig{}.gyroDeltaNoiseThresh;
    float gyroDeltaUnintentThresh = EngineConfig{}.gyroDeltaUnintentThresh;
    float accDeltaNoiseThresh = EngineConfig{}.accDeltaNoiseThresh;
    float accDeltaUnintentThresh = EngineConfig{}.accDeltaUnintentThresh;
    int32_t orientationThresh = EngineConfig{}.orientationThresh;  // degrees
    int32_t sensorDataMarginUs = -1;  // used by the owner only
};

// Nothing: the result goes into the analysis record.
class KyvDeviceMotionOutputParams : public RefBase {};

using KyvDeviceMotionInterface = KyvAlgorithmInterface<KyvDeviceMotionInputParams, KyvDeviceMotionOutputParams>;

// Classifies how the phone moves at each analysed preview frame from the
// frame's motion-sensor samples (0 still, 1 intentional, 2 unintentional) and
// writes the camera-motion record of the frame's analysis record. Runs on the
// owner's foreground-analysis thread, once per frame: the owner calls
// setAnalysisOutput and setFrameInfo, then prepare (adds the frame's sample)
// and process (reports the newest classification).
class KYV_ALG_EXPORT KyvDeviceMotionWrapper
        : public KyvAlgorithmWrapper<KyvDeviceMotionInputParams, KyvDeviceMotionOutputParams> {
public:
    static const uint32_t algorithmID;
    static const char* const algorithmName;
    static const char* const algorithmVersion;
    static const char* const interfaceName;
    static const char* const interfaceVersion;

    KyvDeviceMotionWrapper(KyvAlgWrapperParent* parent, sp<KyvDeviceMotionInterface> interface);
    ~KyvDeviceMotionWrapper() override;

    void setAnalysisOutput(sp<Kyv_Analysis_t> analysis);
    // The timestamp and id of the frame record being analysed. The plug-in
    // cannot look into the main library's frame record, so the owner hands
    // these two values with the record; they serve the next prepare and
    // process only.
    void setFrameInfo(int64_t timestamp, int64_t frameId);

    // Adds the record's sensor samples for the frame; always 0.
    Kyv_algStatus_t prepare() override;
    // 5 without record or frame; else writes the camera-motion record, 0.
    Kyv_algStatus_t process() override;
    virtual int32_t getMemRequired();

    KyvCameraMotion& getEngine() { return *mCameraMotion; }

private:
    std::unique_ptr<KyvCameraMotion> mCameraMotion;
    sp<Kyv_Analysis_t> mAnalysis;
    bool mHasFrame = false;
    int64_t mFrameTimestamp = 0;
    int64_t mFrameId = 0;
};

}  // namespace kyv
