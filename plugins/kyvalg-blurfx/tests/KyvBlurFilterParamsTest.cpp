// Tests of the blur In/Out objects: JSON round trip, key order, reading rules.
#include "KyvBlurFilterParams.h"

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

// Checks how the blur parameter objects travel as JSON. An input object is written and read back,
// then read from hand-written text into an object with known values, so a key that is absent or
// refused shows as the old value kept. The output object must refuse both directions without
// touching the document.
sp<KyvBlurFilterParams> filled() {
    auto in = sp<KyvBlurFilterParams>::make();
    in->radius = 24;
    in->inputType = 0;
    in->effectType = 2;
    in->debugDraw = true;
    in->debugDemo = true;
    return in;
}

std::vector<int32_t> values(const KyvBlurFilterParams& in) {
    return {in.radius, in.inputType, in.effectType, in.debugDraw ? 1 : 0, in.debugDemo ? 1 : 0};
}

TEST(KyvBlurFilterParams, Serialize_WhenReadBack_YieldsTheSameValuesInWriteOrder) {
    const auto in = filled();
    rapidjson::Document doc(rapidjson::kObjectType);
    // The values come from the document's own allocator, so they live as long as the document that
    // holds them.
    EXPECT_EQ(in->serialize(doc.GetAllocator(), doc), 0);
    // Comparing text rather than members pins the key order as well.
    EXPECT_EQ(test::toText(doc),
              R"({"radius":24,"inputType":0,"effectType":2,"debugDraw":true,"debugDemo":true})");
    auto back = sp<KyvBlurFilterParams>::make();
    EXPECT_EQ(back->deSerialize(test::parseDoc(test::toText(doc))), 0);
    EXPECT_EQ(values(*back), values(*in));
}

TEST(KyvBlurFilterParams, DeSerialize_WhenKeysHandWritten_TakesOnlyValuesOfTheirKind) {
    struct Case {
        const char* json;
        std::vector<int32_t> expected;
    };
    // 5.0 is a double, so radius keeps 24, and 0 is not a boolean, so debugDraw stays on.
    // -2147483649 lies one below the int32_t range and leaves effectType at 2, yet debugDemo
    // beside it is still taken. The status is 0 in each case, so a refused value is not an error.
    const Case cases[] = {
            {R"({"radius": 5})", {5, 0, 2, 1, 1}},
            {R"({"radius": 5.0, "debugDraw": 0})", {24, 0, 2, 1, 1}},
            {R"({"effectType": -2147483649, "debugDemo": false})", {24, 0, 2, 1, 0}},
            {R"({"inputType": "1", "unknown": 3})", {24, 0, 2, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto in = filled();
        EXPECT_EQ(in->deSerialize(test::parseDoc(c.json)), 0);
        EXPECT_EQ(values(*in), c.expected);
    }
}

TEST(KyvBlurFilterParams, DeSerialize_WhenNotAnObject_Returns6AndChangesNothing) {
    for (const char* json : {"[]", "24", "null"}) {
        SCOPED_TRACE(json);
        auto in = filled();
        test::LogCollector log(ANDROID_LOG_ERROR);
        EXPECT_EQ(in->deSerialize(test::parseDoc(json)), 6);
        EXPECT_EQ(values(*in), values(*filled()));
        EXPECT_EQ(log.lines(), (std::vector<std::string>{"KyvAlgBlurFilterConfig: deSerialize: \"parameters\" "
                                                         "object expected but not found"}));
    }
}

TEST(KyvBlurFilterParams, OutObject_WhenAskedToTravel_RefusesWithInvalidOperation) {
    auto out = sp<KyvBlurFilterOutParams>::make();
    rapidjson::Document doc(rapidjson::kObjectType);
    EXPECT_EQ(out->serialize(doc.GetAllocator(), doc), 2);
    EXPECT_EQ(out->deSerialize(doc), 2);
    // A refused write must leave no key behind.
    EXPECT_EQ(doc.MemberCount(), 0u);
}

}  // namespace
}  // namespace kyv
