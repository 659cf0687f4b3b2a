// Scene test support: an engine view over the product configuration, a frame history and a host that keeps the scene modes and properties it gets.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>


#include "KyvAlgResultsBase.h"
#include "KyvCameraTags.h"
#include "KyvConfig.h"
#include "KyvFrameData.h"
#include "KyvFrameHist.h"
#include "KyvSceneEngineIntf.h"
#include "KyvSceneProperties.h"
#include "KyvSimulatedHost.h"
#include "KyvTestFrames.h"
#include "KyvVendorTagId.h"

namespace kyv {
namespace test {

// The simulated host, keeping every scene mode and property list it receives.
class SceneHost : public KyvSimulatedHost {
public:
    SceneHost() : KyvSimulatedHost(Options{}) {}
    // mSceneLock is taken in each callback and each accessor, so a test may read the lists on its
    // own thread while another one reports scenes.
    void onSceneMode(int32_t sceneMode) override {
        std::lock_guard<std::mutex> lock(mSceneLock);
        mModes.push_back(sceneMode);
    }
    void onSceneProperties(std::vector<std::shared_ptr<KyvScenePropertyBase>>& properties) override {
        std::lock_guard<std::mutex> lock(mSceneLock);
        // Copies the list but not the properties: the stored pointers share their objects with the
        // sender, so a property changed after this call shows its new values here too.
        mProperties.push_back(properties);
    }
    // Returns a copy made under the lock, so the caller can walk it without the lock while more
    // modes arrive.
    std::vector<int32_t> modes() {
        std::lock_guard<std::mutex> lock(mSceneLock);
        return mModes;
    }
    std::vector<std::vector<std::shared_ptr<KyvScenePropertyBase>>> properties() {
        std::lock_guard<std::mutex> lock(mSceneLock);
        return mProperties;
    }
    void clearScene() {
        std::lock_guard<std::mutex> lock(mSceneLock);
        mModes.clear();
        mProperties.clear();
    }

private:
    std::mutex mSceneLock;
    std::vector<int32_t> mModes;
    std::vector<std::vector<std::shared_ptr<KyvScenePropertyBase>>> mProperties;
};

// What one test frame shows.
struct SceneFrame {
    float lux = 250.0f;           // negative: no lux in the result
    uint8_t aeState = 2;          // converged
    uint8_t aeMode = 1;           // on
    int32_t tag = -1;             // the request's tag
    int32_t yHistGroup = 0;       // DRSD group
    float covariance = -1.0f;     // DRSD covariance
    bool faces = false;           // preview faces valid
    float zoom = 1.0f;
    // addFrame adds one region per entry and does not check the count; left empty, it adds no
    // regions at all.
    std::vector<float> regionSobel;  // 16 entries: the regional Sobel means
    float frameSobel = 0.0f;
    int32_t width = 64;
    int32_t height = 48;
};

// The scene classifier's engine: the product configuration with a session on
// camera "0" (the colour stream), a frame history of up to 30 records, the
// scene properties and a SceneHost.
class SceneEngine : public KyvSceneEngineIntf {
public:
    // Nothing is asserted here. The outcomes of loading and of starting the session are only
    // stored in loadResult and sessionResult, so a test that depends on the configuration has to
    // check both first.
    SceneEngine()
        : mConfig(std::make_shared<KyvConfig>()),
          mHist(std::make_shared<KyvFrameHist>(nullptr)),
          mProperties(std::make_shared<KyvSceneProperties>(this)) {
        std::ifstream in(KYV_PRODUCT_CONFIG, std::ios::binary);
        // The extra parentheses around the first iterator are needed: without them the line would
        // declare a function named text. If the file cannot be opened, text is empty and
        // loadConfiguration gets an empty string.
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        loadResult = mConfig->loadConfiguration("kestrel", text);
        auto characteristics = std::make_shared<KyvCameraMetadata>();
        characteristics->update<uint8_t>(ANDROID_SENSOR_INFO_TIMESTAMP_SOURCE, {1});
        // Runs after the load, since the session belongs to the configuration read above. The
        // camera id "0" is the one addStream uses next and the one addFrame files its records,
        // results and requests under.
        sessionResult = mConfig->startSession(
                "0", characteristics, "0", R"({"SensorInfo":{"sensorIds":["0"],"sensorNames":["main0"]}})");
        mConfig->addStream("0", KYV_STREAM_TYPE_COLOR);
        mHist->setFrameHistMaxSize(30);
    }

