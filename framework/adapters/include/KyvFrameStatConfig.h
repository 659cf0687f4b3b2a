// KyvFrameStatConfig: the foreground analysis adapter of the frame statistics (algorithm 33) and the reference-histogram exchange.
#pragma once

#include <cstdint>
#include <memory>

#include "KyvAlgConfig.h"
#include "KyvFrameStatWrapper.h"
#include "Kyv_Analysis_t.h"
#include "Kyv_frameStat_config_t.h"
#include "StrongPointer.h"

namespace kyv {

// Measures every analysed preview frame through KyvFrameStatWrapper: the
// foreground analysis gives the analysis images of the current and the
// previous frame as inputs and the current frame's analysis record as the
// analysis output; the plug-in writes into the adapter's own record, which
// the adapter then copies into the frame's record with the capture manager's
// reference histogram (the histogram of the first frame analysed after the
// last snapshot). Built and run only on the foreground-analysis thread; its
// members need no lock.
class KyvFrameStatConfig : public KyvAlgConfig<std::shared_ptr<const Kyv_frameStat_config_t>> {
public:
    // owner: the foreground analysis. Without a configuration the adapter has
    // no wrapper and its phases do nothing.
    KyvFrameStatConfig(KyvAlgOwnerIntf* owner, std::shared_ptr<const Kyv_frameStat_config_t> config);

    // Creates the plug-in's input parameters (secondDS from config) and the
    // adapter's own analysis record (256 bins, nothing valid).
    static void initWrapper(const std::shared_ptr<const Kyv_frameStat_config_t>& config,
                            sp<KyvFrameStatInputParams>& in, sp<Kyv_Analysis_t>& out);

    // The record of the frame being analysed; set before each run.
    void setAnalysisOutput(sp<Kyv_Analysis_t> analysis) { mAnalysisOutput = std::move(analysis); }
    // Whether the analysis images are halved once more ("secondDS").
    bool isSecondDS() const { return mAlgParams != nullptr && mAlgParams->secondDS; }

    // The selected frames to the wrapper, then its prepare. 0 without
    // wrapper; the setup's status with "%s: insufficient frames available"
    // (also while fewer frames than the wrapper's minimum are selected: the
    // first analysed frame has no previous one); the wrapper's status.
    int32_t prepare() override;
    // The wrapper's run, then, whatever its status, the copy into the frame's
    // record (updateResult). 0 without wrapper.
    int32_t process() override;
    bool logActive() override;

    // Copies src's scores and statistics into dst and exchanges the
    // reference histogram with the capture manager (see the class comment);
    // without engine, snapshot management thread or capture manager the
    // exchange is skipped with an error line and dst keeps an invalid
    // reference.
    void updateResult(const sp<Kyv_Analysis_t>& dst, const sp<Kyv_Analysis_t>& src);

private:
    sp<KyvFrameStatInputParams> mInParams;
    sp<Kyv_Analysis_t> mOutput;          // written by the plug-in
    sp<Kyv_Analysis_t> mAnalysisOutput;  // the frame's record
    sp<KyvFrameStatInterface> mInterface;
    sp<KyvFrameStatWrapper> mWrapper;
};

}  // namespace kyv
