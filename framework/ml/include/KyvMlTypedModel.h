// KyvMlTypedModel: the operations the four models share (load, configure, unload, one run from the newest preview frame, results).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KyvConfig.h"
#include "KyvMlEngineIntf.h"
#include "KyvMlFramework.h"
#include "KyvMlLog.h"
#include "KyvMlModel.h"
#include "KyvMlModelInterface.h"
#include "KyvMlModelWrapperParams.h"
#include "KyvStatus.h"
#include "android/log.h"

namespace kyv {

// What names a model of the family.
struct KyvMlModelIdentity_t {
    Kyv_algorithms_e id = KYV_ALGO_NONE;
    const char* name = "";               // model name, also the results holder's
    const char* tag = "KyvMlModel";      // log tag: the model's class name
    uint32_t logBit = 0;                 // the model's bit of the machine-learning log mask
    const std::string* modelFileName = &KyvMlModelBase::mDfltModelFileName;
};

// ParamsT: the parameter record; ResultsT: the results holder; In and Out:
// the wrapper's parameter records; WrapperT: the wrapper, constructed with
// (this model, interface).
//
// Threads and locks: load on a load worker, a run (init to updateResults)
// on an execution worker, configure and unload on the machine-learning
// thread; each holds the model mutex for its whole duration (copyResults
// only to take the holder), and the results callback is posted after the
// mutex is released.
template <typename ParamsT, typename ResultsT, typename In, typename Out, typename WrapperT>
class KyvMlTypedModel : public KyvMlModel<std::shared_ptr<const ParamsT>, std::shared_ptr<ResultsT>> {
    using Base = KyvMlModel<std::shared_ptr<const ParamsT>, std::shared_ptr<ResultsT>>;

public:
    static constexpr const char* kVersion = "01.00.000";

    // framework: borrowed, outlives the model. Without parameters the model
    // has no wrapper and answers every operation that needs one with 8.
    KyvMlTypedModel(KyvMlFramework* framework, std::shared_ptr<const ParamsT> params,
                    const KyvMlModelIdentity_t& identity)
        : Base(framework, identity.id, identity.name, kVersion, identity.tag, std::move(params)),
          mIdentity(identity) {
        if (this->mParams == nullptr) {
            log(ANDROID_LOG_ERROR, "%s: missing parameters", "constructor");
            return;
        }
        mIn = sp<In>::make();
        mIn->execHw = this->mParams->execHw;
        mIn->execApi = this->mParams->execApi;
        mIn->execVersion = this->mParams->execVersion;
        mIn->execDim = this->mParams->execDim;
        mIn->threshold = this->mParams->threshold;
        mIn->performance = this->mParams->performance;
        mIn->bufferStrategy = this->mParams->bufferStrategy;
        mOut = sp<Out>::make();
        mInterface = sp<KyvMlModelInterface<In, Out>>::make(identity.id, identity.name, kVersion, mIn, mOut);
        this->mWrapper = sp<WrapperT>::make(this, mInterface);
        this->setMinInputs(this->mWrapper->mMinInputFrames);
        this->setRequiredOutputs(this->mWrapper->mMinOutputFrames);
        this->mResults = std::make_shared<ResultsT>(identity.id, identity.name);
        if (logActive()) {
            this->mParams->DEBUG_logInfo();
            log(ANDROID_LOG_DEBUG, "%s: %s", "DEBUG_logInfo", mIn->toString().c_str());
            log(ANDROID_LOG_DEBUG, "%s: %s", "DEBUG_logInfo", mOut->results.toString().c_str());
        }
    }

    ~KyvMlTypedModel() override {
        this->mWrapper.clear();
        mInterface.clear();
        mOut.clear();
        mIn.clear();
    }

    int32_t init() override { return KYV_OK; }

