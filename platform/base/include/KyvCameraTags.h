// Android camera metadata tag ids (section << 16 | index) used by the framework.
#pragma once

#include <cstdint>
#include <string>

namespace kyv {

// Sections of the camera metadata standard, as the high half of a tag id.
constexpr uint32_t KYV_CAMERA_SECTION_CONTROL = 0x01u << 16;
constexpr uint32_t KYV_CAMERA_SECTION_EDGE = 0x03u << 16;
constexpr uint32_t KYV_CAMERA_SECTION_FLASH = 0x04u << 16;
constexpr uint32_t KYV_CAMERA_SECTION_JPEG = 0x07u << 16;
constexpr uint32_t KYV_CAMERA_SECTION_LENS = 0x08u << 16;
constexpr uint32_t KYV_CAMERA_SECTION_LENS_INFO = 0x09u << 16;
constexpr uint32_t KYV_CAMERA_SECTION_NOISE_REDUCTION = 0x0Au << 16;
constexpr uint32_t KYV_CAMERA_SECTION_SCALER = 0x0Du << 16;
constexpr uint32_t KYV_CAMERA_SECTION_SENSOR = 0x0Eu << 16;
constexpr uint32_t KYV_CAMERA_SECTION_SENSOR_INFO = 0x0Fu << 16;
constexpr uint32_t KYV_CAMERA_SECTION_STATISTICS = 0x11u << 16;
constexpr uint32_t KYV_CAMERA_SECTION_STATISTICS_INFO = 0x12u << 16;
constexpr uint32_t KYV_CAMERA_SECTION_SYNC = 0x17u << 16;

// android.control.* (u8 unless noted)
constexpr uint32_t ANDROID_CONTROL_AE_ANTIBANDING_MODE = KYV_CAMERA_SECTION_CONTROL | 0x00;
constexpr uint32_t ANDROID_CONTROL_AE_LOCK = KYV_CAMERA_SECTION_CONTROL | 0x02;
constexpr uint32_t ANDROID_CONTROL_AE_MODE = KYV_CAMERA_SECTION_CONTROL | 0x03;
constexpr uint32_t ANDROID_CONTROL_AF_MODE = KYV_CAMERA_SECTION_CONTROL | 0x07;
constexpr uint32_t ANDROID_CONTROL_AWB_LOCK = KYV_CAMERA_SECTION_CONTROL | 0x0A;
constexpr uint32_t ANDROID_CONTROL_AWB_MODE = KYV_CAMERA_SECTION_CONTROL | 0x0B;
constexpr uint32_t ANDROID_CONTROL_AE_STATE = KYV_CAMERA_SECTION_CONTROL | 0x1F;
constexpr uint32_t ANDROID_CONTROL_AF_STATE = KYV_CAMERA_SECTION_CONTROL | 0x20;
constexpr uint32_t ANDROID_CONTROL_AWB_STATE = KYV_CAMERA_SECTION_CONTROL | 0x22;
constexpr uint32_t ANDROID_CONTROL_POST_RAW_SENSITIVITY_BOOST_RANGE = KYV_CAMERA_SECTION_CONTROL | 0x27;  // i32 x 2
constexpr uint32_t ANDROID_CONTROL_POST_RAW_SENSITIVITY_BOOST = KYV_CAMERA_SECTION_CONTROL | 0x28;        // i32

// android.edge.*, android.flash.*
constexpr uint32_t ANDROID_EDGE_MODE = KYV_CAMERA_SECTION_EDGE | 0x00;
constexpr uint32_t ANDROID_FLASH_MODE = KYV_CAMERA_SECTION_FLASH | 0x02;
constexpr uint32_t ANDROID_FLASH_STATE = KYV_CAMERA_SECTION_FLASH | 0x05;

// android.jpeg.*
constexpr uint32_t ANDROID_JPEG_QUALITY = KYV_CAMERA_SECTION_JPEG | 0x04;
constexpr uint32_t ANDROID_JPEG_THUMBNAIL_QUALITY = KYV_CAMERA_SECTION_JPEG | 0x05;

// android.lens.*, android.lens.info.* (float unless noted)
constexpr uint32_t ANDROID_LENS_FOCAL_LENGTH = KYV_CAMERA_SECTION_LENS | 0x02;
constexpr uint32_t ANDROID_LENS_FOCUS_DISTANCE = KYV_CAMERA_SECTION_LENS | 0x03;
constexpr uint32_t ANDROID_LENS_FOCUS_RANGE = KYV_CAMERA_SECTION_LENS | 0x08;  // float x 2
constexpr uint32_t ANDROID_LENS_STATE = KYV_CAMERA_SECTION_LENS | 0x09;        // u8
constexpr uint32_t ANDROID_LENS_INFO_HYPERFOCAL_DISTANCE = KYV_CAMERA_SECTION_LENS_INFO | 0x04;
constexpr uint32_t ANDROID_LENS_INFO_MINIMUM_FOCUS_DISTANCE = KYV_CAMERA_SECTION_LENS_INFO | 0x05;

// android.noiseReduction.*, android.scaler.*
constexpr uint32_t ANDROID_NOISE_REDUCTION_MODE = KYV_CAMERA_SECTION_NOISE_REDUCTION | 0x00;
constexpr uint32_t ANDROID_SCALER_CROP_REGION = KYV_CAMERA_SECTION_SCALER | 0x00;  // i32 x 4

// android.sensor.*, android.sensor.info.*
constexpr uint32_t ANDROID_SENSOR_EXPOSURE_TIME = KYV_CAMERA_SECTION_SENSOR | 0x00;   // i64 ns
constexpr uint32_t ANDROID_SENSOR_FRAME_DURATION = KYV_CAMERA_SECTION_SENSOR | 0x01;  // i64 ns
constexpr uint32_t ANDROID_SENSOR_SENSITIVITY = KYV_CAMERA_SECTION_SENSOR | 0x02;     // i32
constexpr uint32_t ANDROID_SENSOR_TIMESTAMP = KYV_CAMERA_SECTION_SENSOR | 0x10;       // i64 ns
constexpr uint32_t ANDROID_SENSOR_INFO_ACTIVE_ARRAY_SIZE = KYV_CAMERA_SECTION_SENSOR_INFO | 0x00;  // i32 x 4
constexpr uint32_t ANDROID_SENSOR_INFO_SENSITIVITY_RANGE = KYV_CAMERA_SECTION_SENSOR_INFO | 0x01;  // i32 x 2
constexpr uint32_t ANDROID_SENSOR_INFO_EXPOSURE_TIME_RANGE = KYV_CAMERA_SECTION_SENSOR_INFO | 0x03;  // i64 x 2
constexpr uint32_t ANDROID_SENSOR_INFO_TIMESTAMP_SOURCE = KYV_CAMERA_SECTION_SENSOR_INFO | 0x08;    // u8

// android.statistics.*, android.statistics.info.*
constexpr uint32_t ANDROID_STATISTICS_FACE_DETECT_MODE = KYV_CAMERA_SECTION_STATISTICS | 0x00;  // u8
constexpr uint32_t ANDROID_STATISTICS_FACE_IDS = KYV_CAMERA_SECTION_STATISTICS | 0x04;          // i32 per face
constexpr uint32_t ANDROID_STATISTICS_FACE_LANDMARKS = KYV_CAMERA_SECTION_STATISTICS | 0x05;    // i32 x 6 per face
constexpr uint32_t ANDROID_STATISTICS_FACE_RECTANGLES = KYV_CAMERA_SECTION_STATISTICS | 0x06;   // i32 x 4 per face
constexpr uint32_t ANDROID_STATISTICS_FACE_SCORES = KYV_CAMERA_SECTION_STATISTICS | 0x07;       // u8 per face
constexpr uint32_t ANDROID_STATISTICS_SCENE_FLICKER = KYV_CAMERA_SECTION_STATISTICS | 0x0E;     // u8
constexpr uint32_t ANDROID_STATISTICS_INFO_MAX_FACE_COUNT = KYV_CAMERA_SECTION_STATISTICS_INFO | 0x02;  // i32

// android.sync.*
constexpr uint32_t ANDROID_SYNC_FRAME_NUMBER = KYV_CAMERA_SECTION_SYNC | 0x00;  // i64

// Enumerated values the framework compares against.
constexpr uint8_t ANDROID_EDGE_MODE_OFF = 0;
constexpr uint8_t ANDROID_EDGE_MODE_HIGH_QUALITY = 2;
constexpr uint8_t ANDROID_EDGE_MODE_ZERO_SHUTTER_LAG = 3;
constexpr uint8_t ANDROID_NOISE_REDUCTION_MODE_OFF = 0;
constexpr uint8_t ANDROID_NOISE_REDUCTION_MODE_HIGH_QUALITY = 2;
constexpr uint8_t ANDROID_NOISE_REDUCTION_MODE_ZERO_SHUTTER_LAG = 4;

// Any thread. Looks a tag up by its constant's name ("ANDROID_SENSOR_TIMESTAMP");
// false when the name is not one of the constants above.
bool kyvCameraTagFromName(const std::string& name, uint32_t& tag);

// Any thread. The constant's name of a tag, or nullptr when it has none here.
const char* kyvCameraTagName(uint32_t tag);

}  // namespace kyv
