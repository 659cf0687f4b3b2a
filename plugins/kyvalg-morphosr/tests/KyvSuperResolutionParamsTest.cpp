// Tests of the super-resolution In/Out objects: JSON round trip, key order, required keys, defaults.
#include "KyvSuperResolutionParams.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "KyvDebugGlobals.h"
#include "KyvLogCollector.h"
#include "KyvTestJson.h"
#include "StrongPointer.h"
#include "android/log.h"

namespace kyv {
namespace {

// Checks the super-resolution input and output objects from outside: values go in as fields or
// JSON and come back as fields, JSON text, status codes or log lines. Most cases start from
// filled(), whose values differ from the defaults, so a lost or untouched field shows. The ten-key
// document below gives other numbers again, mIso 800 against 1600 for instance, which tells a
// value that was read from one that was kept.
constexpr const char* kAllKeys = R"({"mSharpnessScoreMap": [[100, 0.5]], "mFrameDump": true,
    "mMinMergeFrames": 4, "mWorkingThreads": 2, "mDoUnsharpFactor": 0.75, "mZoomRatio": 2.5, "mIso": 800,
    "mExpTime": 33000000000, "mCenterX": 640, "mCenterY": 480})";

sp<KyvSuperResolutionInParams> filled() {
    auto in = sp<KyvSuperResolutionInParams>::make();
    // The keys cover a negative number and one beyond 32 bits. The scores 0.25, 1e10 and 3.0 are
    // exact in binary, so the round trip can compare whole maps with ==.
    in->mSharpnessScoreMap = std::make_shared<KyvSuperResolutionInParams::ScoreMap>(
            KyvSuperResolutionInParams::ScoreMap{{1000000001, 0.25}, {-5, 1e10}, {9000000000000, 3.0}});
    in->mFrameDump = true;
    in->mMinMergeFrames = 3;
    in->mWorkingThreads = 4;
    in->mDoUnsharpFactor = 0.5f;
    in->mZoomRatio = 2.0f;
    in->mIso = 1600;
    in->mExpTime = 5000000000;  // beyond 32 bits
    in->mCenterX = -7;
    in->mCenterY = 11;
    return in;
}

TEST(KyvSuperResolutionParams, Serialize_WhenReadBack_YieldsTheSameValuesInWriteOrder) {
    const auto in = filled();
    rapidjson::Document doc(rapidjson::kObjectType);
    EXPECT_EQ(in->serialize(doc.GetAllocator(), doc), 0);
    // RapidJSON keeps members in the order they were added, so this list pins the write order as
    // well as the names.
    EXPECT_EQ(test::memberNames(doc),
              (std::vector<std::string>{"mSharpnessScoreMap", "mFrameDump", "mMinMergeFrames", "mWorkingThreads",
                                        "mDoUnsharpFactor", "mZoomRatio", "mIso", "mExpTime", "mCenterX",
                                        "mCenterY"}));

    auto back = sp<KyvSuperResolutionInParams>::make();
    // Going through text also covers how numbers are printed and parsed. The target starts with
    // default values, so each match below must come from the document.
    EXPECT_EQ(back->deSerialize(test::parseDoc(test::toText(doc))), 0);
    ASSERT_NE(back->mSharpnessScoreMap, nullptr);
    EXPECT_EQ(*back->mSharpnessScoreMap, *in->mSharpnessScoreMap);
    EXPECT_TRUE(back->mFrameDump);
    // Widening to int64_t lets one comparison hold all the integers, including the exposure time
    // of 5000000000, without cutting any.
    EXPECT_EQ((std::vector<int64_t>{back->mMinMergeFrames, back->mWorkingThreads, back->mIso, back->mExpTime,
                                    back->mCenterX, back->mCenterY}),
              (std::vector<int64_t>{3, 4, 1600, 5000000000, -7, 11}));
    EXPECT_FLOAT_EQ(back->mDoUnsharpFactor, 0.5f);
    EXPECT_FLOAT_EQ(back->mZoomRatio, 2.0f);
}

TEST(KyvSuperResolutionParams, Serialize_WhenNoScoreMap_WritesAnEmptyArray) {
    // Two states must give the same "[]": the null pointer a new object holds, and a map that
    // exists but has no entries.
    for (bool emptyMap : {false, true}) {
        auto in = sp<KyvSuperResolutionInParams>::make();
        if (emptyMap) in->mSharpnessScoreMap = std::make_shared<KyvSuperResolutionInParams::ScoreMap>();
        rapidjson::Document doc(rapidjson::kObjectType);
        in->serialize(doc.GetAllocator(), doc);
        EXPECT_EQ(test::toText(doc["mSharpnessScoreMap"]), "[]");
    }
}

TEST(KyvSuperResolutionParams, Construct_WhenDefault_HoldsTheEngineDefaults) {
    const auto in = sp<KyvSuperResolutionInParams>::make();
    EXPECT_EQ(in->mSharpnessScoreMap, nullptr);
    EXPECT_FALSE(in->mFrameDump);
    EXPECT_EQ((std::vector<int64_t>{in->mMinMergeFrames, in->mWorkingThreads, in->mIso, in->mExpTime, in->mCenterX,
                                    in->mCenterY}),
              (std::vector<int64_t>{6, 8, 0, 0, 0, 0}));
    EXPECT_EQ(in->mDoUnsharpFactor, 1.0f);
    EXPECT_EQ(in->mZoomRatio, 1.0f);
    EXPECT_EQ(sp<KyvSuperResolutionOutParams>::make()->status, 0);
}

