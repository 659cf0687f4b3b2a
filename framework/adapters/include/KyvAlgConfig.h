// KyvAlgConfig<Config>: the adapter template between KyvAlgConfigBase and every adapter that drives one plug-in wrapper.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "KyvAlgConfigBase.h"
#include "KyvAlgorithmWrapperBase.h"
#include "KyvStatus.h"
#include "KyvVendorData.h"
#include "StrongPointer.h"
#include "android/log.h"

namespace kyv {

// Config is a shared pointer to the algorithm's configuration record (to a
// const record for most adapters). The template keeps one more owner of the
// record and the wrapper seen through its common base, and answers the
// result queries from the wrapper.
//
// Construction, as every concrete adapter does it: this constructor; then,
// with a configuration, the In and Out objects (the In object shares the
// record); with both, the KyvAlgorithmInterface<In,Out> (the record's
// algorithm id, the adapter's interface name and version); with the
// interface, the wrapper (the adapter as its parent), handed to
// attachWrapper; makeParams and makeWrapper take these steps. A missing
// piece leaves the later ones empty and the adapter fails in init, prepare
// or process instead; construction reports nothing.
//
// Lifetime: the adapter owns its parameter objects, interface and wrapper;
// the wrapper keeps a plain pointer back to the adapter, so the adapter
// outlives its wrapper's work. The destructor drops the wrapper before the
// record.
template <typename Config>
class KyvAlgConfig : public KyvAlgConfigBase {
public:
    KyvAlgConfig(KyvStateMachineBase* owner, Kyv_algorithms_e algorithmId, const char* name, const char* version,
                 Config config)
        : KyvAlgConfigBase(owner, algorithmId, name, version), mAlgParams(std::move(config)) {}
    // A preview adapter, owned by the preview pipeline.
    KyvAlgConfig(KyvPreviewOwner owner, Kyv_algorithms_e algorithmId, const char* name, const char* version,
                 Config config)
        : KyvAlgConfigBase(owner, algorithmId, name, version), mAlgParams(std::move(config)) {}
    KyvAlgConfig(std::nullptr_t, Kyv_algorithms_e algorithmId, const char* name, const char* version, Config config)
        : KyvAlgConfig(static_cast<KyvStateMachineBase*>(nullptr), algorithmId, name, version, std::move(config)) {}
    // The preview pipeline's or an analysis loop's adapter.
    KyvAlgConfig(KyvAlgOwnerIntf* owner, Kyv_algorithms_e algorithmId, const char* name, const char* version,
                 Config config)
        : KyvAlgConfigBase(owner, algorithmId, name, version), mAlgParams(std::move(config)) {}

    ~KyvAlgConfig() override {
        mAlgWrapper.clear();
        mAlgParams.reset();
    }

    const Config& getAlgParams() const { return mAlgParams; }
    const sp<KyvAlgorithmWrapperBase>& getAlgWrapper() const { return mAlgWrapper; }

    // The wrapper's vendor data; null without wrapper.
    std::shared_ptr<KyvVendorData> getVendorData() override {
        return mAlgWrapper != nullptr ? mAlgWrapper->getVendorData() : nullptr;
    }
    bool isActiveFrameProcessing() override { return true; }
    // The wrapper's status record: non-zero (1) when the wrapper filled it;
    // 0 when it did not, and 0 with nothing written without wrapper.
    int32_t getAlgStatusMeta(Kyv_AlgStatusMeta_t& meta) override {
        if (mAlgWrapper == nullptr) return 0;
        return mAlgWrapper->getAlgStatusMeta(meta) ? 1 : 0;
    }
    const char* translateAlgSpecificStatus(uint32_t code) override {
        return mAlgWrapper != nullptr ? mAlgWrapper->translateAlgSpecificStatus(code) : "UNKNOWN_STATUS";
    }
    const char* translateAlgSpecificError(uint32_t code) override {
        return mAlgWrapper != nullptr ? mAlgWrapper->translateAlgSpecificError(code) : "UNKNOWN_ERROR";
    }

protected:
    // Runs a wrapper's process step, keeps its status in the wrapper's status
    // record and answers it translated; 0 without wrapper. Adapters whose
    // wrapper stays outside the template pass their own.
    static int32_t processWrapper(KyvAlgorithmWrapperBase* wrapper) {
        return wrapper != nullptr ? recordStatus(*wrapper, wrapper->process()) : KYV_OK;
    }
    // Keeps the status of a wrapper's step in its status record and answers
    // it translated.
    static int32_t recordStatus(KyvAlgorithmWrapperBase& wrapper, KyvAlgorithmWrapperBase::Kyv_algStatus_t status) {
        wrapper.mAlgStatusMeta.failed = status;
        return KyvAlgorithmWrapperBase::translateAlgResult(status);
    }

