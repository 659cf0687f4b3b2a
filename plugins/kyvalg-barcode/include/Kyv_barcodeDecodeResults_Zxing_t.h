// Kyv_barcodeDecodeResults_Zxing_t and its element zxingcpp::barcodeDecoderResult_t: the decoded barcode of the background analysis (algorithm 34).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "KyvAlgExport.h"
#include "KyvAlgResultsBase.h"
#include "KyvAlgorithmIds.h"

namespace kyv {
namespace zxingcpp {

// One corner or line end of a decoded barcode in the coordinates of the
// unrotated luma plane; (-1, -1) for a point the decoder did not give.
struct barcodePoint_t {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const barcodePoint_t& other) const { return x == other.x && y == other.y; }
};

// One decoded barcode. The value-initialised record is the empty result:
// empty texts and lists, every point (0, 0), not the same as before,
// confidence 0.
struct barcodeDecoderResult_t {
    std::string format;                     // the format's name, e.g. "QR_CODE"
    std::vector<uint8_t> text;              // the decoded text
    std::string encoding;                   // the guessed character encoding of text, or empty
    std::array<barcodePoint_t, 4> roi{};    // four corners (2-D) or two line ends (1-D)
    std::vector<uint8_t> data;              // after a decode: the decode time in ms, int64 little-endian
    bool sameAsPrevious = false;            // text equals the text held before this decode
    int32_t confidence = 0;                 // 0 (empty), 50 or 100

    barcodeDecoderResult_t() = default;
    barcodeDecoderResult_t(const barcodeDecoderResult_t&) = default;
    barcodeDecoderResult_t& operator=(const barcodeDecoderResult_t&) = default;
    barcodeDecoderResult_t(barcodeDecoderResult_t&&) noexcept = default;
    barcodeDecoderResult_t& operator=(barcodeDecoderResult_t&&) noexcept = default;
};

}  // namespace zxingcpp

// The barcode result object: made by the background barcode adapter, written
// by the plug-in's wrapper during its run and copied from there into the
// background analysis' store, all on the background-analysis thread.
class KYV_ALG_EXPORT Kyv_barcodeDecodeResults_Zxing_t : public KyvAlgResultsBase {
public:
    Kyv_barcodeDecodeResults_Zxing_t() : KyvAlgResultsBase(KYV_ALGO_BARCODE, "Zxing barcode interface") {}
    Kyv_barcodeDecodeResults_Zxing_t(const Kyv_barcodeDecodeResults_Zxing_t&) = default;
    Kyv_barcodeDecodeResults_Zxing_t& operator=(const Kyv_barcodeDecodeResults_Zxing_t&) = default;
    Kyv_barcodeDecodeResults_Zxing_t(Kyv_barcodeDecodeResults_Zxing_t&&) = default;
    Kyv_barcodeDecodeResults_Zxing_t& operator=(Kyv_barcodeDecodeResults_Zxing_t&&) = default;
    ~Kyv_barcodeDecodeResults_Zxing_t() override;

    // "%s: name=%s, timeStamp=%ld, version=%s, format=%s roi[0](%d,%d), ...".
    void DEBUG_logInfo() const override;

    std::string version = "01.00.000";
    int64_t timeStamp = 0;  // ns, the decoded frame's timestamp
    zxingcpp::barcodeDecoderResult_t decodeResult;
};

}  // namespace kyv
