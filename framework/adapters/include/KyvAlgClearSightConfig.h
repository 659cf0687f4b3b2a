// KyvAlgClearSightConfig: the capture adapter of the colour/mono fusion (algorithm 9) over the plug-in opened by name.
#pragma once

#include <cstdint>
#include <memory>

#include "KyvAlgConfig.h"
#include "KyvClearSightWrapper.h"
#include "Kyv_QCClearSight_t.h"
#include "StrongPointer.h"

namespace kyv {

// Fuses a colour frame with the mono frame of the same instant through the
// wrapper of libkyvalg-qcfusion (opened once per process). It hands the
// plug-in the dual camera's calibration bytes, the mono camera's exposure
// time and ISO from the reference record's capture result, and the
// brightness, smoothing and sharpness of the tuning row that fits the lux
// the fusion state machine stored in this adapter's own copy of the record;
// after process the plug-in records that row in its tuning block, which
// getVendorData hands on. Runs on the thread of the state machine's
// algorithm chain; the record's lux is set before the chain starts.
class KyvAlgClearSightConfig : public KyvAlgConfig<std::shared_ptr<Kyv_QCClearSight_t>> {
public:
    KyvAlgClearSightConfig(KyvStateMachineBase* owner, std::shared_ptr<Kyv_QCClearSight_t> config);
    ~KyvAlgClearSightConfig() override;

    int32_t init() override;
    // KYV_FAILED without configuration or wrapper; the translated frame-setup
    // status when frames are missing; else the In parameters (mono exposure,
    // the row's intensities) and the plug-in's translated prepare.
    int32_t prepare() override;
    // KYV_FAILED without wrapper; else the plug-in's translated status, the
    // tuning row handed to the plug-in whatever it was.
    int32_t process() override;
    bool logActive() override;
    // The input (colour) and alternate-input (mono) frames without empty entries.
    FrameList selectInputFrames() override;
    FrameList selectAltInputFrames() override;

    const sp<KyvClearSightParams>& getInParams() const { return mInParams; }
    const sp<KyvClearSightOutParams>& getOutParams() const { return mOutParams; }

private:
    void initWrapper(const std::shared_ptr<Kyv_QCClearSight_t>& config, sp<KyvClearSightParams>& in,
                     sp<KyvClearSightOutParams>& out);
    // The key stream's row for the stored lux and the selected input count.
    bool currentRow(const std::shared_ptr<Kyv_QCClearSight_t>& config, const std::string& keyStream,
                    Kyv_qc_clearsight_dynamicParameters_t& row);
    FrameList trimmed(const FrameList& frames, const char* operation) const;

    sp<KyvClearSightParams> mInParams;
    sp<KyvClearSightOutParams> mOutParams;
    sp<KyvClearSightInterface> mInterface;
    sp<KyvClearSightWrapper> mWrapper;
};

}  // namespace kyv
