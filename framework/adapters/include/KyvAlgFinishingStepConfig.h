// KyvAlgFinishingStepConfig<Config, In, Out, Wrapper>: the phases shared by the one-picture finishing steps (image refiner, watermark) over their linked plug-ins.
#pragma once

#include <cstdint>
#include <utility>

#include "KyvAlgConfig.h"
#include "KyvAlgorithmWrapper.h"
#include "KyvDebugGlobals.h"
#include "KyvStatus.h"
#include "StrongPointer.h"
#include "android/log.h"

namespace kyv {

// A finishing step reads its settings into In parameters of its own, calls
// its linked plug-in's Wrapper (identity from the wrapper's exported
// statics) and keeps the template's generic wrapper empty: no vendor data,
// no status record. The adapter builds In and Out in its constructor (its
// initWrapper), then calls makeStepWrapper; the phases are this class's, the
// adapter filling In again through refreshBeforePrepare between the frame
// setup and the plug-in's prepare.
//
// Lines go out under the adapter's log tag; "%s: E"/"%s: X" only under its
// algorithm debug flag. init, prepare and process run on the snapshot
// process thread; cancelAsync on any thread.
//
// Lifetime: In, Out, interface and wrapper are released in that order,
// before the template part.
template <typename Config, typename In, typename Out, typename Wrapper>
class KyvAlgFinishingStepConfig : public KyvAlgConfig<Config> {
public:
    using Interface = KyvAlgorithmInterface<In, Out>;

    ~KyvAlgFinishingStepConfig() override {
        mInParams.clear();
        mOutParams.clear();
        mInterface.clear();
        mWrapper.clear();
    }

    // KYV_OBJECT_MISSING without wrapper; else the translated status of the
    // plug-in's init.
    int32_t init() override {
        debugLine("init", "E");
        if (mWrapper == nullptr) return KYV_OBJECT_MISSING;
        return KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->init());
    }

    // 0 without wrapper; KYV_FAILED with fewer selected inputs or outputs
    // than the plug-in needs; the translated frame-setup status; else, after
    // refreshBeforePrepare, the translated status of the plug-in's prepare.
    int32_t prepare() override {
        debugLine("prepare", "E");
        if (mWrapper == nullptr) return KYV_OK;
        if (static_cast<int64_t>(this->selectInputFrames().size()) < this->getMinInputs() ||
            static_cast<int64_t>(this->selectOutputFrames().size()) < this->getRequiredOutputs()) {
            __android_log_print(ANDROID_LOG_ERROR, mTag, "%s Not enough input/output buffers to perform %s", "prepare",
                                mStepName);
            return KYV_FAILED;
        }
        const int32_t setup =
                this->setupWrapperFrames(*mWrapper, mTag, "prepare", KyvAlgConfig<Config>::kSetupFramesError);
        if (setup != KYV_OK) return setup;
        refreshBeforePrepare();
        const int32_t result = KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->prepare());
        debugLine("prepare", "X");
        return result;
    }

    // The translated status of the plug-in's process; 0 without wrapper.
    int32_t process() override {
        debugLine("process", "E");
        const int32_t result = KyvAlgConfig<Config>::processWrapper(mWrapper.get());
        debugLine("process", "X");
        return result;
    }

    // Marks the adapter cancelled and forwards to the plug-in.
    void cancelAsync(bool wait) override {
        this->cancelWithWrapper(mWrapper, wait, KyvAlgConfig<Config>::CancelScope::AdapterAndWrapper);
    }

    bool logActive() override { return kyvAlgorithmDebugEnabled(mDebugIndex); }

    const sp<In>& getInParams() const { return mInParams; }
    const sp<Out>& getOutParams() const { return mOutParams; }

protected:
    // tag: the adapter's log tag; debugIndex: its algorithm debug flag;
    // stepName: the step as the frame-count refusal names it.
    KyvAlgFinishingStepConfig(KyvStateMachineBase* owner, Config config, const char* tag, int debugIndex,
                              const char* stepName)
        : KyvAlgConfig<Config>(owner, static_cast<Kyv_algorithms_e>(Wrapper::algorithmID), Wrapper::algorithmName,
                               Wrapper::algorithmVersion, std::move(config)),
          mTag(tag),
          mDebugIndex(debugIndex),
          mStepName(stepName) {}

    // Construction, after the adapter's initWrapper: with In and Out, both
    // logged and the interface over them (interfaceId, the wrapper's
    // interface name and version); with the interface, the wrapper (this
    // adapter its parent) and its frame counts.
    void makeStepWrapper(uint32_t interfaceId) {
        if (mInParams != nullptr && mOutParams != nullptr) {
            mInParams->DEBUG_logInfo();
            mOutParams->DEBUG_logInfo();
            mInterface = sp<Interface>::make(interfaceId, Wrapper::interfaceName, Wrapper::interfaceVersion, mInParams,
                                             mOutParams);
        }
        if (mInterface != nullptr) {
            mWrapper = sp<Wrapper>::make(this, mInterface);
            this->setMinInputs(mWrapper->mMinInputFrames);
            this->setRequiredOutputs(mWrapper->mMinOutputFrames);
        }
    }

    // The adapter's own refresh of In before the plug-in's prepare (the
    // wrapper is there and has its frames).
    virtual void refreshBeforePrepare() = 0;

    sp<In> mInParams;
    sp<Out> mOutParams;
    sp<Interface> mInterface;
    sp<Wrapper> mWrapper;

private:
    // "%s: E" or "%s: X" with operation, under the algorithm debug flag.
    void debugLine(const char* operation, const char* mark) const {
        if (kyvAlgorithmDebugEnabled(mDebugIndex)) {
            __android_log_print(ANDROID_LOG_DEBUG, mTag, "%s: %s", operation, mark);
        }
    }

    const char* const mTag;
    const int mDebugIndex;
    const char* const mStepName;
};

}  // namespace kyv
