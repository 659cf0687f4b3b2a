// Algorithm<W,In,Out>: drives one linked plug-in wrapper W for one element of a background job.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <rapidjson/document.h>

#include "AlgorithmBase.h"
#include "JobBlock.h"
#include "KyvAlgorithmInterface.h"
#include "KyvDebugGlobals.h"
#include "KyvStatus.h"
#include "PostProc.h"
#include "android/log.h"

namespace kyv {

// True for a wrapper that reads files named by the description (the
// watermark): it is given the job's file root as the only folder to read.
template <typename W, typename = void>
struct ReadsDescriptionFiles : std::false_type {};
// Matches when setWatermarkDirectory can be called with a std::string on an lvalue of W: void_t
// then yields void, the same type as the default argument, so this specialization wins. For a W
// without such a method the substitution fails silently and the false primary template stays in
// force.
template <typename W>
struct ReadsDescriptionFiles<W, std::void_t<decltype(std::declval<W&>().setWatermarkDirectory(std::string()))>>
        : std::true_type {};

// W is a plug-in wrapper with the exported statics algorithmID,
// algorithmName, algorithmVersion, interfaceName and interfaceVersion and a
// constructor W(KyvAlgWrapperParent*, sp<KyvAlgorithmInterface<In, Out>>);
// In has deSerialize for the element's "parameters". Worker thread only.
template <typename W, typename In, typename Out>
class Algorithm : public AlgorithmBase {
public:
    using Interface = KyvAlgorithmInterface<In, Out>;

    // Both parameter objects are made here so that readElement can fill mInParams before there is
    // a wrapper. mInterface and mWrapper stay null until init has read the element, which is what
    // the null checks in prepare and process detect.
    Algorithm(PostProc* owner, int32_t debugIndex)
        : AlgorithmBase(owner, static_cast<int32_t>(W::algorithmID)),
          mDebugIndex(debugIndex),
          mInterfaceName(W::interfaceName),
          mInterfaceVersion(W::interfaceVersion),
          mInParams(sp<In>::make()),
          mOutParams(sp<Out>::make()) {
        setName(W::algorithmName);
        setVersion(W::algorithmVersion);
    }

    // 1 without parameter objects, 6 for an element that is not an object
    // or unreadable "parameters", else the wrapper's translated init.
    int32_t init(const sp<JobBlock>& job, const rapidjson::Value& element) override {
        trace("%s: E", "init");
        int32_t status = readElement(job, element);
        if (status != KYV_OK) return status;
        if (logActive()) {
            mInParams->DEBUG_logInfo();
            mOutParams->DEBUG_logInfo();
        }
        // Built only after readElement succeeded, so mInParams already holds the element's
        // parameters when the interface, and through it the wrapper, receives it.
        mInterface = sp<Interface>::make(static_cast<uint32_t>(mId), mInterfaceName.c_str(),
                                         mInterfaceVersion.c_str(), mInParams, mOutParams);
        mWrapper = sp<W>::make(this, mInterface);
        // if constexpr drops the call for a W without the method, where it would not compile. The
        // folder has to be set before the wrapper's own init runs below; without an owner it is an
        // empty string.
        if constexpr (ReadsDescriptionFiles<W>::value) {
            mWrapper->setWatermarkDirectory(mPostProc != nullptr ? mPostProc->getFileRoot() : std::string());
        }
        // The base class keeps its own reference so that the frame dumps can reach the frame lists
        // without knowing W. Both references stay set when the wrapper's init fails, so the caller
        // has to go by the returned status, not by the presence of a wrapper.
        setBaseWrapper(mWrapper);
        status = KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->init());
        if (status != KYV_OK) {
            log(ANDROID_LOG_ERROR, "%s[%s]: unable to init wrapper...", "init", mName.c_str());
        }
        trace("%s: X", "init");
        return status;
    }

    int32_t readElement(const sp<JobBlock>& job, const rapidjson::Value& element) override {
        if (mInParams == nullptr || mOutParams == nullptr) return KYV_NO_MEMORY;
        if (!element.IsObject()) {
            log(ANDROID_LOG_ERROR, "%s: Object type expected but not found", "init");
            return KYV_CONFIG_FAILURE;
        }
        parseJsonAlgorithm(element);
        auto parameters = element.FindMember("parameters");
        if (parameters != element.MemberEnd()) {
            // A missing "parameters" member is no error and leaves mInParams as constructed. One
            // that cannot be read returns here, before the inputs, the outputs and the job are
            // stored.
            const int32_t status = parseJsonParameters(parameters->value);
            if (status != KYV_OK) return status;
        }
        auto inputs = element.FindMember("inputs");
        // The list readers give no status: a malformed list comes back shorter or empty and
        // readElement still returns KYV_OK. Without the member the previous list is kept.
        if (inputs != element.MemberEnd()) mInputs = parseJsonInputs(inputs->value);
        auto outputs = element.FindMember("outputs");
        if (outputs != element.MemberEnd()) mOutputs = parseJsonOutputs(outputs->value);
        setJob(job);
        return KYV_OK;
    }