    int32_t load(Kyv_Model_t& request) override {
        std::lock_guard<std::mutex> lock(this->mModelLock);
        trace("%s", "load");
        if (this->mWrapper == nullptr) {
            log(ANDROID_LOG_ERROR, "%s: missing model wrapper", "load");
            return KYV_OBJECT_MISSING;
        }
        if (this->isLoaded()) {
            log(ANDROID_LOG_WARN, "%s: model already loaded %s(%d)", "load", this->getName().c_str(),
                static_cast<int32_t>(this->getAlgorithmId()));
            return KYV_OK;
        }
        this->setLastRun(KyvMlModelBase::kNeverRun);
        mIn->modelFolder = request.parameters;
        mIn->modelFileName = *mIdentity.modelFileName;
        mIn->labelsFileName = KyvMlModelBase::mDfltLabelsFileName;
        setBoxPriors(*mIn);
        mIn->bufferStrategy = KYV_ML_BUF_STRATEGY_DEFAULT;
        request.performance = mIn->performance;
        const int32_t status = this->mWrapper->load(request);
        if (status != 0) {
            log(ANDROID_LOG_ERROR, "%s: load failure: %d", "load", status);
            return status;
        }
        this->setLoaded(true);
        if (logActive()) this->DEBUG_logInfo("load");
        return KYV_OK;
    }

    int32_t configure(Kyv_Model_t& request) override {
        std::lock_guard<std::mutex> lock(this->mModelLock);
        trace("%s", "configure");
        if (this->mWrapper == nullptr) {
            log(ANDROID_LOG_ERROR, "%s: missing model wrapper", "configure");
            return KYV_OBJECT_MISSING;
        }
        const int32_t status = this->mWrapper->configure(request, this->mParams);
        if (status != 0) {
            log(ANDROID_LOG_ERROR, "%s: configure failure: %d", "configure", status);
            return status;
        }
        if (request.periodMs == Kyv_Model_t::kPeriodOnce) this->setLastRun(KyvMlModelBase::kNeverRun);
        this->setRequest_locked(request);
        this->setConfigured(true);
        if (logActive()) this->DEBUG_logInfo("configure");
        return KYV_OK;
    }

    int32_t unload(Kyv_Model_t& request) override {
        std::lock_guard<std::mutex> lock(this->mModelLock);
        trace("%s", "unload");
        if (this->mWrapper == nullptr) {
            log(ANDROID_LOG_ERROR, "%s: missing model wrapper", "unload");
            return KYV_OBJECT_MISSING;
        }
        if (!this->isLoaded()) {
            log(ANDROID_LOG_WARN, "%s: model not loaded %s(%d)", "unload", this->getName().c_str(),
                static_cast<int32_t>(this->getAlgorithmId()));
            return KYV_INVALID_OPERATION;
        }
        const int32_t status = this->mWrapper->unload(request);
        if (status != 0) {
            log(ANDROID_LOG_ERROR, "%s: unload failure: %d", "unload", status);
            return status;
        }
        this->setLoaded(false);
        this->setConfigured(false);
        if (logActive()) this->DEBUG_logInfo("unload");
        return KYV_OK;
    }

    int32_t prepare() override {
        std::lock_guard<std::mutex> lock(this->mModelLock);
        trace("%s", "prepare");
        int32_t status = checkRunnable_locked("prepare", true);
        if (status != KYV_OK) return status;
        this->mWrapper->init();
        translateInput_locked(this->getRequest());
        this->clearInputFrames();
        this->clearOutputFrames();
        status = gate_locked();
        if (status != KYV_OK) return status;
        const int32_t need = this->getMinInputs();
        const std::vector<sp<KyvPixelFrameData>> frames =
                this->getFramework()->getHistoryFrames(KyvMlFramework::kFrameTypePreview, need);
        if (static_cast<int32_t>(frames.size()) < need) {
            trace("%s: Insufficient input buffers (need=%d, have=%zu)", "prepare", need, frames.size());
            return KYV_FRAMES_MISSING;
        }
        this->addInputFrame(frames);
        const std::vector<sp<KyvPixelFrameData>> selected = this->selectInputFrames();
        this->mWrapper->mInputFrames.insert(this->mWrapper->mInputFrames.end(), selected.begin(), selected.end());
        return KyvAlgorithmWrapperBase::translateAlgResult(this->mWrapper->prepare());
    }

