// KyvLtStatsNode_t: the long-term statistics record of one analysed preview frame, with its debug texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KyvAlgWrapperParent.h"
#include "KyvFrameData.h"
#include "KyvFrameDataRecords.h"
#include "KyvPixelFrameData.h"
#include "KyvScenePropertyScene_t.h"
#include "Kyv_Analysis_t.h"
#include "Kyv_Location_t.h"
#include "StrongPointer.h"

namespace kyv {

// Capture-result values a record keeps, read from the capture result of the
// record's camera id; each is 0 when the result or its entry is absent.
struct Kyv_ltStatsResult_t {
    uint8_t abMode = 0;
    uint8_t aeLock = 0;
    uint8_t aeMode = 0;
    uint8_t aeState = 0;
    uint8_t afMode = 0;
    uint8_t afState = 0;
    uint8_t awbLock = 0;
    uint8_t awbMode = 0;
    uint8_t awbState = 0;
    uint8_t edgeMode = 0;
    uint8_t flashMode = 0;
    uint8_t flashState = 0;
    float lensFocusDistance = 0.0f;
    float lensFocusRange[2] = {0.0f, 0.0f};
    uint8_t lensState = 0;
    uint8_t nrMode = 0;
    int64_t expTime = 0;
    int64_t frameDuration = 0;
    int32_t sensitivity = 0;
};

// A copyable value record. Built once per preview frame from a frame record
// (the values are copies taken under the record's locks; the analysis record
// and the raw frame are shared references). The raw frame is the record's
// second downscaled preview; the statistics queue drops it once the record is
// older than the frames it is asked to keep.
struct KyvLtStatsNode_t {
    // Count markers of the blob's layout text for the sections these records
    // write, and the framing of a frame dump's bytes.
    static const std::string rawMVCountMarker;
    static const std::string numRawMVCountMarker;
    static const std::string filteredMVCountMarker;
    static const std::string numFilteredMVCountMarker;
    static const std::string frameDumpMarker;
    static const std::string binDataStartMaker;
    static const std::string binDataEndMaker;
    // Format names of a frame dump.
    static const std::string binDataFormatBIN;
    static const std::string binDataFormatJPEG;
    static const std::string binDataFormatYUV420;
    static const std::string binDataFormatNV12;
    static const std::string binDataFormatNV21;

    // Scene-class keys of the packed class arrays, in their order.
    static constexpr size_t kSceneClassCount = 9;
    static const int32_t kSceneClassKeys[kSceneClassCount];

    KyvLtStatsNode_t() = default;
    // Any thread. frame may be null (an empty record with that camera id).
    KyvLtStatsNode_t(const std::string& cameraId, const sp<KyvFrameData_t>& frame);

    // "ts=..,faceScene=..,derived=..,orientation=..,location=..,analysis=..,
    // touch=..,sw-flash=..,refocus=..,groundTruth=..,ab-mode=.. .. sens-sensitivity=.."
    std::string toString() const;

    int64_t timestamp = 0;
    std::string cameraId;
    bool faceScene = false;
    std::vector<KyvScenePropertyScene_t> scenes;
    derived_metadata derived;
    Kyv_orientation_t orientation;
    Kyv_Location_t location;
    sp<Kyv_Analysis_t> analysis;  // shared with the frame record; may be null
    Kyv_TouchEvent_t touch;
    Kyv_SWFlashEvent_t swFlash;
    Kyv_Refocus_Pos_t refocus;
    std::vector<std::string> groundTruths;
    Kyv_ltStatsResult_t result;
    sp<KyvPixelFrameData> rawFrame;  // may be null
};

// Debug texts of the record's parts.
std::string toString(const derived_metadata& derived);
std::string toString(const Kyv_orientation_t& orientation);
std::string toString(const Kyv_TouchEvent_t& touch);
std::string toString(const Kyv_SWFlashEvent_t& flash);
std::string toString(const Kyv_Refocus_Pos_t& refocus);

}  // namespace kyv
