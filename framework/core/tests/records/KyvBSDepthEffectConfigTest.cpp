// Tests of the BS depth-effect record: memory threshold text, capabilities and text form.
#include "Kyv_BSDepthEffectConfig_t.h"

#include <string>

#include <gtest/gtest.h>

#include "KyvCapabilities.h"
#include "KyvLogCollector.h"
#include "KyvTestCapabilities.h"
#include "KyvTestJson.h"

namespace kyv {
namespace {

using test::intCaps;
using test::LogCollector;
using test::parseDoc;

// The ram text goes into the JSON as it is, so a string value must bring its own quotes, as in
// R"("4GB")". The orientation array is read per imager, while blur-to-fnum is one list kept whole.
std::string bs(const std::string& ram) {
    return R"({"enable": true, "mode": 1, "sensorOrientation": [90, 270], "primDistortion": 0, "auxDistortion": 1,
        "scaleFactor": 0.5, "blur-to-fnum": [1.4, 2.8], "min-ram-size-for-zsl-depth": )" +
           ram + "}";
}

// Accepted text is digits followed directly by a capital "GB" and nothing more. Other text does
// not fail the record but leaves the threshold at 2147483647, the largest 32-bit value. "0GB"
// gives 0, which shows that a parsed zero is not mistaken for a failure.
TEST(KyvBSDepthEffectConfigTest, ParseJson_WhenRamTextVaries_TakesWholeGigabytesOnly) {
    struct Case {
        const char* text;
        int32_t gigabytes;
    } cases[] = {
        {R"("4GB")", 4},          {R"("12GB")", 12},        {R"("4 GB")", 2147483647}, {R"("4gb")", 2147483647},
        {R"("GB")", 2147483647},  {R"("4GBs")", 2147483647}, {R"("x4GB")", 2147483647},
        {R"("99999999999GB")", 2147483647},  // beyond 32 bits: the default stays
        {R"("2147483647GB")", 2147483647},  {R"("2147483648GB")", 2147483647}, {R"("0GB")", 0},
    };
    for (const Case& c : cases) {
        auto doc = parseDoc(bs(c.text));
        auto record = Kyv_BSDepthEffectConfig_t::parseJson(doc, 0);
        ASSERT_NE(record, nullptr) << c.text;
        EXPECT_EQ(record->mMinRamSizeSupportDualStreamDepth, c.gigabytes) << c.text;
        auto caps = std::make_shared<KyvCapabilities>();
        record->mEnable = false;  // the threshold is published even for a disabled record
        record->setCapabilities(caps);
        // Key 28 must be the sole entry: the record was switched off just above, so key 45, which
        // an enabled record also publishes, has to be missing.
        EXPECT_EQ(intCaps(*caps), (std::map<int32_t, std::vector<int32_t>>{{28, {c.gigabytes}}})) << c.text;
    }
}

TEST(KyvBSDepthEffectConfigTest, ParseJson_WhenEnabled_FillsRecordAndTextForm) {
    auto doc = parseDoc(bs(R"("4GB")"));
    auto record = Kyv_BSDepthEffectConfig_t::parseJson(doc, 1);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->algorithmId, KYV_ALGO_BS_DEPTH);
    // Imager 1 takes the second element of [90, 270].
    EXPECT_EQ(record->msensorOrientation, 270);
    EXPECT_EQ(record->mBlurToFnum, (std::vector<float>{1.4f, 2.8f}));
    // Both modes start from the "mode" value of the JSON, which is 1 here.
    EXPECT_EQ(record->activeMode.load(), 1);
    EXPECT_EQ(record->userMode.load(), 1);
    EXPECT_TRUE(record->isConfigEnable());
    // The text is compared in full, so a new field or a changed space breaks it. Values absent
    // from the JSON, such as mBokehLevel = -1 and mNumBokehLevel = 7, are the record's defaults;
    // "scaleFactor" appears as mScaleImage.
    EXPECT_EQ(record->toString(),
              " Kyv_BSDepthEffectConfig_t:  mEnable = 1 mRenderFrame = 1 mConfigFile = "
              "/data/data/com.quorin.camera2/bokeh_still_normal.cfg;/data/data/com.quorin.camera2/"
              "bokeh_still_night.cfg;/data/data/com.quorin.camera2/bokeh_still_macro.cfg msensorOrientation = 270 "
              "mPrimDistortion = 0 mAuxDistortion = 1 mBokehLevel = -1 mNumBokehLevel = 7 mTouchPoint = (0,0) "
              "mOrientation = -1 mMinRamSizeSupportDualStreamDepth = 4 mScaleImage = 0.5");
    auto caps = std::make_shared<KyvCapabilities>();
    record->setCapabilities(caps);
    EXPECT_EQ(intCaps(*caps), (std::map<int32_t, std::vector<int32_t>>{{28, {4}}, {45, {1}}}));

    // The copy gets its own cancel flag, so cancelling through one record does not reach the
    // other, while the blur list is carried over by value.
    auto copy = std::make_shared<Kyv_BSDepthEffectConfig_t>(*record);
    copy->mCancelDepth = true;
    EXPECT_FALSE(record->mCancelDepth.load());
    EXPECT_EQ(copy->mBlurToFnum, record->mBlurToFnum);
}

// A missing "enable" and a false one end the same way, with the "not enabled" line, before other
// keys matter. An enabled section that lacks keys gives the "Failed to fully parse" line instead.
// The result is null in each case, so the log is what tells them apart.
TEST(KyvBSDepthEffectConfigTest, ParseJson_WhenNotEnabledOrIncomplete_GivesNothing) {
    struct Case {
        const char* json;
        const char* log;
    } cases[] = {
        {R"({"mode": 1})", "KyvConfig: parseJson: super Kyv_BSDepthEffectConfig_t not enabled on sensor 3"},
        {R"({"enable": false})", "KyvConfig: parseJson: super Kyv_BSDepthEffectConfig_t not enabled on sensor 3"},
        {R"({"enable": true, "mode": 1})", "KyvConfig: parseJson:  Failed to fully parse Kyv_BSDepthEffectConfig_t JSON node"},
        {"[]", "KyvConfig: parseJson: Object type expected but not found"},
    };
    for (const Case& c : cases) {
        LogCollector log;
        auto doc = parseDoc(c.json);
        EXPECT_EQ(Kyv_BSDepthEffectConfig_t::parseJson(doc, 3), nullptr) << c.json;
        EXPECT_EQ(log.count(c.log), 1u) << c.json;
    }
}

}  // namespace
}  // namespace kyv
