// CamReprocessInfo: how the camera pipeline cropped and scaled one camera's frame of a dual-camera reprocess.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "KyvAlgExport.h"
#include "KyvRect.h"

namespace kyv {

// Filled from the camera's scale/crop/rotation blob by the depth-render
// capture; a plain value record, copied whole.
class KYV_ALG_EXPORT CamReprocessInfo {
public:
    // One pipeline stage of one stream.
    struct CamStreamCropInfo {
        int32_t streamId = 0;
        Kyv_Rect_t crop;    // right and bottom stay 0
        Kyv_Rect_t roiMap;  // right and bottom stay 0
        int32_t extraValue1 = 0;
        int32_t extraValue2 = 0;
        float extraValue3 = 0.0f;
    };

    static constexpr size_t KYV_LABEL_COUNT = 35;

    CamReprocessInfo();
    CamReprocessInfo(const CamReprocessInfo& other) = default;
    CamReprocessInfo& operator=(const CamReprocessInfo& other) = default;
    virtual ~CamReprocessInfo();

    // One printf format per printed value, in the order of the text form:
    // crop and ROI map of the sensor, CAMIF, ISP and CPP stages, then the
    // focal-length ratio, the mirror/flip and the rotation settings.
    std::array<const char*, KYV_LABEL_COUNT> labels;
    CamStreamCropInfo sensorCropInfo;
    CamStreamCropInfo camifCropInfo;
    CamStreamCropInfo ispCropInfo;
    CamStreamCropInfo cppCropInfo;
    float focalLengthRatio = 0.0f;
    int32_t pipelineMirrorFlip = 0;
    int32_t pipelineRotation = 0;
    // Two further values of the blob, not printed.
    std::array<int32_t, 2> trailingValues{};
    std::string name;
    std::string version;
    int32_t id = 0;
};

}  // namespace kyv
