// KyvMlModel<Params,Results>: a model bound to its typed parameters and results holder, with its wrapper.
#pragma once

#include <memory>
#include <string>

#include "KyvMlModelBase.h"
#include "KyvMlModelWrapperBase.h"
#include "StrongPointer.h"
#include "android/log.h"

namespace kyv {

// Params: shared pointer to the constant parameter record; Results: shared
// pointer to the model's results holder. The parameters never change; the
// holder is filled under the model mutex.
template <typename Params, typename Results>
class KyvMlModel : public KyvMlModelBase {
public:
    // tag: the concrete class name, the tag of the model's log lines.
    KyvMlModel(KyvMlFramework* framework, Kyv_algorithms_e id, const char* name, const char* version, const char* tag,
               Params params)
        : KyvMlModelBase(framework, id, name, version), mTag(tag), mParams(std::move(params)) {}

    int32_t processDoSnapshot(const Kyv_eventStamp_t& event) override {
        (void)event;
        return 0;
    }
    int32_t processCancelSnapshot(const Kyv_eventStamp_t& event) override {
        (void)event;
        return 0;
    }
    std::shared_ptr<KyvVendorData> getVendorData() override { return nullptr; }

    // Any thread.
    void DEBUG_logInfo(const char* caller) override {
        __android_log_print(ANDROID_LOG_DEBUG, mTag, "%s: caller=%s: %s", "DEBUG_logInfo",
                            caller != nullptr ? caller : "", toString().c_str());
    }

    // "model=NAME(ID),version=V,loaded=L,configured=C[,configuration=REQUEST],ts=LAST".
    std::string toString() const override {
        std::string out = "model=" + getName() + "(" + std::to_string(static_cast<int32_t>(getAlgorithmId())) + ")";
        out += ",version=" + getVersion();
        out += ",loaded=";
        out += isLoaded() ? "1" : "0";
        out += ",configured=";
        out += isConfigured() ? "1" : "0";
        if (isConfigured()) out += ",configuration=" + getRequest().toString();
        out += ",ts=" + std::to_string(getLastRun());
        return out;
    }

    const Params& getParameters() const { return mParams; }

protected:
    const char* const mTag;
    sp<KyvMlModelWrapperBase> mWrapper;
    const Params mParams;
    Results mResults;
};

}  // namespace kyv
