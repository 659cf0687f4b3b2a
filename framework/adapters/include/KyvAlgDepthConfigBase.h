// KyvAlgDepthConfigBase<Record>: what every dual-camera depth adapter holds: its plug-in's parameter objects, interface, wrapper and vendor data.
#pragma once

#include <cstdint>
#include <memory>

#include "KyvAlgConfig.h"
#include "KyvDebugGlobals.h"
#include "KyvVendorData.h"
#include "StrongPointer.h"
#include "android/log.h"

namespace kyv {

// What an adapter over Record names and drives; each depth adapter's header
// specialises it for its record with:
//   In, Out, Interface, Wrapper   the plug-in's parameter, interface and
//                                 wrapper types
//   kAlgorithm, kConfigName       the adapter's algorithm id and name
//   kInterfaceName                the name of its interface
//   kClassName                    its class name, also its log tag
//   kDebugIndex                   its algorithm debug index
// and whatever the adapter's own steps read (see KyvAlgDepthConfig).
template <typename Record>
struct KyvDepthPlugin;

// Owns the In and Out parameters, the interface over them, the wrapper and
// the vendor data the adapter hands on (made empty at construction); the
// concrete adapter makes them in its constructor. The destructor drops the
// wrapper first (it holds the interface, which holds the parameters), with
// "~<class>: E"/"X" debug lines. Frames are selected as the base selects them.
template <typename Record>
class KyvAlgDepthConfigBase : public KyvAlgConfig<std::shared_ptr<Record>> {
public:
    using Plugin = KyvDepthPlugin<Record>;
    using In = typename Plugin::In;
    using Out = typename Plugin::Out;
    using Interface = typename Plugin::Interface;
    using Wrapper = typename Plugin::Wrapper;
    using FrameList = KyvAlgConfigBase::FrameList;

    KyvAlgDepthConfigBase(KyvStateMachineBase* owner, std::shared_ptr<Record> config)
        : KyvAlgConfig<std::shared_ptr<Record>>(owner, Plugin::kAlgorithm, Plugin::kConfigName, "01.00.000",
                                                std::move(config)) {}
    ~KyvAlgDepthConfigBase() override {
        trace("E");
        this->mAlgWrapper.clear();
        mWrapper.clear();
        mInterface.clear();
        mInParams.clear();
        mOutParams.clear();
        mVendorData.reset();
        trace("X");
    }

    std::shared_ptr<KyvVendorData> getVendorData() override { return mVendorData; }
    bool logActive() override { return kyvAlgorithmDebugEnabled(Plugin::kDebugIndex); }
    FrameList selectInputFrames() override { return KyvAlgConfigBase::selectInputFrames(); }
    FrameList selectAltInputFrames() override { return KyvAlgConfigBase::selectAltInputFrames(); }

    const sp<In>& getInParams() const { return mInParams; }
    const sp<Out>& getOutParams() const { return mOutParams; }
    const sp<Wrapper>& getWrapper() const { return mWrapper; }

protected:
    sp<In> mInParams;
    sp<Out> mOutParams;
    sp<Interface> mInterface;
    sp<Wrapper> mWrapper;
    std::shared_ptr<KyvVendorData> mVendorData;

private:
    // The destructor's debug line "~<class>: <step>" under the adapter's
    // tag, when its debug index is on.
    static void trace(const char* step) {
        if (kyvAlgorithmDebugEnabled(Plugin::kDebugIndex)) {
            __android_log_print(ANDROID_LOG_DEBUG, Plugin::kClassName, "~%s: %s", Plugin::kClassName, step);
        }
    }
};

}  // namespace kyv
