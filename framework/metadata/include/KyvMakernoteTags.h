// The maker-note tag classes: one class per tag meaning, each a KyvMakernote with a fixed id or an id chosen by its writer.
//
// A writer creates a tag with std::make_shared, sets its value (through the
// constructor where the class takes one, else with setString,
// setOStringStream, setValueList or setValues) and adds it to the capture's
// KyvVendorData. A tag whose value was never set, or whose text was refused
// (65,535 characters or more), stays invalid and is not rendered.
//
// Texts: ASCII with its NUL (type 2, count = length + 1). Lists ("; " after
// each value) are built by their writers; the number format of the HDR
// bracket lists is the HDR request filter's.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "KyvMakernote.h"

namespace kyv {

// ---- Tags whose id the writer chooses.

// Signed decimal text of a timestamp (ns): 0x710F, 0x7111, 0x7114.
class MakernoteTimestamp : public KyvMakernote {
public:
    MakernoteTimestamp(const int64_t& timestamp, MakernoteId id);
};

// Name of a camera AF state: 0x7110, 0x7112. 0 "INACTIVE", 1 "PASSIVE_SCAN",
// 2 "PASSIVE_FOCUSED", 3 "ACTIVE_SCAN", 4 "FOCUSED_LOCKED",
// 5 "NOT_FOCUSED_LOCKED", 6 "PASSIVE_UNFOCUSED", any other "UNKNOWN".
class MakernoteAfState : public KyvMakernote {
public:
    MakernoteAfState(const uint8_t& afState, MakernoteId id);
    static const char* afStateName(uint8_t afState);
};

// One 32-bit frame number, LONG x 1: 0x5511, 0x7113.
class MakernoteFrameID : public KyvMakernote {
public:
    MakernoteFrameID(const int32_t& frameNumber, MakernoteId id);
};

// A text tag with the id given: 0x6536 (the HDR state machine's failure
// text). A null text leaves the tag unset.
class KyvStringMakernote : public KyvMakernote {
public:
    KyvStringMakernote(MakernoteId id, const char* text);
};

// The state machine's name: 0x64D0. A null name leaves the tag unset.
class MakernoteStateMachineName : public KyvMakernote {
public:
    MakernoteStateMachineName(const char* name, MakernoteId id);
};

// The camera-type information of the output frames: 0x665E. A null text
// leaves the tag unset.
class MakernoteCalSensorName : public KyvMakernote {
public:
    MakernoteCalSensorName(const char* name, MakernoteId id);
};

// ---- Tags with a fixed id and a text chosen by the constructor.

// 0x6400: the configured HDR mode.
class MakernoteHdrSetting : public KyvMakernote {
public:
    enum SceneMode : int32_t {
        KYV_HDR_SETTING_OFF = 0,
        KYV_HDR_SETTING_ON = 1,
        KYV_HDR_SETTING_AUTO = 2,
        KYV_HDR_SETTING_ERROR = 3,
    };
    // "OFF", "ON", "AUTO", "ERROR"; a value outside the four is "ERROR".
    explicit MakernoteHdrSetting(SceneMode mode);
};

// 0x6410: "YES" when the scene mode is HDR, else "NO".
class MakernoteHdrAttempted : public KyvMakernote {
public:
    explicit MakernoteHdrAttempted(bool attempted);
};

// 0x6420: the state machine's image-status text, unchanged.
class MakernoteShotStatus : public KyvMakernote {
public:
    explicit MakernoteShotStatus(const std::string& text);
};

// 0x7115: the machine-learning ground-truth labels joined by ",".
class MakernoteMlGroundTruths : public KyvMakernote {
public:
    explicit MakernoteMlGroundTruths(const std::vector<std::string>& labels);
};

// 0x7117: "SMILE" for auto-capture type 1, "GESTURE" for type 2, else "NONE".
class MakernoteAutoCapture : public KyvMakernote {
public:
    explicit MakernoteAutoCapture(int32_t autoCaptureType);
};

// ---- Tags with a fixed id whose text the writer sets.

// 0x5602: per output frame the luma frame average (setValueList).
class MakernoteLaFrameAvg : public KyvMakernote {
public:
    MakernoteLaFrameAvg() : KyvMakernote(KYV_MN_LA_FRAME_AVG) {}
};

// 0x6433: decimal int, the last dynamic-range decision.
class MakernoteHdrDynamicRangeDecision : public KyvMakernote {
public:
    MakernoteHdrDynamicRangeDecision() : KyvMakernote(KYV_MN_HDR_DYNAMIC_RANGE_DECISION) {}
};

// 0x6434: decimal int, a dynamic-range vote tally value.
class MakernoteHdrDynamicRangeVote : public KyvMakernote {
public:
    MakernoteHdrDynamicRangeVote() : KyvMakernote(KYV_MN_HDR_DYNAMIC_RANGE_VOTE) {}
};

// 0x643B: per bracket frame the gain, each followed by "; ".
class MakernoteHdrExposureGain : public KyvMakernote {
public:
    MakernoteHdrExposureGain() : KyvMakernote(KYV_MN_HDR_EXPOSURE_GAIN) {}
};

// 0x643C: unsigned decimal, the HDR merge time in ms.
class MakernoteHdrMergeTime : public KyvMakernote {
public:
    MakernoteHdrMergeTime() : KyvMakernote(KYV_MN_HDR_MERGE_TIME) {}
};

// 0x6450: per frame the luma-histogram covariance (setValueList).
class MakernoteHdrYHistCovariance : public KyvMakernote {
public:
    MakernoteHdrYHistCovariance() : KyvMakernote(KYV_MN_HDR_YHIST_COVARIANCE) {}
};

// 0x6451: float text, the covariance threshold.
class MakernoteHdrThresholdYHistCovariance : public KyvMakernote {
public:
    MakernoteHdrThresholdYHistCovariance() : KyvMakernote(KYV_MN_HDR_THRESHOLD_YHIST_COVARIANCE) {}
};

// 0x6453: per bracket frame the exposure time, each followed by "; ".
class MakernoteHdrExposureTime : public KyvMakernote {
public:
    MakernoteHdrExposureTime() : KyvMakernote(KYV_MN_HDR_EXPOSURE_TIME) {}
};

// 0x6454: per bracket frame the gain times the boost, each followed by "; ".
class MakernoteHdrExposureBoostedGain : public KyvMakernote {
public:
    MakernoteHdrExposureBoostedGain() : KyvMakernote(KYV_MN_HDR_EXPOSURE_BOOSTED_GAIN) {}
};

// 0x710E: per frame the lux of its capture result, "0" when absent
// (setValueList).
class MakernoteLux : public KyvMakernote {
public:
    MakernoteLux() : KyvMakernote(KYV_MN_LUX) {}
};

// 0x7120: the OTP calibration format version.
class MakernoteOtpFormatVersion : public KyvMakernote {
public:
    MakernoteOtpFormatVersion() : KyvMakernote(KYV_MN_OTP_FORMAT_VERSION) {}
};

// ---- Numeric calibration tags of the depth adapters: type and count fixed
// by the constructor's array.

class MakernoteOtpRotationMatrix : public KyvMakernote {
public:
    explicit MakernoteOtpRotationMatrix(const std::array<float, 9>& matrix);
};

class MakernoteOtpGeometricSurface : public KyvMakernote {
public:
    explicit MakernoteOtpGeometricSurface(const std::array<float, 32>& surface);
};

class MakernoteOtpOxOy : public KyvMakernote {
public:
    explicit MakernoteOtpOxOy(const std::array<float, 2>& offsets);
};

class MakernoteOtpOrientation : public KyvMakernote {
public:
    explicit MakernoteOtpOrientation(const std::array<uint8_t, 3>& orientation);
};

class MakernoteOtpBaseline : public KyvMakernote {
public:
    explicit MakernoteOtpBaseline(float baseline);
};

class MakernoteHwStandardFocalLength : public KyvMakernote {
public:
    explicit MakernoteHwStandardFocalLength(const std::array<float, 2>& focalLength);
};

class MakernoteHwFNumber : public KyvMakernote {
public:
    explicit MakernoteHwFNumber(const std::array<float, 2>& fNumber);
};

class MakernoteHwHyperfocalDistance : public KyvMakernote {
public:
    explicit MakernoteHwHyperfocalDistance(const std::array<float, 2>& distance);
};

class MakernoteOtpSensorResolution : public KyvMakernote {
public:
    // Main width, height, auxiliary width, height.
    explicit MakernoteOtpSensorResolution(const std::array<uint16_t, 4>& resolution);
};

class MakernoteOtpCalResolution : public KyvMakernote {
public:
    // Main width, height, auxiliary width, height.
    explicit MakernoteOtpCalResolution(const std::array<uint16_t, 4>& resolution);
};

class MakernoteOtpFocalLengthRatio : public KyvMakernote {
public:
    explicit MakernoteOtpFocalLengthRatio(const std::array<float, 2>& ratio);
};

class MakernoteOtpMirrorFlip : public KyvMakernote {
public:
    // Main sensor mirror, flip.
    explicit MakernoteOtpMirrorFlip(const std::array<uint8_t, 2>& mirrorFlip);
};

class MakernoteOtpNormalFocalLength : public KyvMakernote {
public:
    explicit MakernoteOtpNormalFocalLength(const std::array<float, 2>& focalLength);
};

class MakernoteOtpDewarp : public KyvMakernote {
public:
    // Version, coefficients, focal length.
    explicit MakernoteOtpDewarp(const std::array<double, 7>& dewarp);
};

class MakernoteIspFocalLength : public KyvMakernote {
public:
    explicit MakernoteIspFocalLength(const std::array<float, 2>& focalLength);
};

}  // namespace kyv
