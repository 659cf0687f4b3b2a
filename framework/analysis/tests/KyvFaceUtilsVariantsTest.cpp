// Tests of the face-utility variants (frame faces, the offline history and its lookup) and of the MediaTek face-record parser.
#include "KyvMTKFaceDataParsing.h"
#include "KyvMetadataOnlyFaceUtil.h"
#include "KyvMetadataPlusOfflineFaceUtils.h"
#include "KyvOfflineOnlyFaceUtils.h"

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvFaceTestSupport.h"
#include "KyvLogCollector.h"
#include "KyvTestFrames.h"

namespace kyv {
namespace {

using test::faceResult;
using test::faceWithRect;
using test::listOf;
using test::LogCollector;

constexpr int64_t kMs = 1000000;

// One face at (130, 90) - (170, 110) with its left eye at (150, 100).
std::shared_ptr<KyvCameraMetadata> resultWithOneFace() {
    auto result = faceResult(2);
    result->update<uint8_t>(ANDROID_STATISTICS_FACE_SCORES, {90});
    result->update<int32_t>(ANDROID_STATISTICS_FACE_RECTANGLES, {130, 90, 170, 110});
    result->update<int32_t>(ANDROID_STATISTICS_FACE_IDS, {4});
    result->update<int32_t>(ANDROID_STATISTICS_FACE_LANDMARKS, {150, 100, 0, 0, 0, 0});
    return result;
}

TEST(KyvFaceVariantsTest, GetFullFrameFacesOfAFrame_WhenVariantVaries_RotatesDetectsOrFallsBack) {
    test::FaceEngine engine;
    const sp<KyvPixelFrameData> frame = test::makeFlatFrame(0, 200, 200);
    ASSERT_NE(frame, nullptr);
    KyvMetadataOnlyFaceUtil metadataOnly(&engine);
    KyvMetadataPlusOfflineFaceUtils plusOffline(&engine);
    KyvOfflineOnlyFaceUtils offlineOnly(&engine);

    // Metadata only: the metadata faces turned about the frame's centre.
    const KyvFaceList turned = metadataOnly.getFullFrameFaces(frame, resultWithOneFace(), false, false, 10, 1, 90.0f);
    ASSERT_NE(turned, nullptr);
    EXPECT_EQ(turned->front().left_eye[0], 100);
    EXPECT_EQ(turned->front().left_eye[1], 50);

    const struct {
        KyvFaceUtils* utils;
        const char* tag;
    } variants[] = {{&plusOffline, "KyvMetadataPlusOfflineFaceUtils"}, {&offlineOnly, "KyvOfflineOnlyFaceUtils"}};
    for (const auto& [utils, tag] : variants) {
        SCOPED_TRACE(tag);
        LogCollector log(0, tag);
        // With a frame the faces come from a detection on its pixels: a flat
        // frame has none, and the metadata's face does not stand in for them.
        const KyvFaceList detected = utils->getFullFrameFaces(frame, resultWithOneFace(), true, false, 10, 1, 0.0f);
        ASSERT_NE(detected, nullptr);
        EXPECT_TRUE(detected->empty());
        // Without a frame: the metadata faces, never turned.
        const KyvFaceList faces = utils->getFullFrameFaces(nullptr, resultWithOneFace(), false, false, 10, 1, 90.0f);
        ASSERT_NE(faces, nullptr);
        EXPECT_EQ(faces->front().left_eye[0], 150);
        EXPECT_EQ(log.countContaining("received nullptr PixelFrameData, using metadata for faces."), 1u);
    }
}

// A history at 1000, 900 and 800 ms (newest first); each list holds one face
// whose id is the entry's time in ms.
void fillHistory(KyvOfflineOnlyFaceUtils& utils) {
    for (int64_t ms : {800, 900, 1000}) {
        camera_face_t face;
        face.id = static_cast<int32_t>(ms);
        utils.addPreviewFace(ms * kMs, listOf({face}));
    }
}

TEST(KyvFaceVariantsTest, GetOfflinePreviewFaces_WhenRequestTimeVaries_PicksTheNearestWithinTheWindow) {
    const struct {
        int64_t requestNs;
        int32_t id;  // 0: no list
    } cases[] = {{910 * kMs, 900},  {950 * kMs, 900},  {2000 * kMs, 0},   {100 * kMs, 800}, {1000 * kMs, 1000},
                 {1400 * kMs, 1000}, {1501 * kMs, 0},   {960 * kMs, 1000}, {0, 0}};
    test::FaceEngine engine;
    KyvOfflineOnlyFaceUtils utils(&engine);
    LogCollector log;
    EXPECT_EQ(utils.getOfflinePreviewFaces(int64_t{910 * kMs}), nullptr);
    EXPECT_EQ(log.countContaining("could not find face info."), 1u);
    fillHistory(utils);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requestNs);
        const KyvFaceList faces = utils.getOfflinePreviewFaces(c.requestNs);
        if (c.id == 0) {
            EXPECT_EQ(faces, nullptr);
            continue;
        }
        ASSERT_NE(faces, nullptr);
        EXPECT_EQ(faces->front().id, c.id);
    }
    EXPECT_EQ(log.countContaining("received 0 timestamp for a face request."), 1u);
}

