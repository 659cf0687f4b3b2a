// Kyv_barcodeDecodeConfig_Zxing_t: configuration record of the barcode plug-in (algorithm 34, "VNR4-barcodedecode").
#pragma once

#include <cstdint>
#include <memory>

#include <rapidjson/fwd.h>

#include "KyvAlgExport.h"
#include "KyvAlgParametersBase.h"

namespace kyv {

// Made by the configuration load from one imager's "VNR4-barcodedecode" node
// and then shared as a constant record with the background barcode adapter and
// the plug-in's wrapper.
class KYV_ALG_EXPORT Kyv_barcodeDecodeConfig_Zxing_t : public KyvAlgParametersBase {
public:
    Kyv_barcodeDecodeConfig_Zxing_t();
    ~Kyv_barcodeDecodeConfig_Zxing_t() override;

    // Any thread. No record when the node is not an object, when "enable" is
    // false or absent (nothing logged), or when one of the other five keys is
    // missing or mistyped. Values may be given per imager (see KyvJsonUtils).
    static std::shared_ptr<Kyv_barcodeDecodeConfig_Zxing_t> parseJson(const rapidjson::Value& node,
                                                                      int32_t sensorIndex);

    // The active mode follows "enable".
    void initDynamicParams() override;
    // When enabled, declares capabilities 0, 1 and 2, each as [1, 0].
    void setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const override;
    void DEBUG_logInfo() const override;

    bool enable = false;
    // Period of the background run in ms (the adapter clamps it to 0..5000).
    int32_t analysTimeDifMs = 0;
    // Read and logged; no component uses them.
    int32_t analysFrameDif = 0;
    int32_t analysSnapDelMs = 0;
    // Which decoders run: QR codes, one-dimensional formats.
    bool qrDecode = false;
    bool oneDDecode = false;
};

}  // namespace kyv
