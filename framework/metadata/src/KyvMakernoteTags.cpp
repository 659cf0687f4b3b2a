// The maker-note tag classes: constructors and their texts.
#include "KyvMakernoteTags.h"

#include <string>

namespace kyv {
namespace {

// Sets a C string as the tag's text; a null text leaves the tag unset.
void setText(KyvTagBase& tag, const char* text) {
    // Null is the only case skipped here; an empty text still goes to setString. The three
    // constructors that call this pass their pointers on unchecked, and building a std::string
    // from a null pointer is undefined.
    if (text != nullptr) tag.setString(text);
}

}  // namespace

MakernoteTimestamp::MakernoteTimestamp(const int64_t& timestamp, MakernoteId id) : KyvMakernote(id) {
    // Stored as decimal text, not as a binary value: 1500 becomes "1500", and a negative time
    // keeps its minus sign.
    setString(std::to_string(timestamp));
}

// The state itself is the index, so the names must stay in the order of Android's AF state values,
// starting at 0. A name put in the wrong place would shift the ones after it.
const char* MakernoteAfState::afStateName(uint8_t afState) {
    static const char* const kNames[] = {"INACTIVE",       "PASSIVE_SCAN",       "PASSIVE_FOCUSED",
                                         "ACTIVE_SCAN",    "FOCUSED_LOCKED",     "NOT_FOCUSED_LOCKED",
                                         "PASSIVE_UNFOCUSED"};
    // The bound is worked out from the table, so it follows when a name is added. With seven
    // names, 6 gives "PASSIVE_UNFOCUSED" and 7 or more gives "UNKNOWN". The state is unsigned, so
    // no lower check is needed.
    return afState < sizeof(kNames) / sizeof(kNames[0]) ? kNames[afState] : "UNKNOWN";
}

MakernoteAfState::MakernoteAfState(const uint8_t& afState, MakernoteId id) : KyvMakernote(id) {
    setString(afStateName(afState));
}

MakernoteFrameID::MakernoteFrameID(const int32_t& frameNumber, MakernoteId id) : KyvMakernote(id) {
    // The count is in elements, not bytes: one 32-bit value, the width of a TIFF LONG.
    setValues(KYV_TIFF_TYPE_LONG, &frameNumber, 1);
}

KyvStringMakernote::KyvStringMakernote(MakernoteId id, const char* text) : KyvMakernote(id) {
    setText(*this, text);
}

MakernoteStateMachineName::MakernoteStateMachineName(const char* name, MakernoteId id) : KyvMakernote(id) {
    setText(*this, name);
}

MakernoteCalSensorName::MakernoteCalSensorName(const char* name, MakernoteId id) : KyvMakernote(id) {
    setText(*this, name);
}

MakernoteHdrSetting::MakernoteHdrSetting(SceneMode mode) : KyvMakernote(KYV_MN_HDR_SETTING) {
    // Indexed by the mode, so the order must match the enumerators, with KYV_HDR_SETTING_OFF at 0
    // and KYV_HDR_SETTING_ERROR at 3.
    static const char* const kTexts[] = {"OFF", "ON", "AUTO", "ERROR"};
    const bool known = mode >= KYV_HDR_SETTING_OFF && mode <= KYV_HDR_SETTING_ERROR;
    // A mode outside the range is stored as "ERROR"; without the check it would index past the
    // table.
    setString(kTexts[known ? mode : KYV_HDR_SETTING_ERROR]);
}

MakernoteHdrAttempted::MakernoteHdrAttempted(bool attempted) : KyvMakernote(KYV_MN_HDR_ATTEMPTED) {
    setString(attempted ? "YES" : "NO");
}

MakernoteShotStatus::MakernoteShotStatus(const std::string& text) : KyvMakernote(KYV_MN_SHOT_STATUS) {
    setOStringStream(text);
}

MakernoteMlGroundTruths::MakernoteMlGroundTruths(const std::vector<std::string>& labels)
    : KyvMakernote(KYV_MN_ML_GROUND_TRUTHS) {
    std::string text;
    for (size_t i = 0; i < labels.size(); ++i) {
        // The comma goes before each label but the first, so none trails: "cat" and "dog" give
        // "cat,dog". No labels give an empty text, which is still set.
        if (i > 0) text += ",";
        text += labels[i];
    }
    setString(text);
}

MakernoteAutoCapture::MakernoteAutoCapture(int32_t autoCaptureType) : KyvMakernote(KYV_MN_AUTO_CAPTURE) {
    // 1 and 2 have names; 0, negative and other values all read "NONE".
    setString(autoCaptureType == 1 ? "SMILE" : autoCaptureType == 2 ? "GESTURE" : "NONE");
}

MakernoteOtpRotationMatrix::MakernoteOtpRotationMatrix(const std::array<float, 9>& matrix)
    : KyvMakernote(KYV_MN_OTP_ROTATION_MATRIX) {
    // The type constant must fit the array's element type, since setValues is told the type and
    // count separately. The count comes from the array, so the two cannot drift apart.
    setValues(KYV_TIFF_TYPE_FLOAT, matrix.data(), matrix.size());
}

MakernoteOtpGeometricSurface::MakernoteOtpGeometricSurface(const std::array<float, 32>& surface)
    : KyvMakernote(KYV_MN_OTP_GEOMETRIC_SURFACE) {
    setValues(KYV_TIFF_TYPE_FLOAT, surface.data(), surface.size());
}

MakernoteOtpOxOy::MakernoteOtpOxOy(const std::array<float, 2>& offsets) : KyvMakernote(KYV_MN_OTP_OX_OY) {
    setValues(KYV_TIFF_TYPE_FLOAT, offsets.data(), offsets.size());
}

MakernoteOtpOrientation::MakernoteOtpOrientation(const std::array<uint8_t, 3>& orientation)
    : KyvMakernote(KYV_MN_OTP_ORIENTATION) {
    setValues(KYV_TIFF_TYPE_BYTE, orientation.data(), orientation.size());
}

MakernoteOtpBaseline::MakernoteOtpBaseline(float baseline) : KyvMakernote(KYV_MN_OTP_BASELINE) {
    // The address is that of the by-value parameter, which is gone once the constructor returns.
    setValues(KYV_TIFF_TYPE_FLOAT, &baseline, 1);
}

MakernoteHwStandardFocalLength::MakernoteHwStandardFocalLength(const std::array<float, 2>& focalLength)
    : KyvMakernote(KYV_MN_HW_STANDARD_FOCAL_LENGTH) {
    setValues(KYV_TIFF_TYPE_FLOAT, focalLength.data(), focalLength.size());
}

MakernoteHwFNumber::MakernoteHwFNumber(const std::array<float, 2>& fNumber) : KyvMakernote(KYV_MN_HW_FNUMBER) {
    setValues(KYV_TIFF_TYPE_FLOAT, fNumber.data(), fNumber.size());
}

MakernoteHwHyperfocalDistance::MakernoteHwHyperfocalDistance(const std::array<float, 2>& distance)
    : KyvMakernote(KYV_MN_HW_HYPERFOCAL_DISTANCE) {
    setValues(KYV_TIFF_TYPE_FLOAT, distance.data(), distance.size());
}

MakernoteOtpSensorResolution::MakernoteOtpSensorResolution(const std::array<uint16_t, 4>& resolution)
    : KyvMakernote(KYV_MN_OTP_SENSOR_RESOLUTION) {
    // SHORT is TIFF's 16-bit unsigned type, matching uint16_t.
    setValues(KYV_TIFF_TYPE_SHORT, resolution.data(), resolution.size());
}

MakernoteOtpCalResolution::MakernoteOtpCalResolution(const std::array<uint16_t, 4>& resolution)
    : KyvMakernote(KYV_MN_OTP_CAL_RESOLUTION) {
    setValues(KYV_TIFF_TYPE_SHORT, resolution.data(), resolution.size());
}

MakernoteOtpFocalLengthRatio::MakernoteOtpFocalLengthRatio(const std::array<float, 2>& ratio)
    : KyvMakernote(KYV_MN_OTP_FOCAL_LENGTH_RATIO) {
    setValues(KYV_TIFF_TYPE_FLOAT, ratio.data(), ratio.size());
}

MakernoteOtpMirrorFlip::MakernoteOtpMirrorFlip(const std::array<uint8_t, 2>& mirrorFlip)
    : KyvMakernote(KYV_MN_OTP_MIRROR_FLIP) {
    setValues(KYV_TIFF_TYPE_BYTE, mirrorFlip.data(), mirrorFlip.size());
}

MakernoteOtpNormalFocalLength::MakernoteOtpNormalFocalLength(const std::array<float, 2>& focalLength)
    : KyvMakernote(KYV_MN_OTP_NORMAL_FOCAL_LENGTH) {
    setValues(KYV_TIFF_TYPE_FLOAT, focalLength.data(), focalLength.size());
}

MakernoteOtpDewarp::MakernoteOtpDewarp(const std::array<double, 7>& dewarp) : KyvMakernote(KYV_MN_OTP_DEWARP) {
    // The elements are double here, unlike the float arrays of the other tags, so the type must be
    // DOUBLE.
    setValues(KYV_TIFF_TYPE_DOUBLE, dewarp.data(), dewarp.size());
}

MakernoteIspFocalLength::MakernoteIspFocalLength(const std::array<float, 2>& focalLength)
    : KyvMakernote(KYV_MN_ISP_FOCAL_LENGTH) {
    setValues(KYV_TIFF_TYPE_FLOAT, focalLength.data(), focalLength.size());
}

}  // namespace kyv
