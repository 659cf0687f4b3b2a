// Kyv_QuorinDRSD_config_t: reading the "quorin-drsd" node with its two parameter sets and the weight table.
#include "Kyv_QuorinDRSD_config_t.h"

#include <algorithm>
#include <iterator>
#include <string>

#include <rapidjson/document.h>

// Builds a configuration record from one JSON node, taking each value for the given sensor index.
// parseJson drives the run: it refuses a node that is no object or not enabled, reads the two
// outdoor limits, then both parameter sets through one key table, and last a weight table that
// both sets receive. Single failures are gathered in one flag so that the remaining values are
// still read, while a missing set ends the run at once. The caller gets a completely read record
// or null. The debug dump walks the same key table.
#define LOG_TAG "KYV_AlgInterface_QuorinDRSD"
#include "KyvJsonUtils.h"
#include "KyvLog.h"

namespace kyv {
namespace {


// The keys of a parameter set, each with its field (one of the two is set).
struct ParamKey {
    const char* key;
    // Member pointers let one loop reach the same field in either set. Users test intField and
    // otherwise take floatField, so an entry with both null would go through a null member
    // pointer.
    int32_t Kyv_yhist_sd_params::*intField;
    float Kyv_yhist_sd_params::*floatField;
};

// Reading and dumping both walk this table: an entry added here becomes required in both sets and
// appears in the dump.
constexpr ParamKey KYV_DRSD_PARAM_KEYS[] = {
    {"luma-target", &Kyv_yhist_sd_params::lumaTarget, nullptr},
    {"left-limit", &Kyv_yhist_sd_params::leftLimit, nullptr},
    {"right-limit", &Kyv_yhist_sd_params::rightLimit, nullptr},
    {"high-peak-thr", nullptr, &Kyv_yhist_sd_params::highPeakThr},
    {"left-peak-high-cdf-thr", nullptr, &Kyv_yhist_sd_params::leftPeakHighCdfThr},
    {"left-tolerance", &Kyv_yhist_sd_params::leftTolerance, nullptr},
    {"right-tolerance", &Kyv_yhist_sd_params::rightTolerance, nullptr},
    {"left-cdf-thr", nullptr, &Kyv_yhist_sd_params::leftCdfThr},
    {"right-cdf-thr", nullptr, &Kyv_yhist_sd_params::rightCdfThr},
    {"high-cdf-thr", nullptr, &Kyv_yhist_sd_params::highCdfThr},
    {"sat-position", &Kyv_yhist_sd_params::satPosition, nullptr},
    {"sat-threshold", nullptr, &Kyv_yhist_sd_params::satThreshold},
    {"dark-threshold", nullptr, &Kyv_yhist_sd_params::darkThreshold},
    {"weighted-sum-threshold", nullptr, &Kyv_yhist_sd_params::weightedSumThreshold},
};

// Reads every key of one parameter set (all of them, even after a failure).
bool parseParamSet(const rapidjson::Value& set, Kyv_yhist_sd_params& params, int32_t sensorIndex) {
    bool ok = true;
    for (const ParamKey& k : KYV_DRSD_PARAM_KEYS) {
        const int status = k.intField != nullptr
                                   ? KyvJsonUtils::parseValue(set, k.key, params.*k.intField, sensorIndex)
                                   : KyvJsonUtils::parseValue(set, k.key, params.*k.floatField, sensorIndex);
        // The status comes from a call already made, so && cannot skip a read; one bad key keeps
        // ok false even when later keys succeed.
        ok = status == KYV_JSON_OK && ok;
    }
    return ok;
}

// The parameter object key of node; otherwise logs and gives null.
const rapidjson::Value* findParamObject(const rapidjson::Value& node, const char* key, const char* setName,
                                        const char* function) {
    // This check must precede node[key], because rapidjson asserts when operator[] is given a name
    // the object lacks.
    if (!KyvJsonUtils::checkExists(node, key)) {
        KYV_LOGE("%s: Error: missing JSON value: %s", function, key);
        return nullptr;
    }
    const rapidjson::Value& set = node[key];
    if (!set.IsObject()) {
        KYV_LOGE("%s: %s Object type expected but not found", function, setName);
        return nullptr;
    }
    // Points into the caller's document, so it is valid only while that document lives unchanged.
    return &set;
}

}  // namespace

Kyv_QuorinDRSD_config_t::Kyv_QuorinDRSD_config_t() : KyvAlgParametersBase(KYV_ALGO_DRSD) {}

Kyv_QuorinDRSD_config_t::~Kyv_QuorinDRSD_config_t() = default;

std::shared_ptr<Kyv_QuorinDRSD_config_t> Kyv_QuorinDRSD_config_t::parseJson(const rapidjson::Value& node,
                                                                           int32_t sensorIndex) {
    auto record = std::make_shared<Kyv_QuorinDRSD_config_t>();
    if (!node.IsObject()) {
        KYV_LOGE("%s: Object type expected but not found", __func__);
        return nullptr;
    }
    KyvJsonUtils::parseValue(node, "enable", record->enable, sensorIndex);
    // Null here means switched off, not failed, and nothing is logged as an error. The read status
    // is ignored: a node without the key ends the same way.
    if (!record->enable) return nullptr;

    // A key that fails is named, a missing one too.
    KyvJsonKeyReader keys(node, sensorIndex, "parseJson");
    bool ok = keys.read("lux-outdoor", record->luxOutdoor);
    // The read stands left of && so that it runs even when the lux value has failed.
    ok = keys.read("color-temp-outdoor", record->colorTempOutdoor) && ok;

    const rapidjson::Value* outdoor = findParamObject(node, "param-outdoor", "paramOutDoor", __func__);
    // Returns without the closing failure line, as findParamObject has already logged the reason;
    // the indoor set is then not looked at.
    if (outdoor == nullptr) return nullptr;
    ok = parseParamSet(*outdoor, record->paramOutdoor, sensorIndex) && ok;

    const rapidjson::Value* indoor = findParamObject(node, "param-indoor", "paramInDoor", __func__);
    if (indoor == nullptr) return nullptr;
    ok = parseParamSet(*indoor, record->paramIndoor, sensorIndex) && ok;

    // One weight per bin at most; bins beyond a shorter table weigh 0. A
    // longer table is refused by the reader without writing anything.
    size_t weights = 0;
    if (KyvJsonUtils::parseFloatArr(node, "hist-weight-table", record->paramOutdoor.histWeightTable,
                                    KYV_YHIST_BIN_COUNT, weights, sensorIndex) != KYV_JSON_OK) {
        // Tells a wrong table from an absent one, which gets only the closing failure line.
        if (KyvJsonUtils::checkExists(node, "hist-weight-table")) {
            KYV_LOGE("%s: hist-weight-table must be a list of at most %zu numbers", __func__, KYV_YHIST_BIN_COUNT);
        }
        ok = false;
    }
    std::copy(std::begin(record->paramOutdoor.histWeightTable), std::end(record->paramOutdoor.histWeightTable),
              std::begin(record->paramIndoor.histWeightTable));

    if (!ok) {
        KYV_LOGE("%s: Failed to fully parse JSON node", __func__);
        return nullptr;
    }
    // Must follow the reading of enable, from which activeMode is derived; here it stores 1.
    record->initDynamicParams();
    if ((gKyvLogDD.load() & KYV_LOGDD_CONFIG_DUMP) != 0) record->DEBUG_logInfo();
    return record;
}

void Kyv_QuorinDRSD_config_t::initDynamicParams() {
    activeMode.store(enable ? 1 : 0);
}

void Kyv_QuorinDRSD_config_t::DEBUG_logInfo() const {
    KYV_LOGD("%s: enable=%d lux-outdoor=%u color-temp-outdoor=%u", __func__, enable,
             static_cast<unsigned>(luxOutdoor), static_cast<unsigned>(colorTempOutdoor));
    for (const ParamKey& k : KYV_DRSD_PARAM_KEYS) {
        if (k.intField != nullptr) {
            KYV_LOGD("%s: %s: outdoor=%d indoor=%d", __func__, k.key, paramOutdoor.*k.intField,
                     paramIndoor.*k.intField);
        } else {
            KYV_LOGD("%s: %s: outdoor=%f indoor=%f", __func__, k.key,
                     static_cast<double>(paramOutdoor.*k.floatField),
                     static_cast<double>(paramIndoor.*k.floatField));
        }
    }
    // Both sets share the weight table: 16 weights a line.
    for (size_t row = 0; row < KYV_YHIST_BIN_COUNT; row += 16) {
        std::string line;
        // Relies on a bin count that is a multiple of 16: with 256 the last row is 240..255, while
        // 250 would read past the table.
        for (size_t i = row; i < row + 16; ++i) line += " " + std::to_string(paramOutdoor.histWeightTable[i]);
        KYV_LOGD("%s: hist-weight-table[%zu..%zu]:%s", __func__, row, row + 15, line.c_str());
    }
}

}  // namespace kyv
