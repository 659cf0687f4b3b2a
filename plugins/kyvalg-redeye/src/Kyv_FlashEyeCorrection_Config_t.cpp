// Kyv_FlashEyeCorrection_Config_t: the key table of the flash-eye configuration, its parsing and dump.
#include "Kyv_FlashEyeCorrection_Config_t.h"

#include <string>
#include <type_traits>
#include <variant>

#include <rapidjson/document.h>

// Fills a configuration record from a JSON object and prints it back, with one table linking each
// key to a member pointer. parseJson builds a new record, walks the table in order and hands the
// record out only if all keys were read; otherwise the caller gets null, not a half-filled record.
// The two run-time modes are derived from the enable field, so that step follows the parsing. The
// dump walks the same table, so an entry added there is both read and printed.
#define LOG_TAG "KYV_AlgInterface"
#include "KyvJsonUtils.h"
#include "KyvLog.h"

namespace kyv {
namespace {


using Record = Kyv_FlashEyeCorrection_Config_t;
using Field = std::variant<bool Record::*, int32_t Record::*, float Record::*>;

struct Key {
    const char* key;   // the document's key
    const char* name;  // the field's name in the dump
    // The pointer type held here decides which type parseValue fills and how the dump formats the
    // value, so it has to match the record's member.
    Field field;
};

// Every key, in reading (and dump) order.
const Key kKeys[] = {
        {"enable", "enable", &Record::enable},
        {"replace", "replace", &Record::replace},
        {"debug-draw-faces", "debugDrawFaces", &Record::debugDrawFaces},
        {"use-secondary-alg", "useSecondaryAlg", &Record::useSecondaryAlg},
        {"max-num-faces", "maxNumFaces", &Record::maxNumFaces},
        {"blue-bright-det", "blueBrightDetectEnable", &Record::blueBrightDetectEnable},
        {"red-cor", "redEyeCorrectionEnable", &Record::redEyeCorrectionEnable},
        {"white-cor", "whiteEyeCorrectionEnable", &Record::whiteEyeCorrectionEnable},
        {"blue-bright-cor", "blueBrightCorrectionEnable", &Record::blueBrightCorrectionEnable},
        {"roi-ratio", "roiRatio", &Record::roiRatio},
        {"max-roi-side", "maxROISide", &Record::maxROISide},
        {"min-roi-side", "minROISide", &Record::minROISide},
        {"max-det-thresh", "maxDetectThreshold", &Record::maxDetectThreshold},
        {"min-det-thresh", "minDetectThreshold", &Record::minDetectThreshold},
        {"max-luma-int", "maxLumaIntensity", &Record::maxLumaIntensity},
        {"min-luma-delta-int", "minLumaDeltaIntensity", &Record::minLumaDeltaIntensity},
        {"max-angle-error", "maxAngleError", &Record::maxAngleError},
        {"min-red-det-cr", "minCRDetectionRED", &Record::minCRDetectionRED},
        {"min-red-delta-ycr", "minDeltaYCRRED", &Record::minDeltaYCRRED},
        {"min-red-delta-cbcr", "minDeltaCBCRRED", &Record::minDeltaCBCRRED},
        {"min-red2-det-cr", "minCRDetectionRED2", &Record::minCRDetectionRED2},
        {"min-red2-delta-ycr", "minDeltaYCRRED2", &Record::minDeltaYCRRED2},
        {"min-red2-delta-cbcr", "minDeltaCBCRRED2", &Record::minDeltaCBCRRED2},
        {"min-blue-det-cb", "minCBDetectionBLUE", &Record::minCBDetectionBLUE},
        {"min-blue-delta-cbcr", "minDeltaCBCRBLUE", &Record::minDeltaCBCRBLUE},
        {"max-luma-hist-int", "maxLumaHistIntensity", &Record::maxLumaHistIntensity},
        {"alg-disable-lux-thresh", "algDisableLuxThreshold", &Record::algDisableLuxThreshold},
};

}  // namespace

Kyv_FlashEyeCorrection_Config_t::Kyv_FlashEyeCorrection_Config_t() : KyvAlgParametersBase(KYV_ALGO_FLASH_EYE) {}

Kyv_FlashEyeCorrection_Config_t::~Kyv_FlashEyeCorrection_Config_t() = default;

std::shared_ptr<Kyv_FlashEyeCorrection_Config_t> Kyv_FlashEyeCorrection_Config_t::parseJson(
        const rapidjson::Value& node, int32_t sensorIndex) {
    auto record = std::make_shared<Kyv_FlashEyeCorrection_Config_t>();
    if (!node.IsObject()) {
        KYV_LOGE("%s: Object type expected but not found", __func__);
        return nullptr;
    }
    bool ok = true;
    for (const Key& key : kKeys) {
        std::visit([&](auto member) {
            // The compound assignment does not short-circuit: after one key fails, the remaining
            // keys are still parsed, and the failure sticks in ok until the loop ends.
            ok &= KyvJsonUtils::parseValue(node, key.key, (*record).*member, sensorIndex) == KYV_JSON_OK;
        }, key.field);
    }
    if (!ok) {
        KYV_LOGE("%s: Failed to fully parse JSON node", __func__);
        return nullptr;
    }
    // Runs only after the table loop, because it reads the enable value that the loop has just
    // stored.
    record->initDynamicParams();
    if ((gKyvLogDD.load() & KYV_LOGDD_CONFIG_DUMP) != 0) record->DEBUG_logInfo();
    return record;
}

void Kyv_FlashEyeCorrection_Config_t::initDynamicParams() {
    // Both modes start equal, at 1 for an enabled record and 0 for a disabled one.
    userMode.store(enable ? 1 : 0);
    activeMode.store(enable ? 1 : 0);
}

void Kyv_FlashEyeCorrection_Config_t::DEBUG_logInfo() const {
    std::string text;
    for (const Key& key : kKeys) {
        // Puts the separator before each entry but the first, giving text such as "enable:1,
        // replace:0".
        if (!text.empty()) text += ", ";
        text += key.name;
        text += ':';
        std::visit([&](auto member) {
            const auto value = this->*member;
            // The local is const, so decltype yields const bool and a test against plain bool
            // would not match. Integers and floats go to std::to_string, which prints 0.5 as
            // 0.500000.
            if constexpr (std::is_same_v<decltype(value), const bool>) {
                text += value ? "1" : "0";
            } else {
                text += std::to_string(value);
            }
        }, key.field);
    }
    KYV_LOGD("%s: %s", __func__, text.c_str());
}

bool Kyv_FlashEyeCorrection_Config_t::isConfigEnable() {
    // Reports the field as parsed; later changes to userMode or activeMode do not show here.
    return enable;
}

}  // namespace kyv
