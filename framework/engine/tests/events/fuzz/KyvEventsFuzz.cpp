// libFuzzer target: feeds arbitrary bytes to KyvEvents as app event batches over the product configuration.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "KyvCameraMetadata.h"
#include "KyvConfig.h"
#include "KyvEvents.h"
#include "KyvEventsEngineIntf.h"
#include "kyv_android/LogHook.h"

namespace {

using namespace kyv;

// An engine with a configuration and every component, which accepts all it is handed.
class FuzzEngine : public KyvEventsEngineIntf {
public:
    FuzzEngine() : mConfig(std::make_shared<KyvConfig>(nullptr)) {
        std::ifstream in(KYV_PRODUCT_CONFIG_PATH);
        std::stringstream text;
        text << in.rdbuf();
        (void)mConfig->loadConfiguration("kestrel", text.str(), [] { return std::string("us"); });
        const auto characteristics = KyvCameraMetadata::createFromJsonText(
            "{\"vendor-tags\": {}, \"entries\": [{\"tag\": \"ANDROID_SENSOR_INFO_TIMESTAMP_SOURCE\","
            " \"type\": \"u8\", \"values\": [1]}]}");
        (void)mConfig->startSession("0", characteristics, "0", "{\"SensorInfo\":{\"sensorIds\":[],\"sensorNames\":[]}}");
    }
    bool isReadyState() const override { return true; }
    std::shared_ptr<KyvConfig> getConfig() const override { return mConfig; }
    int postTouchEvent(const Kyv_TEvent_t&) override { return KYV_OK; }
    int postSnapshotEvent(const Kyv_snapshotEvent_t& event) override { return event.delayUs() >= 0 ? KYV_OK : 1; }
    size_t getNumSequences() override { return 1; }
    int postLongTermSnapshotEvent(const Kyv_snapshotEvent_t&) override { return KYV_OK; }
    int setBgAnalysisAlgorithm(Kyv_algorithms_e, bool) override { return KYV_OK; }
    int setDeviceOrientation(int32_t) override { return KYV_OK; }
    int insertTouchRoi(const Kyv_TEvent_t&) override { return KYV_OK; }
    int cancelTouchRoi(const Kyv_TEvent_t*) override { return KYV_OK; }
    int flushTouchRoi() override { return KYV_OK; }

private:
    std::shared_ptr<KyvConfig> mConfig;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool silent = [] {
        kyv::android::setStderrMinPriority(8);
        return true;
    }();
    (void)silent;
    static FuzzEngine engine;
    KyvEvents events(&engine);
    events.handleJsonEvents(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
