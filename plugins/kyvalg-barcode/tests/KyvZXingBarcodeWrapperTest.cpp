// Tests of the barcode wrapper on codes drawn by ZXing's writer: turns and thresholds per run, points, confidence and validity, refused runs.
#include "KyvZXingBarcodeWrapper.h"

#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvAlgorithmIds.h"
#include "KyvAlgDebugIndex.h"
#include "KyvDebugGlobals.h"
#include "KyvLogCollector.h"
#include "ZxingTestCodes.h"
#include "android/log.h"

namespace kyv {
namespace {

using test::drawCode;
using test::DrawnCode;

constexpr const char* kQrText = "kyv QR 0123";
constexpr const char* kCode128Text = "KYV-128-0042";
constexpr const char* kCode39Text = "KYV39";

std::shared_ptr<Kyv_barcodeDecodeConfig_Zxing_t> config(bool qr, bool oneD, bool enable = true) {
    auto record = std::make_shared<Kyv_barcodeDecodeConfig_Zxing_t>();
    record->enable = enable;
    record->qrDecode = qr;
    record->oneDDecode = oneD;
    record->analysTimeDifMs = 100;
    return record;
}

struct Rig {
    explicit Rig(std::shared_ptr<Kyv_barcodeDecodeConfig_Zxing_t> cfg = config(true, true))
        : results(std::make_shared<Kyv_barcodeDecodeResults_Zxing_t>()),
          wrapper(sp<KyvZXingBarcodeWrapper>::make(nullptr, KYV_ALGO_BARCODE, "ZXingBarcodeConfig", "01.00.000",
                                                   std::move(cfg), results)) {}

    // One run as the background adapter makes it: input, prepare, process.
    int32_t run(const sp<KyvPixelFrameData>& frame) {
        wrapper->clearInputFrames();
        if (frame != nullptr) wrapper->mInputFrames.push_back(frame);
        const int32_t prepared = wrapper->prepare();
        if (prepared != 0) return 100 + prepared;
        return wrapper->process();
    }
    std::string text() const {
        const auto& bytes = results->decodeResult.text;
        return std::string(bytes.begin(), bytes.end());
    }

