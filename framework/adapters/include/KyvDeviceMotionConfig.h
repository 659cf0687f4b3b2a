// KyvDeviceMotionConfig: the foreground analysis adapter of device motion (algorithm 39) and the frame's sensor samples.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "KyvAlgConfig.h"
#include "KyvDeviceMotionWrapper.h"
#include "Kyv_Analysis_t.h"
#include "Kyv_DeviceMotion_Config_t.h"
#include "StrongPointer.h"

namespace kyv {

class KyvSensorEvent;

// Fills the sensor sample set of the analysed frame's record from the
// engine's sensor queue (the samples within sensorDataMarginUs of the frame's
// time: the latest at or before it and the samples it links) and lets
// KyvDeviceMotionWrapper classify the camera motion into the record. The
// foreground analysis adds the frame's record as the input record and sets
// the record's analysis as the output before each run. Built and run only on
// the foreground-analysis thread.
class KyvDeviceMotionConfig : public KyvAlgConfig<std::shared_ptr<const Kyv_DeviceMotion_Config_t>> {
public:
    // owner: the foreground analysis. The thresholds come from the engine's
    // configuration of the active sensor (not from config): without engine,
    // configuration or an algorithm configuration the adapter has no
    // wrapper and its phases do nothing.
    KyvDeviceMotionConfig(KyvAlgOwnerIntf* owner, std::shared_ptr<const Kyv_DeviceMotion_Config_t> config);
    ~KyvDeviceMotionConfig() override;

    void initWrapper(const std::shared_ptr<const Kyv_DeviceMotion_Config_t>& config,
                     sp<KyvDeviceMotionInputParams>& in, sp<KyvDeviceMotionOutputParams>& out);
    void setAnalysisOutput(sp<Kyv_Analysis_t> analysis) { mAnalysisOutput = std::move(analysis); }

    // Writes event into the slot of its type (accelerometer 1, gyroscope 4,
    // game rotation vector 15, magnetic field 2); other types are ignored.
    // The values present are copied, missing ones are 0. Always 0.
    static int32_t setSensorData(KYV_sensorData_t* data, const std::shared_ptr<KyvSensorEvent>& event);
    // The main event of a frame at time t among events (the sensor queue's
    // order): the latest at or before t, of equal times the later in the
    // list; the first event when none is earlier than t. Null for no events.
    static std::shared_ptr<KyvSensorEvent> chooseMainEvent(const std::vector<std::shared_ptr<KyvSensorEvent>>& events,
                                                           int64_t t);
    // Detail log of the frame's sample set: one "BSV" line per valid slot.
    static void logSensorSamples(const KYV_sensorData_t& samples);

    // Fills the record's sample set for the first input record (cleared
    // first; "%s: Sensor Evt NULL!!!" when the window holds no sample) and
    // returns the wrapper's prepare. 0 without wrapper.
    int32_t prepare() override;
    // The wrapper's run; 0 without wrapper.
    int32_t process() override;
    bool logActive() override;

    // The window half-width in nanoseconds (sensorDataMarginUs x 1000), -1
    // without parameters.
    int64_t getSensorMarginNs() const;
    // Microseconds to nanoseconds, widened first.
    static int64_t marginNs(int32_t marginUs) { return static_cast<int64_t>(marginUs) * 1000; }

private:
    sp<Kyv_Analysis_t> mAnalysisOutput;
    sp<KyvDeviceMotionInputParams> mInParams;
    sp<KyvDeviceMotionOutputParams> mOutParams;
    std::shared_ptr<const Kyv_DeviceMotion_Config_t> mConfig;
    sp<KyvDeviceMotionInterface> mInterface;
    sp<KyvDeviceMotionWrapper> mWrapper;
    std::vector<std::shared_ptr<KyvSensorEvent>> mEvents;  // reused between frames
};

}  // namespace kyv