// The camera's timestamps may lie anywhere in int64: an entry at one limit is
// as far from a request at the other as it looks, so it lies outside the
// window, and the newer entry is taken.
TEST(KyvFaceVariantsTest, GetOfflinePreviewFaces_WhenTimestampsLieAtTheInt64Limits_HoldsTheDistances) {
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    test::FaceEngine engine;
    KyvOfflineOnlyFaceUtils utils(&engine);
    camera_face_t face;
    face.id = 1;
    utils.addPreviewFace(kMin, listOf({face}));
    EXPECT_EQ(utils.getOfflinePreviewFaces(kMax), nullptr);  // the only entry, far older
    face.id = 2;
    utils.addPreviewFace(kMax, listOf({face}));
    const KyvFaceList faces = utils.getOfflinePreviewFaces(int64_t{1});
    ASSERT_NE(faces, nullptr);
    EXPECT_EQ(faces->front().id, 2);
}

TEST(KyvFaceVariantsTest, GetOfflinePreviewFaces_WhenTheCallerEditsTheList_TheHistoryKeepsItsOwn) {
    test::FaceEngine engine;
    KyvOfflineOnlyFaceUtils utils(&engine);
    fillHistory(utils);
    const KyvFaceList first = utils.getOfflinePreviewFaces(int64_t{900 * kMs});
    ASSERT_NE(first, nullptr);
    KyvFaceUtils::shiftXValues(first, -1000);  // removes the face
    EXPECT_TRUE(first->empty());
    const KyvFaceList again = utils.getOfflinePreviewFaces(int64_t{900 * kMs});
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(again->size(), 1u);
    EXPECT_EQ(again->front().id, 900);
}

TEST(KyvFaceVariantsTest, AddPreviewFace_WhenInputVariesOrHistoryIsFull_StoresNewestFifteen) {
    test::FaceEngine engine;
    KyvOfflineOnlyFaceUtils utils(&engine);
    LogCollector log;
    utils.addPreviewFace(100 * kMs, nullptr);
    utils.addPreviewFace(0, listOf({faceWithRect(1, 1, 2, 2)}));
    EXPECT_EQ(utils.getOfflinePreviewFaces(int64_t{100 * kMs}), nullptr);
    EXPECT_EQ(log.countContaining("received nullptr preview face."), 1u);
    EXPECT_EQ(log.countContaining("received 0 timestamp for preview face"), 1u);
    utils.addPreviewFace(100 * kMs, listOf({}));
    const KyvFaceList empty = utils.getOfflinePreviewFaces(int64_t{100 * kMs});
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->empty());
    EXPECT_EQ(log.countContaining("received empty face vector."), 1u);

    for (int i = 1; i <= 15; ++i) {  // the sixteenth entry drops the first
        camera_face_t face;
        face.id = i;
        utils.addPreviewFace((100 + 10 * i) * kMs, listOf({face}));
    }
    const KyvFaceList oldest = utils.getOfflinePreviewFaces(int64_t{100 * kMs});
    ASSERT_NE(oldest, nullptr);
    EXPECT_EQ(oldest->front().id, 1);
}

