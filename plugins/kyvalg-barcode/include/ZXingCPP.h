// ZXingCPP: the barcode decoder front end of the barcode plug-in (image set-up, rotations, readers, result points).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KyvAlgExport.h"
#include "Kyv_barcodeDecodeResults_Zxing_t.h"

namespace kyv {

// Holds one grey image (8 bits a pixel, row stride = width) and decodes it
// with up to two readers: one for QR codes, one for the one-dimensional
// formats. Formats are numbered as in the classic ZXing reader; a reader's
// hints are a mask with bit (1 << format) set for each format it looks for.
// The ZXing library itself is reached only from ZXingCPP.cpp.
//
// Used by one wrapper on one thread; no lock.
class KYV_ALG_EXPORT ZXingCPP {
public:
    enum Format : int32_t {
        NONE = 0,
        AZTEC = 1,
        CODABAR = 2,
        CODE_39 = 3,
        CODE_93 = 4,
        CODE_128 = 5,
        DATA_MATRIX = 6,
        EAN_8 = 7,
        EAN_13 = 8,
        ITF = 9,
        MAXICODE = 10,
        PDF_417 = 11,
        QR_CODE = 12,
        RSS_14 = 13,
        RSS_EXPANDED = 14,
        UPC_A = 15,
        UPC_E = 16,
        UPC_EAN_EXTENSION = 17,
        FORMAT_COUNT = 18,
    };

    // Hints of the QR reader (QR_CODE alone) and of the 1-D reader (CODABAR,
    // CODE_39, CODE_93, CODE_128, EAN_8, EAN_13, ITF, MAXICODE, RSS_14,
    // RSS_EXPANDED, UPC_A, UPC_E, UPC_EAN_EXTENSION).
    static constexpr uint32_t kQrHints = 4096;
    static constexpr uint32_t kOneDHints = 255932;

    // Decode statuses: 0 decoded; kNoReader when no reader ran; kNotFound
    // when nothing was found or the symbol failed its format or checksum
    // test; the others when the decoder failed (argument, decoder, other).
    static constexpr int32_t kNoReader = -1;
    static constexpr int32_t kNotFound = -2;
    static constexpr int32_t kArgumentError = -3;
    static constexpr int32_t kDecoderError = -4;
    static constexpr int32_t kOtherError = -5;

    // A grey image handed to a reader.
    struct Bitmap {
        const uint8_t* pixels = nullptr;
        int32_t width = 0;  // also the row stride
        int32_t height = 0;
        bool hybrid = false;  // local-average threshold, else global histogram
    };
    // What a reader found: the format number, the text, and the corners of
    // a 2-D code (four) or the ends of the scan line of a 1-D code (two).
    struct Symbol {
        int32_t format = NONE;
        std::vector<uint8_t> text;
        std::vector<zxingcpp::barcodePoint_t> points;
    };

    ZXingCPP();
    ~ZXingCPP();
    ZXingCPP(const ZXingCPP&) = delete;
    ZXingCPP& operator=(const ZXingCPP&) = delete;

    // Stores both switches: the QR reader gets kQrHints when qrDecode is on,
    // the 1-D reader kOneDHints when oneDDecode is on, else 0 (never asked).
    void setHints(bool qrDecode, bool oneDDecode);
    uint32_t getQrHints() const { return mQrHints; }
    uint32_t getOneDHints() const { return mOneDHints; }

    // The image buffer for the next decode, width x height bytes: reallocated
    // zero-filled when there is none yet or when width x height changed,
    // else kept as it is. Null for a size that is not positive.
    uint8_t* prepareInput(int32_t width, int32_t height);
    // The size of the frame the image was made from (before any turn); the
    // result points are mapped into it. prepareInput sets it to the image's.
    void setFrameSize(int32_t width, int32_t height);
    int32_t getWidth() const { return mWidth; }
    int32_t getHeight() const { return mHeight; }

    // Decodes the image: QR reader, then the 1-D reader, then the 1-D reader
    // on the transposed image. rotation (mod 4, quarter turns clockwise) is
    // how the image was turned from the frame; the result points are mapped
    // back into the frame. On a decode result is filled and 0 returned;
    // otherwise result is emptied and the last reader's status (kNoReader
    // when none ran) returned. result->text is the previous text on entry.
    int32_t processImageQR(zxingcpp::barcodeDecoderResult_t* result, bool hybrid, uint32_t rotation);

    // One read of bitmap for the formats in hints. 0 with symbol filled, or
    // one of the failure statuses (logged under the barcode debug index).
    static int32_t doDecode(const Bitmap& bitmap, uint32_t hints, Symbol& symbol);

    // The classic name of a format number ("QR_CODE"); "NONE" out of range.
    static const char* formatName(int32_t format);
    // Whether a format is a one-dimensional one (its points are two line ends).
    static bool isOneD(int32_t format);
    // The character set of a decoded text as the ZXing library guesses it
    // ("ISO8859-1", "UTF-8", "SHIFT_JIS", ...); empty for an empty text.
    static std::string guessEncoding(const std::vector<uint8_t>& text);

private:
    // Fills result from symbol (steps of a decode); transposed: the symbol
    // was read on the transposed image.
    void fillResult(zxingcpp::barcodeDecoderResult_t* result, const Symbol& symbol, uint32_t rotation,
                    bool transposed) const;

    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mFrameWidth = 0;
    int32_t mFrameHeight = 0;
    bool mQrDecode = false;
    bool mOneDDecode = false;
    uint32_t mQrHints = 0;
    uint32_t mOneDHints = 0;
    std::vector<uint8_t> mInput;
    std::vector<uint8_t> mTransposed;
};

// Resets result to the empty result.
KYV_ALG_EXPORT void process_image_qr_helper(zxingcpp::barcodeDecoderResult_t* result);

}  // namespace kyv
