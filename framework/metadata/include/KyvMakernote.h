// KyvMakernote: the maker-note tag every tag of a capture derives from, with the tag ids.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "KyvTagBase.h"
#include "KyvTagUtil.h"

namespace kyv {

// A maker-note tag starts unset (type KYV_TIFF_TYPE_UNSET, count 0, no
// payload) and is therefore invalid until its writer sets a value; the
// rendering of KyvVendorData skips invalid tags. Tags are created and filled
// by one thread, handed to KyvVendorData::add as std::shared_ptr and not
// changed afterwards; they have no lock.
class KyvMakernote : public KyvTagBase {
public:
    // The ids of the maker notes a capture carries.
    enum MakernoteId : uint16_t {
        KYV_MN_FRAME_ID = 0x5511,                  // LONG: frame number, key camera
        KYV_MN_LA_FRAME_AVG = 0x5602,              // luma frame average per output frame
        KYV_MN_HDR_SETTING = 0x6400,               // "OFF", "ON", "AUTO", "ERROR"
        KYV_MN_HDR_ATTEMPTED = 0x6410,             // "YES", "NO"
        KYV_MN_SHOT_STATUS = 0x6420,               // the state machine's image-status text
        KYV_MN_HDR_DYNAMIC_RANGE_DECISION = 0x6433,
        KYV_MN_HDR_DYNAMIC_RANGE_VOTE = 0x6434,
        KYV_MN_HDR_EXPOSURE_GAIN = 0x643B,
        KYV_MN_HDR_MERGE_TIME = 0x643C,
        KYV_MN_HDR_YHIST_COVARIANCE = 0x6450,
        KYV_MN_HDR_THRESHOLD_YHIST_COVARIANCE = 0x6451,
        KYV_MN_HDR_EXPOSURE_TIME = 0x6453,
        KYV_MN_HDR_EXPOSURE_BOOSTED_GAIN = 0x6454,
        KYV_MN_STATE_MACHINE_NAME = 0x64D0,
        KYV_MN_HDR_FAILURE = 0x6536,               // the HDR state machine's failure text
        KYV_MN_CAL_SENSOR_NAME = 0x665E,           // camera-type information
        KYV_MN_LUX = 0x710E,
        KYV_MN_TIMESTAMP = 0x710F,                 // sensor timestamp, key camera
        KYV_MN_AF_STATE = 0x7110,                  // AF state, key camera
        KYV_MN_ALT_TIMESTAMP = 0x7111,             // sensor timestamp, alternate camera
        KYV_MN_ALT_AF_STATE = 0x7112,              // AF state, alternate camera
        KYV_MN_ALT_FRAME_ID = 0x7113,              // LONG: frame number, alternate camera
        KYV_MN_SNAPSHOT_TIMESTAMP = 0x7114,        // the capture sequence's snapshot time
        KYV_MN_ML_GROUND_TRUTHS = 0x7115,
        KYV_MN_SEARCHABLE = 0x7116,                // JSON of the model results
        KYV_MN_AUTO_CAPTURE = 0x7117,
        KYV_MN_OTP_FORMAT_VERSION = 0x7120,
        KYV_MN_OTP_ROTATION_MATRIX = 0x7121,       // FLOAT x 9
        KYV_MN_OTP_GEOMETRIC_SURFACE = 0x7122,     // FLOAT x 32
        KYV_MN_OTP_OX_OY = 0x7123,                 // FLOAT x 2
        KYV_MN_OTP_ORIENTATION = 0x7124,           // BYTE x 3
        KYV_MN_OTP_BASELINE = 0x7125,              // FLOAT x 1
        KYV_MN_HW_STANDARD_FOCAL_LENGTH = 0x7126,  // FLOAT x 2
        KYV_MN_HW_FNUMBER = 0x7127,                // FLOAT x 2
        KYV_MN_HW_HYPERFOCAL_DISTANCE = 0x7129,    // FLOAT x 2
        KYV_MN_OTP_SENSOR_RESOLUTION = 0x712C,     // SHORT x 4
        KYV_MN_OTP_CAL_RESOLUTION = 0x712D,        // SHORT x 4
        KYV_MN_OTP_FOCAL_LENGTH_RATIO = 0x712E,    // FLOAT x 2
        KYV_MN_OTP_MIRROR_FLIP = 0x712F,           // BYTE x 2
        KYV_MN_OTP_NORMAL_FOCAL_LENGTH = 0x7130,   // FLOAT x 2
        KYV_MN_OTP_DEWARP = 0x7139,                // DOUBLE x 7
        KYV_MN_ISP_FOCAL_LENGTH = 0x713A,          // FLOAT x 2
        KYV_MN_INVALID = KYV_TAG_ID_INVALID,
    };

    explicit KyvMakernote(MakernoteId id) : KyvTagBase(id) {}

    // Sets a list text: each value in the float text of setOStringStream,
    // followed by "; " ("12.5; 0; "); an empty list gives the empty text.
    // Answers setString's status.
    int setValueList(const std::vector<float>& values);

    // Sets a numeric value: the TIFF type, count values and their
    // little-endian bytes in place of the payload. T is the type's C type
    // (uint8_t BYTE, uint16_t SHORT, uint32_t LONG, float FLOAT, double DOUBLE).
    template <typename T>
    void setValues(uint8_t type, const T* values, uint16_t count) {
        mPayload.clear();
        tagUtil::appendAsBytes(mPayload, values, count);
        mType = type;
        mCount = count;
    }

    // The text setOStringStream<float> writes for a value: at most six
    // significant digits, exponent form below 1e-4 and from 1e6 on.
    static std::string floatText(float value);
};

}  // namespace kyv
