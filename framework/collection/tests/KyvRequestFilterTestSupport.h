// Request-filter test support: a job with a configuration, an owning state machine, and frames with chosen capture results.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../capture/tests/KyvCaptureTestSupport.h"
#include "../../core/tests/config/KyvConfigTestSupport.h"
#include "KyvCaptureManagerIntf.h"
#include "KyvCameraMetadata.h"
#include "KyvCameraTags.h"
#include "KyvFrameData.h"
#include "KyvSequence.h"
#include "KyvStateMachineBase.h"
#include "KyvTestCaptureResult.h"
#include "KyvTestFrames.h"

namespace kyv {
namespace test {

// The owner of the filters under test: a feature state machine that only
// records which frames were added to which request.
class FilterOwner : public KyvStateMachineBase {
public:
    FilterOwner(uint32_t feature, int32_t instance, KyvSequence* sequence)
        : KyvStateMachineBase(feature, instance, sequence, "Filter-Owner", "01.00.000") {}
    void prepareRequestFilters() override {}
    void frameAddedEvent(const sp<KyvFrameData_t>& frame, uint32_t requestId) override {
        added.push_back({frame->mTimestamp.load(), requestId});
    }
    struct Added {
        int64_t timestamp;
        uint32_t requestId;
        bool operator==(const Added& other) const {
            return timestamp == other.timestamp && requestId == other.requestId;
        }
    };
    std::vector<Added> added;
};

// Platform tags of the vendor tags the exposure-bracket filters read from a
// capture result (lux, iso100_gain, flicker detection).
inline std::shared_ptr<const KyvVendorTagTable> bracketVendorTags() {
    auto table = std::make_shared<KyvVendorTagTable>();
    (*table)[KYV_VENDOR_TAG_LUX] = 0x80000100u;
    (*table)[KYV_VENDOR_TAG_ISO100_GAIN] = 0x80000300u;
    (*table)[KYV_VENDOR_TAG_FLICKER_DETECTION] = 0x80000500u;
    return table;
}

// A frame record of cameraId at the described result's timestamp holding its capture
// result and, when given, request metadata and a small full frame.
inline sp<KyvFrameData> makeFrame(const std::string& cameraId, const ResultSpec& spec,
                                  std::shared_ptr<KyvCameraMetadata> request = nullptr, bool withFullFrame = false) {
    sp<KyvFrameData> frame = sp<KyvFrameData>::make(cameraId);
    frame->getData()->mTimestamp.store(spec.timestamp);
    frame->getData()->mCaptureResults.set(cameraId, makeResult(spec));
    if (request) frame->getData()->mCaptureRequests.set(cameraId, std::move(request));
    if (withFullFrame) frame->getData()->mFullFrames.set(cameraId, makeFlatFrame(0x80));
    return frame;
}

// Request metadata carrying only a frame tag (-1: untagged).
inline std::shared_ptr<KyvCameraMetadata> taggedRequest(int32_t tag) {
    auto metadata = std::make_shared<KyvCameraMetadata>();
    metadata->setRequestTag(tag);
    return metadata;
}

// A bracket frame of cameraId at ts: asked with tag, ISO and exposure time,
// its result reporting the same exposure.
inline sp<KyvFrameData> bracketFrame(const std::string& cameraId, int32_t tag, int32_t iso, int64_t time,
                                     int64_t ts = 1000) {
    auto asked = taggedRequest(tag);
    asked->update<int32_t>(ANDROID_SENSOR_SENSITIVITY, {iso});
    asked->update<int64_t>(ANDROID_SENSOR_EXPOSURE_TIME, {time});
    ResultSpec spec;
    spec.tag = tag;
    spec.timestamp = ts;
    sp<KyvFrameData> frame = makeFrame(cameraId, spec, asked);
    auto result = frame->getData()->getCaptureResult(cameraId);
    result->setVendorTagTable(bracketVendorTags());
    result->update<int32_t>(ANDROID_SENSOR_SENSITIVITY, {iso});
    result->update<int64_t>(ANDROID_SENSOR_EXPOSURE_TIME, {time});
    return frame;
}

// A job of the product configuration with a session on camera "0" (the key
// stream), touch-down and touch-up at the given times, and one owning state
// machine of the given feature.
class FilterJob {
public:
    static constexpr uint32_t kJobId = 0x00050000;  // low 16 bits zero, as frame tags carry it
    static constexpr int32_t kInstance = 7;

    explicit FilterJob(uint32_t feature = KYV_CAPTURE_NORMAL, int64_t touchDown = 1000000000,
                       int64_t touchUp = 1100000000, const std::string& document = productDocument())
        : loaded(document) {
        EXPECT_EQ(loaded.loadResult, 0);
        EXPECT_EQ(loaded.open("0"), 0);
        loaded.config->addStream("0", KYV_STREAM_TYPE_COLOR);
        manager = std::make_unique<ConfigCaptureManager>(loaded.config);
        Kyv_sequenceParams_t params;
        params.jobId = kJobId;
        params.touchDown.timestamp = touchDown;
        params.touchUp.timestamp = touchUp;
        sequence = sp<KyvSequence>::make(manager.get(), params, 1);
        owner = sp<FilterOwner>::make(feature, kInstance, sequence.get());
    }

    std::shared_ptr<KyvConfig> config() const { return loaded.config; }

    LoadedConfig loaded;
    std::unique_ptr<ConfigCaptureManager> manager;
    sp<KyvSequence> sequence;
    sp<FilterOwner> owner;
};

}  // namespace test
}  // namespace kyv