    int32_t parseJsonParameters(const rapidjson::Value& parameters) override {
        trace("%s", "parseJsonParameters");
        return mInParams->deSerialize(parameters);
    }

    // 8 without wrapper; the frame stages' statuses; the wrapper's translated
    // setupInputOutputFrames and prepare.
    int32_t prepare() override {
        trace("%s: E", "prepare");
        if (mWrapper == nullptr) {
            log(ANDROID_LOG_ERROR, "%s: missing wrapper instance", "prepare");
            return KYV_OBJECT_MISSING;
        }
        std::vector<sp<KyvPixelFrameData>> inputs;
        std::vector<sp<KyvPixelFrameData>> auxInputs;
        // Frames are looked up through the owner, so this needs a non-null mPostProc as well as
        // the job and the lists stored by readElement.
        int32_t status = mPostProc->getInputFrames(mJob, mInputs, inputs, auxInputs);
        if (status != KYV_OK) {
            log(ANDROID_LOG_ERROR, "%s: unable to obtain frames input=%zu auxInput=%zu", "prepare", inputs.size(),
                auxInputs.size());
            return status;
        }
        std::vector<sp<KyvPixelFrameData>> outputs;
        std::vector<sp<KyvPixelFrameData>> auxOutputs;
        status = mPostProc->getOutputFrames(mJob, mOutputs, outputs, auxOutputs);
        if (status != KYV_OK) {
            log(ANDROID_LOG_ERROR, "%s: unable to obtain frames output=%zu auxOutput=%zu", "prepare", outputs.size(),
                auxOutputs.size());
            return status;
        }
        // The wrapper must have its frames before its own prepare runs. auxOutputs is not passed
        // on; it serves only the lookup and its error line.
        status = KyvAlgorithmWrapperBase::translateAlgResult(
                mWrapper->setupInputOutputFrames(inputs, auxInputs, outputs));
        if (status != KYV_OK) {
            log(ANDROID_LOG_ERROR, "%s: insufficient frames available", "prepare");
            return status;
        }
        status = KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->prepare());
        trace("%s: X", "prepare");
        return status;
    }

    // 3 without wrapper, else the wrapper's translated process.
    int32_t process() override {
        trace("%s", "process");
        if (mWrapper == nullptr) {
            log(ANDROID_LOG_ERROR, "%s: missing wrapper instance", "process");
            return KYV_NOT_READY;
        }
        const int32_t status = KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->process());
        if (status != KYV_OK) log(ANDROID_LOG_ERROR, "%s: wrapper for process error", "process");
        return status;
    }

    int32_t updateResults(bool) override {
        trace("%s", "updateResults");
        return KYV_OK;
    }
    // Leaves the caller's pointer untouched, so KYV_OK does not mean that there are results to
    // read.
    int32_t copyResults(std::shared_ptr<KyvAlgResultsBase>&) override {
        trace("%s", "copyResults");
        return KYV_OK;
    }
    bool logActive() override { return kyvAlgorithmDebugEnabled(mDebugIndex); }

    const sp<In>& getInParams() const { return mInParams; }
    const sp<W>& getWrapper() const { return mWrapper; }

private:
    // The arguments end up in a C variadic call, so each must match its format specifier and be a
    // plain type: pass c_str(), not a std::string.
    template <typename... Args>
    void log(int priority, const char* format, Args... args) {
        __android_log_print(priority, "Algorithm", format, args...);
    }
    template <typename... Args>
    void trace(const char* format, Args... args) {
        // The flag is asked on each call, but the arguments have been evaluated by then, so costly
        // ones are paid for even with traces off.
        if (logActive()) __android_log_print(ANDROID_LOG_DEBUG, "Algorithm", format, args...);
    }

    const int32_t mDebugIndex;
    sp<W> mWrapper;
    sp<Interface> mInterface;
    std::string mInterfaceName;
    std::string mInterfaceVersion;
    sp<In> mInParams;
    sp<Out> mOutParams;
};

}  // namespace kyv
