// Kyv_barcodeDecodeResults_Zxing_t: the log line of a barcode result.
#include "Kyv_barcodeDecodeResults_Zxing_t.h"

// Writes a barcode result as one log line, with its name, time stamp, version, format and four
// points. The points are indexed 0 to 3 without a check, so roi must hold at least four entries.
#define LOG_TAG "Kyv_barcodeDecodeResults_Zxing_t"
#include "KyvLog.h"

namespace kyv {

Kyv_barcodeDecodeResults_Zxing_t::~Kyv_barcodeDecodeResults_Zxing_t() = default;

void Kyv_barcodeDecodeResults_Zxing_t::DEBUG_logInfo() const {
    const auto& roi = decodeResult.roi;
    KYV_LOGD("%s: name=%s, timeStamp=%ld, version=%s, format=%s roi[0](%d,%d), roi[1](%d,%d), roi[2](%d,%d) "
             "roi[3](%d,%d)",
             __func__, mName.c_str(), static_cast<long>(timeStamp), version.c_str(), decodeResult.format.c_str(),
             roi[0].x, roi[0].y, roi[1].x, roi[1].y, roi[2].x, roi[2].y, roi[3].x, roi[3].y);
}

}  // namespace kyv