// A missing key does not stop the read: mExpTime and the centre, which follow mIso in the
// document, are still stored, and only mIso keeps its earlier 1600. The object is therefore partly
// updated when 6 is returned.
TEST(KyvSuperResolutionParams, DeSerialize_WhenAKeyIsMissing_Returns6AndKeepsTheKeysRead) {
    rapidjson::Document doc = test::without(kAllKeys, "mIso");
    auto in = filled();
    // Holding the old map keeps it alive, so a new map cannot reuse its address and the pointer
    // comparison below stays meaningful.
    const auto previousMap = in->mSharpnessScoreMap;
    test::LogCollector log(ANDROID_LOG_ERROR);
    EXPECT_EQ(in->deSerialize(doc), 6);
    EXPECT_EQ(in->mIso, 1600);
    EXPECT_EQ(in->mExpTime, 33000000000);
    EXPECT_EQ(in->mCenterX, 640);
    EXPECT_EQ(in->mCenterY, 480);
    EXPECT_FLOAT_EQ(in->mZoomRatio, 2.5f);
    ASSERT_NE(in->mSharpnessScoreMap, previousMap);
    EXPECT_EQ(*in->mSharpnessScoreMap, (KyvSuperResolutionInParams::ScoreMap{{100, 0.5}}));
    EXPECT_TRUE(log.contains("KyvAlgSuperResolutionConfig: deSerialize: Unable to successfully parse json"));
}

// With no keys to read, the map is still replaced by an empty one, while plain fields such as mIso
// keep their values. Each pass refills the object, so the three old scores must really disappear.
TEST(KyvSuperResolutionParams, DeSerialize_WhenNotAnObject_Returns6WithAFreshEmptyMap) {
    for (const char* json : {"[1, 2]", "7", "null"}) {
        SCOPED_TRACE(json);
        auto in = filled();
        test::LogCollector log(ANDROID_LOG_ERROR);
        EXPECT_EQ(in->deSerialize(test::parseDoc(json)), 6);
        ASSERT_NE(in->mSharpnessScoreMap, nullptr);
        EXPECT_TRUE(in->mSharpnessScoreMap->empty());
        EXPECT_EQ(in->mIso, 1600);
        // Calling back() on an empty list is undefined, so the test must stop here if nothing was
        // logged.
        ASSERT_FALSE(log.lines().empty());
        EXPECT_EQ(log.lines().back(), "KyvAlgSuperResolutionConfig: deSerialize: Unable to successfully parse json");
    }
}

// Both directions answer 2, and the member count shows that the refused serialize left nothing in
// the document.
TEST(KyvSuperResolutionParams, OutObject_WhenAskedToTravel_RefusesWithInvalidOperation) {
    auto out = sp<KyvSuperResolutionOutParams>::make();
    rapidjson::Document doc(rapidjson::kObjectType);
    EXPECT_EQ(out->serialize(doc.GetAllocator(), doc), 2);
    EXPECT_EQ(out->deSerialize(doc), 2);
    EXPECT_EQ(doc.MemberCount(), 0u);
}

TEST(KyvSuperResolutionParams, DebugLogInfo_WhenItsFlagIsSet_LogsTheFieldsAndTheMap) {
    auto in = sp<KyvSuperResolutionInParams>::make();
    in->mSharpnessScoreMap =
            std::make_shared<KyvSuperResolutionInParams::ScoreMap>(KyvSuperResolutionInParams::ScoreMap{{7, 0.5}});
    test::LogCollector log(ANDROID_LOG_DEBUG, "KyvAlgSuperResolutionConfig");
    // The flag is global to the process, so its value is saved and cleared in one step. No fatal
    // assertion stands between here and the restore, which is therefore reached even when a check
    // fails.
    const int32_t previous = gKyvAlgorithmDebugFlags[21].exchange(0);
    in->DEBUG_logInfo();
    EXPECT_TRUE(log.takeMessages().empty());
    gKyvAlgorithmDebugFlags[21].store(1);
    in->DEBUG_logInfo();
    sp<KyvSuperResolutionOutParams>::make()->DEBUG_logInfo();
    gKyvAlgorithmDebugFlags[21].store(previous);
    // The exact text matters: factors print with two decimals, map scores with six, and the bool
    // as 0 or 1. The input line must come before the output line.
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{"DEBUG_logInfo: KyvSuperResolutionInParams: mFrameDump=0, mMinMergeFrames=6, "
                                        "mWorkingThreads=8, mDoUnsharpFactor=1.00, mZoomRatio=1.00, mIso=0, "
                                        "mExpTime=0 mCenterX=0, mCenterY=0, mSharpnessScoreMap={ [7, 0.500000] }",
                                        "DEBUG_logInfo: KyvSuperResolutionOutParams: status=0"}));
}

}  // namespace
}  // namespace kyv