    int32_t process() override {
        std::lock_guard<std::mutex> lock(this->mModelLock);
        trace("%s", "process");
        const int32_t status = checkRunnable_locked("process", false);
        if (status != KYV_OK) return status;
        return KyvAlgorithmWrapperBase::translateAlgResult(this->mWrapper->process());
    }

    int32_t updateResults(KyvMlModelResultsValidity_e validity) override {
        Kyv_Model_Results_t copy;
        bool valid = false;
        {
            std::lock_guard<std::mutex> lock(this->mModelLock);
            trace("%s", "updateResults");
            if (this->mResults == nullptr) {
                log(ANDROID_LOG_ERROR, "%s: missing results", "updateResults");
                return KYV_OBJECT_MISSING;
            }
            if (mOut == nullptr) {
                log(ANDROID_LOG_ERROR, "%s: missing wrapper results", "updateResults");
                return KYV_OBJECT_MISSING;
            }
            if (!checkFlags("updateResults")) return KYV_NOT_READY;
            if (validity == KYV_ML_RESULTS_INVALID) {
                this->mResults->mValid = false;
            } else {
                translateResults_locked();
            }
            copy = this->mResults->mResults;
            valid = this->mResults->mValid;
        }
        // Posted with no model lock held: the host may call back.
        return this->postResults(copy, valid);
    }

    int32_t copyResults(std::shared_ptr<KyvMlModelResultsBase>& target) override {
        if (target == nullptr) {
            log(ANDROID_LOG_ERROR, "%s: missing results target", "copyResults");
            return KYV_OBJECT_MISSING;
        }
        std::shared_ptr<ResultsT> holder;
        {
            std::lock_guard<std::mutex> lock(this->mModelLock);
            holder = this->mResults;
        }
        if (holder == nullptr) {
            log(ANDROID_LOG_ERROR, "%s: missing results", "copyResults");
            return KYV_OBJECT_MISSING;
        }
        if (holder->mAlgorithmId != target->mAlgorithmId) {
            log(ANDROID_LOG_ERROR, "%s: Error mismatch results types or version", "copyResults");
            return KYV_OBJECT_MISSING;
        }
        target->mValid = holder->mValid;
        target->mAlgorithmId = holder->mAlgorithmId;
        target->mName = holder->mName;
        target->mResults = holder->mResults;
        return KYV_OK;
    }

    // Any thread, without the model mutex (a run holds it): the run in flight
    // ends at the runtime's next layer boundary and no later run reaches the
    // network (the framework asks for it only when it halts).
    void cancelAsync() override {
        trace("%s", "cancelAsync");
        if (this->mWrapper != nullptr) getWrapper()->cancelAsync(false);
    }
    int64_t getPeriodNs() const override { return this->mParams != nullptr ? this->mParams->periodNs : 0; }
    int32_t getPriority() const override { return this->mParams != nullptr ? this->mParams->priority : 0; }
    bool logActive() override { return kyvLogMlOn(mIdentity.logBit); }

    // Model mutex held by the caller (tests: after a run). The wrapper's
    // parameter records and the wrapper.
    const sp<In>& getInParams() const { return mIn; }
    const sp<Out>& getOutParams() const { return mOut; }
    sp<WrapperT> getWrapper() const { return sp<WrapperT>(static_cast<WrapperT*>(this->mWrapper.get())); }

protected:
    // Model mutex held, after the input parameters are set: a status other
    // than 0 ends the run before any frame is gathered (the gesture model's
    // face gate). The base lets every run go on.
    virtual int32_t gate_locked() { return KYV_OK; }

