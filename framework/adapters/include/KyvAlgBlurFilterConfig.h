// KyvAlgBlurFilterConfig: the capture adapter of the blur filter (algorithm 8) over the linked blur plug-in.
#pragma once

#include <cstdint>
#include <memory>

#include <rapidjson/fwd.h>

#include "KyvAlgConfig.h"
#include "KyvBlurFilterParams.h"
#include "KyvBlurFilterWrapper.h"
#include "Kyv_blurFilter_config_t.h"
#include "StrongPointer.h"

namespace kyv {

// Blurs the capture with the gaussian, box or pixelation kernel of the
// "test-blur" section through KyvBlurFilterWrapper. The In parameters are
// made once, at construction, from the configuration (radius twice the
// strength); the plug-in's metadata block is the adapter's vendor data.
// init, prepare and process run on the snapshot process thread;
// buildAlgoParametersToJMS writes the same In parameters into a background
// job description on the transfer thread.
class KyvAlgBlurFilterConfig : public KyvAlgConfig<std::shared_ptr<const Kyv_blurFilter_config_t>> {
public:
    KyvAlgBlurFilterConfig(KyvStateMachineBase* owner, std::shared_ptr<const Kyv_blurFilter_config_t> config);
    ~KyvAlgBlurFilterConfig() override;

    // 0; the plug-in is first asked at prepare.
    int32_t init() override;
    // 0 without wrapper; the translated frame-setup status when the plug-in
    // lacks frames; else the translated status of the plug-in's prepare.
    int32_t prepare() override;
    // The translated status of the plug-in's process; 0 without wrapper.
    int32_t process() override;
    bool logActive() override;
    // The In parameters' keys; 8 (nothing written) without them.
    int32_t buildAlgoParametersToJMS(Allocator& allocator, rapidjson::Value& parameters) override;

    const sp<KyvBlurFilterParams>& getInParams() const { return mInParams; }
    const sp<KyvBlurFilterOutParams>& getOutParams() const { return mOutParams; }

private:
    void initWrapper();

    sp<KyvBlurFilterParams> mInParams;
    sp<KyvBlurFilterOutParams> mOutParams;
    sp<KyvBlurFilterInterface> mInterface;
    sp<KyvBlurFilterWrapper> mWrapper;
};

}  // namespace kyv
