// Tests of the JSON callbacks: the text of every kind, escaping, and sending without engine or host.
#include "KyvCallback.h"

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "KyvEngine.h"
#include "KyvEngineTestSupport.h"
#include "KyvLogCollector.h"
#include "KyvStatus.h"
#include "Kyv_Model_Results_t.h"

namespace kyv {
namespace {

// One row of the table: make builds a callback for the engine it is given, and expected is the
// exact JSON the host must receive. Building is deferred to a function because the table is filled
// before the engine exists.
struct TextCase {
    const char* name;
    std::function<std::unique_ptr<KyvCallbackBase>(KyvEngine*)> make;
    const char* expected;
};

// Whole strings are compared, so a change in key order, spacing, escaping or number format fails
// the row concerned.
TEST(KyvCallbackTest, Post_WhenEachKindIsBuilt_SendsItsEnvelopeToTheHost) {
    const TextCase cases[] = {
            {"best-shot video",
             [](KyvEngine* e) { return std::make_unique<KyvCallbackBestShotVideo>(e, -5, 9000000000LL, 12); },
             R"({"type":"BEST_SHOT_VIDEO_TRIGGER","data":{"best-shot-video-trigger":{"videoStartTs":-5,"videoStopTs":9000000000,"jobId":12}}})"},
            {"real-time depth", [](KyvEngine* e) { return std::make_unique<KyvCallbackRTDepth>(e, 2); },
             R"({"type":"REAL_TIME_DEPTH_STATUS","data":{"real-time-depth-status":{"status":2}}})"},
            {"model load, unknown model, version cut at its NUL and escaped",
             [](KyvEngine* e) {
                 // The explicit length of 9 keeps the NUL and the text behind it in the string;
                 // without it the constructor would stop at the NUL by itself and the cut would go
                 // untested. Of the 9 characters the first four, v"1\, are sent, with the quote
                 // and the backslash each escaped. Model 9 has no name and gives UNKNOWN.
                 return std::make_unique<KyvCallbackModelLoadComplete>(
                         e, static_cast<Kyv_Model_e>(9), std::string("v\"1\\\0tail", 9), -3);
             },
             R"({"type":"MODEL_LOAD_COMPLETE","data":{"model-load-complete":{"model":"UNKNOWN","version":"v\"1\\","status":-3}}})"},
            {"model load, gesture",
             [](KyvEngine* e) {
                 return std::make_unique<KyvCallbackModelLoadComplete>(e, KYV_MODEL_GESTURE, "2.0", 0);
             },
             R"({"type":"MODEL_LOAD_COMPLETE","data":{"model-load-complete":{"model":"GESTURE_MV1","version":"2.0","status":0}}})"},
            {"model results without entries",
             [](KyvEngine* e) {
                 Kyv_Model_Results_t results;
                 results.model = KYV_MODEL_OBJECT_DETECTION;
                 // Eleven characters: nine of version text, the NUL and an x. The NUL and the x
                 // must not reach the JSON.
                 results.version = std::string("01.00.000\0x", 11);
                 // A negative timestamp is written with its sign. The status is left unset here
                 // and is expected as 0.
                 results.timestamp = -7;
                 return std::make_unique<KyvCallbackModelResults>(e, results);
             },
             R"({"type":"MODEL_RESULTS","data":{"model-results":{"model":"SSDMOBILENET","version":"01.00.000","status":0,"timestamp":-7,"results":[]}}})"},
            {"model results, a box not valid still writes its stored edges",
             [](KyvEngine* e) {
                 Kyv_Model_Results_t results;
                 results.model = static_cast<Kyv_Model_e>(5);
                 results.status = -1;
                 Kyv_Model_Results_t::Kyv_Model_Result_t face;
                 face.label = "face";
                 // Scores are written with up to six significant digits: this one as 0.987654, the
                 // 1e-5f below in exponent form as 1e-05.
                 face.score = 0.987654f;
                 face.boundingValid = true;
                 // The JSON takes the first, second, fifth and sixth values, giving [10,20,40,60];
                 // the 30 and 40 in the middle are not sent.
                 face.bounding = {10, 20, 30, 40, 40, 60};
                 Kyv_Model_Results_t::Kyv_Model_Result_t hand;
                 hand.label = "hand";
                 hand.score = 1e-5f;
                 // boundingValid keeps its default, expected as "false", yet the box is still
                 // written. Its last two values are sent as the stored zeros, [1,2,0,0], not
                 // worked out from the 3 and 4.
                 hand.bounding = {1, 2, 3, 4, 0, 0};
                 results.results = {face, hand};
                 return std::make_unique<KyvCallbackModelResults>(e, results);
             },
             R"({"type":"MODEL_RESULTS","data":{"model-results":{"model":"UNKNOWN","version":"","status":-1,"timestamp":0,"results":[{"label":"face","score":0.987654,"bounding-valid":"true","bounding":[10,20,40,60]},{"label":"hand","score":1e-05,"bounding-valid":"false","bounding":[1,2,0,0]}]}}})"},
            {"auto capture",
             [](KyvEngine* e) {
                 return std::make_unique<KyvCallbackAutoCapture>(e, KYV_AUTO_CAPTURE_GESTURE, 3u, 123456789LL);
             },
             R"({"type":"AUTO_CAPTURE","data":{"auto-capture":{"type":2,"action":3,"refTimestampNs":123456789}}})"},
            {"AI scene NONE", [](KyvEngine* e) { return std::make_unique<KyvCallbackAIScene>(e, KYV_AI_SCENE_NONE, 7); },
             R"({"type":"AI_SCENE","data":{"ai-scene":{"scene":"NONE","refTimestampNs":7}}})"},
            {"AI scene out of range",
             [](KyvEngine* e) { return std::make_unique<KyvCallbackAIScene>(e, static_cast<KyvSceneIndex_e>(99), 7); },
             R"({"type":"AI_SCENE","data":{"ai-scene":{"scene":"NONE","refTimestampNs":7}}})"},
            {"AI scene blue sky",
             [](KyvEngine* e) { return std::make_unique<KyvCallbackAIScene>(e, KYV_AI_SCENE_BLUE_SKY, 1); },
             R"({"type":"AI_SCENE","data":{"ai-scene":{"scene":"BLUE_SKY","refTimestampNs":1}}})"},
    };
    // Declared before the engine, which holds a pointer to it, so that it is destroyed after the
    // engine.
    KyvSimulatedHost host(KyvSimulatedHost::Options{});
    KyvEngine engine(&host);
    for (const TextCase& c : cases) {
        EXPECT_EQ(c.make(&engine)->post(), KYV_OK) << c.name;
        // Reading back() of an empty list is undefined, so this check ends the test where the
        // others let it go on.
        ASSERT_FALSE(host.callbacks().empty()) << c.name;
        EXPECT_EQ(host.callbacks().back(), c.expected) << c.name;
    }
    // One message per row in total: no post sends twice, and the engine adds none of its own.
    EXPECT_EQ(host.callbacks().size(), sizeof(cases) / sizeof(cases[0]));
}

