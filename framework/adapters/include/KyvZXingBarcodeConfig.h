// KyvZXingBarcodeConfig: the background barcode adapter (algorithm 34) over the barcode plug-in, and swap of two barcode results.
#pragma once

#include <cstdint>
#include <memory>

#include "KyvAnalysisAlgConfig.h"
#include "KyvZXingBarcodeWrapper.h"
#include "Kyv_barcodeDecodeConfig_Zxing_t.h"
#include "Kyv_barcodeDecodeResults_Zxing_t.h"
#include "StrongPointer.h"

namespace kyv {

class KyvBgAnalysis;

// Exchanges the valid flag, algorithm id, version, timestamp and decoded
// barcode of a and b; each keeps its own name.
void swap(Kyv_barcodeDecodeResults_Zxing_t& a, Kyv_barcodeDecodeResults_Zxing_t& b) noexcept;

// Decodes QR and one-dimensional codes in the newest preview frame, every
// "analysTimeDifMs" (0..5000 ms). The wrapper writes straight into the
// adapter's results object; the background analysis copies it into its store
// after each run, and the scene classifier turns a valid result into the
// barcode scene property. Built and run on the background-analysis thread.
class KyvZXingBarcodeConfig
        : public KyvAnalysisAlgConfig<std::shared_ptr<const Kyv_barcodeDecodeConfig_Zxing_t>,
                                      std::shared_ptr<Kyv_barcodeDecodeResults_Zxing_t>> {
public:
    // owner: the background analysis, borrowed for the adapter's life (may
    // be null: every run then answers 8).
    KyvZXingBarcodeConfig(KyvBgAnalysis* owner, std::shared_ptr<const Kyv_barcodeDecodeConfig_Zxing_t> config);

    // "enable" off: 0 without work. KYV_OBJECT_MISSING without owner or
    // wrapper; KYV_FAILED while the history has no preview frame; else the
    // newest preview frame goes to the wrapper and its prepare answers
    // (translated).
    int32_t prepare() override;
    // "enable" off: 0. 8 without wrapper; else the wrapper's process
    // (translated).
    int32_t process() override;
    // "analysTimeDifMs" clamped to 0..5000; -1 without configuration.
    int32_t getNextScheduledCall() override;
    std::shared_ptr<KyvVendorData> getVendorData() override { return nullptr; }
    bool logActive() override;

protected:
    const char* logTag() const override { return "KyvZXingBarcodeConfig"; }

private:
    bool enabledByConfig() const { return mAlgParams != nullptr && mAlgParams->enable; }

    KyvBgAnalysis* const mAnalysis;
    sp<KyvZXingBarcodeWrapper> mWrapper;
};

}  // namespace kyv