TEST(KyvFaceVariantsTest, OfflineReaders_WhenTheResultHasATimestamp_AnswerFromTheHistory) {
    test::FaceEngine engine;
    KyvOfflineOnlyFaceUtils utils(&engine);
    camera_face_t a;
    a.id = 11;
    a.smile_degree = 300;  // the low 8 bits
    camera_face_t b;
    b.id = 12;
    b.smile_degree = 40;
    utils.addPreviewFace(500 * kMs, listOf({a, b}));
    auto result = resultWithOneFace();
    result->update<int64_t>(ANDROID_SENSOR_TIMESTAMP, {510 * kMs});
    EXPECT_EQ(utils.getFaceIds(result), (std::vector<int32_t>{11, 12}));
    EXPECT_EQ(utils.getQuorinSmileRatings(result), (std::vector<uint8_t>{44, 40}));
    LogCollector log;
    EXPECT_TRUE(utils.getFaceIds(resultWithOneFace()).empty());
    EXPECT_EQ(log.countContaining("failed to get timestamp from metadata to perform face lookup"), 1u);
}

// A MediaTek record whose points give the ratios asked, all along x but the
// mouth: P1-P2 and P3-P4 are eyeSpan apart, P8-P9 leftOpen and P10-P11
// rightOpen; P1-P4 is mouthSpan apart and P5-P6 (mouthDx, mouthDy).
std::vector<int32_t> mtkRecord(int32_t eyeSpan, int32_t leftOpen, int32_t rightOpen, int32_t mouthSpan,
                               int32_t mouthDx, int32_t mouthDy = 0) {
    std::vector<int32_t> values(KyvMTKFaceDataParsing::kValuesPerFace, 0);
    auto point = [&](int k, int32_t x, int32_t y) {
        values[2 * k] = x;
        values[2 * k + 1] = y;
    };
    point(1, 0, 0);
    point(2, eyeSpan, 0);
    point(3, mouthSpan - eyeSpan, 0);
    point(4, mouthSpan, 0);
    point(5, 0, 5);
    point(6, mouthDx, 5 + mouthDy);
    point(8, 0, 7);
    point(9, leftOpen, 7);
    point(10, 0, 9);
    point(11, rightOpen, 9);
    return values;
}

std::shared_ptr<KyvCameraMetadata> mtkResult(std::vector<int32_t> values) {
    auto result = faceResult(1);
    result->update<int32_t>(KYV_VENDOR_TAG_MTK_FACE_RECORD, values);
    return result;
}

