// FakeAICamera: a scene library whose set-up call refuses every mode but which classifies every frame as food (tests).
#include "AICamera.h"

extern "C" __attribute__((visibility("default"))) int32_t scene_detector_config(int32_t /*mode*/) { return -1; }

extern "C" __attribute__((visibility("default"))) scene_t scene_detector_process_frame(
        const unsigned char* /*luma*/, const unsigned char* /*u*/, const unsigned char* /*v*/, int32_t /*width*/,
        int32_t /*height*/, int32_t /*chromaStep*/, int32_t /*xSubsample*/, int32_t /*ySubsample*/,
        unsigned long /*timestamp*/) {
    return scene_t{1, 0.9f};
}
