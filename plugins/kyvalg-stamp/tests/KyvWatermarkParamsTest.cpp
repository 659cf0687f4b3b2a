// Tests of the watermark In/Out objects: JSON round trip, key order, reading rules, defaults.
#include "KyvWatermarkParams.h"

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

// Checks the JSON round trip, the defaults and the reading rules of the In object, and that the
// Out object refuses both directions. The object made here differs from the defaults in every
// field except frontMirrorEnabled, so a value that gets lost shows up. describe flattens all
// eleven fields into one string, and the tests compare it with that of a fresh object.
sp<KyvWatermarkInParams> filled() {
    auto in = sp<KyvWatermarkInParams>::make();
    in->enable = true;
    in->waterMarkEnabled = true;
    in->frontMirrorEnabled = false;
    in->isRtl = true;
    in->watermarkWidth = 400;
    in->watermarkHeight = 120;
    // The quotes need escaping in JSON text, so the round trip also covers that.
    in->watermarkFile = "marks/shot \"1\".png";
    in->jpegWidth = 4000;
    in->jpegHeight = 3000;
    in->orientation = 270;
    in->cameraId = "0";
    return in;
}

// The four flags print as digits without separators, so the filled object begins with "1101
// 400x120".
std::string describe(const KyvWatermarkInParams& in) {
    return std::to_string(in.enable) + std::to_string(in.waterMarkEnabled) + std::to_string(in.frontMirrorEnabled) +
           std::to_string(in.isRtl) + " " + std::to_string(in.watermarkWidth) + "x" +
           std::to_string(in.watermarkHeight) + " " + in.watermarkFile + " " + std::to_string(in.jpegWidth) + "x" +
           std::to_string(in.jpegHeight) + " " + std::to_string(in.orientation) + " " + in.cameraId;
}

TEST(KyvWatermarkParams, Serialize_WhenReadBack_YieldsTheSameElevenValuesInWriteOrder) {
    const auto in = filled();
    rapidjson::Document doc(rapidjson::kObjectType);
    EXPECT_EQ(in->serialize(doc.GetAllocator(), doc), 0);
    // Comparing vectors checks the order as well as the names, so moving an AddMember call fails
    // here.
    EXPECT_EQ(test::memberNames(doc),
              (std::vector<std::string>{"enable", "waterMarkEnabled", "frontMirrorEnabled", "isRtl", "watermarkWidth",
                                        "watermarkHeight", "watermarkFile", "jpegWidth", "jpegHeight", "orientation",
                                        "cameraId"}));
    // Keeping the length lets the string overwrite its characters in place, where a document that
    // merely pointed at them would show the change.
    in->watermarkFile.assign(in->watermarkFile.size(), 'x');  // the document holds copies of the texts
    in->cameraId = "9";
    auto back = sp<KyvWatermarkInParams>::make();
    EXPECT_EQ(back->deSerialize(test::parseDoc(test::toText(doc))), 0);
    EXPECT_EQ(describe(*back), describe(*filled()));
}

TEST(KyvWatermarkParams, Construct_WhenDefault_OrientationIsUnset) {
    const auto in = sp<KyvWatermarkInParams>::make();
    // The two spaces after the first "0x0" enclose the empty file name, and the trailing space
    // precedes the empty camera id.
    EXPECT_EQ(describe(*in), "0000 0x0  0x0 -1 ");
    const auto out = sp<KyvWatermarkOutParams>::make();
    EXPECT_FALSE(out->valid);
    EXPECT_EQ(out->status, 0);
    EXPECT_EQ(out->time, 0);
}

TEST(KyvWatermarkParams, DeSerialize_WhenKeysHandWritten_TakesOnlyValuesOfTheirKind) {
    auto in = filled();
    // rapidjson holds 90.0 as a double, 3 is no string and "true" is no boolean, so orientation
    // stays 270 and the file name and mirror flag keep their values. The call still returns 0.
    EXPECT_EQ(in->deSerialize(test::parseDoc(R"({"isRtl": false, "orientation": 90.0, "watermarkFile": 3,
        "jpegWidth": 1920, "cameraId": "5", "frontMirrorEnabled": "true"})")),
              0);
    auto expected = filled();
    expected->isRtl = false;
    expected->jpegWidth = 1920;
    expected->cameraId = "5";
    EXPECT_EQ(describe(*in), describe(*expected));
}

TEST(KyvWatermarkParams, DeSerialize_WhenNotAnObject_Returns6AndChangesNothing) {
    // The array holds an object with a known key, which must not be reached through it.
    for (const char* json : {"[{\"enable\": false}]", "0", "null"}) {
        SCOPED_TRACE(json);
        auto in = filled();
        // A new collector for each input, made before the call, lets the test expect exactly one
        // line each time.
        test::LogCollector log(ANDROID_LOG_ERROR);
        EXPECT_EQ(in->deSerialize(test::parseDoc(json)), 6);
        EXPECT_EQ(describe(*in), describe(*filled()));
        EXPECT_EQ(log.lines(), (std::vector<std::string>{"KyvAlgWatermarkConfig: deSerialize: \"parameters\" "
                                                         "object expected but not found"}));
    }
}

TEST(KyvWatermarkParams, OutObject_WhenAskedToTravel_RefusesWithInvalidOperation) {
    auto out = sp<KyvWatermarkOutParams>::make();
    rapidjson::Document doc(rapidjson::kObjectType);
    // The Out class overrides neither method, so this answer comes from the base class. doc is a
    // proper object, so its type is not the cause of the refusal.
    EXPECT_EQ(out->serialize(doc.GetAllocator(), doc), 2);
    EXPECT_EQ(out->deSerialize(doc), 2);
}

}  // namespace
}  // namespace kyv
