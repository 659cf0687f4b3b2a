// KyvArcsoftSuperNightInParams, KyvArcsoftSuperNightOutParams: JSON form and debug lines.
#include "KyvArcsoftSuperNightParams.h"

#include <rapidjson/document.h>

#include "KyvStatus.h"

// Converts the super-night input parameters to and from JSON and prints both parameter objects as
// debug lines. Writing and reading use the same key names, so a renamed key must change in both
// methods. The enable flag is in neither direction, so reading leaves it as it was.
#define LOG_TAG "KyvAlgSuperNightConfig"
#include "KyvLog.h"

namespace kyv {

int32_t KyvArcsoftSuperNightInParams::serialize(Allocator& allocator, rapidjson::Value& value) const {
    using rapidjson::StringRef;
    // value must already be a JSON object, as AddMember requires one. StringRef stores just the
    // pointer, which is fine for literals because they outlive the document.
    value.AddMember(StringRef("luxAvg"), static_cast<double>(luxAvg), allocator);
    value.AddMember(StringRef("totalGain"), static_cast<double>(totalGain), allocator);
    value.AddMember(StringRef("curveBrightness"), curveBrightness, allocator);
    value.AddMember(StringRef("curveContrast"), curveContrast, allocator);
    value.AddMember(StringRef("sharpness"), sharpness, allocator);
    value.AddMember(StringRef("deviceID"), deviceID, allocator);
    value.AddMember(StringRef("cameraID"), cameraID, allocator);
    rapidjson::Value list(rapidjson::kArrayType);
    for (double ev : frameEv) list.PushBack(ev, allocator);
    // AddMember moves the list into value and leaves list null.
    value.AddMember(StringRef("frameEv"), list, allocator);
    return KYV_OK;
}

int32_t KyvArcsoftSuperNightInParams::deSerialize(const rapidjson::Value& value) {
    if (!expectObject(value, LOG_TAG)) return KYV_CONFIG_FAILURE;
    const auto ev = value.FindMember("frameEv");
    const bool evList = ev != value.MemberEnd() && ev->value.IsArray();
    // The whole list is checked before the first field is written, so a bad element such as "x" in
    // [0, "x"] fails with the object unchanged. Integers count as numbers and are converted by
    // GetDouble later.
    if (evList) {
        for (const auto& element : ev->value.GetArray()) {
            if (!element.IsNumber()) {
                KYV_LOGE("%s: \"frameEv\" holds a value that is not a number", __func__);
                return KYV_CONFIG_FAILURE;
            }
        }
    }
    readKey(value, "luxAvg", luxAvg);
    readKey(value, "totalGain", totalGain);
    readKey(value, "curveBrightness", curveBrightness);
    readKey(value, "curveContrast", curveContrast);
    readKey(value, "sharpness", sharpness);
    readKey(value, "deviceID", deviceID);
    readKey(value, "cameraID", cameraID);
    // Without an array under "frameEv" the present exposure values are kept; an empty array clears
    // them.
    if (evList) {
        frameEv.clear();
        for (const auto& element : ev->value.GetArray()) frameEv.push_back(element.GetDouble());
    }
    return KYV_OK;
}

void KyvArcsoftSuperNightInParams::DEBUG_logInfo() const {
    KYV_LOGD("%s: KyvArcsoftSuperNightInParams: enable =%d bright =%d contrast =%d sharpness =%d cameraId:%d "
             "luxAvg:%.2f totalGain =%.2f",
             "DEBUG_logInfo", enable ? 1 : 0, curveBrightness, curveContrast, sharpness, cameraID,
             static_cast<double>(luxAvg), static_cast<double>(totalGain));
    // One line per frame, so an empty list prints none.
    for (size_t i = 0; i < frameEv.size(); ++i) {
        KYV_LOGD("%s: KyvArcsoftSuperNightInParams EV[%d] = %f", "DEBUG_logInfo", static_cast<int>(i), frameEv[i]);
    }
}

void KyvArcsoftSuperNightOutParams::DEBUG_logInfo() const {
    KYV_LOGD("%s: KyvArcsoftSuperNightOutParams: valid=%d, status=%d primaryImageSize(%d,%d), Good ROI(%d, %d, %d, "
             "%d), time=%d (ms)",
             "DEBUG_logInfo", valid, status, primaryImageWidth, primaryImageHeight, goodRoiLeft, goodRoiTop,
             goodRoiWidth, goodRoiHeight, time);
}

}  // namespace kyv
