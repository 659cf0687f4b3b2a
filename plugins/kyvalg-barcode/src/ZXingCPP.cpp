// ZXingCPP: image set-up, the three reads of a run, result points mapped back into the frame; the one bridge to the ZXing library.
#define ZX_USE_UTF8 1
#include "ZXingCPP.h"

#include <exception>
#include <stdexcept>

#include <ZXing/BarcodeFormat.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/Content.h>
#include <ZXing/DecodeHints.h>
#include <ZXing/ImageView.h>
#include <ZXing/ReadBarcode.h>
#include <ZXing/Result.h>

#include "KyvAlgDebugIndex.h"
#include "KyvCvUtils.h"
#include "KyvTime.h"

// Reads one barcode from an 8-bit grey image and reports its text, format and points in frame
// coordinates. A caller sets the switches with setHints, gets a buffer from prepareInput, gives
// the unpadded frame size with setFrameSize where it differs, fills the buffer and calls
// processImageQR. That tries the QR hints, then the 1-D hints, then the 1-D hints on a transposed
// copy, and stops at the first success. fillResult maps the points and compares the new text with
// the text still held in the result, so the same result object has to be passed from run to run.
#define LOG_TAG "ZXingCPP"
#include "KyvLog.h"

namespace kyv {
namespace {

// Indexed by format number, so the order must follow the numbering: entry 5 is CODE_128 and entry
// 12 is QR_CODE. A new format needs its name at the matching place.
constexpr const char* kFormatNames[ZXingCPP::FORMAT_COUNT] = {
        "NONE",   "AZTEC", "CODABAR",  "CODE_39", "CODE_93",      "CODE_128", "DATA_MATRIX", "EAN_8",  "EAN_13",
        "ITF",    "MAXICODE", "PDF_417", "QR_CODE", "RSS_14", "RSS_EXPANDED", "UPC_A", "UPC_E", "UPC_EAN_EXTENSION"};

// The library's formats against our numbering. UPC_EAN_EXTENSION has no
// format of its own in the library (an add-on is part of its EAN/UPC
// symbol), and the library's Micro QR code has no number here.
struct FormatPair {
    ZXing::BarcodeFormat library;
    int32_t number;
};
constexpr FormatPair kFormats[] = {
        {ZXing::BarcodeFormat::Aztec, ZXingCPP::AZTEC},
        {ZXing::BarcodeFormat::Codabar, ZXingCPP::CODABAR},
        {ZXing::BarcodeFormat::Code39, ZXingCPP::CODE_39},
        {ZXing::BarcodeFormat::Code93, ZXingCPP::CODE_93},
        {ZXing::BarcodeFormat::Code128, ZXingCPP::CODE_128},
        {ZXing::BarcodeFormat::DataMatrix, ZXingCPP::DATA_MATRIX},
        {ZXing::BarcodeFormat::EAN8, ZXingCPP::EAN_8},
        {ZXing::BarcodeFormat::EAN13, ZXingCPP::EAN_13},
        {ZXing::BarcodeFormat::ITF, ZXingCPP::ITF},
        {ZXing::BarcodeFormat::MaxiCode, ZXingCPP::MAXICODE},
        {ZXing::BarcodeFormat::PDF417, ZXingCPP::PDF_417},
        {ZXing::BarcodeFormat::QRCode, ZXingCPP::QR_CODE},
        {ZXing::BarcodeFormat::DataBar, ZXingCPP::RSS_14},
        {ZXing::BarcodeFormat::DataBarExpanded, ZXingCPP::RSS_EXPANDED},
        {ZXing::BarcodeFormat::UPCA, ZXingCPP::UPC_A},
        {ZXing::BarcodeFormat::UPCE, ZXingCPP::UPC_E},
};

// Bit n of hints stands for format number n, so QR_CODE, number 12, is asked for by 1 << 12 =
// 4096. A bit without a row in kFormats is dropped, which can leave the set empty; doDecode checks
// for that.
ZXing::BarcodeFormats libraryFormats(uint32_t hints) {
    ZXing::BarcodeFormats formats;
    for (const FormatPair& pair : kFormats) {
        if ((hints & (1u << pair.number)) != 0) formats |= pair.library;
    }
    return formats;
}

// The reverse of libraryFormats. A library format without a row becomes NONE, which fillResult
// later turns into an empty result.
int32_t numberOf(ZXing::BarcodeFormat format) {
    for (const FormatPair& pair : kFormats) {
        if (pair.library == format) return pair.number;
    }
    return ZXingCPP::NONE;
}

// Hands the status back unchanged, so that doDecode can log and return in one statement. The
// logged function name is fixed to "doDecode" because __func__ would give "fail".
int32_t fail(int32_t status, const char* kind, const std::string& what) {
    const std::string text = std::string(kind) + what;
    KYV_LOGAD(KYV_LOGAD_BARCODE, "%s: barcode decode error %s", "doDecode", text.c_str());
    return status;
}

// A point read on the image turned by r quarter turns clockwise (and, when
// transposed, read with its coordinates swapped) back in the frame of w x h
// pixels. The frame's own size is used, not the decoded image's: that one
// may be wider (the frame's stride, or a quarter-turned height rounded up to
// 16), and its padding would shift every point by the difference.
zxingcpp::barcodePoint_t toFrame(float px, float py, uint32_t r, bool transposed, int32_t w, int32_t h) {
    // The swap has to come before the turn is undone: the transposed copy was made from the
    // already turned image, so the steps are reversed last one first.
    const auto x = static_cast<int32_t>(transposed ? py : px);
    const auto y = static_cast<int32_t>(transposed ? px : py);
    switch (r % 4) {
        // Example with a 640x480 frame: the frame point (100, 50) lies at (430, 100) after one
        // clockwise quarter turn, and {y, h - x} gives {100, 480 - 430} = (100, 50) again.
        case 1: return {y, h - x};
        case 2: return {w - x, h - y};
        case 3: return {w - y, x};
        default: return {x, y};
    }
}

// The name a guessed character set is reported by; empty when the library
// could not tell (an empty text).
std::string encodingName(ZXing::CharacterSet set) {
    using ZXing::CharacterSet;
    struct Name {
        CharacterSet set;
        const char* name;
    };
    static const Name kNames[] = {
            {CharacterSet::ASCII, "ASCII"},         {CharacterSet::ISO8859_1, "ISO8859-1"},
            {CharacterSet::ISO8859_2, "ISO8859-2"}, {CharacterSet::ISO8859_3, "ISO8859-3"},
            {CharacterSet::ISO8859_4, "ISO8859-4"}, {CharacterSet::ISO8859_5, "ISO8859-5"},
            {CharacterSet::ISO8859_6, "ISO8859-6"}, {CharacterSet::ISO8859_7, "ISO8859-7"},
            {CharacterSet::ISO8859_8, "ISO8859-8"}, {CharacterSet::ISO8859_9, "ISO8859-9"},
            {CharacterSet::ISO8859_10, "ISO8859-10"}, {CharacterSet::ISO8859_11, "ISO8859-11"},
            {CharacterSet::ISO8859_13, "ISO8859-13"}, {CharacterSet::ISO8859_14, "ISO8859-14"},
            {CharacterSet::ISO8859_15, "ISO8859-15"}, {CharacterSet::ISO8859_16, "ISO8859-16"},
            {CharacterSet::Cp437, "Cp437"},         {CharacterSet::Cp1250, "Cp1250"},
            {CharacterSet::Cp1251, "Cp1251"},       {CharacterSet::Cp1252, "Cp1252"},
            {CharacterSet::Cp1256, "Cp1256"},       {CharacterSet::Shift_JIS, "SHIFT_JIS"},
            {CharacterSet::Big5, "Big5"},           {CharacterSet::GB2312, "GB2312"},
            {CharacterSet::GB18030, "GB18030"},     {CharacterSet::EUC_JP, "EUC-JP"},
            {CharacterSet::EUC_KR, "EUC-KR"},       {CharacterSet::UnicodeBig, "UTF-16BE"},
            {CharacterSet::UTF8, "UTF-8"},          {CharacterSet::BINARY, "BINARY"},
    };
    for (const Name& n : kNames) {
        if (n.set == set) return n.name;
    }
    // A character set that the table does not list ends here too, so an empty name does not prove
    // that the text was empty.
    return std::string();
}

}  // namespace

// Puts all fields back to their defaults, the text included. The next successful read therefore
// has no earlier text to match and counts as new. A null result is ignored.
void process_image_qr_helper(zxingcpp::barcodeDecoderResult_t* result) {
    if (result != nullptr) *result = zxingcpp::barcodeDecoderResult_t();
}

ZXingCPP::ZXingCPP() { KYV_LOGAD(KYV_LOGAD_BARCODE, "%s: E ", __func__); }

ZXingCPP::~ZXingCPP() = default;

// A number outside 0 to FORMAT_COUNT - 1 gets the name of NONE, so the table is not read past its
// ends.
const char* ZXingCPP::formatName(int32_t format) {
    return format >= 0 && format < FORMAT_COUNT ? kFormatNames[format] : kFormatNames[NONE];
}

// Decides how doDecode reports the position: two end points for the formats listed here, four
// corners for the rest. A new linear format has to be added here as well as to kFormats.
bool ZXingCPP::isOneD(int32_t format) {
    switch (format) {
        case CODABAR: case CODE_39: case CODE_93: case CODE_128: case EAN_8: case EAN_13: case ITF:
        case RSS_14: case RSS_EXPANDED: case UPC_A: case UPC_E: case UPC_EAN_EXTENSION:
            return true;
        default:
            return false;
    }
}

std::string ZXingCPP::guessEncoding(const std::vector<uint8_t>& text) {
    ZXing::Content content;
    content.bytes.assign(text.begin(), text.end());
    return encodingName(content.guessEncoding());
}

// The switches and the masks are set together: processImageQR picks its reads by the switches and
// passes the masks on to doDecode.
void ZXingCPP::setHints(bool qrDecode, bool oneDDecode) {
    mQrDecode = qrDecode;
    mOneDDecode = oneDDecode;
    mQrHints = qrDecode ? kQrHints : 0;
    mOneDHints = oneDDecode ? kOneDHints : 0;
}

// Returns the buffer the caller must fill with width x height bytes, row after row without
// padding. The pointer holds until a call with another pixel count reallocates the buffer. An
// invalid size gives null and leaves the earlier image and sizes in place.
uint8_t* ZXingCPP::prepareInput(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) {
        KYV_LOGE("%s: invalid size %dx%d", __func__, width, height);
        return nullptr;
    }
    const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height);
    // Only the pixel count matters: going from 640x480 to 480x640 keeps both buffers. Old pixels
    // then stay in them, so the caller has to overwrite the whole image.
    if (mInput.size() != size) {
        mInput.assign(size, 0);
        mTransposed.assign(size, 0);
    }
    mWidth = width;
    mHeight = height;
    // Assumes an image without turn or padding. As this overwrites the frame size, setFrameSize
    // must be called after prepareInput, not before.
    mFrameWidth = width;
    mFrameHeight = height;
    return mInput.data();
}

