// Test support for the configuration tests: the product document, a recording engine, a log collector, cameras.
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "KyvCameraMetadata.h"
#include "KyvConfig.h"
#include "KyvConfigEngineIntf.h"
#include "android/log.h"

namespace kyv {
namespace test {

// The product configuration document of the repository, as text.
inline std::string productDocument() {
    std::ifstream in(KYV_PRODUCT_CONFIG_PATH);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The product document as a tree, to be changed by a test and written back.
class ProductDocument {
public:
    ProductDocument() {
        const std::string text = productDocument();
        mDocument.Parse<rapidjson::kParseCommentsFlag>(text.c_str(), text.size());
    }

    bool valid() const { return !mDocument.HasParseError() && mDocument.IsObject(); }
    rapidjson::Document& document() { return mDocument; }
    rapidjson::Value& device() { return mDocument["kestrel"]; }
    rapidjson::Document::AllocatorType& allocator() { return mDocument.GetAllocator(); }

    // Replaces (or adds) a member of the product block with a JSON text.
    void set(const char* key, const std::string& json) { setIn(device(), key, json); }
    // Replaces (or adds) a member of an object of the product block.
    void setIn(rapidjson::Value& object, const char* key, const std::string& json) {
        rapidjson::Document value(&allocator());
        value.Parse(json.c_str(), json.size());
        EXPECT_FALSE(value.HasParseError()) << json;
        auto member = object.FindMember(key);
        if (member != object.MemberEnd()) {
            member->value.CopyFrom(value, allocator());
        } else {
            object.AddMember(rapidjson::Value(key, allocator()), rapidjson::Value(value, allocator()), allocator());
        }
    }
    void remove(const char* key) { device().RemoveMember(key); }

    // The tree as JSON text, without comments.
    std::string text() const {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        EXPECT_TRUE(mDocument.Accept(writer));
        return std::string(buffer.GetString(), buffer.GetSize());
    }

private:
    rapidjson::Document mDocument;
};

// An engine that records what the configuration asks of it. Any thread.
class RecordingEngine : public KyvConfigEngineIntf {
public:
    struct Call {
        std::string what;
        int32_t value;
        bool flag;
        bool operator==(const Call& other) const {
            return what == other.what && value == other.value && flag == other.flag;
        }
    };

    bool hasBgAnalysis() override { return bgAnalysis; }
    bool setBgAnalysisEnabled(Kyv_algorithms_e id, bool enable) override {
        if (!bgAnalysis) return false;
        record({"bg", id, enable});
        return true;
    }
    bool hasFgAnalysis() override { return fgAnalysis; }
    bool disableFgAnalysis(Kyv_algorithms_e id) override {
        if (!fgAnalysis) return false;
        record({"fg", id, false});
        return true;
    }
    bool hasSceneClassifier() override { return sceneClassifier; }
    bool getRecentFramesAverageLux(float& value, int frames) override {
        record({"lux", frames, false});
        if (!sceneClassifier || !luxKnown) return false;
        value = lux;
        return true;
    }
    bool hasCaptureFrameHistogram() override { return frameHistogram; }
    bool clearCaptureFrameHistogramFirstFlag() override {
        if (!frameHistogram) return false;
        record({"histogram", 0, false});
        return true;
    }
    bool hasFrameHistory() override { return frameHistory; }
    bool isFrameHistoryDualActive() override { return dualInstances; }
    bool setLtStatsDebugOptions(int options) override {
        if (!ltStatsQueue) return false;
        record({"ltstats", options, false});
        return true;
    }

    std::vector<Call> calls() {
        std::lock_guard<std::mutex> lock(mLock);
        return mCalls;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mLock);
        mCalls.clear();
    }

    // What the engine has; set before the configuration is shared.
    bool bgAnalysis = true;
    bool fgAnalysis = true;
    bool sceneClassifier = true;
    bool luxKnown = true;
    float lux = 100.0f;
    bool frameHistogram = true;
    bool frameHistory = true;
    bool dualInstances = false;
    bool ltStatsQueue = true;

private:
    void record(Call call) {
        std::lock_guard<std::mutex> lock(mLock);
        mCalls.push_back(std::move(call));
    }

    std::mutex mLock;
    std::vector<Call> mCalls;
};

inline std::ostream& operator<<(std::ostream& out, const RecordingEngine::Call& call) {
    return out << "{" << call.what << "," << call.value << "," << call.flag << "}";
}

// Camera characteristics, with the sensor-name vendor tag when sensorName is
// not empty, and the CPP capability tags.
inline std::shared_ptr<KyvCameraMetadata> cameraCharacteristics(const std::string& sensorName,
                                                                int timestampSource = 1) {
    std::string json =
        "{\"vendor-tags\": {\"SENSOR_NAME\": \"0x80000000\", \"CPP_CAPABILITY\": \"0x80000001\","
        " \"CPP_SUPPORT\": \"0x80000002\"},"
        " \"entries\": [{\"tag\": \"ANDROID_SENSOR_INFO_TIMESTAMP_SOURCE\", \"type\": \"u8\", \"values\": [" +
        std::to_string(timestampSource) + "]}";
    if (!sensorName.empty()) {
        json += ", {\"vendor\": \"SENSOR_NAME\", \"type\": \"u8\", \"text\": \"" + sensorName + "\"}";
    }
    json += "]}";
    auto metadata = KyvCameraMetadata::createFromJsonText(json);
    EXPECT_NE(metadata, nullptr) << json;
    return metadata;
}

// Sensor information pairing camera ids with sensor names.
inline std::string sensorInfo(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string ids;
    std::string names;
    for (const auto& [id, name] : pairs) {
        ids += (ids.empty() ? "\"" : ", \"") + id + "\"";
        names += (names.empty() ? "\"" : ", \"") + name + "\"";
    }
    return "{\"SensorInfo\": {\"sensorIds\": [" + ids + "], \"sensorNames\": [" + names + "]}}";
}

// A configuration loaded from the product document, with a session open on
// the imager of camera id "0" (main0) unless asked otherwise.
struct LoadedConfig {
    explicit LoadedConfig(const std::string& document = productDocument(), const std::string& region = "us")
        : engine(std::make_shared<RecordingEngine>()), config(std::make_shared<KyvConfig>(engine.get())) {
        loadResult = config->loadConfiguration("kestrel", document, [region] { return region; });
    }
    int open(const std::string& cameraId = "0") {
        return config->startSession(cameraId, cameraCharacteristics(""), "0", sensorInfo({}));
    }

    std::shared_ptr<RecordingEngine> engine;
    std::shared_ptr<KyvConfig> config;
    int loadResult = -1;
};

}  // namespace test
}  // namespace kyv
