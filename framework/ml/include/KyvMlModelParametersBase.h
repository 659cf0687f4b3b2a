// KyvMlModelParametersBase: the parameters every machine-learning model reads from the configuration, with their enumerations.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include <rapidjson/fwd.h>

#include "KyvAlgParametersBase.h"

namespace kyv {

// Where a network runs; -1 for a name that is not recognised.
enum KyvMlModelExecHw_e : int32_t {
    KYV_ML_EXEC_HW_UNKNOWN = -1,
    KYV_ML_EXEC_HW_CPU = 0,
    KYV_ML_EXEC_HW_GPU = 1,
    KYV_ML_EXEC_HW_DSP = 2,
};

// Which runtime interface runs a network; -1 for a name that is not recognised.
enum KyvMlModelExecApi_e : int32_t {
    KYV_ML_EXEC_API_UNKNOWN = -1,
    KYV_ML_EXEC_API_SNPE = 0,
    KYV_ML_EXEC_API_ANDROID = 1,
    KYV_ML_EXEC_API_NNLIB = 2,
};

// How the runtime places its buffers; the configuration leaves it unset and
// a model load sets the default.
enum KyvMlModelBufTypeStrategy_e : int32_t {
    KYV_ML_BUF_STRATEGY_UNSET = -1,
    KYV_ML_BUF_STRATEGY_DEFAULT = 0,
};

// The settings shared by the four model parameter records
// (KyvMlModelParameters.h). Made by the configuration load from one imager's
// model node and then shared as constant records.
class KyvMlModelParametersBase : public KyvAlgParametersBase {
public:
    explicit KyvMlModelParametersBase(Kyv_algorithms_e id);
    ~KyvMlModelParametersBase() override;

    // Any thread. Name to value; a name not in the table gives -1 and a
    // warning.
    static KyvMlModelExecHw_e toEnumHw(const std::string& name);
    static KyvMlModelExecApi_e toEnumApi(const std::string& name);
    // Any thread. Value to name; a value not in the table gives "cpu" (or
    // "snpe") and a warning.
    static std::string toStringHw(KyvMlModelExecHw_e hw);
    static std::string toStringApi(KyvMlModelExecApi_e api);

    // Names of the execution hardware and interfaces (defined with the
    // parsing, so that the tables are built once).
    static const std::unordered_map<std::string, KyvMlModelExecHw_e> mExecHwLut;
    static const std::unordered_map<std::string, KyvMlModelExecApi_e> mExecApiLut;

    KyvMlModelExecHw_e execHw = KYV_ML_EXEC_HW_UNKNOWN;         // "exec-hw"
    KyvMlModelExecApi_e execApi = KYV_ML_EXEC_API_UNKNOWN;      // "exec-api"
    std::string execVersion;                                    // "exec-version"
    std::pair<int32_t, int32_t> execDim{0, 0};                  // "exec-dim": network input width x height
    float threshold = 0.0f;                                     // "exec-thresh"
    int64_t periodNs = 0;                                       // "period-ms", in ns
    int32_t priority = 2;                                       // "priority"
    int32_t performance = 4;                                    // "performance"
    KyvMlModelBufTypeStrategy_e bufferStrategy = KYV_ML_BUF_STRATEGY_UNSET;  // no key sets it

    // Any thread, while the record is being made. Reads the eight keys after
    // "enabled" into this record; false when one could not be read. An
    // unrecognised hardware or interface name is not a failure. tag names the
    // concrete record in log lines.
    bool parseExecKeys(const rapidjson::Value& node, int32_t sensorIndex, const char* tag);

protected:
    // The shared parts of setCapabilities and DEBUG_logInfo of the concrete
    // records.
    void publishCapability(std::shared_ptr<KyvCapabilities>& caps, bool enabled, int32_t capability,
                           const char* tag) const;
    void logInfo(bool enabled, const char* tag) const;
};

}  // namespace kyv