// Takes the size before turning and padding. A 640x472 frame turned by a quarter and padded is
// decoded as 480x640, but its points must be mapped with 640 and 472.
void ZXingCPP::setFrameSize(int32_t width, int32_t height) {
    mFrameWidth = width;
    mFrameHeight = height;
}

// Makes one read with the given formats. The symbol is emptied first, so nothing from a failed
// earlier attempt remains in it. Returns 0 when a symbol was read; otherwise it returns an error
// status, and standard exceptions are turned into one as well.
int32_t ZXingCPP::doDecode(const Bitmap& bitmap, uint32_t hints, Symbol& symbol) {
    symbol = Symbol();
    const ZXing::BarcodeFormats formats = libraryFormats(hints);
    // The library reads an empty format set as "every format".
    if (formats.empty()) return kNotFound;
    try {
        if (bitmap.pixels == nullptr || bitmap.width <= 0 || bitmap.height <= 0) {
            throw std::invalid_argument("empty image");
        }
        ZXing::DecodeHints options;
        options.setFormats(formats);
        // The library's own extra searching and turning stay off. Other directions are covered by
        // the caller's turned images and by the transposed 1-D read in processImageQR, which also
        // know how to map the points back.
        options.setTryHarder(false);
        options.setTryRotate(false);
        options.setBinarizer(bitmap.hybrid ? ZXing::Binarizer::LocalAverage : ZXing::Binarizer::GlobalHistogram);
        const ZXing::ImageView view(bitmap.pixels, bitmap.width, bitmap.height, ZXing::ImageFormat::Lum,
                                    bitmap.width);
        const ZXing::Result read = ZXing::ReadBarcode(view, options);
        if (read.error()) {
            const ZXing::Error& error = read.error();
            // A symbol that was found but is damaged or malformed counts as nothing found; other
            // library errors get a status of their own.
            if (error.type() == ZXing::Error::Format || error.type() == ZXing::Error::Checksum) {
                return fail(kNotFound, "zxing::ReaderException: ", ZXing::ToString(error));
            }
            return fail(kDecoderError, "zxing::Exception: ", ZXing::ToString(error));
        }
        if (read.format() == ZXing::BarcodeFormat::None) {
            return fail(kNotFound, "zxing::ReaderException: ", "NotFound");
        }
        symbol.format = numberOf(read.format());
        const std::string text = read.text();
        symbol.text.assign(text.begin(), text.end());
        const ZXing::Position& corners = read.position();
        if (isOneD(symbol.format)) {
            // The scan line: the middles of the left and right edges.
            symbol.points.push_back({(corners[0].x + corners[3].x) / 2, (corners[0].y + corners[3].y) / 2});
            symbol.points.push_back({(corners[1].x + corners[2].x) / 2, (corners[1].y + corners[2].y) / 2});
        } else {
            for (const auto& corner : corners) symbol.points.push_back({corner.x, corner.y});
        }
        return 0;
    } catch (const std::invalid_argument& e) {
        return fail(kArgumentError, "zxing::IllegalArgumentException: ", e.what());
    } catch (const std::exception& e) {
        return fail(kOtherError, "std::exception: ", e.what());
    }
}

