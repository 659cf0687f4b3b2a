// KyvZXingBarcodeConfig: the newest preview frame to the barcode wrapper, its run timed, and swap of two barcode results.
#include "KyvZXingBarcodeConfig.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "KyvBgAnalysis.h"
#include "KyvDebugGlobals.h"
#include "KyvStatus.h"
#include "KyvTime.h"

// Passes preview frames from the background analysis to the barcode wrapper, runs it and logs how
// long the run took. The constructor makes one results object and gives it to both the wrapper and
// the base class, so what the wrapper writes there is reachable through this object. prepare()
// loads the frames that process() works on, and both do nothing and report success while the
// configuration has the algorithm disabled.
#define LOG_TAG "KyvZXingBarcodeConfig"
#include "KyvLog.h"

namespace kyv {
namespace {

constexpr int kBarcodeDebugIndex = 2;
constexpr int kBarcodeTimingDebugIndex = 11;
constexpr int32_t kZXingBarcodeMaxPeriodMs = 5000;

}  // namespace

void swap(Kyv_barcodeDecodeResults_Zxing_t& a, Kyv_barcodeDecodeResults_Zxing_t& b) noexcept {
    using std::swap;
    // Unqualified calls let a member type's own swap be chosen, with std::swap as the fallback.
    swap(a.mValid, b.mValid);
    swap(a.mAlgorithmId, b.mAlgorithmId);
    swap(a.version, b.version);
    swap(a.timeStamp, b.timeStamp);
    swap(a.decodeResult, b.decodeResult);
}

KyvZXingBarcodeConfig::KyvZXingBarcodeConfig(KyvBgAnalysis* owner,
                                             std::shared_ptr<const Kyv_barcodeDecodeConfig_Zxing_t> config)
    : KyvAnalysisAlgConfig(owner, KYV_ALGO_BARCODE, "ZXingBarcodeConfig", "01.00.000", std::move(config)),
      mAnalysis(owner) {
    KYV_LOGAD(kBarcodeDebugIndex, "%s", __func__);
    auto results = std::make_shared<Kyv_barcodeDecodeResults_Zxing_t>();
    mWrapper = sp<KyvZXingBarcodeWrapper>::make(this, KYV_ALGO_BARCODE, "ZXingBarcodeConfig", "01.00.000",
                                                mAlgParams, results);
    mAlgWrapper = mWrapper;
    // The wrapper already has its reference, so this one can be moved.
    setResults(std::move(results));
    setMinInputs(mWrapper->mMinInputFrames);
    setRequiredOutputs(mWrapper->mMinOutputFrames);
}

bool KyvZXingBarcodeConfig::logActive() { return kyvAlgorithmDebugEnabled(kBarcodeDebugIndex); }

int32_t KyvZXingBarcodeConfig::getNextScheduledCall() {
    if (mAlgParams == nullptr) return -1;
    if (logActive()) mAlgParams->DEBUG_logInfo();
    // Keeps the period within 0 to 5000 ms: 7000 becomes 5000 and -20 becomes 0. The -1 returned
    // above for missing parameters therefore cannot be mistaken for a configured period.
    return std::clamp(mAlgParams->analysTimeDifMs, 0, kZXingBarcodeMaxPeriodMs);
}

int32_t KyvZXingBarcodeConfig::prepare() {
    KYV_LOGAD(kBarcodeDebugIndex, "%s", __func__);
    if (!enabledByConfig()) {
        KYV_LOGAD(kBarcodeDebugIndex, "%s: Not Enabled", __func__);
        return KYV_OK;
    }
    if (mAnalysis == nullptr) return KYV_OBJECT_MISSING;
    const int32_t required = getMinInputs();
    std::vector<sp<KyvPixelFrameData>> frames;
    mAnalysis->getCandidateFrames(KyvBgAnalysis::kFramePreview, required, frames);
    // Too few frames is a failure, while too many is only logged and all of them are passed on.
    if (static_cast<int32_t>(frames.size()) < required) {
        KYV_LOGAD(kBarcodeDebugIndex, "%s: Not enough input frames, required=%d, found=%zu", __func__, required,
                  frames.size());
        return KYV_FAILED;
    }
    if (static_cast<int32_t>(frames.size()) > required) {
        KYV_LOGAD(kBarcodeDebugIndex, "%s: too many input frames, required=%d, found=%zu", __func__, required,
                  frames.size());
    }
    if (mWrapper == nullptr) return KYV_OBJECT_MISSING;
    // Drops the frames of the previous run, which would otherwise be processed together with the
    // new ones.
    mWrapper->clearInputFrames();
    for (sp<KyvPixelFrameData>& frame : frames) mWrapper->mInputFrames.push_back(std::move(frame));
    return KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->prepare());
}

int32_t KyvZXingBarcodeConfig::process() {
    KYV_LOGAD(kBarcodeDebugIndex, "%s", __func__);
    if (!enabledByConfig()) return KYV_OK;
    if (mWrapper == nullptr) return KYV_OBJECT_MISSING;
    // The monotonic clock is not affected by changes to the wall clock, so the difference is a
    // true duration.
    const nsecs_t start = systemTime(SYSTEM_TIME_MONOTONIC);
    const int32_t status = KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->process());
    const nsecs_t elapsed = systemTime(SYSTEM_TIME_MONOTONIC) - start;
    KYV_LOGAD(kBarcodeTimingDebugIndex, "%s: Profiler time = %ld ms", "process", static_cast<long>(ns2ms(elapsed)));
    return status;
}

}  // namespace kyv