    std::shared_ptr<Kyv_barcodeDecodeResults_Zxing_t> results;
    sp<KyvZXingBarcodeWrapper> wrapper;
};

DrawnCode qrCode(int32_t turns = 0, int32_t width = 640, int32_t height = 480, int32_t stride = 640) {
    return drawCode(ZXing::BarcodeFormat::QRCode, kQrText, 150, 150, turns, width, height, stride, 210, 130);
}
DrawnCode code128(int32_t turns = 0, int32_t width = 640, int32_t height = 480, int32_t stride = 640) {
    return drawCode(ZXing::BarcodeFormat::Code128, kCode128Text, 300, 80, turns, width, height, stride, 160, 150);
}
DrawnCode code39() {
    return drawCode(ZXing::BarcodeFormat::Code39, kCode39Text, 300, 80, 0, 640, 480, 640, 160, 150);
}
sp<KyvPixelFrameData> flat() { return test::makeFlatFrame(200, 640, 480); }

// Every run of a frame decodes the code whatever way it lies in the frame:
// runs 0..5 turn the image 0, 90, 180, 270, 0, 90 degrees and threshold it
// by the global histogram (runs 0 and 3) or locally (the others). The points
// come back in the frame's coordinates, on the code, also when the image
// handed to the decoder is wider than the frame (stride, rounded height).
TEST(KyvZXingBarcodeWrapperTest, Zxing_EveryTurnAndThresholdDecodesQrAndCode128) {
    struct Case {
        const char* label;
        bool qr;
        int32_t turns;
        int32_t height;  // 472: the quarter-turned image is padded to 480
        int32_t stride;  // 672: the image is padded to the stride
    };
    const Case cases[] = {
            {"QR upright", true, 0, 480, 640},     {"QR turned 90", true, 1, 472, 640},
            {"QR turned 180", true, 2, 480, 640},  {"QR turned 270", true, 3, 480, 672},
            {"128 upright", false, 0, 472, 640},   {"128 turned 90", false, 1, 480, 640},
            {"128 turned 180", false, 2, 480, 672}, {"128 turned 270", false, 3, 472, 640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const DrawnCode drawn = c.qr ? qrCode(c.turns, 640, c.height, c.stride) : code128(c.turns, 640, c.height, c.stride);
        ASSERT_NE(drawn.frame, nullptr);
        drawn.frame->setTimestamp(123456789);
        Rig rig;
        for (uint32_t runIndex = 0; runIndex < 6; ++runIndex) {
            SCOPED_TRACE(runIndex);
            EXPECT_EQ(rig.run(drawn.frame), 0);
            const bool quarter = runIndex % 2 == 1;
            EXPECT_EQ(rig.wrapper->getDecoder().getWidth(), quarter ? 480 : c.stride);
            EXPECT_EQ(rig.wrapper->getDecoder().getHeight(), quarter ? 640 : c.height);
            const auto& r = rig.results->decodeResult;
            EXPECT_EQ(r.format, c.qr ? "QR_CODE" : "CODE_128");
            EXPECT_EQ(rig.text(), c.qr ? kQrText : kCode128Text);
            EXPECT_TRUE(rig.results->mValid);
            EXPECT_EQ(r.confidence, 100);
            EXPECT_EQ(rig.results->timeStamp, 123456789);
            EXPECT_EQ(r.data.size(), 8u);
            const size_t points = c.qr ? 4 : 2;
            for (size_t i = 0; i < 4; ++i) {
                if (i < points) {
                    EXPECT_TRUE(drawn.box.contains(r.roi[i].x, r.roi[i].y, 4))
                            << "point " << i << " (" << r.roi[i].x << "," << r.roi[i].y << ")";
                } else {
                    EXPECT_EQ(r.roi[i], (zxingcpp::barcodePoint_t{-1, -1})) << "point " << i;
                }
            }
        }
        EXPECT_EQ(rig.wrapper->getFrameCount(), 6u);
    }
}

// What the points are: the library gives no result points of its own, only
// the symbol's position. For a QR code its four corners (top-left,
// top-right, bottom-right, bottom-left of the symbol); for a 1-D code the
// left and right ends of the rows it read across the bars (the middle of
// the first and last row), left end first, and two missing points. Every
// turn of a run gives back the points of the upright read, also when the
// decoded image is wider than the frame (its stride, or a quarter-turned
// height rounded up to 16): the padding shifts no point. (Which rows a 1-D
// read crosses depends on the turn, so only its ends along the bars are
// compared.)
TEST(KyvZXingBarcodeWrapperTest, Zxing_PointsOfEveryTurnAreThoseOfTheUprightRead) {
    constexpr int32_t kSlack = 3;  // a read of another turn or threshold
    struct Case {
        const char* label;
        bool qr;
        int32_t height;  // 472: the quarter-turned image is padded to 480
        int32_t stride;  // 672: the image is padded to the stride
    };
    const Case cases[] = {
            {"QR, padded height", true, 472, 640},
            {"QR, padded stride", true, 480, 672},
            {"128, padded height", false, 472, 640},
            {"128, padded stride", false, 480, 672},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const DrawnCode drawn = c.qr ? qrCode(0, 640, c.height, c.stride) : code128(0, 640, c.height, c.stride);
        ASSERT_NE(drawn.frame, nullptr);
        const size_t points = c.qr ? 4 : 2;
        // Point a matches b: whole for a QR code, along the bars for a 1-D
        // code (across them anywhere on the code).
        auto matches = [&](const zxingcpp::barcodePoint_t& a, const zxingcpp::barcodePoint_t& b) {
            const bool across = c.qr ? std::abs(a.y - b.y) <= kSlack : a.y >= drawn.box.top && a.y <= drawn.box.bottom;
            return std::abs(a.x - b.x) <= kSlack && across;
        };
        Rig rig;
        ASSERT_EQ(rig.run(drawn.frame), 0);
        const std::array<zxingcpp::barcodePoint_t, 4> upright = rig.results->decodeResult.roi;
        if (c.qr) {
            const auto& [topLeft, topRight, bottomRight, bottomLeft] = upright;
            EXPECT_LT(topLeft.x, topRight.x);
            EXPECT_LT(topRight.y, bottomRight.y);
            EXPECT_GT(bottomRight.x, bottomLeft.x);
            EXPECT_GT(bottomLeft.y, topLeft.y);
        } else {
            EXPECT_LT(upright[0].x, upright[1].x);
            EXPECT_NEAR(upright[1].y, upright[0].y, kSlack);
            EXPECT_TRUE(matches(upright[0], upright[0]));  // on the code
            EXPECT_EQ(upright[2], (zxingcpp::barcodePoint_t{-1, -1}));
            EXPECT_EQ(upright[3], (zxingcpp::barcodePoint_t{-1, -1}));
        }
        for (uint32_t turn = 1; turn < 4; ++turn) {
            SCOPED_TRACE(turn);
            ASSERT_EQ(rig.run(drawn.frame), 0);
            const auto& roi = rig.results->decodeResult.roi;
            for (size_t i = 0; i < points; ++i) {
                bool matched = false;
                for (size_t j = 0; j < points; ++j) matched = matched || matches(roi[i], upright[j]);
                EXPECT_TRUE(matched) << "point " << i << " (" << roi[i].x << "," << roi[i].y << ")";
            }
        }
    }
}

// Confidence comes from the text held before the decode, except for the
// formats of the value & 12 group (QR, CODE_128, ...), which always get 100;
// the flag turns valid only above 50 and a failed run empties the result.
TEST(KyvZXingBarcodeWrapperTest, Zxing_ConfidenceAndValidityOverSuccessiveRuns) {
    enum Frame { QR, C39, FLAT };
    struct Step {
        Frame frame;
        int32_t confidence;
        bool same;
        bool valid;
    };
    struct Case {
        const char* label;
        std::vector<Step> steps;
    };
    const Case cases[] = {
            {"QR twice", {{QR, 100, false, true}, {QR, 100, true, true}}},
            {"CODE_39 once", {{C39, 50, false, false}}},
            {"CODE_39 twice", {{C39, 50, false, false}, {C39, 100, true, true}}},
            {"nothing between two CODE_39 reads",
             {{C39, 50, false, false}, {FLAT, 0, false, false}, {C39, 50, false, false}}},
            {"CODE_39 after QR keeps the flag", {{QR, 100, false, true}, {C39, 50, false, true}}},
    };
    const DrawnCode qr = qrCode();
    const DrawnCode c39 = code39();
    const sp<KyvPixelFrameData> nothing = flat();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Rig rig;
        for (const Step& step : c.steps) {
            const sp<KyvPixelFrameData>& frame = step.frame == QR ? qr.frame : step.frame == C39 ? c39.frame : nothing;
            EXPECT_EQ(rig.run(frame), 0);
            const auto& r = rig.results->decodeResult;
            EXPECT_EQ(r.confidence, step.confidence);
            EXPECT_EQ(r.sameAsPrevious, step.same);
            EXPECT_EQ(rig.results->mValid, step.valid);
            if (step.frame == FLAT) {
                EXPECT_TRUE(r.format.empty());
                EXPECT_TRUE(r.text.empty());
                EXPECT_EQ(r.roi[0], (zxingcpp::barcodePoint_t{0, 0}));
                EXPECT_EQ(r.roi[3], (zxingcpp::barcodePoint_t{0, 0}));
            }
        }
    }
}

// The readers follow the switches; with none switched on the run fails
// (it used to be answered as a success).
TEST(KyvZXingBarcodeWrapperTest, Zxing_ReaderSwitches) {
    enum Frame { QR, C128 };
    struct Case {
        const char* label;
        bool qr;
        bool oneD;
        Frame frame;
        int32_t status;
        const char* format;
    };
    const Case cases[] = {
            {"1-D only, QR shown", false, true, QR, 0, ""},
            {"1-D only, CODE_128 shown", false, true, C128, 0, "CODE_128"},
            {"QR only, CODE_128 shown", true, false, C128, 0, ""},
            {"QR only, QR shown", true, false, QR, 0, "QR_CODE"},
            {"none", false, false, QR, KyvZXingBarcodeWrapper::kDecoderFailed, ""},
    };
    const DrawnCode qr = qrCode();
    const DrawnCode c128 = code128();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        test::LogCollector log;
        Rig rig(config(c.qr, c.oneD));
        EXPECT_EQ(rig.run(c.frame == QR ? qr.frame : c128.frame), c.status);
        EXPECT_EQ(rig.results->decodeResult.format, c.format);
        EXPECT_EQ(rig.results->mValid, std::string(c.format) != "");
        EXPECT_EQ(log.countContaining("bar code error=-1"), c.status != 0 ? 1 : 0);
    }
}

// A run whose prepare failed, or that had no prepare, must not decode the
// image of an earlier frame.
TEST(KyvZXingBarcodeWrapperTest, Zxing_ProcessWithoutPreparedFrameIsRefused) {
    Rig rig;
    EXPECT_EQ(rig.wrapper->process(), KyvZXingBarcodeWrapper::kNotPrepared);
    EXPECT_EQ(rig.wrapper->getFrameCount(), 0u);

    const DrawnCode qr = qrCode();
    ASSERT_EQ(rig.run(qr.frame), 0);
    ASSERT_TRUE(rig.results->mValid);
    rig.results->decodeResult.sameAsPrevious = false;

    rig.wrapper->clearInputFrames();
    EXPECT_EQ(rig.wrapper->prepare(), KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH);
    EXPECT_EQ(rig.wrapper->process(), KyvZXingBarcodeWrapper::kNotPrepared);
    EXPECT_EQ(rig.wrapper->getFrameCount(), 1u);
    EXPECT_FALSE(rig.results->decodeResult.sameAsPrevious);  // no second decode of the old image

    // A process right after one that ran has nothing new either.
    ASSERT_EQ(rig.run(qr.frame), 0);
    EXPECT_EQ(rig.wrapper->process(), KyvZXingBarcodeWrapper::kNotPrepared);
    EXPECT_EQ(rig.wrapper->getFrameCount(), 2u);
}

// Under debug flag 2 the decoder writes its lines (its construction and
// each decode begin with "E "); the wrapper writes none of its own, not even
// for a run without a frame.
TEST(KyvZXingBarcodeWrapperTest, Zxing_DebugLinesAreTheDecoders) {
    const int32_t saved = gKyvAlgorithmDebugFlags[KYV_LOGAD_BARCODE].exchange(1);
    test::LogCollector log(ANDROID_LOG_DEBUG);
    Rig rig(config(true, false));
    EXPECT_EQ(rig.wrapper->prepare(), KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH);
    rig.run(flat());
    gKyvAlgorithmDebugFlags[KYV_LOGAD_BARCODE].store(saved);
    std::vector<std::string> decoder;
    for (const auto& e : log.entries()) {
        EXPECT_NE(e.tag, "KyvZXingBarcodeWrapper") << e.message;
        if (e.tag == "ZXingCPP") decoder.push_back(e.message);
    }
    ASSERT_GE(decoder.size(), 3u);
    EXPECT_EQ(decoder[0], "ZXingCPP: E ");
    EXPECT_EQ(decoder[1], "processImageQR: E ");
    EXPECT_EQ(decoder.back(), "processImageQR: Function return value -2");
}

TEST(KyvZXingBarcodeWrapperTest, Zxing_DisabledConfigurationDecodesNothing) {
    Rig rig(config(true, true, false));
    const DrawnCode qr = qrCode();
    EXPECT_EQ(rig.run(qr.frame), 0);
    EXPECT_EQ(rig.wrapper->getFrameCount(), 0u);
    EXPECT_FALSE(rig.results->mValid);
    EXPECT_TRUE(rig.results->decodeResult.format.empty());
    EXPECT_TRUE(rig.wrapper->mInputFrames.empty());
}

}  // namespace
}  // namespace kyv
