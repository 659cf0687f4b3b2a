// Test support for the face utilities: an engine view over a loaded configuration, and capture results with faces.
#pragma once

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "KyvCameraMetadata.h"
#include "KyvCameraTags.h"
#include "KyvConfig.h"
#include "KyvFaceUtils.h"
#include "KyvFaceUtilsEngineIntf.h"
#include "KyvFrameHist.h"

namespace kyv {
namespace test {

// Platform tags the test results map the face vendor ids to.
constexpr uint32_t kFaceVendorTagBase = 0x80010000u;

// The product document with its "face-utilities" section replaced (removed
// when section is empty).
inline std::string productWithFaceSection(const std::string& section) {
    std::ifstream in(KYV_PRODUCT_CONFIG, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    rapidjson::Document document;
    document.Parse<rapidjson::kParseCommentsFlag>(text.c_str(), text.size());
    EXPECT_FALSE(document.HasParseError());
    rapidjson::Value& device = document["kestrel"];
    device.RemoveMember("face-utilities");
    if (!section.empty()) {
        rapidjson::Document value(&document.GetAllocator());
        value.Parse(section.c_str(), section.size());
        device.AddMember("face-utilities", rapidjson::Value(value, document.GetAllocator()), document.GetAllocator());
    }
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    EXPECT_TRUE(document.Accept(writer));
    return std::string(buffer.GetString(), buffer.GetSize());
}

// What the face utilities ask of the engine: the product configuration with a
// session on camera "0" whose active array is activeWidth x activeHeight, an
// empty frame history and a settable preview size.
class FaceEngine : public KyvFaceUtilsEngineIntf {
public:
    explicit FaceEngine(int32_t activeWidth = 4000, int32_t activeHeight = 3000,
                        const std::string& faceSection =
                                R"({"instance-type": "metadata-only", "vendor-tag-platform": "codeaurora"})")
        : mConfig(std::make_shared<KyvConfig>()), mHist(std::make_shared<KyvFrameHist>(nullptr)) {
        loadResult = mConfig->loadConfiguration("kestrel", productWithFaceSection(faceSection));
        auto characteristics = std::make_shared<KyvCameraMetadata>();
        characteristics->update<uint8_t>(ANDROID_SENSOR_INFO_TIMESTAMP_SOURCE, {1});
        characteristics->update<int32_t>(ANDROID_SENSOR_INFO_ACTIVE_ARRAY_SIZE, {0, 0, activeWidth, activeHeight});
        sessionResult = mConfig->startSession(
                "0", characteristics, "0", R"({"SensorInfo":{"sensorIds":["0"],"sensorNames":["main0"]}})");
    }

    std::shared_ptr<KyvConfig> getConfig() const override { return mConfig; }
    std::shared_ptr<KyvFrameHist> getFrameHist() override { return mHist; }
    bool getPreviewSize(int32_t& width, int32_t& height) override {
        width = previewWidth;
        height = previewHeight;
        return true;
    }

    int loadResult = -1;
    int sessionResult = -1;
    int32_t previewWidth = -1;
    int32_t previewHeight = -1;

private:
    std::shared_ptr<KyvConfig> mConfig;
    std::shared_ptr<KyvFrameHist> mHist;
};

// A vendor-tag table mapping every face vendor id to kFaceVendorTagBase + id.
inline std::shared_ptr<const KyvVendorTagTable> faceVendorTags() {
    auto table = std::make_shared<KyvVendorTagTable>();
    for (KyvVendorTagId_e id : {KYV_VENDOR_TAG_BLINK_DETECTED, KYV_VENDOR_TAG_BLINK_DEGREE, KYV_VENDOR_TAG_SMILE_DEGREE,
                                KYV_VENDOR_TAG_SMILE_CONFIDENCE, KYV_VENDOR_TAG_GAZE_ANGLE,
                                KYV_VENDOR_TAG_GAZE_DIRECTION, KYV_VENDOR_TAG_MAKER_BLINK_DETECTED,
                                KYV_VENDOR_TAG_MAKER_BLINK_DEGREE, KYV_VENDOR_TAG_MAKER_SMILE_DEGREE,
                                KYV_VENDOR_TAG_MAKER_SMILE_CONFIDENCE, KYV_VENDOR_TAG_MAKER_GAZE_ANGLE,
                                KYV_VENDOR_TAG_MAKER_GAZE_DIRECTION, KYV_VENDOR_TAG_MTK_FACE_RECORD}) {
        (*table)[id] = kFaceVendorTagBase + static_cast<uint32_t>(id);
    }
    return table;
}

// A capture result with the face detect mode and the face vendor-tag table.
inline std::shared_ptr<KyvCameraMetadata> faceResult(uint8_t mode) {
    auto result = std::make_shared<KyvCameraMetadata>();
    result->setVendorTagTable(faceVendorTags());
    result->update<uint8_t>(ANDROID_STATISTICS_FACE_DETECT_MODE, {mode});
    return result;
}

inline camera_face_t faceWithRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    camera_face_t face;
    face.rect[0] = left;
    face.rect[1] = top;
    face.rect[2] = right;
    face.rect[3] = bottom;
    return face;
}

inline KyvFaceList listOf(std::vector<camera_face_t> faces) {
    return std::make_shared<std::vector<camera_face_t>>(std::move(faces));
}

}  // namespace test
}  // namespace kyv
