// Tests of the super-night In/Out objects: JSON round trip, key order, reading rules, defaults.
#include "KyvArcsoftSuperNightParams.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "KyvLogCollector.h"
#include "KyvTestJson.h"
#include "StrongPointer.h"
#include "android/log.h"

namespace kyv {
namespace {

// Checks how the In object goes through JSON and back, and that the Out object refuses to. Each
// test starts from its own object made here, whose numbers are nonzero and differ from field to
// field, so a key that is skipped or lands in the wrong field shows up. Where reading must change
// nothing, the result is compared with a second, fresh object from the same function.
sp<KyvArcsoftSuperNightInParams> filled() {
    auto in = sp<KyvArcsoftSuperNightInParams>::make();
    in->curveBrightness = -3;
    in->curveContrast = 40;
    in->sharpness = 5;
    in->cameraID = 2;
    in->deviceID = 17;
    in->frameEv = {-2.0, 0.0, 1.5, 2};
    in->luxAvg = 8.25f;
    in->totalGain = 12.5f;
    return in;
}

// Starts from an empty object, to which serialize adds its members with the document's own
// allocator. A nonzero result marks the test as failed but still returns the document.
rapidjson::Document written(const KyvArcsoftSuperNightInParams& in) {
    rapidjson::Document doc(rapidjson::kObjectType);
    EXPECT_EQ(in.serialize(doc.GetAllocator(), doc), 0);
    return doc;
}

// Leaves enable out, so a test that cares about it has to check it separately.
void expectSameValues(const KyvArcsoftSuperNightInParams& a, const KyvArcsoftSuperNightInParams& b) {
    EXPECT_EQ((std::vector<int32_t>{a.curveBrightness, a.curveContrast, a.sharpness, a.cameraID, a.deviceID}),
              (std::vector<int32_t>{b.curveBrightness, b.curveContrast, b.sharpness, b.cameraID, b.deviceID}));
    EXPECT_EQ(a.frameEv, b.frameEv);
    EXPECT_FLOAT_EQ(a.luxAvg, b.luxAvg);
    EXPECT_FLOAT_EQ(a.totalGain, b.totalGain);
}

TEST(KyvArcsoftSuperNightParams, Serialize_WhenReadBack_YieldsTheSameValuesInWriteOrder) {
    const auto in = filled();
    const rapidjson::Document doc = written(*in);
    // The expected order is the one serialize writes, not the order in which filled() sets the
    // fields.
    EXPECT_EQ(test::memberNames(doc),
              (std::vector<std::string>{"luxAvg", "totalGain", "curveBrightness", "curveContrast", "sharpness",
                                        "deviceID", "cameraID", "frameEv"}));

    // Through text, as the job description travels.
    const rapidjson::Document parsed = test::parseDoc(test::toText(doc));
    auto back = sp<KyvArcsoftSuperNightInParams>::make();
    EXPECT_EQ(back->deSerialize(parsed), 0);
    expectSameValues(*back, *in);
    // enable is not among the written keys, so this is the value a new object starts with.
    EXPECT_TRUE(back->enable);
}

TEST(KyvArcsoftSuperNightParams, Construct_WhenDefault_NumbersStartAtZero) {
    const auto in = sp<KyvArcsoftSuperNightInParams>::make();
    EXPECT_TRUE(in->enable);
    EXPECT_EQ((std::vector<int32_t>{in->curveBrightness, in->curveContrast, in->sharpness, in->cameraID,
                                    in->deviceID}),
              (std::vector<int32_t>(5, 0)));
    EXPECT_TRUE(in->frameEv.empty());
    EXPECT_EQ(in->luxAvg, 0.0f);
    EXPECT_EQ(in->totalGain, 0.0f);
    const auto out = sp<KyvArcsoftSuperNightOutParams>::make();
    // Six of the Out fields stand in for the whole object here.
    EXPECT_EQ((std::vector<int32_t>{out->valid, out->status, out->time, out->primaryImageWidth,
                                    out->goodRoiHeight, out->reserved3}),
              (std::vector<int32_t>(6, 0)));
}

// What one key of a hand-written job does to the object filled() makes.
TEST(KyvArcsoftSuperNightParams, DeSerialize_WhenKeysHandWritten_FollowsTheReadingRules) {
    // The fields hold what is expected after reading json into a filled() object. A row whose key
    // is refused or absent therefore repeats 8.25, -3 and the kept EVs.
    struct Case {
        const char* json;
        float luxAvg;
        int32_t curveBrightness;
        std::vector<double> frameEv;
    };
    // Taken from filled() so that the rows follow if its EV list changes.
    const std::vector<double> kept = filled()->frameEv;
    const Case cases[] = {
            {R"({"luxAvg": 8})", 8.25f, -3, kept},                  // an integer is not a float
            {R"({"luxAvg": 8.0})", 8.0f, -3, kept},
            {R"({"luxAvg": 4e1})", 40.0f, -3, kept},
            {R"({"luxAvg": 1e39})", 8.25f, -3, kept},               // outside float range
            {R"({"luxAvg": "8.0"})", 8.25f, -3, kept},
            {R"({"curveBrightness": 3000000000})", 8.25f, -3, kept},  // outside 32 bits
            {R"({"curveBrightness": 7.0})", 8.25f, -3, kept},
            {R"({"curveBrightness": 7})", 8.25f, 7, kept},
            {R"({"frameEv": []})", 8.25f, -3, {}},
            {R"({"frameEv": [1, -0.5]})", 8.25f, -3, {1.0, -0.5}},  // integers converted
            {R"({"frameEv": 1.0})", 8.25f, -3, kept},               // not an array
            {R"({})", 8.25f, -3, kept},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto in = filled();
        // A value of the wrong kind or range is passed over, not reported as a failure: the call
        // returns 0 and the field keeps its number. For instance 3000000000 is above 2147483647,
        // so curveBrightness stays -3, and 1e39 is above the float limit of about 3.4e38, so
        // luxAvg stays 8.25.
        EXPECT_EQ(in->deSerialize(test::parseDoc(c.json)), 0);
        EXPECT_FLOAT_EQ(in->luxAvg, c.luxAvg);
        EXPECT_EQ(in->curveBrightness, c.curveBrightness);
        EXPECT_EQ(in->frameEv, c.frameEv);
        // No row names totalGain, so this shows that an absent key leaves its field alone.
        EXPECT_FLOAT_EQ(in->totalGain, 12.5f);
    }
}

// A bad entry inside the array fails the whole read, unlike a frameEv that is no array, which is
// passed over with 0. The luxAvg of 2.0 is valid and comes first, yet must stay 8.25, so no field
// may be assigned before the EVs have been checked. Two entries are bad, "2" and null, but only
// one line is logged.
TEST(KyvArcsoftSuperNightParams, DeSerialize_WhenAnEvIsNotANumber_Returns6AndChangesNothing) {
    auto in = filled();
    test::LogCollector log(ANDROID_LOG_ERROR);
    EXPECT_EQ(in->deSerialize(test::parseDoc(R"({"luxAvg": 2.0, "frameEv": [1.0, "2", null]})")), 6);
    expectSameValues(*in, *filled());
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                      "KyvAlgSuperNightConfig: deSerialize: \"frameEv\" holds a value that is not a number"}));
}

