// Kyv_CaptureRequest_t: the camera settings handed to the host for a full-frame capture or a reprocess.
#pragma once

#include <cstdint>
#include <vector>

#include "KyvRect.h"

namespace kyv {

// One metering region of the AE, AF or AWB region lists.
struct Kyv_meteringRegion_t {
    Kyv_Rect_t region;
    int32_t weight = 0;
};

// Each optional setting is a presence flag (1: the host applies the value)
// followed by its value. A new record has every flag 0, every value 0, empty
// region lists and needPreview true. A plain value record.
struct Kyv_CaptureRequest_t {
    static constexpr int KYV_VENDOR_TAG_NAME_SIZE = 51;  // 50 characters and the terminator

    uint8_t aeLockSet = 0;
    uint8_t aeLock = 0;
    uint8_t aeModeSet = 0;
    uint8_t aeMode = 0;
    std::vector<Kyv_meteringRegion_t> aeRegions;
    uint8_t afModeSet = 0;
    uint8_t afMode = 0;
    std::vector<Kyv_meteringRegion_t> afRegions;
    uint8_t awbLockSet = 0;
    uint8_t awbLock = 0;
    uint8_t awbModeSet = 0;
    uint8_t awbMode = 0;
    std::vector<Kyv_meteringRegion_t> awbRegions;
    uint8_t focusDistanceSet = 0;
    float focusDistance = 0.0f;
    uint8_t cropRegionSet = 0;
    Kyv_Rect_t cropRegion;
    uint8_t exposureTimeSet = 0;
    int64_t exposureTime = 0;
    uint8_t frameDurationSet = 0;
    int64_t frameDuration = 0;
    uint8_t sensitivitySet = 0;
    int32_t sensitivity = 0;
    uint8_t postRawSensitivityBoostSet = 0;
    int32_t postRawSensitivityBoost = 0;
    uint8_t jobIdValid = 0;
    uint32_t jobId = 0;
    uint8_t instanceIdValid = 0;
    uint16_t instanceId = 0;
    uint8_t edgeModeSet = 0;
    uint8_t edgeMode = 0;
    uint8_t jpegOrientationSet = 0;
    int32_t jpegOrientation = 0;
    uint8_t jpegQualitySet = 0;
    uint8_t jpegQuality = 0;
    uint8_t jpegThumbnailQualitySet = 0;
    uint8_t jpegThumbnailQuality = 0;
    uint8_t noiseReductionModeSet = 0;
    uint8_t noiseReductionMode = 0;
    uint8_t asfSet = 0;
    uint8_t asf = 0;
    uint8_t wnrSet = 0;
    uint8_t wnr = 0;
    uint8_t asfTypeSet = 0;
    uint64_t asfType = 0;
    uint8_t wnrTypeSet = 0;
    uint64_t wnrType = 0;
    uint8_t zslCropSet = 0;
    uint8_t zslCrop = 0;
    uint8_t jpegEncodeCropSet = 0;
    uint8_t jpegEncodeCrop = 0;
    uint8_t inputRegionSet = 0;
    Kyv_Rect_t inputRegion;
    uint8_t scalerRegionSet = 0;
    Kyv_Rect_t scalerRegion;
    uint8_t finalCropRegionSet = 0;
    Kyv_Rect_t finalCropRegion;
    uint8_t fastCaptureSet = 0;
    int32_t fastCapture = 0;
    char vendorTagName[KYV_VENDOR_TAG_NAME_SIZE] = {};
    uint8_t vendorTagValue = 0;
    bool needPreview = true;
};

}  // namespace kyv
