// Name table of the vendor tag ids.
#include "KyvVendorTagId.h"

namespace kyv {
namespace {

// Maps vendor tag ids to their names and back through one constant table. Both lookups scan it
// from the start, so an id or name without a row is unknown to them, and the first row wins if two
// share an id.
struct VendorTagName {
    const char* name;
    KyvVendorTagId_e id;
};

// Builds the string and the enumerator from the same word, so the two cannot drift apart; LUX
// gives "LUX" and KYV_VENDOR_TAG_LUX.
#define KYV_VENDOR_ENTRY(n) {#n, KYV_VENDOR_TAG_##n}
constexpr VendorTagName kVendorTagNames[] = {
    KYV_VENDOR_ENTRY(SENSOR_NAME),
    KYV_VENDOR_ENTRY(ISO100_GAIN),
    KYV_VENDOR_ENTRY(FLICKER_DETECTION),
    KYV_VENDOR_ENTRY(BLINK_DETECTED),
    KYV_VENDOR_ENTRY(BLINK_DEGREE),
    KYV_VENDOR_ENTRY(SMILE_DEGREE),
    KYV_VENDOR_ENTRY(SMILE_CONFIDENCE),
    KYV_VENDOR_ENTRY(GAZE_ANGLE),
    KYV_VENDOR_ENTRY(GAZE_DIRECTION),
    KYV_VENDOR_ENTRY(SCALE_CROP_ROTATION_REPROCESS_BLOB),
    KYV_VENDOR_ENTRY(FRAME_ID),
    KYV_VENDOR_ENTRY(CDS_MODE),
    KYV_VENDOR_ENTRY(PPROC_DONE),
    KYV_VENDOR_ENTRY(CPP_CAPABILITY),
    KYV_VENDOR_ENTRY(CPP_SUPPORT),
    KYV_VENDOR_ENTRY(ZSL_CROP_SUPPORTED_LEVEL),
    KYV_VENDOR_ENTRY(ZSL_CROP_ENABLE),
    KYV_VENDOR_ENTRY(SUPER_RESOLUTION_ENABLE),
    KYV_VENDOR_ENTRY(SUPER_RESOLUTION_REGION),
    KYV_VENDOR_ENTRY(CONTROL_DAC_INFO),
    KYV_VENDOR_ENTRY(MAKER_BLINK_DETECTED),
    KYV_VENDOR_ENTRY(MAKER_BLINK_DEGREE),
    KYV_VENDOR_ENTRY(MAKER_SMILE_DEGREE),
    KYV_VENDOR_ENTRY(MAKER_SMILE_CONFIDENCE),
    KYV_VENDOR_ENTRY(MAKER_GAZE_ANGLE),
    KYV_VENDOR_ENTRY(MAKER_GAZE_DIRECTION),
    KYV_VENDOR_ENTRY(MTK_FACE_RECORD),
    KYV_VENDOR_ENTRY(FAST_CAPTURE),
    KYV_VENDOR_ENTRY(SNAPSHOT_CROP_REGION),
    KYV_VENDOR_ENTRY(ACTIVE_ARRAY_REGION),
    KYV_VENDOR_ENTRY(LUX),
    KYV_VENDOR_ENTRY(UNIT_GAIN_ISO),
    KYV_VENDOR_ENTRY(MASTER_SENSOR_NAME),
};
#undef KYV_VENDOR_ENTRY

}  // namespace

// The match is exact, including case and without the enumerator's prefix. id is written only on
// success, so a caller's preset value survives a miss.
bool kyvVendorTagIdFromName(const std::string& name, KyvVendorTagId_e& id) {
    for (const auto& entry : kVendorTagNames) {
        if (name == entry.name) {
            id = entry.id;
            return true;
        }
    }
    return false;
}

// Takes a plain integer, so unchecked values may be passed; an unknown one gives nullptr. The
// returned string is a literal and must not be freed.
const char* kyvVendorTagIdName(int32_t id) {
    for (const auto& entry : kVendorTagNames) {
        if (entry.id == id) return entry.name;
    }
    return nullptr;
}

}  // namespace kyv