    // The wrapper's answer to isActiveFrameProcessing; false without wrapper.
    // For adapters whose plug-in decides per frame whether it takes part.
    bool wrapperIsActiveFrameProcessing() const {
        return mAlgWrapper != nullptr && mAlgWrapper->isActiveFrameProcessing();
    }

    // Construction, parameter objects: with a configuration, a new In object
    // sharing it (its mConfig) and a new Out object; both stay empty without.
    template <typename In, typename Out>
    void makeParams(sp<In>& in, sp<Out>& out) {
        if (mAlgParams == nullptr) return;
        in = sp<In>::make();
        out = sp<Out>::make();
        in->mConfig = mAlgParams;
    }

    // Construction, the plug-in: with both parameter objects the interface
    // over them (the record's algorithm id, interfaceName, version); with the
    // interface, when withWrapper holds, a Wrapper over it with this adapter
    // as its parent, attached. The wrapper; null when a step is missing.
    template <typename Wrapper, typename Interface, typename In, typename Out>
    sp<Wrapper> makeWrapper(const sp<In>& in, const sp<Out>& out, const char* interfaceName, const char* version,
                            bool withWrapper, sp<Interface>& interface) {
        const uint32_t interfaceId = in != nullptr && out != nullptr ? mAlgParams->algorithmId : 0;
        return makeWrapper<Wrapper>(interfaceId, in, out, interfaceName, version, withWrapper, interface);
    }
    // The same with the interface's algorithm id fixed by the adapter.
    template <typename Wrapper, typename Interface, typename In, typename Out>
    sp<Wrapper> makeWrapper(uint32_t interfaceId, const sp<In>& in, const sp<Out>& out, const char* interfaceName,
                            const char* version, bool withWrapper, sp<Interface>& interface) {
        if (in != nullptr && out != nullptr) {
            interface = sp<Interface>::make(interfaceId, interfaceName, version, in, out);
        }
        if (interface == nullptr || !withWrapper) return nullptr;
        sp<Wrapper> wrapper = sp<Wrapper>::make(this, interface);
        attachWrapper(wrapper);
        return wrapper;
    }

    // The two texts of a refused frame setup; both take the operation.
    static constexpr const char* kInsufficientFrames = "%s: insufficient frames available";
    static constexpr const char* kSetupFramesError = "%s: Setup I/O frames with wrapper error";

    // The wrapper's frame setup with the adapter's selected input, alternate
    // input and output frames, translated; a refusal is logged with
    // refusalFormat (its one "%s" the operation) under tag (the adapter's
    // log tag).
    template <typename Wrapper>
    int32_t setupWrapperFrames(Wrapper& wrapper, const char* tag, const char* operation,
                               const char* refusalFormat = kInsufficientFrames) {
        return setupWrapperFrames(wrapper, selectInputFrames(), tag, operation, refusalFormat);
    }
    // The same with input frames the adapter has already selected (and
    // looked at).
    template <typename Wrapper>
    int32_t setupWrapperFrames(Wrapper& wrapper, const FrameList& inputs, const char* tag, const char* operation,
                               const char* refusalFormat = kInsufficientFrames) {
        const int32_t status = KyvAlgorithmWrapperBase::translateAlgResult(
                wrapper.setupInputOutputFrames(inputs, selectAltInputFrames(), selectOutputFrames()));
        if (status != KYV_OK) __android_log_print(ANDROID_LOG_ERROR, tag, refusalFormat, operation);
        return status;
    }

    // Who hears an adapter's cancelAsync besides the plug-in's wrapper.
    enum class CancelScope {
        AdapterAndWrapper,  // the adapter is marked cancelled too (isCanceled answers true)
        WrapperOnly,        // the adapter's own mark stays as it was
    };
    // The cancelAsync of an adapter whose plug-in can stop: marks the adapter
    // (with AdapterAndWrapper), then forwards to the wrapper's cancelAsync
    // when there is a wrapper. Any thread.
    template <typename Wrapper>
    void cancelWithWrapper(const sp<Wrapper>& wrapper, bool wait, CancelScope scope) {
        if (scope == CancelScope::AdapterAndWrapper) KyvAlgConfigBase::cancelAsync(wait);
        if (wrapper != nullptr) wrapper->cancelAsync(wait);
    }

    // The last construction step: keeps the wrapper and takes its frame
    // counts. A null wrapper changes nothing (both counts stay 1).
    void attachWrapper(const sp<KyvAlgorithmWrapperBase>& wrapper) {
        if (wrapper == nullptr) return;
        mAlgWrapper = wrapper;
        setMinInputs(wrapper->mMinInputFrames);
        setRequiredOutputs(wrapper->mMinOutputFrames);
    }

    Config mAlgParams;
    sp<KyvAlgorithmWrapperBase> mAlgWrapper;
};

}  // namespace kyv
