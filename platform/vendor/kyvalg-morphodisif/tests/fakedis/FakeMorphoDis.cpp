// A version library of the stabiliser for the tests: its own settings record and the three entry points.
#include <cstdint>
#include <memory>

#include <rapidjson/document.h>

#include "KyvAlgExport.h"
#include "KyvAlgorithmWrapperBase.h"
#include "KyvJsonUtils.h"
#include "Kyv_DISConfig_Vndr2_t.h"

namespace kyv {

// This library's settings: a frame count for every request.
class Kyv_DISConfig_Vndr2_ver5_t : public Kyv_DISConfig_Vndr2_t {
public:
    const Kyv_DISConfig_Vndr2_ver5_t* asVersion5() const override { return this; }
    int32_t requestFrames = 0;
};

extern "C" KYV_ALG_EXPORT sp<KyvAlgorithmWrapperBase> makeKyvMorphoPhotoSolidWrapper(
        KyvAlgWrapperParent* /*parent*/, sp<KyvPhotoSolidInterface>* /*interface*/) {
    return nullptr;  // this library merges nothing
}

extern "C" KYV_ALG_EXPORT Kyv_DISConfig_Vndr2_t* parseJsonAlternative(const rapidjson::Value& node,
                                                                       uint32_t sensorIndex) {
    const auto settings = node.FindMember("ver_5");
    if (settings == node.MemberEnd()) return nullptr;
    auto record = std::make_unique<Kyv_DISConfig_Vndr2_ver5_t>();
    if (KyvJsonUtils::parseValue(settings->value, "request-frames", record->requestFrames,
                                 static_cast<int>(sensorIndex)) != KYV_JSON_OK) {
        return nullptr;
    }
    return record.release();
}

// Chooses row 1 of table 0 and the frame count of the settings.
extern "C" KYV_ALG_EXPORT void updateRequestConfigAlternative(std::shared_ptr<Kyv_DISConfig_Vndr2_ver5_t>* config,
                                                              Kyv_dynamicRowSelection_t* selection, int32_t* frames,
                                                              float lux) {
    const Kyv_DISConfig_Vndr2_ver5_t* record = config != nullptr ? config->get() : nullptr;
    if (record == nullptr || selection == nullptr || frames == nullptr) return;
    const Kyv_DISConfig_Dynamic_t& row = record->dynamicParams[0][1];
    *selection = {0, 1, static_cast<uint8_t>(row.overrideExtAlgorithmASFIdx),
                  static_cast<uint8_t>(row.overrideExtAlgorithmWNRIdx), lux};
    if (*frames > record->requestFrames) *frames = record->requestFrames;
}

}  // namespace kyv
