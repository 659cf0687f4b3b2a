// CamReprocessInfo: how the camera pipeline cropped and scaled one camera's frame of a dual-camera reprocess.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
        // Read only from the layout 3 blob; 0 for the other layouts.
        int32_t extraValue1 = 0;
        int32_t extraValue2 = 0;
        float extraValue3 = 0.0f;

        // Each reads one record at index and moves index past it:
        // stream id, crop and ROI map (layouts 1 and any other number);
        // the same with one ignored integer after each rectangle (layout 2);
        // the same followed by the three extra values (layout 3). An integer
        // past the end of the blob reads as 0; callers check the length first.
        static CamStreamCropInfo createFromByteBuffer(std::vector<int> blob, int& index);
        static CamStreamCropInfo createFromByteBufferType1(std::vector<int> blob, int& index);
        static CamStreamCropInfo createFromByteBufferType2(std::vector<int> blob, int& index);
        static CamStreamCropInfo createFromByteBufferType3(std::vector<int> blob, int& index);
    };

    static constexpr size_t KYV_LABEL_COUNT = 35;

    CamReprocessInfo();
    CamReprocessInfo(const CamReprocessInfo& other) = default;
    CamReprocessInfo& operator=(const CamReprocessInfo& other) = default;
    virtual ~CamReprocessInfo();

    // Integers a blob of that layout holds at least: 41 (layout 1 and any
    // number other than 2 and 3), 49 (layout 2), 53 (layout 3).
    static size_t requiredBlobLength(int type);
    // Any thread. A record parsed from the blob (the camera's byte array taken
    // as little-endian 32-bit integers) by its layout: the sensor, CAMIF, ISP
    // and CPP records, then the focal-length ratio (float bits), mirror/flip,
    // rotation and two further values. Null, with an error line, for a blob
    // shorter than its layout: such a blob is as unreadable as a missing one.
    static std::shared_ptr<CamReprocessInfo> createCamReprocessFromBytes(std::vector<int> blob, int type);
    // Little-endian 32-bit integers of a byte array (any rest ignored).
    static std::vector<int> intsFromBytes(const std::vector<uint8_t>& bytes);
    // The 35 label lines, each with its value, without separators. The
    // focal-length ratio prints with six decimals; a magnitude too large
    // for a line is cut at the line's bound, never written past it.
    std::string toString() const;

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
