// KyvAlgMorphoHDRConfig: the capture adapter of the HDR merge (algorithm 3) over the linked Morpho HDR plug-in.
#pragma once

#include <cstdint>
#include <memory>

#include "KyvAlgConfig.h"
#include "KyvHDRParams.h"
#include "KyvMorphoHDRWrapper.h"
#include "Kyv_Morpho_HDR_t.h"
#include "StrongPointer.h"

namespace kyv {

class KyvVendorData;

// Merges the three bracketed frames of an HDR capture with
// KyvMorphoHDRWrapper. The frame records of its inputs go to the plug-in,
// which reads each frame's luma and luma-histogram covariance from their
// analysis. After a successful merge it writes the maker notes 0x643C (merge
// time in ms), 0x5602 (luma per frame) and 0x6450 (histogram covariance per
// frame) into a vendor-data container of its own, which getVendorData
// returns. init, prepare and process run on the snapshot process thread;
// cancelAsync comes from the cancelling thread and suspends the merge.
class KyvAlgMorphoHDRConfig : public KyvAlgConfig<std::shared_ptr<const Kyv_Morpho_HDR_t>> {
public:
    static constexpr int kDebugIndex = 16;

    KyvAlgMorphoHDRConfig(KyvStateMachineBase* owner, std::shared_ptr<const Kyv_Morpho_HDR_t> config);
    ~KyvAlgMorphoHDRConfig() override;

    // 0.
    int32_t init() override;
    // 0 without wrapper; the translated frame-setup status when the plug-in
    // lacks frames; else the translated status of the plug-in's prepare.
    int32_t prepare() override;
    // The translated status of the merge (10 when cancelled); 0 without
    // wrapper. The three maker notes only after a successful merge.
    int32_t process() override;
    void cancelAsync(bool wait) override;
    // The adapter's own container: the same before and after process.
    std::shared_ptr<KyvVendorData> getVendorData() override;
    bool logActive() override;

    // Fresh In and Out objects; In carries the configuration.
    void initWrapper(std::shared_ptr<const Kyv_Morpho_HDR_t> config, sp<KyvHDRInParams>& in,
                     sp<KyvHDROutParams>& out);

    const sp<KyvHDROutParams>& getOutParams() const { return mOutParams; }

private:
    sp<KyvHDRInParams> mInParams;
    sp<KyvHDROutParams> mOutParams;
    sp<KyvHDRInterface> mInterface;
    sp<KyvMorphoHDRWrapper> mWrapper;
    std::shared_ptr<KyvVendorData> mVendorData;
};

}  // namespace kyv
