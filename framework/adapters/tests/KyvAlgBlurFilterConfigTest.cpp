// Tests of the blur-filter adapter: In parameters from the configuration, a run in a state machine's chain, the job parameters.
#include "KyvAlgBlurFilterConfig.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "KyvAdapterTestSupport.h"
#include "KyvBlurFilterMetablock.h"
#include "KyvEngineTestSupport.h"
#include "KyvLogCollector.h"
#include "KyvTestFrames.h"
#include "KyvTestJson.h"
#include "KyvVendorData.h"
#include "android/log.h"

namespace kyv {
namespace {

// The type is cast without a range check, so a test can pass a number such as 3 that names no
// kernel and see what the adapter does with it.
std::shared_ptr<Kyv_blurFilter_config_t> blurRecord(int32_t type, int32_t strength) {
    auto record = std::make_shared<Kyv_blurFilter_config_t>();
    record->enable = true;
    record->type = static_cast<Kyv_blurFilter_type_e>(type);
    record->strength = strength;
    return record;
}

// A chart of 4-pixel squares: plenty of fine detail.
sp<KyvPixelFrameData> chart() {
    // The parity of x / 4 + y / 4 picks the level: on row 0, x = 3 gives 0 and so 30, while x = 4
    // gives 1 and so 220. Chroma stays flat at 128, so all detail is in the luma. The stride of 64
    // equals the width, which detail() needs.
    return test::makeNv12Frame(64, 48, 64, [](int32_t x, int32_t y, bool chroma) {
        if (chroma) return static_cast<uint8_t>(128);
        return static_cast<uint8_t>(((x / 4 + y / 4) % 2) != 0 ? 220 : 30);
    });
}

// Sum of the horizontal luma steps.
int64_t detail(const sp<KyvPixelFrameData>& frame) {
    // The index y * 64 + x is fixed, so this holds only for frames with a luma stride of 64 and at
    // least 48 rows. On chart() each row has 15 edges of 190, and 48 rows make 136800. A flat
    // picture gives 0.
    const uint8_t* luma = frame->getLumaBuffer()->getData();
    int64_t sum = 0;
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 1; x < 64; ++x) sum += std::abs(luma[y * 64 + x] - luma[y * 64 + x - 1]);
    return sum;
}

// The blur block's bytes in a vendor-data container, read from its APP6 rendering.
std::vector<uint8_t> blurBlock(const KyvVendorData& data) {
    // A result is returned only when the rendering has the exact length of one blur block behind
    // the segment overhead and 8 bytes, of which the first 4 must hold the block's id. Anything
    // else gives an empty vector, which the caller's check of the size turns into a failure
    // instead of a read past the end.
    const std::vector<uint8_t> app6 = data.renderInto(KyvVendorData::KYV_VENDOR_DATA_APP6);
    const size_t start = KyvVendorData::kApp6SegmentOverhead + 8;
    if (app6.size() != start + KyvBlurFilterMetablock::kSize) return {};
    uint32_t id = 0;
    // The id is copied out, not read through a cast pointer, because its place in the byte vector
    // need not be aligned for a uint32_t.
    std::memcpy(&id, app6.data() + KyvVendorData::kApp6SegmentOverhead, 4);
    if (id != KyvBlurFilterMetablock::kId) return {};
    return std::vector<uint8_t>(app6.begin() + static_cast<std::ptrdiff_t>(start), app6.end());
}

// The expected radius is twice the strength, so 12 becomes 24. A null owner is enough here,
// because the In parameters are already there once the constructor has run, with no call to init()
// or prepare().
TEST(KyvAlgBlurFilterConfigTest, Construct_WhenConfigured_TurnsTheRecordIntoInParameters) {
    struct Case {
        int32_t type;
        int32_t strength;
        int32_t radius;
        int32_t effectType;
    };
    const Case cases[] = {
            {KYV_BLUR_FILTER_GAUSSIAN, 12, 24, 0},
            {KYV_BLUR_FILTER_BOXFILTER, 5, 10, 1},
            {KYV_BLUR_FILTER_PIXELATION, 3, 6, 2},
            {3, 4, 8, 1},  // no such kernel: the box filter stays
    };
    for (const auto& c : cases) {
        auto adapter = sp<KyvAlgBlurFilterConfig>::make(nullptr, blurRecord(c.type, c.strength));
        // The assertion ends the test on a null pointer, since the checks below it dereference the
        // parameters.
        ASSERT_NE(adapter->getInParams(), nullptr);
        EXPECT_EQ(adapter->getInParams()->radius, c.radius) << "type " << c.type;
        EXPECT_EQ(adapter->getInParams()->effectType, c.effectType) << "type " << c.type;
        EXPECT_EQ(adapter->getInParams()->inputType, 1);
    }
    auto adapter = sp<KyvAlgBlurFilterConfig>::make(nullptr, blurRecord(0, 1));
    EXPECT_EQ(adapter->getAlgorithmId(), KYV_ALGO_BLUR);
    EXPECT_EQ(adapter->getName(), "BlurFilter");
    EXPECT_NE(adapter->getAlgWrapper(), nullptr);  // its block is the adapter's vendor data
}

// The radius is twice the strength, held at the int32 limits; the engine
// blurs with the largest window it can for any radius above it and leaves
// the picture as it was for any radius of 0 or less.
TEST(KyvAlgBlurFilterConfigTest, Process_WhenTheStrengthIsExtreme_HoldsTheRadiusAndBlursSoundly) {
    // The rows sit on both sides of the int32 limits. INT32_MIN / 2 doubles to exactly INT32_MIN
    // and needs no holding, while INT32_MAX / 2 + 1 is 1073741824 and doubles to 2147483648, one
    // above INT32_MAX, so it must be held there. Doubling in plain int32 arithmetic would overflow
    // in that row and in the two outermost ones.
    struct Case {
        int32_t strength;
        int32_t radius;
        bool blurs;
    };
    const Case cases[] = {
            {INT32_MIN, INT32_MIN, false},
            {INT32_MIN / 2, INT32_MIN, false},
            {-1, -2, false},
            {0, 0, false},
            {725, 1450, true},
            {726, 1452, true},
            {INT32_MAX / 2 + 1, INT32_MAX, true},
            {INT32_MAX, INT32_MAX, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("strength " + std::to_string(c.strength));
        for (const int32_t type : {KYV_BLUR_FILTER_GAUSSIAN, KYV_BLUR_FILTER_BOXFILTER}) {
            auto adapter = sp<KyvAlgBlurFilterConfig>::make(nullptr, blurRecord(type, c.strength));
            ASSERT_NE(adapter->getInParams(), nullptr);
            EXPECT_EQ(adapter->getInParams()->radius, c.radius);
            const auto input = chart();
            // The output starts flat at 0 and so has no detail of its own. The check for a picture
            // left as it was can therefore pass only if process() really wrote the picture into
            // it.
            const auto output = test::makeFlatFrame(0, 64, 48);
            adapter->addInputFrame(input);
            adapter->addOutputFrame(output);
            ASSERT_EQ(adapter->prepare(), KYV_OK);
            ASSERT_EQ(adapter->process(), KYV_OK);
            if (c.blurs) {
                // Multiplying instead of dividing keeps the comparison in whole numbers. With
                // 136800 in the input, a blurred output must stay below 13680, a tenth of it.
                EXPECT_LT(detail(output) * 10, detail(input)) << "type " << type;
            } else {
                // The unblurred picture must keep more than nine tenths of the detail, that is
                // more than 123120 of 136800, which leaves room for small rounding differences.
                EXPECT_GT(detail(output) * 10, detail(input) * 9) << "type " << type;
            }
        }
    }
}

// A missing record is a valid state and not an error: init(), prepare() and process() succeed even
// though no frame was added. Only the writer of the job parameters reports it, because it has
// nothing to write.
TEST(KyvAlgBlurFilterConfigTest, Construct_WhenNoConfiguration_RunsNothingAndSucceeds) {
    auto adapter = sp<KyvAlgBlurFilterConfig>::make(nullptr, nullptr);
    EXPECT_EQ(adapter->getInParams(), nullptr);
    EXPECT_EQ(adapter->init(), KYV_OK);
    EXPECT_EQ(adapter->prepare(), KYV_OK);
    EXPECT_EQ(adapter->process(), KYV_OK);
    rapidjson::Document doc(rapidjson::kObjectType);
    EXPECT_EQ(adapter->buildAlgoParametersToJMS(doc.GetAllocator(), doc), KYV_OBJECT_MISSING);
}

TEST(KyvAlgBlurFilterConfigTest, Prepare_WhenNoOutputFrame_ReportsInsufficientFrames) {
    auto adapter = sp<KyvAlgBlurFilterConfig>::make(nullptr, blurRecord(0, 2));
    adapter->addInputFrame(chart());
    test::LogCollector log(ANDROID_LOG_ERROR, "KyvAlgBlurFilterConfig");
    // The caller gets the general KYV_FAILED and not the plug-in's own number, so the log line is
    // what tells this cause from others. Comparing the whole list also demands that no second
    // error line is written.
    EXPECT_EQ(adapter->prepare(), KYV_FAILED);  // the plug-in's 6: too few outputs
    EXPECT_EQ(log.messages(), std::vector<std::string>{"prepare: insufficient frames available"});
}

class KyvAlgBlurFilterConfigChainTest : public ::testing::Test, public test::EngineFixtureBase {
protected:
    // A fatal failure in SetUp() keeps the test body from running, so the bodies can use mEngine
    // without checking that it was initialised.
    void SetUp() override { ASSERT_EQ(init(), 0); }
};

// Here the adapter is not made by hand: the capture builds it from the record, and the test looks
// it up by algorithm id once the state machine is prepared. That shows that the record of strength
// 12 reaches the adapter through the factory.
TEST_F(KyvAlgBlurFilterConfigChainTest, Process_WhenBuiltByTheCaptureFactory_BlursAndDescribesTheRun) {
    test::ChainCapture capture(mEngine.get(), {blurRecord(KYV_BLUR_FILTER_GAUSSIAN, 12)});
    ASSERT_EQ(capture.stateMachine->prepareStateMachine(), KYV_OK);
    const auto adapter = capture.adapter<KyvAlgBlurFilterConfig>(KYV_ALGO_BLUR);
    ASSERT_NE(adapter, nullptr);
    const auto input = chart();
    const auto output = test::makeFlatFrame(0, 64, 48);
    adapter->addInputFrame(input);
    adapter->addOutputFrame(output);

    ASSERT_EQ(adapter->init(), KYV_OK);
    ASSERT_EQ(adapter->prepare(), KYV_OK);
    ASSERT_EQ(adapter->process(), KYV_OK);

    EXPECT_LT(detail(output) * 10, detail(input));
    // The block is read after process() because it describes the run. Its size is asserted first,
    // as the copies below read up to byte 16.
    const std::vector<uint8_t> block = blurBlock(*adapter->getVendorData());
    ASSERT_EQ(block.size(), KyvBlurFilterMetablock::kSize);
    // All three start at -1, which none of the expected values equals, so a value that was not
    // copied shows up as a failure. Bytes 4 to 7 of the block are not looked at. The radius 24 is
    // twice the strength 12.
    int32_t radius = -1, type = -1, status = -1;
    std::memcpy(&radius, block.data(), 4);
    std::memcpy(&type, block.data() + 8, 4);
    std::memcpy(&status, block.data() + 12, 4);
    EXPECT_EQ((std::vector<int32_t>{radius, type, status}), (std::vector<int32_t>{24, 0, 0}));
}

// An adapter that assumed one fixed chroma order would swap U and V for the other colour space,
// and this test would see it, because the two values lie 130 apart.
TEST(KyvAlgBlurFilterConfigTest, Process_OfAColouredFrame_ReadsTheChromaInTheFramesOrder) {
    // Yellow (Y 210, U 16, V 146) in either chroma order; radius 0 gives the picture back.
    constexpr uint8_t kY = 210, kU = 16, kV = 146;
    for (const int32_t colorSpace : {KYV_COLOR_SPACE_NV12, KYV_COLOR_SPACE_NV21}) {
        SCOPED_TRACE(colorSpace == KYV_COLOR_SPACE_NV12 ? "NV12" : "NV21");
        const bool uFirst = colorSpace == KYV_COLOR_SPACE_NV12;
        std::vector<uint8_t> luma(64 * 48, kY), chroma(64 * 24);
        // Even bytes get U when U comes first. For NV21 at i = 0 the comparison is true == false,
        // so the byte becomes V, and i = 1 gives U. The plane has 64 * 24 bytes, half the luma,
        // since each chroma row serves two luma rows.
        for (size_t i = 0; i < chroma.size(); ++i) chroma[i] = (i % 2 == 0) == uFirst ? kU : kV;
        auto input = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, 0, colorSpace, 0, 64, 48, 64);
        auto output = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, 0, colorSpace, 0, 64, 48, 64);
        ASSERT_EQ(input->copyBuffers(luma.data(), chroma.data()), 0);
        auto adapter = sp<KyvAlgBlurFilterConfig>::make(nullptr, blurRecord(KYV_BLUR_FILTER_GAUSSIAN, 0));
        adapter->addInputFrame(input);
        adapter->addOutputFrame(output);

        ASSERT_EQ(adapter->prepare(), KYV_OK);
        ASSERT_EQ(adapter->process(), KYV_OK);

        const uint8_t* outLuma = output->getLumaBuffer()->getData();
        const uint8_t* outChroma = output->getChromaBuffer()->getData();
        // The samples belong to one pixel: luma row 24, column 32 has its chroma pair in row 12 at
        // bytes 32 and 33. The tolerance of 2 admits rounding but no exchange of U and V.
        EXPECT_NEAR(outLuma[24 * 64 + 32], kY, 2);
        EXPECT_NEAR(outChroma[12 * 64 + 32], uFirst ? kU : kV, 2);
        EXPECT_NEAR(outChroma[12 * 64 + 33], uFirst ? kV : kU, 2);
    }
}

TEST_F(KyvAlgBlurFilterConfigChainTest, BuildAlgoParametersToJMS_WhenConfigured_WritesTheInParameters) {
    auto record = blurRecord(KYV_BLUR_FILTER_PIXELATION, 12);
    // The record is changed before the capture gets it, so the flag is there when the adapter is
    // built. debugDraw is left alone and is expected as false.
    record->debugDemo = true;
    test::ChainCapture capture(mEngine.get(), {record});
    ASSERT_EQ(capture.stateMachine->prepareStateMachine(), KYV_OK);
    const auto adapter = capture.adapter<KyvAlgBlurFilterConfig>(KYV_ALGO_BLUR);
    ASSERT_NE(adapter, nullptr);
    rapidjson::Document doc(rapidjson::kObjectType);
    ASSERT_EQ(adapter->buildAlgoParametersToJMS(doc.GetAllocator(), doc), KYV_OK);
    // The comparison is on the text, so it fixes the order of the members as well as their values.
    // The radius 24 comes from strength 12, and effectType 2 from pixelation.
    EXPECT_EQ(test::toText(doc),
              R"({"radius":24,"inputType":1,"effectType":2,"debugDraw":false,"debugDemo":true})");
}

}  // namespace
}  // namespace kyv