// Covers the other JSON kinds: array, number, string, null and boolean.
TEST(KyvArcsoftSuperNightParams, DeSerialize_WhenNotAnObject_Returns6AndChangesNothing) {
    for (const char* json : {"[1, 2]", "3", "\"text\"", "null", "true"}) {
        SCOPED_TRACE(json);
        auto in = filled();
        test::LogCollector log(ANDROID_LOG_ERROR);
        EXPECT_EQ(in->deSerialize(test::parseDoc(json)), 6);
        expectSameValues(*in, *filled());
        EXPECT_EQ(log.lines(), (std::vector<std::string>{
                                       "KyvAlgSuperNightConfig: deSerialize: \"parameters\" object expected but "
                                       "not found"}));
    }
}

TEST(KyvArcsoftSuperNightParams, OutObject_WhenAskedToTravel_RefusesWithInvalidOperation) {
    auto out = sp<KyvArcsoftSuperNightOutParams>::make();
    // Differs from the 1 in the JSON below and from the default 0, so either overwriting it or
    // resetting it would be noticed.
    out->status = 4;
    rapidjson::Document doc(rapidjson::kObjectType);
    EXPECT_EQ(out->serialize(doc.GetAllocator(), doc), 2);
    EXPECT_EQ(doc.MemberCount(), 0u);
    EXPECT_EQ(out->deSerialize(test::parseDoc(R"({"status": 1})")), 2);
    EXPECT_EQ(out->status, 4);
}

TEST(KyvArcsoftSuperNightParams, DebugLogInfo_WhenCalled_LogsTheFieldsAndEachEv) {
    auto in = filled();
    // Two EVs keep the expected log short: one line for the fields, then one line per EV with its
    // index.
    in->frameEv = {-2.0, 1.5};
    test::LogCollector log(ANDROID_LOG_DEBUG, "KyvAlgSuperNightConfig");
    in->DEBUG_logInfo();
    // The text is compared exactly, spacing included: lux and gain with two decimals, EVs with
    // six. deviceID does not appear in the line.
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{"DEBUG_logInfo: KyvArcsoftSuperNightInParams: enable =1 bright =-3 "
                                        "contrast =40 sharpness =5 cameraId:2 luxAvg:8.25 totalGain =12.50",
                                        "DEBUG_logInfo: KyvArcsoftSuperNightInParams EV[0] = -2.000000",
                                        "DEBUG_logInfo: KyvArcsoftSuperNightInParams EV[1] = 1.500000"}));
}

}  // namespace
}  // namespace kyv