TEST(KyvMTKFaceDataParsingTest, Degrees_WhenRatiosVary_FollowTheThresholds) {
    struct Case {
        const char* name;
        std::vector<int32_t> record;
        std::vector<uint8_t> blink;
        uint8_t smile;
    };
    const Case cases[] = {
            // Eyes: ratio (open / span)^2; mouth: (width / span)^2.
            {"wide open, no smile", mtkRecord(100, 5, 0, 100, 44), {100, 100}, 0},  // 0.0025, 0; 0.1936
            {"half, half smile", mtkRecord(100, 30, 43, 20, 11, 7), {53, 0}, 50},    // 0.09, 0.1849; 0.425
            {"nearly closed, full smile", mtkRecord(100, 43, 42, 100, 78), {0, 3}, 100},  // 0.1849, 0.1764; 0.6084
            // A zero span: the ratio is infinite.
            {"zero denominators", mtkRecord(0, 10, 10, 0, 10), {0, 0}, 100},
            // Every point at one place: the ratio has no value.
            {"zero distances", mtkRecord(0, 0, 0, 0, 0), {0, 0}, 0},
            // Squares beyond 32 bits: 100000^2 and 30000^2.
            {"large coordinates", mtkRecord(100000, 30000, 0, 100000, 20000), {53, 100}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = mtkResult(c.record);
        EXPECT_EQ(KyvMTKFaceDataParsing::getBlinkDegrees(*result), c.blink);
        EXPECT_EQ(KyvMTKFaceDataParsing::getSmileDegrees(*result), std::vector<uint8_t>{c.smile});
    }
}

// The camera's values may be any int32: points at opposite corners of the
// range lie 2^32 - 1 apart on each axis, squares beyond int64.
TEST(KyvMTKFaceDataParsingTest, Degrees_WhenPointsLieAtTheInt32Limits_FollowTheRatios) {
    constexpr int32_t kLow = std::numeric_limits<int32_t>::min();
    constexpr int32_t kHigh = std::numeric_limits<int32_t>::max();
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::pair<int32_t, int32_t>>> points;  // point k at (x, y); the rest at 0
        std::vector<uint8_t> blink;
        uint8_t smile;
    };
    const Case cases[] = {
            // Every distance the same: each ratio 1.
            {"opposite corners everywhere",
             {{1, {kLow, kLow}}, {2, {kHigh, kHigh}}, {3, {kLow, kLow}}, {4, {kHigh, kHigh}}, {5, {kLow, kLow}},
              {6, {kHigh, kHigh}}, {8, {kLow, kLow}}, {9, {kHigh, kHigh}}, {10, {kLow, kLow}}, {11, {kHigh, kHigh}}},
             {0, 0},
             100},
            // Spans across the range over openings of 0 and 1: ratios near 0.
            {"spans across the range, eyes open",
             {{1, {kLow, kLow}}, {2, {kHigh, kHigh}}, {3, {kLow, kHigh}}, {4, {kHigh, kLow}}, {11, {1, 0}}},
             {100, 100},
             0},
            // Openings across the range over spans of 1: ratios near 2^65.
            {"openings across the range, spans of 1",
             {{2, {1, 0}}, {4, {0, 1}}, {5, {kHigh, kLow}}, {6, {kLow, kHigh}}, {8, {kLow, kLow}}, {9, {kHigh, kHigh}},
              {10, {kHigh, kLow}}, {11, {kLow, kHigh}}},
             {0, 0},
             100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int32_t> record(KyvMTKFaceDataParsing::kValuesPerFace, 0);
        for (const auto& [k, at] : c.points) {
            record[static_cast<size_t>(2 * k)] = at.first;
            record[static_cast<size_t>(2 * k + 1)] = at.second;
        }
        const auto result = mtkResult(record);
        EXPECT_EQ(KyvMTKFaceDataParsing::getBlinkDegrees(*result), c.blink);
        EXPECT_EQ(KyvMTKFaceDataParsing::getSmileDegrees(*result), std::vector<uint8_t>{c.smile});
    }
}

TEST(KyvMTKFaceDataParsingTest, Records_WhenCountIsNotWhole_OnlyWholeRecordsCount) {
    std::vector<int32_t> two = mtkRecord(100, 5, 0, 100, 44);
    const std::vector<int32_t> second = mtkRecord(100, 43, 42, 100, 78);
    two.insert(two.end(), second.begin(), second.end());
    const std::vector<int32_t> oneAndAHalf(two.begin(), two.begin() + 49);
    EXPECT_EQ(KyvMTKFaceDataParsing::getSmileDegrees(*mtkResult(oneAndAHalf)).size(), 1u);
    EXPECT_EQ(KyvMTKFaceDataParsing::getBlinkDegrees(*mtkResult(two)), (std::vector<uint8_t>{100, 100, 0, 3}));
    EXPECT_TRUE(KyvMTKFaceDataParsing::getSmileDegrees(*faceResult(1)).empty());

    EXPECT_EQ(KyvMTKFaceDataParsing::getBlinkDetected({60, 61, 60, 60, 200, 100}), (std::vector<uint8_t>{1, 0, 0}));
}

TEST(KyvMTKFaceDataParsingTest, FaceUtilities_WhenPlatformIsMediatek_FillDegreesAndLandmarksInSimpleMode) {
    test::FaceEngine engine;
    KyvMetadataOnlyFaceUtil utils(&engine);
    utils.setVendorTagPlatform("mediatek");
    auto result = mtkResult(mtkRecord(100, 30, 43, 20, 11, 7));
    result->update<uint8_t>(ANDROID_STATISTICS_FACE_SCORES, {90});
    result->update<int32_t>(ANDROID_STATISTICS_FACE_RECTANGLES, {1, 2, 3, 4});
    result->update<int32_t>(ANDROID_STATISTICS_FACE_IDS, {1});
    result->update<int32_t>(ANDROID_STATISTICS_FACE_LANDMARKS, {11, 12, 13, 14, 15, 16});
    const KyvFaceList faces = utils.getFullFrameFaces(result);
    ASSERT_NE(faces, nullptr);
    const camera_face_t& face = faces->front();
    EXPECT_EQ(face.leye_blink, 53);
    EXPECT_EQ(face.reye_blink, 0);
    EXPECT_EQ(face.blink_detected, 0);
    EXPECT_EQ(face.smile_degree, 50);
    EXPECT_EQ(face.mouth[1], 16);  // mode 1 (simple), landmarks read all the same
    EXPECT_EQ(utils.getQuorinSmileRatings(result), std::vector<uint8_t>{50});
}

}  // namespace
}  // namespace kyv
