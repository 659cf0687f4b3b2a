// KyvVendorTagId_e: the camera vendor tags the framework reads, by our own numbering.
//
// Each camera metadata carries a table that maps these ids to the platform's
// tag ids (see KyvCameraMetadata); a platform without the tag maps it to
// KYV_PLATFORM_TAG_NOT_AVAILABLE or leaves it out. Gaps in the numbering are ids
// the framework does not read.
#pragma once

#include <cstdint>
#include <string>

namespace kyv {

enum KyvVendorTagId_e : int32_t {
    KYV_VENDOR_TAG_SENSOR_NAME = 0,              // u8 text, characteristics
    KYV_VENDOR_TAG_ISO100_GAIN = 3,              // float, capture result
    KYV_VENDOR_TAG_FLICKER_DETECTION = 4,        // u8: 4 = 50 Hz, 5 = 60 Hz
    KYV_VENDOR_TAG_BLINK_DETECTED = 6,           // u8 per face
    KYV_VENDOR_TAG_BLINK_DEGREE = 7,             // u8 x 2 per face (left, right)
    KYV_VENDOR_TAG_SMILE_DEGREE = 8,             // u8 per face
    KYV_VENDOR_TAG_SMILE_CONFIDENCE = 9,         // u8 per face
    KYV_VENDOR_TAG_GAZE_ANGLE = 10,              // u8 (signed) per face
    KYV_VENDOR_TAG_GAZE_DIRECTION = 11,          // i32 x 3 per face
    KYV_VENDOR_TAG_SCALE_CROP_ROTATION_REPROCESS_BLOB = 13,  // u8 blob
    KYV_VENDOR_TAG_FRAME_ID = 14,                // i32, capture result
    KYV_VENDOR_TAG_CDS_MODE = 15,                // i32, capture result
    KYV_VENDOR_TAG_PPROC_DONE = 16,              // u8, capture result
    KYV_VENDOR_TAG_CPP_CAPABILITY = 17,          // u8 text, characteristics
    KYV_VENDOR_TAG_CPP_SUPPORT = 18,             // u8, characteristics
    KYV_VENDOR_TAG_ZSL_CROP_SUPPORTED_LEVEL = 19,  // u8, characteristics
    KYV_VENDOR_TAG_ZSL_CROP_ENABLE = 20,         // u8, capture request
    KYV_VENDOR_TAG_SUPER_RESOLUTION_ENABLE = 21,  // i32, capture result
    KYV_VENDOR_TAG_SUPER_RESOLUTION_REGION = 22,  // i32 x 4, capture result
    KYV_VENDOR_TAG_CONTROL_DAC_INFO = 24,        // float, capture result
    KYV_VENDOR_TAG_MAKER_BLINK_DETECTED = 25,    // as 6 .. 11, maker layout
    KYV_VENDOR_TAG_MAKER_BLINK_DEGREE = 26,
    KYV_VENDOR_TAG_MAKER_SMILE_DEGREE = 27,
    KYV_VENDOR_TAG_MAKER_SMILE_CONFIDENCE = 28,
    KYV_VENDOR_TAG_MAKER_GAZE_ANGLE = 29,
    KYV_VENDOR_TAG_MAKER_GAZE_DIRECTION = 30,
    KYV_VENDOR_TAG_MTK_FACE_RECORD = 32,         // i32 x 25 per face
    KYV_VENDOR_TAG_FAST_CAPTURE = 34,            // i32 list, characteristics
    KYV_VENDOR_TAG_SNAPSHOT_CROP_REGION = 36,    // i32 x 4 (left, top, width, height)
    KYV_VENDOR_TAG_ACTIVE_ARRAY_REGION = 37,     // i32 x 4 (left, top, width, height)
    KYV_VENDOR_TAG_LUX = 38,                     // float, capture result (KyvCameraMetadata::getLux)
    KYV_VENDOR_TAG_UNIT_GAIN_ISO = 39,           // i32, characteristics (getUnitGainISO)
    KYV_VENDOR_TAG_MASTER_SENSOR_NAME = 40,      // u8 text, capture result (getMasterSensorName)
};

// Platform tag id of a vendor tag the platform lacks.
constexpr uint32_t KYV_PLATFORM_TAG_NOT_AVAILABLE = 0xFFFFFFFFu;

// Any thread. Looks an id up by its enumerator's name without the
// "KYV_VENDOR_TAG_" prefix ("CDS_MODE"); false for any other text.
bool kyvVendorTagIdFromName(const std::string& name, KyvVendorTagId_e& id);

// Any thread. The short name of an id ("CDS_MODE"), or nullptr for an id not listed above.
const char* kyvVendorTagIdName(int32_t id);

}  // namespace kyv