void ZXingCPP::fillResult(zxingcpp::barcodeDecoderResult_t* result, const Symbol& symbol, uint32_t rotation,
                          bool transposed) const {
    result->format = formatName(symbol.format);
    // Reached when the library read a format that has no number here. The result is emptied, but
    // processImageQR still returns 0, so a caller has to look at the format as well as the status.
    if (symbol.format == NONE) {
        process_image_qr_helper(result);
        return;
    }
    KYV_LOGAD(KYV_LOGAD_BARCODE, "%s: ResultPoints %zu", __func__, symbol.points.size());
    for (size_t i = 0; i < result->roi.size(); ++i) {
        if (i < symbol.points.size()) {
            result->roi[i] = toFrame(static_cast<float>(symbol.points[i].x), static_cast<float>(symbol.points[i].y),
                                     rotation, transposed, mFrameWidth, mFrameHeight);
        } else {
            // Marks a point the symbol does not have. A 1-D code fills entries 0 and 1 and leaves
            // (-1, -1) in the others.
            result->roi[i] = {-1, -1};
        }
        KYV_LOGAD(KYV_LOGAD_BARCODE, "%s: Point[%zu]: %d %d", __func__, i, result->roi[i].x, result->roi[i].y);
    }
    // Must come before the text is overwritten below, since result->text still holds the text of
    // the previous run here.
    const bool same = result->text == symbol.text;
    result->sameAsPrevious = same;
    result->confidence = same ? 100 : 50;
    result->text = symbol.text;
    const std::string shown(symbol.text.begin(), symbol.text.end());
    KYV_LOGAD(KYV_LOGAD_BARCODE, "%s: Decoded text %s", __func__, shown.c_str());
    // A bit test, not a comparison: it holds for the numbers 4 to 15, such as CODE_128 (5 & 12 =
    // 4) and QR_CODE (12). CODE_39 (3 & 12 = 0) keeps the 50 or 100 set above.
    if ((symbol.format & 12) != 0) {
        result->encoding = guessEncoding(result->text);
        result->confidence = 100;
    }
}