TEST(KyvCallbackTest, Post_WhenEngineOrHostIsMissing_Returns8AndLogsWhichOne) {
    // Created before the posts so that it catches their messages.
    test::LogCollector log;
    KyvEngine engineWithoutHost(nullptr);
    EXPECT_EQ(KyvCallbackRTDepth(nullptr, 1).post(), KYV_OBJECT_MISSING);
    EXPECT_EQ(log.countContaining("post: unable to send, engine missing"), 1u);
    // The engine is present but has no host, so the second message is expected; the two texts
    // differ, which tells the cases apart although the status is the same.
    EXPECT_EQ(KyvCallbackRTDepth(&engineWithoutHost, 1).post(), KYV_OBJECT_MISSING);
    EXPECT_EQ(log.countContaining("post: unable to send, abstract missing"), 1u);
}

TEST(KyvCallbackTest, ToString_WhenKindIsOutsideTheTable_IsUndefined) {
    // 0 and 7 lie directly outside the named kinds 1 and 6, so both ends of the range are tested.
    const std::pair<int32_t, const char*> cases[] = {
            {1, "BEST_SHOT_VIDEO_TRIGGER"}, {3, "MODEL_RESULTS"}, {6, "AI_SCENE"}, {0, "UNDEFINED"}, {7, "UNDEFINED"}};
    for (const auto& [value, name] : cases) {
        const Kyv_callback_e kind = static_cast<Kyv_callback_e>(value);
        EXPECT_STREQ(toString(kind), name) << value;
    }
}

}  // namespace
}  // namespace kyv