    // Model mutex held. Copies the request's flags and folder and both
    // orientations into the In parameters; logs and changes nothing when a
    // piece is missing.
    void translateInput_locked(const Kyv_Model_t& request) {
        if (this->mParams == nullptr) {
            log(ANDROID_LOG_ERROR, "%s: missing model parameters", "translateInput_locked");
            return;
        }
        if (mIn == nullptr) {
            log(ANDROID_LOG_ERROR, "%s: missing model wrapper parameters", "translateInput_locked");
            return;
        }
        KyvMlEngineIntf* engine = this->getMlEngine();
        if (engine == nullptr) {
            log(ANDROID_LOG_ERROR, "%s: missing engine", "translateInput_locked");
            return;
        }
        Kyv_orientation_t sensor;
        if (!engine->getSensorOrientation(sensor)) {
            log(ANDROID_LOG_ERROR, "%s: missing sensor queue", "translateInput_locked");
            return;
        }
        const std::shared_ptr<KyvConfig> config = engine->getConfig();
        if (config == nullptr) {
            log(ANDROID_LOG_ERROR, "%s: missing configuration", "translateInput_locked");
            return;
        }
        mIn->user = this->mParams->userMode != 0;
        mIn->active = this->mParams->activeMode != 0;
        mIn->modelFolder = request.parameters;
        mIn->appOrientation = config->getDeviceOrientation();
        // Before the sensor queue's first reading its orientation is -1, which
        // no box can be mapped back by (every box would come out empty): the
        // results are then mapped back by the orientation the frame was
        // prepared for.
        mIn->sensorOrientation = sensor.cameraOrientation >= 0 ? sensor.cameraOrientation : mIn->appOrientation;
    }

    template <typename... Args>
    void log(int priority, const char* format, Args... args) const {
        __android_log_print(priority, mIdentity.tag, format, args...);
    }
    template <typename... Args>
    void trace(const char* format, Args... args) const {
        if (kyvLogMlOn(mIdentity.logBit)) log(ANDROID_LOG_DEBUG, format, args...);
    }

    const KyvMlModelIdentity_t mIdentity;
    sp<In> mIn;
    sp<Out> mOut;
    sp<KyvMlModelInterface<In, Out>> mInterface;

private:
    static void setBoxPriors(KyvMlModelWrapperInParamsBase&) {}
    static void setBoxPriors(KyvMlModelHandsSsdWrapperInParams& in) {
        in.boxPriorsFileName = KyvMlModelBase::mDfltBoxPriorsFileName;
    }

    // Model mutex held. The loaded and configured flags; false with a warning.
    bool checkFlags(const char* caller) const {
        if (!this->isLoaded()) {
            log(ANDROID_LOG_WARN, "%s: model not loaded %s(%d)", caller, this->getName().c_str(),
                static_cast<int32_t>(this->getAlgorithmId()));
            return false;
        }
        if (!this->isConfigured()) {
            log(ANDROID_LOG_WARN, "%s: model not configured %s(%d)", caller, this->getName().c_str(),
                static_cast<int32_t>(this->getAlgorithmId()));
            return false;
        }
        return true;
    }

    // Model mutex held. 8 without wrapper (or framework, for a prepare), 3
    // when not loaded or not configured.
    int32_t checkRunnable_locked(const char* caller, bool needsFramework) const {
        if (this->mWrapper == nullptr) {
            log(ANDROID_LOG_ERROR, "%s: missing model wrapper", caller);
            return KYV_OBJECT_MISSING;
        }
        if (needsFramework && this->getFramework() == nullptr) {
            log(ANDROID_LOG_ERROR, "%s: missing ML framework", caller);
            return KYV_OBJECT_MISSING;
        }
        return checkFlags(caller) ? KYV_OK : KYV_NOT_READY;
    }

    // Model mutex held. The holder takes the wrapper's last results.
    void translateResults_locked() {
        this->mResults->mValid = mOut->valid;
        this->mResults->mResults = mOut->results;
    }
};

}  // namespace kyv