    KyvAbstractServicesIntf* getHost() const override { return &mHost; }
    std::shared_ptr<KyvConfig> getConfig() const override { return mConfig; }
    std::shared_ptr<KyvFrameHist> getFrameHist() override { return mHist; }
    std::shared_ptr<KyvSceneProperties> getSceneProperties() override { return mProperties; }
    std::shared_ptr<KyvAlgResultsBase> getBgAlgResult(Kyv_algorithms_e id) override {
        // Uses find rather than operator[], so asking for an unknown id gives null and leaves no
        // empty entry behind. The map has no lock: fill bgResults before another thread may ask.
        auto it = bgResults.find(id);
        return it != bgResults.end() ? it->second : nullptr;
    }
    bool insertLtStatsNode(const std::string&, const sp<KyvFrameData>&) override {
        // Only the call is counted; the name and the record are dropped and success is reported.
        // The counter is a plain int, so read it once the code that inserts nodes has finished.
        ++ltStatsNodes;
        return true;
    }

    // A complete record of timestamp ts showing frame, added to the history.
    sp<KyvFrameData> addFrame(int64_t ts, const SceneFrame& frame = SceneFrame{}) {
        auto record = sp<KyvFrameData>::make(std::string("0"));
        const sp<KyvFrameData_t>& data = record->getData();
        data->mTimestamp.store(ts);
        // Has to exist before setFrameStats is called through it near the end of this method.
        data->mAnalysisData = sp<Kyv_Analysis_t>::make();
        data->setPreviewFrameIfAbsent(makeFlatFrame(128, frame.width, frame.height));
        auto table = std::make_shared<KyvVendorTagTable>();
        (*table)[KYV_VENDOR_TAG_LUX] = 0x80000100u;
        auto result = std::make_shared<KyvCameraMetadata>();
        // The table goes in before the lux update, which names its tag by the same key,
        // KYV_VENDOR_TAG_LUX.
        result->setVendorTagTable(table);
        // A lux of 0 is still written; only a negative value leaves the tag out, which lets a test
        // show a result without lux.
        if (frame.lux >= 0.0f) result->update<float>(KYV_VENDOR_TAG_LUX, {frame.lux});
        result->update<uint8_t>(ANDROID_CONTROL_AE_STATE, {frame.aeState});
        result->update<uint8_t>(ANDROID_CONTROL_AE_MODE, {frame.aeMode});
        auto request = std::make_shared<KyvCameraMetadata>();
        request->setRequestTag(frame.tag);
        data->mCaptureResults.set("0", result);
        data->mCaptureRequests.set("0", request);
        data->setZoom(true, frame.zoom);
        if (frame.faces) {
            // One value-initialised face, so its fields are zero: it stands for faces being
            // present, not for a position.
            data->addPreviewFaces(std::vector<camera_face_t>(1));
        }
        Kyv_frameStats_t stats;
        stats.y_hist_group = static_cast<Kyv_y_hist_t>(frame.yHistGroup);
        stats.yhist_covariance = frame.covariance;
        stats.FrameSobel.mean = frame.frameSobel;
        for (float mean : frame.regionSobel) {
            Kyv_dataStats_t region;
            region.mean = mean;
            stats.regionSobel.push_back(region);
        }
        data->mAnalysisData->setFrameStats(stats);
        // The events are marked once all the data is in place, and the record joins the history
        // last, so whoever reads the history does not meet a half-filled frame.
        record->setProcessedEvents(KYV_FRAME_EVENT_PREVIEW | KYV_FRAME_EVENT_RESULT | KYV_FRAME_EVENT_KEY_RESULT |
                                   KYV_FRAME_EVENT_FG_ANALYSED);
        mHist->addFrameData(record);
        return record;
    }

    int loadResult = -1;
    int sessionResult = -1;
    int ltStatsNodes = 0;
    std::map<Kyv_algorithms_e, std::shared_ptr<KyvAlgResultsBase>> bgResults;
    // Mutable because the const getHost hands out a non-const pointer to it. That pointer is valid
    // only as long as this engine lives.
    mutable SceneHost mHost;

private:
    // Members are constructed in the order they are declared. mProperties receives this engine's
    // address in its constructor, so it stays last: the host, the configuration and the history
    // then already exist if it asks for them.
    std::shared_ptr<KyvConfig> mConfig;
    std::shared_ptr<KyvFrameHist> mHist;
    std::shared_ptr<KyvSceneProperties> mProperties;
};

}  // namespace test
}  // namespace kyv
