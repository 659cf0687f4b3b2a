// Kyv_barcodeDecodeConfig_Zxing_t: reading the "VNR4-barcodedecode" node and publishing its capabilities.
#include "Kyv_barcodeDecodeConfig_Zxing_t.h"

#include <vector>

#include <rapidjson/document.h>

// Turns a JSON node into a shared barcode configuration record and announces the decoder's
// capabilities for an enabled one. parseJson hands parseRecord an empty record and two callbacks:
// one reads the keys, the other derives the run-time state from what was read. setCapabilities and
// DEBUG_logInfo then only read the finished record.
#define LOG_TAG "KYV_AlgInterface"
#include "KyvCapabilities.h"
#include "KyvJsonUtils.h"
#include "KyvLog.h"

namespace kyv {
namespace {


// The capabilities a barcode decoder declares.
constexpr KyvApiCaps_e KYV_BARCODE_CAPABILITIES[] = {KYV_CAPS_BARCODE, KYV_CAPS_BARCODE_QR,
                                                     KYV_CAPS_BARCODE_1D};

}  // namespace

Kyv_barcodeDecodeConfig_Zxing_t::Kyv_barcodeDecodeConfig_Zxing_t() : KyvAlgParametersBase(KYV_ALGO_BARCODE) {}

Kyv_barcodeDecodeConfig_Zxing_t::~Kyv_barcodeDecodeConfig_Zxing_t() = default;

std::shared_ptr<Kyv_barcodeDecodeConfig_Zxing_t> Kyv_barcodeDecodeConfig_Zxing_t::parseJson(
        const rapidjson::Value& node, int32_t sensorIndex) {
    static constexpr RecordFrame_t kFrame{LOG_TAG, "%s: Failed to fully parse JSON node", true, nullptr};
    return parseRecord(
            kFrame, std::make_shared<Kyv_barcodeDecodeConfig_Zxing_t>(), node, sensorIndex,
            [](KyvJsonKeyReader& r, Kyv_barcodeDecodeConfig_Zxing_t& c) {
                // "enable" is not read here although the later steps depend on it. These names
                // must match the JSON keys exactly, and a missing or mistyped one costs the whole
                // record, not just one value.
                r.read("analysTimeDifMs", c.analysTimeDifMs);
                r.read("analysFrameDif", c.analysFrameDif);
                r.read("analysSnapDelMs", c.analysSnapDelMs);
                r.read("qrDecode", c.qrDecode);
                r.read("oneDDecode", c.oneDDecode);
            },
            [](Kyv_barcodeDecodeConfig_Zxing_t& c) { c.initDynamicParams(); });
}

void Kyv_barcodeDecodeConfig_Zxing_t::initDynamicParams() {
    // Must run after enable has its final value, because activeMode is a copy and does not follow
    // later changes of enable.
    activeMode.store(enable ? 1 : 0);
}

void Kyv_barcodeDecodeConfig_Zxing_t::setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const {
    if (!caps || !enable) return;
    for (KyvApiCaps_e capability : KYV_BARCODE_CAPABILITIES) {
        // Each capability gets a list of its own, so changing one stored list cannot alter the
        // others.
        caps->setIntArrCaps(capability, std::make_shared<std::vector<int32_t>>(std::vector<int32_t>{1, 0}));
    }
}

void Kyv_barcodeDecodeConfig_Zxing_t::DEBUG_logInfo() const {
    KYV_LOGDD(KYV_LOGDD_BARCODE,
              "%s:enable: %d,analysTimeDifMs: %d,analysFrameDif: %d, analysSnapDelMs: %d, analysSnapDelMs:%d, "
              "qrDecode = %d, oneDDecode:%d",
              __func__, enable, analysTimeDifMs, analysFrameDif, analysSnapDelMs, analysSnapDelMs, qrDecode,
              oneDDecode);
}

}  // namespace kyv
