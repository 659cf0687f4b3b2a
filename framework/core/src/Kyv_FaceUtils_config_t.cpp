// Kyv_FaceUtils_config_t: reading of "face-utilities".
#include "Kyv_FaceUtils_config_t.h"

#include <rapidjson/document.h>

// The section's messages are written without a tag.
#define LOG_TAG nullptr
#include "KyvJsonUtils.h"
#include "KyvLog.h"

namespace kyv {
// Reads the section's two text keys into a new record and returns null when the node is not an
// object or when either key fails. There is no sensor parameter, so one record is read for the
// section as a whole.
std::shared_ptr<Kyv_FaceUtils_config_t> Kyv_FaceUtils_config_t::parseJson(const rapidjson::Value& value) {
    if (!value.IsObject()) {
        KYV_LOGD("%s: Object type expected but not found", __func__);
        return nullptr;
    }
    auto record = std::make_shared<Kyv_FaceUtils_config_t>();
    // Pairs each key with the address of its field in record, which outlives the loop. The first
    // key that fails ends the read, so the second is then not tried.
    for (auto [key, out] : {std::pair{"instance-type", &record->instanceType},
                            std::pair{"vendor-tag-platform", &record->vendorTagPlatform}}) {
        if (!KyvJsonKeyReader(value, -1, __func__).read(key, *out)) {
            KYV_LOGD("%s: string type expected but not found", __func__);
            return nullptr;
        }
    }
    if ((gKyvLogDD.load() & KYV_LOGDD_CONFIG_DUMP) != 0) record->DEBUG_logInfo();
    return record;
}

void Kyv_FaceUtils_config_t::DEBUG_logInfo() const {
    KYV_LOGD("%s: instance-type= %s vendor-tag-platform= %s", __func__, instanceType.c_str(),
             vendorTagPlatform.c_str());
}

}  // namespace kyv
