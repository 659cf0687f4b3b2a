// Tests of the image-refiner In/Out objects: JSON round trip, key order, the crop rectangle's rule, defaults.
#include "KyvImageRefinerParams.h"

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

// Every field differs from its default, so a key lost in the round trip, or a field overwritten by
// a refused value, shows up in the comparisons.
sp<KyvImageRefinerInParams> filled() {
    auto in = sp<KyvImageRefinerInParams>::make();
    in->enable = true;
    in->quality = 93;
    in->zoomRatio = 1.75f;
    // The last two numbers must be the far edges, 100 + 3200 = 3300 and 50 + 2400 = 2450. The JSON
    // carries neither, so the reader has to rebuild them for the round trip to match.
    in->cropRect = {100, 50, 3200, 2400, 3300, 2450};
    in->cameraId = "2";
    return in;
}

// Flattens the rectangle into a vector so that one EXPECT_EQ compares all six fields and prints
// them on a mismatch.
std::vector<int32_t> crop(const KyvImageRefinerInParams& in) {
    const Kyv_Rect_t& r = in.cropRect;
    return {r.left, r.top, r.width, r.height, r.right, r.bottom};
}

TEST(KyvImageRefinerParams, Serialize_WhenReadBack_YieldsTheSameValuesInWriteOrder) {
    const auto in = filled();
    rapidjson::Document doc(rapidjson::kObjectType);
    EXPECT_EQ(in->serialize(doc.GetAllocator(), doc), 0);
    // Comparing the exact text pins the key order and shows that right and bottom are not written.
    // 1.75 has an exact binary form, so the float prints without stray digits.
    EXPECT_EQ(test::toText(doc),
              R"({"enable":true,"quality":93,"zoomRatio":1.75,"crop-rect-left":100,"crop-rect-top":50,)"
              R"("crop-rect-width":3200,"crop-rect-height":2400,"cameraId":"2"})");
    auto back = sp<KyvImageRefinerInParams>::make();
    EXPECT_EQ(back->deSerialize(test::parseDoc(test::toText(doc))), 0);
    EXPECT_TRUE(back->enable);
    EXPECT_EQ(back->quality, 93);
    EXPECT_FLOAT_EQ(back->zoomRatio, 1.75f);
    EXPECT_EQ(crop(*back), crop(*in));
    EXPECT_EQ(back->cameraId, "2");
}

TEST(KyvImageRefinerParams, Construct_WhenDefault_ZoomIsOneAndTheRestZero) {
    const auto in = sp<KyvImageRefinerInParams>::make();
    EXPECT_FALSE(in->enable);
    EXPECT_EQ(in->quality, 0);
    EXPECT_EQ(in->zoomRatio, 1.0f);
    EXPECT_EQ(crop(*in), std::vector<int32_t>(6, 0));
    EXPECT_TRUE(in->cameraId.empty());
    const auto out = sp<KyvImageRefinerOutParams>::make();
    EXPECT_FALSE(out->valid);
    EXPECT_EQ(out->status, 0);
    EXPECT_EQ(out->time, 0);
}

// The four crop keys count only together. The first case is taken, with edges 8 + 40 = 48 and 6 +
// 30 = 36. The others keep the old rectangle: one lacks the height, one gives it as 30.0, which
// RapidJSON does not treat as an integer, and one ends at 2147483000 + 1000 = 2147484000, above
// the int32 maximum of 2147483647.
TEST(KyvImageRefinerParams, DeSerialize_WhenCropKeysHandWritten_TakesTheRectangleOnlyWhole) {
    struct Case {
        const char* json;
        std::vector<int32_t> expected;
    };
    const std::vector<int32_t> kept = crop(*filled());
    const Case cases[] = {
            {R"({"crop-rect-left": 8, "crop-rect-top": 6, "crop-rect-width": 40, "crop-rect-height": 30})",
             {8, 6, 40, 30, 48, 36}},
            {R"({"crop-rect-left": 8, "crop-rect-top": 6, "crop-rect-width": 40})", kept},
            {R"({"crop-rect-left": 8, "crop-rect-top": 6, "crop-rect-width": 40, "crop-rect-height": 30.0})", kept},
            {R"({"crop-rect-left": 2147483000, "crop-rect-top": 0, "crop-rect-width": 1000, "crop-rect-height": 1})",
             kept},  // a right edge beyond 32 bits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto in = filled();
        // A refused rectangle is not an error: the call still returns 0.
        EXPECT_EQ(in->deSerialize(test::parseDoc(c.json)), 0);
        EXPECT_EQ(crop(*in), c.expected);
    }
}

// Each key is judged alone: quality 80 is taken although its neighbours are refused. The integer 2
// does not pass for a float zoom, nor the number 0 for a camera id.
TEST(KyvImageRefinerParams, DeSerialize_WhenOtherKeysHandWritten_TakesOnlyValuesOfTheirKind) {
    auto in = filled();
    EXPECT_EQ(in->deSerialize(test::parseDoc(R"({"enable": 1, "quality": 80, "zoomRatio": 2, "cameraId": 0})")), 0);
    EXPECT_TRUE(in->enable);
    EXPECT_EQ(in->quality, 80);
    EXPECT_FLOAT_EQ(in->zoomRatio, 1.75f);
    EXPECT_EQ(in->cameraId, "2");
}

TEST(KyvImageRefinerParams, DeSerialize_WhenNotAnObject_Returns6AndChangesNothing) {
    for (const char* json : {"[]", "\"crop\"", "false"}) {
        SCOPED_TRACE(json);
        auto in = filled();
        // Has to exist before the call below, as it gathers the lines logged during its lifetime.
        test::LogCollector log(ANDROID_LOG_ERROR);
        EXPECT_EQ(in->deSerialize(test::parseDoc(json)), 6);
        EXPECT_EQ(crop(*in), crop(*filled()));
        EXPECT_EQ(in->quality, 93);
        EXPECT_EQ(log.lines(), (std::vector<std::string>{"KyvAlgImageRefiner: deSerialize: \"parameters\" object "
                                                         "expected but not found"}));
    }
}

TEST(KyvImageRefinerParams, OutObject_WhenAskedToTravel_RefusesWithInvalidOperation) {
    auto out = sp<KyvImageRefinerOutParams>::make();
    rapidjson::Document doc(rapidjson::kObjectType);
    EXPECT_EQ(out->serialize(doc.GetAllocator(), doc), 2);
    EXPECT_EQ(out->deSerialize(doc), 2);
}

}  // namespace
}  // namespace kyv
