// FakeVfbEngine: a VFB engine that records its calls and fails or scribbles on demand (tests).
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "FNVfbEngineHAL.h"

namespace kyv {
namespace test {

// Not thread-safe on purpose: callers that share one must take turns, and
// ThreadSanitizer reports them when they do not. Owned by the test.
class FakeVfbEngine final : public VFB_ENGINE {
public:
    int32_t Destroy() override {
        ++destroyed;
        return VFB_OK;
    }
    int32_t SetConfig(const VFB_CONFIG* config) override {
        calls.push_back("config");
        record = *config;
        sets.assign(config->faceSets, config->faceSets + config->faceSetCount);
        return VFB_OK;
    }
    int32_t Reserved2() override { return VFB_FAIL; }
    int32_t Reserved4() override { return VFB_FAIL; }
    int32_t Process(int32_t frameNumber, const GT_IMAGE* image, void*, int32_t angle, int64_t inTimestamp,
                    int64_t* outTimestamp) override {
        calls.push_back("process");
        lastFrameNumber = frameNumber;
        lastAngle = angle;
        lastImage = *image;
        if (outTimestamp != nullptr) *outTimestamp = inTimestamp;
        if (scribble) std::memset(image->luma, 0x11, static_cast<size_t>(image->width));
        return processResult;
    }
    int32_t Pause() override {
        calls.push_back("pause");
        return pauseResult;
    }
    int32_t Resume(int32_t width, int32_t height, uint32_t format) override {
        calls.push_back("resume " + std::to_string(width) + "x" + std::to_string(height) + " " +
                        std::to_string(format));
        return resumeResult;
    }

    // What to answer, and whether Process writes over the first luma row.
    int32_t resumeResult = VFB_OK;
    int32_t processResult = VFB_OK;
    int32_t pauseResult = VFB_OK;
    bool scribble = false;

    std::vector<std::string> calls;
    VFB_CONFIG record{};
    std::vector<VFB_FACE_SET> sets;
    int32_t lastFrameNumber = -1;
    int32_t lastAngle = 0;
    GT_IMAGE lastImage{};
    int32_t destroyed = 0;
};

}  // namespace test
}  // namespace kyv
