// ResultSpec and makeResult: a capture result with the focus, exposure and lens entries a test chooses (tests).
#pragma once

#include <cstdint>
#include <memory>

#include "KyvCameraMetadata.h"
#include "KyvCameraTags.h"

namespace kyv {
namespace test {

// What the capture result of a frame holds; -1 leaves an entry out.
struct ResultSpec {
    int64_t timestamp = 1000;
    int afMode = 1;   // AUTO
    int afState = 4;  // FOCUSED_LOCKED
    int aeMode = 1;   // ON
    int aeState = 2;  // CONVERGED
    int aeLock = 0;
    int edge = 1;     // FAST
    int nr = 1;       // FAST
    int lensState = -1;
    int32_t tag = -1;  // the request tag the result carries
};

inline std::shared_ptr<KyvCameraMetadata> makeResult(const ResultSpec& spec) {
    auto metadata = std::make_shared<KyvCameraMetadata>();
    auto put = [&](uint32_t tag, int value) {
        if (value >= 0) metadata->update<uint8_t>(tag, {static_cast<uint8_t>(value)});
    };
    if (spec.timestamp >= 0) metadata->update<int64_t>(ANDROID_SENSOR_TIMESTAMP, {spec.timestamp});
    put(ANDROID_CONTROL_AF_MODE, spec.afMode);
    put(ANDROID_CONTROL_AF_STATE, spec.afState);
    put(ANDROID_CONTROL_AE_MODE, spec.aeMode);
    put(ANDROID_CONTROL_AE_STATE, spec.aeState);
    put(ANDROID_CONTROL_AE_LOCK, spec.aeLock);
    put(ANDROID_EDGE_MODE, spec.edge);
    put(ANDROID_NOISE_REDUCTION_MODE, spec.nr);
    put(ANDROID_LENS_STATE, spec.lensState);
    metadata->setRequestTag(spec.tag);
    return metadata;
}

}  // namespace test
}  // namespace kyv
