// KyvAlgParametersBase: run-time switches, text form, "enable"-only parsing and the Cpp table lookup.
#include "KyvAlgParametersBase.h"

#include <cstdlib>

#include <rapidjson/document.h>

#define LOG_TAG "KyvAlgParametersBase"
#include "AlwaysOnAlgorithm.h"
#include "KyvJsonUtils.h"
#include "KyvLog.h"
#include "KyvModes.h"

namespace kyv {

KyvAlgParametersBase::KyvAlgParametersBase(Kyv_algorithms_e id) : algorithmId(id) {}

KyvAlgParametersBase::~KyvAlgParametersBase() = default;

void KyvAlgParametersBase::initDynamicParams() {
    activeMode.store(0);
    algorithmMode.store(KYV_MODE_ON);
}

void KyvAlgParametersBase::setCapabilities(std::shared_ptr<KyvCapabilities>& /*caps*/) const {}

std::shared_ptr<std::vector<int32_t>> KyvAlgParametersBase::capsList(std::initializer_list<int32_t> values) {
    return std::make_shared<std::vector<int32_t>>(values);
}

std::string KyvAlgParametersBase::toString() const {
    return "{algorithmId=" + std::to_string(static_cast<int32_t>(algorithmId)) +
           ",libName=" + libName + ",activeMode=" + std::to_string(activeMode.load()) +
           ",boost=" + (boost ? "1" : "0") + ",base=" + KyvParametersBase::toString() + "}";
}

void KyvAlgParametersBase::DEBUG_logInfo() const {}

bool KyvAlgParametersBase::isConfigEnable() {
    return true;
}

void KyvAlgParametersBase::setCppCapability(const std::string& /*capabilityText*/,
                                            uint8_t /*supported*/) {}

std::shared_ptr<KyvAlgParametersBase> KyvAlgParametersBase::parseJson(Kyv_algorithms_e id,
                                                                      const rapidjson::Value& node,
                                                                      int32_t sensorIndex) {
    bool enable = false;
    if (KyvJsonUtils::parseValue(node, "enable", enable, sensorIndex) != KYV_JSON_OK || !enable) {
        return nullptr;
    }
    auto record = std::make_shared<AlwaysOnAlgorithm>(id);
    record->userMode.store(KYV_MODE_ON);
    return record;
}

void KyvAlgParametersBase::setCppCapability(const std::map<std::string, std::string>& tableNames,
                                            const std::string& capabilityText, uint8_t supported) {
    if (supported == 0 || capabilityText.empty()) {
        KYV_LOGW("%s: cpp info tables are not supported", __func__);
        return;
    }
    auto name = tableNames.find(libName);
    if (name == tableNames.end()) {
        KYV_LOGE("%s: cannot find Cpp table name with %s", __func__, libName.c_str());
        return;
    }
    const std::string& tableName = name->second;
    const size_t start = capabilityText.find(tableName);
    if (start == std::string::npos) {
        KYV_LOGE("%s: cannot find Cpp table name \"%s\" in \"%s\"", __func__, tableName.c_str(),
                 capabilityText.c_str());
        return;
    }
    const size_t comma = capabilityText.find(',', start);
    if (comma == std::string::npos) {
        KYV_LOGE("%s: cannot find , in %s", __func__, capabilityText.c_str());
        return;
    }
    const size_t digitsStart = start + tableName.size();
    const std::string digits =
            comma > digitsStart ? capabilityText.substr(digitsStart, comma - digitsStart) : "";
    // strtoull stops at the first character that does not fit (C notation).
    cppTableId = std::strtoull(digits.c_str(), nullptr, 0);
    KYV_LOGD("%s: found Cpp id (%s) matched with %s", __func__, digits.c_str(), libName.c_str());
}

bool KyvAlgParametersBase::checkRecordNode(const RecordFrame_t& frame, const rapidjson::Value& node) {
    if (node.IsObject()) return true;
    __android_log_print(ANDROID_LOG_ERROR, frame.tag, "%s: Object type expected but not found", "parseJson");
    return false;
}

void KyvAlgParametersBase::noteDisabledRecord(const RecordFrame_t& frame, int32_t sensorIndex) {
    if (frame.disabledText != nullptr) {
        __android_log_print(ANDROID_LOG_DEBUG, frame.tag, frame.disabledText, "parseJson", sensorIndex);
    }
}

bool KyvAlgParametersBase::checkRecordKeys(const RecordFrame_t& frame, const KyvJsonKeyReader& reader) {
    if (reader.ok()) return true;
    __android_log_print(ANDROID_LOG_ERROR, frame.tag, frame.failureText, "parseJson");
    return false;
}

bool KyvAlgParametersBase::configDumpEnabled() {
    return (gKyvLogDD.load() & KYV_LOGDD_CONFIG_DUMP) != 0;
}

bool isConfigEnable(const std::shared_ptr<const KyvAlgParametersBase>& config) {
    if (!config) return false;
    if (config->activeMode.load() == 0) return false;
    if (!config->needCheckUserMode) return true;
    const int32_t userMode = config->userMode.load();
    if (config->algorithmId == KYV_ALGO_AGE_GENDER) return userMode == KYV_MODE_AUTO;
    return userMode != 0;
}

}  // namespace kyv
