// KyvAlgParametersBase: the base of every algorithm configuration record, one per algorithm and imager.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <rapidjson/fwd.h>

#include "KyvAlgExport.h"
#include "KyvAlgorithmIds.h"
#include "KyvParametersBase.h"

namespace kyv {

// Run-time switches (atomics, writable through a constant record, readable
// from any thread): the user mode of the base, the active mode and the
// algorithm mode. An algorithm joins a capture action only while its user
// mode and its algorithm mode are both non-zero.
class KYV_ALG_EXPORT KyvAlgParametersBase : public KyvParametersBase {
public:
    explicit KyvAlgParametersBase(Kyv_algorithms_e id = KYV_ALGO_NONE);
    KyvAlgParametersBase(const KyvAlgParametersBase& other);
    KyvAlgParametersBase& operator=(const KyvAlgParametersBase& other);
    ~KyvAlgParametersBase() override;

    // The base: active mode 0, algorithm mode 1.
    void initDynamicParams() override;
    void setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const override;
    // "{algorithmId=<id>,libName=<name>,activeMode=<n>,boost=<0|1>,base=<KyvParametersBase text>}"
    std::string toString() const override;
    // Logs the record's settings; the base logs nothing.
    virtual void DEBUG_logInfo() const;
    // Whether the configuration enables the algorithm; true in the base.
    virtual bool isConfigEnable();
    // Finds the Cpp table id from the camera's capability text; the base does
    // nothing. Records that use Cpp tables call the map form with their map.
    virtual void setCppCapability(const std::string& capabilityText, uint8_t supported);

    // For an algorithm whose node only says "enable": an AlwaysOnAlgorithm
    // (user mode 1) when "enable" is true; empty when it is false, missing or
    // not a bool. sensorIndex only goes into log lines.
    static std::shared_ptr<KyvAlgParametersBase> parseJson(Kyv_algorithms_e id,
                                                           const rapidjson::Value& node,
                                                           int32_t sensorIndex);

    // Sets cppTableId from the capability text, a sequence of entries "<table
    // name><id>," (id in C notation). tableNames maps library names to Cpp
    // table names. On any failure only logs and leaves cppTableId unchanged.
    void setCppCapability(const std::map<std::string, std::string>& tableNames,
                          const std::string& capabilityText, uint8_t supported);

    // Whether the algorithm is switched on now (0 inactive).
    mutable std::atomic<int32_t> activeMode{0};
    // The algorithm's dynamic mode (Kyv_Mode_e): 1 after initDynamicParams,
    // driven by the face state for the face algorithms.
    mutable std::atomic<int32_t> algorithmMode{1};
    Kyv_algorithms_e algorithmId;
    // Whether the algorithm asks for a processing boost.
    bool boost = false;
    // Vendor library or table set the algorithm uses ("lib-name").
    std::string libName;
    // Id of the Cpp tuning table found for libName.
    uint64_t cppTableId = 0;
};

// The activity test wrappers apply to their record: active when the active mode is
// non-zero and, when the user mode is to be checked, the user mode is non-zero
// (exactly Auto for age and gender). False without a record.
KYV_ALG_EXPORT bool isConfigEnable(const std::shared_ptr<const KyvAlgParametersBase>& config);

}  // namespace kyv