// Returns 0 on success, otherwise the status of the last read tried: a QR error is replaced once
// the 1-D read runs. With both switches off it stays kNoReader. After a failure the result is
// empty.
int32_t ZXingCPP::processImageQR(zxingcpp::barcodeDecoderResult_t* result, bool hybrid, uint32_t rotation) {
    KYV_LOGAD(KYV_LOGAD_BARCODE, "%s: E ", __func__);
    if (result == nullptr) return kArgumentError;
    const nsecs_t start = systemTime(SYSTEM_TIME_MONOTONIC);
    // Without an image the pixels are null, which doDecode reports as kArgumentError.
    const Bitmap bitmap{mInput.empty() ? nullptr : mInput.data(), mWidth, mHeight, hybrid};
    int32_t status = kNoReader;
    Symbol symbol;
    bool transposed = false;
    bool decoded = false;
    if (mQrDecode) {
        status = doDecode(bitmap, mQrHints, symbol);
        KYV_LOGAD(KYV_LOGAD_BARCODE, "%s: QR res %d", __func__, status);
        decoded = status == 0;
    }
    if (!decoded && mOneDDecode) {
        KYV_LOGAD(KYV_LOGAD_BARCODE, "%s: Decode 1D", __func__);
        status = doDecode(bitmap, mOneDHints, symbol);
        KYV_LOGAD(KYV_LOGAD_BARCODE, "%s: 1D res %d", __func__, status);
        decoded = status == 0;
        if (!decoded && !mInput.empty()) {
            // A 1-D reader scans rows: the transposed image offers the
            // columns. Its width is the height cut to whole groups of 8 lines.
            KYV_LOGAD(KYV_LOGAD_BARCODE, "%s: Rotate and try again ", __func__);
            // A height of 100 gives 96 lines, so up to 7 rows at the bottom are left out; below 8
            // rows nothing is left to transpose.
            const int32_t lines = mHeight / 8 * 8;
            if (lines > 0) {
                KyvCvUtils::transposeu8(mInput.data(), static_cast<uint32_t>(mWidth), static_cast<uint32_t>(lines),
                                        static_cast<uint32_t>(mWidth), mTransposed.data(),
                                        static_cast<uint32_t>(lines));
                // Width and height change places: the copy is lines wide and mWidth high. It fits
                // into mTransposed because lines never exceeds mHeight.
                status = doDecode(Bitmap{mTransposed.data(), lines, mWidth, hybrid}, mOneDHints, symbol);
            } else {
                status = kNotFound;
            }
            decoded = status == 0;
            if (decoded) {
                transposed = true;
                KYV_LOGAD(KYV_LOGAD_BARCODE, "%s: Decode result obtained 1D rotate", __func__);
            } else {
                KYV_LOGAD(KYV_LOGAD_BARCODE, "%s: Decoding failed 1D rotate res %d", __func__, status);
            }
        }
    }
    if (!decoded) {
        process_image_qr_helper(result);
        KYV_LOGAD(KYV_LOGAD_BARCODE, "%s: Function return value %d", __func__, status);
        return status;
    }
    fillResult(result, symbol, rotation, transposed);
    const int64_t elapsedMs = (systemTime(SYSTEM_TIME_MONOTONIC) - start) / 1000000;
    // Stores the elapsed milliseconds as 8 bytes, lowest byte first: 300 (0x12C) becomes 0x2C,
    // 0x01 and six zeros. This has to follow fillResult, which may reset the whole result.
    result->data.resize(sizeof(int64_t));
    for (size_t i = 0; i < sizeof(int64_t); ++i) {
        result->data[i] = static_cast<uint8_t>(static_cast<uint64_t>(elapsedMs) >> (8 * i));
    }
    KYV_LOGAD(KYV_LOGAD_BARCODE, "%s: Function return value %d, time=%ldms", __func__, status,
              static_cast<long>(elapsedMs));
    return status;
}

}  // namespace kyv
