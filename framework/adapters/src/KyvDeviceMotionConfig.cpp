// KyvDeviceMotionConfig: the thresholds from the configuration, the sensor samples of a frame and the plug-in's run.
#include "KyvDeviceMotionConfig.h"

#include <algorithm>

#include "KyvAlgStreamQueries.h"
#include "KyvAlgorithmIds.h"
#include "KyvConfig.h"
#include "KyvDebugGlobals.h"
#include "KyvEngine.h"
#include "KyvFrameData.h"
#include "KyvSensorEvent.h"
#include "KyvSensorQueue.h"
#include "KyvStatus.h"

// Feeds the device motion plug-in with thresholds and with sensor samples taken around a frame.
// The constructor copies the thresholds from the engine configuration into the In parameters and
// makes the wrapper with them. prepare() asks the sensor queue for a window around the first
// record's timestamp, picks one main event and spreads it and its linked events over the slots of
// one sample set. That set goes into the record's analysis data before the wrapper's own prepare()
// runs, and process() then runs the plug-in.
#define LOG_TAG "KyvDeviceMotionConfig"
#include "KyvLog.h"

namespace kyv {
namespace {

constexpr int kDeviceMotionDebugIndex = 19;

// The slot of a sensor type; -1 for a type the set does not hold.
int slotOf(int32_t type) {
    switch (type) {
        case KYV_SENSOR_TYPE_ACCELEROMETER: return KYV_SENSOR_ACCELEROMETER;
        case KYV_SENSOR_TYPE_GYROSCOPE: return KYV_SENSOR_GYROSCOPE;
        // The game rotation vector fills the orientation slot; the other types go to the slot of
        // the same name.
        case KYV_SENSOR_TYPE_GAME_ROTATION_VECTOR: return KYV_SENSOR_ORIENTATION;
        case KYV_SENSOR_TYPE_MAGNETIC_FIELD: return KYV_SENSOR_MAGNETIC_FIELD;
        default: return -1;
    }
}

// The linked types a main event may carry, in the order of its links.
constexpr int32_t kLinkedTypes[] = {KYV_SENSOR_TYPE_ACCELEROMETER, KYV_SENSOR_TYPE_MAGNETIC_FIELD,
                                    KYV_SENSOR_TYPE_GYROSCOPE, KYV_SENSOR_TYPE_GAME_ROTATION_VECTOR};

}  // namespace

KyvDeviceMotionConfig::KyvDeviceMotionConfig(KyvAlgOwnerIntf* owner,
                                             std::shared_ptr<const Kyv_DeviceMotion_Config_t> config)
    : KyvAlgConfig(owner, KYV_ALGO_DEVICE_MOTION, "DeviceMotionConfig", "00.00.000", config) {
    if (mAlgParams != nullptr) {
        mConfig = mAlgParams;
        initWrapper(mAlgParams, mInParams, mOutParams);
    }
    mWrapper = makeWrapper<KyvDeviceMotionWrapper>(KYV_ALGO_DEVICE_MOTION, mInParams, mOutParams,
                                                   KyvDeviceMotionWrapper::interfaceName,
                                                   KyvDeviceMotionWrapper::interfaceVersion, true, mInterface);
}

KyvDeviceMotionConfig::~KyvDeviceMotionConfig() {
    // The wrapper is dropped before the interface that was passed along when it was made.
    mWrapper.clear();
    mInterface.clear();
}

void KyvDeviceMotionConfig::initWrapper(const std::shared_ptr<const Kyv_DeviceMotion_Config_t>& /*config*/,
                                        sp<KyvDeviceMotionInputParams>& in, sp<KyvDeviceMotionOutputParams>& out) {
    // The engine configuration's record of this algorithm (config is not read).
    const auto record = KyvAlgStreamQueries::getConfiguredRecord<Kyv_DeviceMotion_Config_t>(
            *this, LOG_TAG, __func__, "%s:   KyvEngine or Config is null", "Kyv_DeviceMotion_Config_t");
    // Without a record both parameter objects stay as the caller passed them, and
    // getSensorMarginNs() has to cope with missing In parameters.
    if (record == nullptr) return;
    in = sp<KyvDeviceMotionInputParams>::make();
    out = sp<KyvDeviceMotionOutputParams>::make();
    in->gyroDeltaNoiseThresh = record->gyroDeltaNoiseThresh;
    in->gyroDeltaUnintentThresh = record->gyroDeltaUnintentThresh;
    in->accDeltaNoiseThresh = record->accDeltaNoiseThresh;
    in->accDeltaUnintentThresh = record->accDeltaUnintentThresh;
    in->orientationThresh = record->orientationThresh;
    in->sensorDataMarginUs = record->sensorDataMarginUs;
    KYV_LOGAD(kDeviceMotionDebugIndex,
              "%s: gyroDeltaNoiseThresh: %f, gyroDeltaUnintentThresh: %f,accDeltaNoiseThresh: %f, "
              "accDeltaUnintentThresh: %f, orientationThresh:%d,sensorDataMarginUs:%d",
              __func__, static_cast<double>(in->gyroDeltaNoiseThresh), static_cast<double>(in->gyroDeltaUnintentThresh),
              static_cast<double>(in->accDeltaNoiseThresh), static_cast<double>(in->accDeltaUnintentThresh),
              in->orientationThresh, in->sensorDataMarginUs);
}

// Writes one event into the slot of its type and marks the slot valid. A missing set, a missing
// event or a type without a slot is skipped and still gives KYV_OK, so prepare() can pass on every
// link without testing it first.
int32_t KyvDeviceMotionConfig::setSensorData(KYV_sensorData_t* data, const std::shared_ptr<KyvSensorEvent>& event) {
    if (data == nullptr || event == nullptr) return KYV_OK;
    const int slot = slotOf(event->getType());
    if (slot < 0) return KYV_OK;
    KYV_sensorEvent_t& out = data->events[slot];
    const KyvSensorEvent::Values& values = event->getValues();
    out.timestamp = event->getTimestamp();
    // Values the event does not have become 0: two values fill x and y and leave z at 0. Values
    // past the third are not taken.
    out.x = values.size() > 0 ? values[0] : 0.0f;
    out.y = values.size() > 1 ? values[1] : 0.0f;
    out.z = values.size() > 2 ? values[2] : 0.0f;
    data->valid[slot] = 1;
    // Indexed by slot number, so the order of the names must follow the numbering of the slots.
    static const char* const kNames[KYV_SENSOR_SLOT_COUNT] = {"Accel", "Gyro", "Orient", "Mag"};
    KYV_LOGAD(kDeviceMotionDebugIndex, "BSV %s: RECV %s: x=%f, y=%f, z=%f", __func__, kNames[slot],
              static_cast<double>(out.x), static_cast<double>(out.y), static_cast<double>(out.z));
    return KYV_OK;
}

// Picks the latest event that is not after t. With timestamps 90, 98 and 105 and t = 100, main
// starts at 90, moves to 98 and refuses 105. If the first event is already at or after t it is
// taken at once: 103 and 108 give 103.
std::shared_ptr<KyvSensorEvent> KyvDeviceMotionConfig::chooseMainEvent(
        const std::vector<std::shared_ptr<KyvSensorEvent>>& events, int64_t t) {
    if (events.empty()) return nullptr;
    std::shared_ptr<KyvSensorEvent> main = events.front();
    if (main == nullptr || main->getTimestamp() >= t) return main;
    for (const std::shared_ptr<KyvSensorEvent>& event : events) {
        if (event == nullptr) continue;
        // Of two events with the same timestamp the one further back in the list wins, because the
        // comparison includes equality.
        if (event->getTimestamp() >= main->getTimestamp() && event->getTimestamp() <= t) main = event;
    }
    return main;
}

void KyvDeviceMotionConfig::logSensorSamples(const KYV_sensorData_t& samples) {
    if (!kyvAlgorithmDebugEnabled(kDeviceMotionDebugIndex)) return;
    struct Slot {
        KYV_sensorSlot_e slot;
        const char* name;
    };
    // Each entry carries its own slot, so this order decides only the order of the log lines.
    static constexpr Slot kSlots[] = {{KYV_SENSOR_ACCELEROMETER, "Accel"},
                                      {KYV_SENSOR_GYROSCOPE, "Gyro"},
                                      {KYV_SENSOR_MAGNETIC_FIELD, "Mag"},
                                      {KYV_SENSOR_ORIENTATION, "Orient"}};
    for (const Slot& s : kSlots) {
        if (samples.valid[s.slot] == 0) continue;
        const KYV_sensorEvent_t& event = samples.events[s.slot];
        KYV_LOGAD(kDeviceMotionDebugIndex, "BSV %s: %s: x=%f, y=%f, z=%f", "prepare", s.name,
                  static_cast<double>(event.x), static_cast<double>(event.y), static_cast<double>(event.z));
    }
}

// A margin of 3,000,000 us becomes 3,000,000,000 ns, above the signed 32-bit limit of
// 2,147,483,647, hence the 64-bit result. Without In parameters the margin is -1, and prepare()
// then asks for t + 1 to t - 1, a range whose start lies after its end.
int64_t KyvDeviceMotionConfig::getSensorMarginNs() const {
    // Microseconds of a 32-bit value exceed 32 bits once in nanoseconds.
    return mInParams != nullptr ? marginNs(mInParams->sensorDataMarginUs) : -1;
}

int32_t KyvDeviceMotionConfig::prepare() {
    if (mWrapper == nullptr) return KYV_OK;
    // The wrapper is kept between runs, so input frames left over from the last one go before the
    // new records are added.
    mWrapper->clearInputFrames();
    const FrameDataList records = getInputFramesData();
    mWrapper->mInputFramesData.append(records);
    mWrapper->setAnalysisOutput(mAnalysisOutput);
    const sp<KyvFrameData_t> first = records.empty() ? nullptr : records.front();
    if (first != nullptr) {
        const int64_t t = first->mTimestamp.load();
        const int64_t margin = getSensorMarginNs();
        mWrapper->setFrameInfo(t, static_cast<int64_t>(first->mFrameId.load()));
        KyvEngine* engine = getEngine();
        const std::shared_ptr<KyvSensorQueue> queue = engine != nullptr ? engine->getSensorQueue() : nullptr;
        mEvents.clear();
        // The window reaches equally far to both sides: t = 1,000,000,000 with a margin of
        // 10,000,000 asks for 990,000,000 to 1,010,000,000. Without an engine or a queue the list
        // stays empty and the run takes the error branch below.
        if (queue != nullptr) queue->retrieve(t - margin, t + margin, mEvents);
        KYV_sensorData_t samples;
        if (mEvents.empty()) {
            KYV_LOGE("%s: Sensor Evt NULL!!!", __func__);
        } else {
            const std::shared_ptr<KyvSensorEvent> main = chooseMainEvent(mEvents, t);
            setSensorData(&samples, main);
            // A link of the main event's own type overwrites its slot.
            for (int32_t type : kLinkedTypes) setSensorData(&samples, main->getLink(type));
            // The samples taken, once they are all in.
            KYV_LOGAD(kDeviceMotionDebugIndex, "%s: frameId: %ld, size: %ld", __func__,
                      static_cast<long>(first->mFrameId.load()), static_cast<long>(mEvents.size()));
            KYV_LOGAD(kDeviceMotionDebugIndex, "%s: main type:%d ts: %ld", __func__, main->getType(),
                      static_cast<long>(main->getTimestamp()));
            KYV_LOGAD(kDeviceMotionDebugIndex, "%s got locked sensor event", __func__);
            logSensorSamples(samples);
        }
        // Lets go of the shared events, so the configuration does not keep them alive until the
        // next run.
        mEvents.clear();
        const sp<Kyv_Analysis_t>& analysis = first->mAnalysisData;
        // Stored also when no event was found; the record then gets the set as it was constructed.
        if (analysis != nullptr) analysis->setSensorData(samples);
    }
    return KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->prepare());
}

int32_t KyvDeviceMotionConfig::process() {
    if (mWrapper == nullptr) return KYV_OK;
    // Handed over again, so the run uses the analysis output that is current now and not the one
    // prepare() saw.
    mWrapper->setAnalysisOutput(mAnalysisOutput);
    return processWrapper(mWrapper.get());
}

bool KyvDeviceMotionConfig::logActive() { return kyvAlgorithmDebugEnabled(kDeviceMotionDebugIndex); }

}  // namespace kyv
