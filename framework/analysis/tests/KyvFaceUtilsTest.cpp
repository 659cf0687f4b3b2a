// Tests of the face utilities' base: the factory, reading faces from capture results, and the conversions of face lists.
#include "KyvFaceUtils.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvDebugGlobals.h"
#include "KyvFaceTestSupport.h"
#include "KyvFrameData.h"
#include "KyvLogCollector.h"
#include "KyvMetadataOnlyFaceUtil.h"
#include "KyvMetadataPlusOfflineFaceUtils.h"
#include "KyvOfflineOnlyFaceUtils.h"
#include "KyvScopedDebugMask.h"
#include "KyvTestFrames.h"
#include "android/log.h"

namespace kyv {
namespace {

using test::faceResult;
using test::faceWithRect;
using test::listOf;
using test::LogCollector;

// The factory first takes the platform from the engine's configuration, and the name given here
// then replaces it, so one default engine serves tests of several platforms. A refused
// configuration gives null, which is passed on. The engine goes in as a raw pointer, which is why
// the tests declare it before the utilities.
std::shared_ptr<KyvFaceUtils> makeUtils(test::FaceEngine& engine, const char* platform) {
    std::shared_ptr<KyvFaceUtils> utils = KyvFaceUtils::createFaceUtils(&engine, engine.getConfig());
    if (utils != nullptr) utils->setVendorTagPlatform(platform);
    return utils;
}

TEST(KyvFaceRecordsTest, ToString_WhenEveryFieldIsSet_ListsThemInOrder) {
    camera_face_t face = faceWithRect(1, 2, 3, 4);
    // The fields get 5 to 23 in the order of this list, each a different number, so two swapped
    // fields in the text cannot go unnoticed. The list order is not the print order: score gets 5
    // and id gets 6, yet id is printed first.
    int32_t value = 5;
    for (int32_t* field : {&face.score, &face.id, &face.left_eye[0], &face.left_eye[1], &face.right_eye[0],
                           &face.right_eye[1], &face.mouth[0], &face.mouth[1], &face.smile_degree, &face.smile_score,
                           &face.blink_detected, &face.gaze_angle, &face.updown_dir, &face.leftright_dir,
                           &face.roll_dir, &face.left_right_gaze, &face.top_bottom_gaze, &face.leye_blink,
                           &face.reye_blink}) {
        *field = value++;
    }
    EXPECT_EQ(face.toString(),
              "id=6,rect={1,2,3,4},score=5,leye={7,8},reye={9,10},mouth={11,12},smileD=13,smileS=14,blink=15,"
              "gz-ang=16,ud-dir=17,lr-dir=18,roll-dir=19,lr-gaze=20,tb-gaze=21,l-blink=22,r-blink=23");
    EXPECT_EQ((Kyv_point2D{-3, 7}.toString()), "(-3,7)");
}

TEST(KyvFaceUtilsFactoryTest, CreateFaceUtils_WhenSectionVaries_MakesTheNamedVariantOrNone) {
    // Each row loads a whole product configuration with only the face section replaced. The
    // instance type chooses the class and the platform name chooses the vendor tags; a bad value
    // in either one makes the factory answer null, though the document itself still loads.
    struct Case {
        const char* section;
        const char* variant;  // nullptr: none made
        Kyv_faceVendorPlatform_e platform;
        const char* log;
    };
    const Case cases[] = {
            {R"({"instance-type": "metadata-only", "vendor-tag-platform": "quorin"})", "metadata-only",
             KYV_FACE_PLATFORM_QUORIN, "Face Utilities Vendor tags set to QUORIN."},
            {R"({"instance-type": "metadata-plus-offline", "vendor-tag-platform": "codeaurora"})",
             "metadata-plus-offline", KYV_FACE_PLATFORM_CODEAURORA, "Face Utilities Vendor tags set to CODEAURORA."},
            {R"({"instance-type": "propogated-from-bg-offline", "vendor-tag-platform": "mediatek"})", "offline-only",
             KYV_FACE_PLATFORM_MEDIATEK, "Face Utilities Vendor tags set to MEDIATEK."},
            {R"({"instance-type": "offline", "vendor-tag-platform": "quorin"})", nullptr, KYV_FACE_PLATFORM_QUORIN,
             "engineHasValidFaceConfig: bad instance type."},
            {R"({"instance-type": "metadata-only", "vendor-tag-platform": "qcom"})", nullptr, KYV_FACE_PLATFORM_QUORIN,
             "engineHasValidFaceConfig: bad vendor tag platform."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        test::FaceEngine engine(4000, 3000, c.section);
        ASSERT_EQ(engine.loadResult, 0);
        // Collecting starts after the engine is built, so lines written while the configuration
        // loads are not counted.
        LogCollector log;
        const std::shared_ptr<KyvFaceUtils> utils = KyvFaceUtils::createFaceUtils(&engine, engine.getConfig());
        EXPECT_EQ(log.countContaining(c.log), 1u);
        if (c.variant == nullptr) {
            EXPECT_EQ(utils, nullptr);
            continue;
        }
        ASSERT_NE(utils, nullptr);
        EXPECT_EQ(utils->getVendorTagPlatform(), c.platform);
        const std::string variant = std::string(c.variant);
        // All three casts are checked against the expected name, not only the matching one, so the
        // object must be of the named class and of neither other one.
        EXPECT_EQ(dynamic_cast<KyvMetadataOnlyFaceUtil*>(utils.get()) != nullptr, variant == "metadata-only");
        EXPECT_EQ(dynamic_cast<KyvMetadataPlusOfflineFaceUtils*>(utils.get()) != nullptr,
                  variant == "metadata-plus-offline");
        EXPECT_EQ(dynamic_cast<KyvOfflineOnlyFaceUtils*>(utils.get()) != nullptr, variant == "offline-only");
    }
    test::FaceEngine engine;
    LogCollector log;
    // Three ways of having nothing to build from, each with its own message: no engine, no
    // configuration object, and a configuration object into which no document was loaded. The
    // counts of 1 show that each call stops at its own check.
    EXPECT_EQ(KyvFaceUtils::createFaceUtils(nullptr, engine.getConfig()), nullptr);
    EXPECT_EQ(KyvFaceUtils::createFaceUtils(&engine, nullptr), nullptr);
    EXPECT_EQ(KyvFaceUtils::createFaceUtils(&engine, std::make_shared<KyvConfig>()), nullptr);  // nothing loaded
    EXPECT_EQ(log.countContaining("engine pointer is null."), 1u);
    EXPECT_EQ(log.countContaining("engineHasValidFaceConfig: configuration is null."), 1u);
    EXPECT_EQ(log.countContaining("face configuration is null."), 1u);
}

TEST(KyvFaceUtilsFactoryTest, SetVendorTagPlatform_WhenNameIsUnknown_KeepsThePlatform) {
    test::FaceEngine engine;
    const std::shared_ptr<KyvFaceUtils> utils = makeUtils(engine, "mediatek");
    ASSERT_NE(utils, nullptr);
    LogCollector log;
    // The utilities start from mediatek, which is not the engine's configured codeaurora, so the
    // check tells keeping the current platform from falling back to the configured one.
    utils->setVendorTagPlatform("exynos");
    EXPECT_EQ(utils->getVendorTagPlatform(), KYV_FACE_PLATFORM_MEDIATEK);
    EXPECT_EQ(log.countContaining("Face Utilities Vendor tags not set -- Assuming Offline-Only."), 1u);
}

// A result with three faces' scores, rectangles for two, and every other
// tag the platforms read.
std::shared_ptr<KyvCameraMetadata> threeFacesTwoRects(uint8_t mode) {
    // The number of scores sets the number of faces, here three, and the other tags are spread
    // over them by fixed strides: 4 values a rectangle, 6 a landmark set, 2 a pair of blink
    // degrees, 3 a gaze direction. Some arrays are short on purpose, so the third face runs past
    // their end. Standard and maker vendor ids get the same values.
    auto result = faceResult(mode);
    result->update<uint8_t>(ANDROID_STATISTICS_FACE_SCORES, {90, 80, 70});
    result->update<int32_t>(ANDROID_STATISTICS_FACE_RECTANGLES, {10, 20, 110, 140, 200, 20, 300, 140});
    result->update<int32_t>(ANDROID_STATISTICS_FACE_IDS, {7, 8, 9});
    result->update<int32_t>(ANDROID_STATISTICS_FACE_LANDMARKS,
                            {30, 50, 90, 50, 60, 110, 220, 50, 280, 50, 250, 110, 1, 2, 3, 4, 5, 6});
    for (KyvVendorTagId_e id : {KYV_VENDOR_TAG_BLINK_DETECTED, KYV_VENDOR_TAG_MAKER_BLINK_DETECTED}) {
        // The byte 0xF6 is 246 unsigned and -10 as a signed 8-bit value. The same byte is used for
        // the gaze angle below, where it must come out signed; here it must stay 246.
        result->update<uint8_t>(id, {0xF6, 0, 1});
    }
    for (KyvVendorTagId_e id : {KYV_VENDOR_TAG_BLINK_DEGREE, KYV_VENDOR_TAG_MAKER_BLINK_DEGREE}) {
        result->update<uint8_t>(id, {10, 20, 30, 40});  // two faces only
    }
    for (KyvVendorTagId_e id : {KYV_VENDOR_TAG_SMILE_DEGREE, KYV_VENDOR_TAG_MAKER_SMILE_DEGREE}) {
        result->update<uint8_t>(id, {55, 66, 77});
    }
    for (KyvVendorTagId_e id : {KYV_VENDOR_TAG_SMILE_CONFIDENCE, KYV_VENDOR_TAG_MAKER_SMILE_CONFIDENCE}) {
        result->update<uint8_t>(id, {95, 96, 97});
    }
    for (KyvVendorTagId_e id : {KYV_VENDOR_TAG_GAZE_ANGLE, KYV_VENDOR_TAG_MAKER_GAZE_ANGLE}) {
        result->update<uint8_t>(id, {0xF6, 10, 0});
    }
    for (KyvVendorTagId_e id : {KYV_VENDOR_TAG_GAZE_DIRECTION, KYV_VENDOR_TAG_MAKER_GAZE_DIRECTION}) {
        // Each face's three values are up-down, left-right and roll, so the first face has -5, 6
        // and -7. Two triples leave the third face without a direction.
        result->update<int32_t>(id, {-5, 6, -7, 8, 9, 10});  // two faces only
    }
    return result;
}

TEST(KyvFaceUtilsTest, GetFullFrameFaces_WhenPlatformAndModeVary_FillsWhatTheSourceHas) {
    struct Case {
        const char* platform;
        uint8_t mode;
        bool landmarks;
        camera_face_t first;  // of the expected faces: rect, id and score are checked separately
    };
    camera_face_t codeaurora;
    // The expected values follow from the bytes in threeFacesTwoRects: blink detection stays
    // unsigned at 246, while the gaze angle made from the same byte is -10.
    codeaurora.blink_detected = 246;
    codeaurora.leye_blink = 10;
    codeaurora.reye_blink = 20;
    codeaurora.smile_degree = 55;
    codeaurora.smile_score = 95;
    codeaurora.gaze_angle = -10;
    codeaurora.updown_dir = -5;
    codeaurora.leftright_dir = 6;
    codeaurora.roll_dir = -7;
    camera_face_t quorin = codeaurora;
    // On quorin only the roll is filled from the direction triple, so the first face keeps -7
    // there and has 0 in the other two directions.
    quorin.updown_dir = 0;
    quorin.leftright_dir = 0;
    const Case cases[] = {
            {"codeaurora", 2, true, codeaurora},
            {"codeaurora", 1, false, codeaurora},
            {"quorin", 2, true, quorin},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.platform) + " mode " + std::to_string(c.mode));
        test::FaceEngine engine;
        const std::shared_ptr<KyvFaceUtils> utils = makeUtils(engine, c.platform);
        LogCollector log;
        // Mode 2 reads landmarks and mode 1 does not, although the result carries them in both
        // modes. The other fields do not depend on the mode.
        const KyvFaceList faces = utils->getFullFrameFaces(threeFacesTwoRects(c.mode));
        ASSERT_NE(faces, nullptr);
        ASSERT_EQ(faces->size(), 3u);
        const camera_face_t& first = (*faces)[0];
        EXPECT_EQ(first.score, 90);
        EXPECT_EQ(first.id, 7);
        EXPECT_EQ(std::vector<int32_t>(first.rect, first.rect + 4), (std::vector<int32_t>{10, 20, 110, 140}));
        // The rectangle, id and score have been checked just above, so they are filled in here
        // only to let the whole record be compared as text. That comparison also catches a field
        // which should have stayed at its default.
        camera_face_t expected = c.first;
        std::copy_n(first.rect, 4, expected.rect);
        expected.score = 90;
        expected.id = 7;
        if (c.landmarks) {
            expected.left_eye[0] = 30;
            expected.left_eye[1] = 50;
            expected.right_eye[0] = 90;
            expected.right_eye[1] = 50;
            expected.mouth[0] = 60;
            expected.mouth[1] = 110;
        }
        EXPECT_EQ(first.toString(), expected.toString());
        // The third face: no rectangle, no blink degrees, no directions.
        const camera_face_t& third = (*faces)[2];
        // A short array leaves zeros in the fields it cannot fill, and the face is kept with what
        // the longer arrays give it: id 9, blink 1 and smile 77. Reading on past the end of the
        // rectangles would give garbage instead.
        EXPECT_EQ(std::vector<int32_t>(third.rect, third.rect + 4), (std::vector<int32_t>{0, 0, 0, 0}));
        EXPECT_EQ(third.id, 9);
        EXPECT_EQ(third.blink_detected, 1);
        EXPECT_EQ(third.leye_blink, 0);
        EXPECT_EQ(third.roll_dir, 0);
        EXPECT_EQ(third.smile_degree, 77);
        EXPECT_EQ(third.left_eye[0], c.landmarks ? 1 : 0);
        // Missing rectangles are reported once for the list, not once for each face, and do not
        // make the call fail.
        EXPECT_EQ(log.countContaining("Face rects missing"), 1u);
    }
}

// Reading faces dumps nothing; the dump is written only when asked for, and
// only under the face utilities' detail bit.
TEST(KyvFaceUtilsTest, DumpFaceInfo_WhenMaskVaries_WritesOnlyWhenAskedAndUnderItsBit) {
    // The four expected lines are one heading and one line for each of the three faces.
    struct Case {
        uint32_t mask;
        size_t dumpLines;  // of dumpFaceInfo itself, for three faces
    };
    const Case cases[] = {{0u, 0u}, {KYV_LOGDD_FACE_UTILS, 4u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        test::ScopedDebugMask mask(c.mask);
        test::FaceEngine engine;
        const std::shared_ptr<KyvFaceUtils> utils = makeUtils(engine, "codeaurora");
        LogCollector log;
        const KyvFaceList faces = utils->getFullFrameFaces(threeFacesTwoRects(2));
        ASSERT_NE(faces, nullptr);
        // These counts are taken before the explicit dump and must be 0 in both cases, even with
        // the detail bit set. Only the call below may add lines.
        EXPECT_EQ(log.countContaining("Starting dump of faces:"), 0u);
        EXPECT_EQ(log.countContaining("face info: "), 0u);
        KyvFaceUtils::dumpFaceInfo(faces);
        EXPECT_EQ(log.countContaining("Starting dump of faces:") + log.countContaining("face info: "), c.dumpLines);
    }
}

TEST(KyvFaceUtilsTest, GetFullFrameFaces_WhenInputIsMissing_AnswersNoListOrAnEmptyOne) {
    test::FaceEngine engine;
    const std::shared_ptr<KyvFaceUtils> utils = makeUtils(engine, "codeaurora");
    // Three results that look alike but differ in outcome: scores without a mode give no list, a
    // mode without scores gives no list, and a scores tag that is present with zero values gives a
    // list with no faces in it. Callers can therefore tell "unknown" from "nobody in view".
    auto noMode = std::make_shared<KyvCameraMetadata>();
    noMode->update<uint8_t>(ANDROID_STATISTICS_FACE_SCORES, {90});
    auto noScores = faceResult(2);
    auto noFaces = faceResult(2);
    noFaces->update<uint8_t>(ANDROID_STATISTICS_FACE_SCORES, {});
    LogCollector log;
    EXPECT_EQ(utils->getFullFrameFaces(std::shared_ptr<const KyvCameraMetadata>()), nullptr);
    EXPECT_EQ(utils->getFullFrameFaces(noMode), nullptr);
    EXPECT_EQ(utils->getFullFrameFaces(noScores), nullptr);
    const KyvFaceList none = utils->getFullFrameFaces(noFaces);
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->empty());
    EXPECT_EQ(log.countContaining("received nullptr as argument"), 1u);
    EXPECT_EQ(log.countContaining("failed to retrieve android face detect mode"), 1u);
}

TEST(KyvFaceUtilsTest, GetFullFrameFaces_WhenListsAreHeldOrDropped_HandsOutNoHeldListAndReusesDroppedOnes) {
    test::FaceEngine engine;
    const std::shared_ptr<KyvFaceUtils> utils = makeUtils(engine, "codeaurora");
    const std::shared_ptr<KyvCameraMetadata> result = threeFacesTwoRects(2);
    // Far more lists held at once than are kept for reuse: each is the
    // caller's own, complete list.
    constexpr int kHeld = 40;
    std::vector<KyvFaceList> held;
    // Only addresses are stored, to be compared and not read through. While the lists are all
    // held, 40 different addresses prove that no two share their storage.
    std::set<const camera_face_t*> storage;
    for (int i = 0; i < kHeld; ++i) {
        held.push_back(utils->getFullFrameFaces(result));
        ASSERT_NE(held.back(), nullptr);
        ASSERT_EQ(held.back()->size(), 3u);
        (*held.back())[0].id = 1000 + i;
        storage.insert(held.back()->data());
    }
    EXPECT_EQ(storage.size(), static_cast<size_t>(kHeld));
    // The ids were changed one list at a time, so a list handed out twice would show a later
    // number here.
    for (int i = 0; i < kHeld; ++i) EXPECT_EQ((*held[i])[0].id, 1000 + i);
    // Dropped lists come back: the next read fills one of them afresh.
    held.clear();
    const KyvFaceList next = utils->getFullFrameFaces(result);
    ASSERT_NE(next, nullptr);
    ASSERT_EQ(next->size(), 3u);
    // The dropped lists carried ids from 1000 up. Seeing 7 again shows that a reused list is
    // filled anew from the result, and the address check below shows that the storage did come
    // from one of them.
    EXPECT_EQ((*next)[0].id, 7);
    EXPECT_EQ((*next)[2].id, 9);
    EXPECT_EQ(storage.count(next->data()), 1u);
}

TEST(KyvFaceUtilsTest, GetAndroidMetadataFaces_WhenATagIsMissing_AnswersNoList) {
    // This reader is stricter than getFullFrameFaces: one missing tag refuses the whole list,
    // where the other fills in zeros. Landmarks are the exception, being required only in mode 2.
    struct Case {
        const char* name;
        uint8_t mode;
        bool scores, rects, ids, landmarks;
        const char* log;  // nullptr: faces are made
        bool emptyScores = false;  // the scores tag present without a value
    };
    const Case cases[] = {
            {"mode off", 0, true, true, true, true, "face detect mode set to 'off' -- android."},
            {"no scores", 2, false, true, true, true, "failed to retrieve valid face scores"},
            {"empty scores", 2, false, true, true, true, "failed to retrieve valid face scores", true},
            {"no rects", 2, true, false, true, true, "failed to retrieve valid face rects"},
            {"no ids", 2, true, true, false, true, "failed to retrieve valid face ids"},
            {"full without landmarks", 2, true, true, true, false, "failed to retrieve valid face landmarks"},
            {"simple without landmarks", 1, true, true, true, false, nullptr},
            {"full", 2, true, true, true, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = faceResult(c.mode);
        if (c.scores) result->update<uint8_t>(ANDROID_STATISTICS_FACE_SCORES, {90});
        // An empty scores tag counts as missing here and gives no list, while getFullFrameFaces
        // answers an empty list for the same input.
        if (c.emptyScores) result->update<uint8_t>(ANDROID_STATISTICS_FACE_SCORES, {});
        if (c.rects) result->update<int32_t>(ANDROID_STATISTICS_FACE_RECTANGLES, {1, 2, 3, 4});
        if (c.ids) result->update<int32_t>(ANDROID_STATISTICS_FACE_IDS, {5});
        if (c.landmarks) result->update<int32_t>(ANDROID_STATISTICS_FACE_LANDMARKS, {6, 7, 8, 9, 10, 11});
        // The vendor smile value is there to be ignored; the last check of the loop expects 0 even
        // though the result offers 50.
        result->update<uint8_t>(KYV_VENDOR_TAG_SMILE_DEGREE, {50});
        LogCollector log;
        const KyvFaceList faces = KyvFaceUtils::getAndroidMetadataFaces(result);
        if (c.log != nullptr) {
            EXPECT_EQ(faces, nullptr);
            EXPECT_EQ(log.countContaining(c.log), 1u);
            continue;
        }
        ASSERT_NE(faces, nullptr);
        ASSERT_EQ(faces->size(), 1u);
        EXPECT_EQ((*faces)[0].rect[3], 4);
        EXPECT_EQ((*faces)[0].id, 5);
        // The mouth's y is the last of the six landmark values, 11, so it proves the whole set was
        // read. In mode 1 it stays 0.
        EXPECT_EQ((*faces)[0].mouth[1], c.mode == 2 ? 11 : 0);
        EXPECT_EQ((*faces)[0].smile_degree, 0);  // vendor tags are not read
    }
}

TEST(KyvFaceUtilsTest, ScaleFullFacesToPreview_WhenFullFrameIsTaller_CutsTopAndBottomThenScales) {
    // 4000 x 3000 to 1920 x 1080: y moves up by 375, everything times 0.48.
    camera_face_t face = faceWithRect(1000, 1375, 2000, 2375);
    face.left_eye[0] = 1200;
    face.left_eye[1] = 1775;
    const KyvFaceList faces = listOf({face, faceWithRect(100, 300, 200, 400)});
    LogCollector log;
    // The width gives the factor 1920 / 4000 = 0.48. At that factor 1080 preview rows cover 2250
    // full-frame rows, so 750 are cut, 375 from each end. The face's top becomes (1375 - 375) *
    // 0.48 = 480, and its eye (1200, 1775) becomes (576, 672). The call works on the list in place
    // and still answers true when it removes a face.
    ASSERT_TRUE(KyvFaceUtils::scaleFullFacesToPreview(faces, 1920, 1080, 4000, 3000));
    ASSERT_EQ(faces->size(), 1u);  // top 300 - 375 is off the preview
    EXPECT_EQ(std::vector<int32_t>((*faces)[0].rect, (*faces)[0].rect + 4),
              (std::vector<int32_t>{480, 480, 960, 960}));
    EXPECT_EQ((*faces)[0].left_eye[0], 576);
    EXPECT_EQ((*faces)[0].left_eye[1], 672);
    EXPECT_EQ(log.countContaining("scaleFullFacesToPreview: throwing away face that is off of frame"), 1u);

    // And back: the full-frame rectangle again, up to truncation.
    ASSERT_TRUE(KyvFaceUtils::scalePreviewFacesToFull(faces, 1920, 1080, 4000, 3000));
    EXPECT_EQ(std::vector<int32_t>((*faces)[0].rect, (*faces)[0].rect + 4),
              (std::vector<int32_t>{1000, 1375, 2000, 2375}));
    // The left edge 1001 * 0.48 is 480.48 and is cut to 480, which maps back to 1000. Repeated
    // conversions therefore drift, and a caller who needs the exact full-frame values must keep
    // its own copy.
    const KyvFaceList odd = listOf({faceWithRect(1001, 1377, 1999, 2379)});
    KyvFaceUtils::scaleFullFacesToPreview(odd, 1920, 1080, 4000, 3000);
    KyvFaceUtils::scalePreviewFacesToFull(odd, 1920, 1080, 4000, 3000);
    EXPECT_NE(odd->front().rect[0], 1001);  // truncation at each step loses it
}

TEST(KyvFaceUtilsTest, ScaleFaces_WhenASizeIsNotAboveZero_RefusesAndLeavesTheList) {
    // Each row breaks one of the four sizes, so each has its own check. Zero would otherwise end
    // in a division by zero or a scale of nothing.
    const struct {
        int32_t pw, ph, fw, fh;
    } sizes[] = {{0, 1080, 4000, 3000}, {1920, 0, 4000, 3000}, {1920, 1080, 0, 3000}, {1920, 1080, 4000, -1}};
    for (const auto& s : sizes) {
        const KyvFaceList faces = listOf({faceWithRect(10, 20, 30, 40)});
        EXPECT_FALSE(KyvFaceUtils::scaleFullFacesToPreview(faces, s.pw, s.ph, s.fw, s.fh));
        EXPECT_FALSE(KyvFaceUtils::scalePreviewFacesToFull(faces, s.pw, s.ph, s.fw, s.fh));
        // A refusal must come before any face is touched: the same list has been through both
        // calls and still has its first values.
        EXPECT_EQ(faces->front().rect[2], 30);
    }
}

TEST(KyvFaceUtilsTest, ShiftAndScale_WhenValuesMoveOffFrameOrFactorIsNegative_RemoveOrKeep) {
    const KyvFaceList faces = listOf({faceWithRect(10, 10, 50, 50), faceWithRect(100, 10, 150, 50)});
    // The first face's left edge goes from 10 to -10, so the face is removed, not cut at the
    // border. The second moves to 80 and stays.
    KyvFaceUtils::shiftXValues(faces, -20);
    ASSERT_EQ(faces->size(), 1u);
    EXPECT_EQ(faces->front().rect[0], 80);
    KyvFaceUtils::shiftYValues(faces, 5);
    EXPECT_EQ(faces->front().rect[3], 55);
    LogCollector log;
    // The negative factor is refused with a log line and the values stay; this function has no
    // return value to report it.
    KyvFaceUtils::scaleValues(faces, -1.0);
    EXPECT_EQ(faces->front().rect[3], 55);
    EXPECT_EQ(log.countContaining("tried to scale face features by a negative number"), 1u);
    // The rectangle is now {80, 15, 130, 55}. Half of 15 is 7.5 and half of 55 is 27.5, and both
    // lose their fraction.
    KyvFaceUtils::scaleValues(faces, 0.5);
    EXPECT_EQ(std::vector<int32_t>(faces->front().rect, faces->front().rect + 4),
              (std::vector<int32_t>{40, 7, 65, 27}));
}

TEST(KyvFaceUtilsTest, RotateFaceFeatures_WhenTurnedByNinetyDegrees_MovesPointsAndKeepsRectangleSize) {
    camera_face_t face = faceWithRect(130, 90, 170, 110);  // 40 x 20 around (150, 100)
    face.left_eye[0] = 150;
    face.left_eye[1] = 100;
    const KyvFaceList faces = listOf({face});
    // The eye lies 50 to the right of the centre and ends 50 above it, so with y growing downwards
    // a positive angle turns anticlockwise on screen. The rectangle is not turned itself: its
    // middle moves from (150, 100) to (100, 50) and its 40 x 20 size is laid around that, giving
    // {80, 40, 120, 60}.
    KyvFaceUtils::rotateFaceFeatures(faces, 90.0f, Kyv_point2D{100, 100}, false);
    EXPECT_EQ(faces->front().left_eye[0], 100);
    EXPECT_EQ(faces->front().left_eye[1], 50);
    const int32_t* rect = faces->front().rect;
    EXPECT_EQ(rect[2] - rect[0], 40);
    EXPECT_EQ(rect[3] - rect[1], 20);
    EXPECT_EQ((rect[0] + rect[2]) / 2, 100);
    EXPECT_EQ((rect[1] + rect[3]) / 2, 50);

    const KyvFaceList offFrame = listOf({faceWithRect(0, 0, 40, 20)});
    // The middle (20, 10) turns to (0, 10), so the left edge becomes -20. With the last argument
    // true such a face is removed; with false, as in the call above, faces stay in the list
    // wherever they land.
    KyvFaceUtils::rotateFaceFeatures(offFrame, 180.0f, Kyv_point2D{10, 10}, true);
    EXPECT_TRUE(offFrame->empty());
}

// Faces a capture result may give, at the int32 corners: every conversion
// holds its values at the int32 limits instead of wrapping (UBSan would stop
// the test on an overflow), and a face moved below 0 is removed as off the
// frame.
TEST(KyvFaceUtilsTest, Conversions_WhenFaceCornersAreAtTheInt32Limits_HoldTheirValues) {
    constexpr int32_t kMax = INT32_MAX, kMin = INT32_MIN;
    struct Case {
        const char* what;
        camera_face_t face;
    };
    // All three landmarks get the same point, so each one meets the extreme value in every
    // conversion. The face is taken by value and a changed copy is returned, which lets the table
    // be built in place.
    auto withPoints = [](camera_face_t face, int32_t x, int32_t y) {
        for (int32_t* p : {face.left_eye, face.right_eye, face.mouth}) {
            p[0] = x;
            p[1] = y;
        }
        return face;
    };
    const Case cases[] = {
            {"whole int32 square", withPoints(faceWithRect(kMin, kMin, kMax, kMax), kMax, kMin)},
            {"negative sides", withPoints(faceWithRect(kMax, kMax, kMin, kMin), kMin, kMax)},
            {"100000 x 100000", withPoints(faceWithRect(0, 0, 100000, 100000), 50000, 50000)},
            {"at the far corner", withPoints(faceWithRect(kMax - 1, kMax - 1, kMax, kMax), kMax, kMax)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const KyvFaceList shifted = listOf({c.face});
        // After the y shift even the largest possible y, 2147483647, ends at -1, so no face can
        // survive whatever the x shift did.
        KyvFaceUtils::shiftXValues(shifted, kMax);
        KyvFaceUtils::shiftYValues(shifted, kMin);
        // Moved up by 2^31: every face has a corner below 0 and goes.
        EXPECT_TRUE(shifted->empty());

        const KyvFaceList turned = listOf({c.face});
        KyvFaceUtils::rotateFaceFeatures(turned, 90.0f, Kyv_point2D{2000, 1500}, false);
        ASSERT_EQ(turned->size(), 1u);
        // The result of this call is not looked at. It matters that an uneven angle around a
        // centre at both int32 limits runs through without an overflow.
        KyvFaceUtils::rotateFaceFeatures(listOf({c.face}), 33.0f, Kyv_point2D{kMin, kMax}, true);

        const KyvFaceList inferred = listOf({c.face});
        // The four orientations write the landmarks of the same list one after another, so each
        // branch of the placement meets the extreme corners.
        for (const int32_t orientation : {0, 90, 180, 270}) KyvFaceUtils::inferFaceLandmarkPositions(inferred, orientation);

        const Kyv_faceAggregateRect_t aggregate = KyvFaceUtils::getAggregateFaceRect(listOf({c.face, c.face}));
        // The width can need 33 bits: for the whole square it is 4294967295 and is held at
        // INT32_MAX, and for the negative sides it is held at INT32_MIN. The expectation is
        // computed in 64 bits because the plain int32 subtraction would itself overflow.
        EXPECT_EQ(aggregate.width, static_cast<int32_t>(std::clamp<int64_t>(
                                           static_cast<int64_t>(c.face.rect[2]) - c.face.rect[0], kMin, kMax)));

        const KyvFaceList scaled = listOf({c.face});
        // True means that the sizes were accepted, not that the faces survived; some of these have
        // corners below 0. The second call uses the most lopsided full frame, INT32_MAX by 1.
        EXPECT_TRUE(KyvFaceUtils::scaleFullFacesToPreview(scaled, 1920, 1080, 4000, 3000));
        EXPECT_TRUE(KyvFaceUtils::scalePreviewFacesToFull(listOf({c.face}), 1, 1, kMax, 1));
    }
    // Moved right by INT32_MAX, a face at 0 ends at the limit.
    const KyvFaceList right = listOf({faceWithRect(0, 0, 100000, 100000)});
    KyvFaceUtils::shiftXValues(right, kMax);
    ASSERT_EQ(right->size(), 1u);
    // The left edge reaches the limit exactly, and the right edge, 100000 further on, is held
    // there. The face thus shrinks to width 0 but stays in the list, because only positions below
    // 0 count as off the frame here.
    EXPECT_EQ(right->front().rect[0], kMax);
    EXPECT_EQ(right->front().rect[2], kMax);
    // The landmarks of orientation 0 inferred in the whole square lie inside
    // it; the square turned by 90 degrees about its centre keeps its half
    // sides of 2^31 - 1.
    const KyvFaceList square = listOf({faceWithRect(kMin, kMin, kMax, kMax)});
    KyvFaceUtils::inferFaceLandmarkPositions(square, 0);
    // The eye sits a quarter of the width in from the right edge: 4294967295 / 4 is 1073741823,
    // which leaves 1073741824. The difference is taken in 64 bits, since it does not fit in int32.
    // The mouth's y follows the same rule from the bottom edge.
    EXPECT_EQ(square->front().left_eye[0], kMax - static_cast<int32_t>((int64_t{kMax} - kMin) / 4));
    EXPECT_EQ(square->front().mouth[1], kMax - static_cast<int32_t>((int64_t{kMax} - kMin) / 4));
    KyvFaceUtils::rotateFaceFeatures(square, 90.0f, Kyv_point2D{0, 0}, false);
    EXPECT_EQ(square->front().rect[0], -kMax);
    EXPECT_EQ(square->front().rect[2], kMax);
}

// The turn of a frame's faces is written at debug whatever the detail mask;
// faces that are not turned (no frame, angle 0) write nothing.
TEST(KyvFaceUtilsTest, GetRotatedFullFrameFaces_WhenFacesAreTurnedOrNot_WritesTheTurnAtDebug) {
    test::ScopedDebugMask mask(0u);
    test::FaceEngine engine;
    const std::shared_ptr<KyvFaceUtils> utils = makeUtils(engine, "codeaurora");
    // The turn is made about the middle of this frame, so 200 x 200 gives the centre (100,100)
    // that the expected log line names.
    const sp<KyvPixelFrameData> frame = test::makeFlatFrame(0, 200, 200);
    ASSERT_NE(frame, nullptr);
    auto result = faceResult(2);
    result->update<uint8_t>(ANDROID_STATISTICS_FACE_SCORES, {90});
    result->update<int32_t>(ANDROID_STATISTICS_FACE_RECTANGLES, {130, 90, 170, 110});
    result->update<int32_t>(ANDROID_STATISTICS_FACE_IDS, {4});
    // Only the left eye is placed with care: 50 to the right of the centre, so a turn by 90
    // degrees brings its x from 150 to 100. The other two points play no part in the checks.
    result->update<int32_t>(ANDROID_STATISTICS_FACE_LANDMARKS, {150, 100, 0, 0, 0, 0});
    struct Case {
        const char* name;
        bool withFrame;
        float angle;
        int32_t leftEyeX;
        size_t lines;
    };
    const Case cases[] = {
            {"turned", true, 90.0f, 100, 1u},
            {"angle 0", true, 0.0f, 150, 0u},
            {"no frame", false, 90.0f, 150, 0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCollector log(ANDROID_LOG_DEBUG, "KyvFaceUtils");
        // A list comes back in all three cases. Without a frame there is no centre to turn about,
        // so the faces are returned as read instead of the call failing.
        const KyvFaceList faces = utils->getRotatedFullFrameFaces(c.withFrame ? frame : nullptr, result, c.angle);
        ASSERT_NE(faces, nullptr);
        ASSERT_EQ(faces->size(), 1u);
        EXPECT_EQ(faces->front().left_eye[0], c.leftEyeX);
        // The whole line is compared, tag, angle and centre included, so a change to the message
        // or its number format fails this test.
        EXPECT_EQ(log.count("KyvFaceUtils: getRotatedFullFrameFaces: rotating face features, angle: 90.000000, "
                            "center: (100,100)"),
                  c.lines);
        // The count above says nothing about the priority, so the entries are walked to check it.
        // In the two cases without a turn no entry matches and the loop checks nothing.
        for (const LogCollector::Entry& entry : log.entries()) {
            if (entry.message.find("rotating face features") != std::string::npos) {
                EXPECT_EQ(entry.priority, ANDROID_LOG_DEBUG);
            }
        }
    }
}

TEST(KyvFaceUtilsTest, InferFaceLandmarkPositions_WhenOrientationVaries_PlacesEyesAndMouth) {
    // The orientation says which way the top of the head points within the rectangle. 45 stands
    // for a value that is not a quarter turn: it leaves the landmarks at 0.
    struct Case {
        int32_t orientation;
        Kyv_point2D leftEye, rightEye, mouth;
    };
    // Rectangle (100, 200) - (220, 320): W = H = 120.
    const Case cases[] = {
            {0, {190, 240}, {130, 240}, {160, 290}},
            {90, {140, 230}, {140, 290}, {190, 260}},
            {180, {130, 280}, {190, 280}, {160, 230}},
            {270, {180, 290}, {180, 230}, {130, 260}},
            {45, {0, 0}, {0, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        const KyvFaceList faces = listOf({faceWithRect(100, 200, 220, 320)});
        // The eyes lie a third of the height below the top of the head and a quarter of the width
        // from either side; the mouth is centred, a quarter above the chin. For 0 that is 220 - 30
        // = 190 and 100 + 30 = 130 at y 200 + 40 = 240, with the mouth at (160, 320 - 30). The
        // other orientations turn the same layout, so for 90 the eyes share the x 100 + 40 = 140.
        KyvFaceUtils::inferFaceLandmarkPositions(faces, c.orientation);
        const camera_face_t& face = faces->front();
        EXPECT_EQ((Kyv_point2D{face.left_eye[0], face.left_eye[1]}.toString()), c.leftEye.toString());
        EXPECT_EQ((Kyv_point2D{face.right_eye[0], face.right_eye[1]}.toString()), c.rightEye.toString());
        EXPECT_EQ((Kyv_point2D{face.mouth[0], face.mouth[1]}.toString()), c.mouth.toString());
    }
}

TEST(KyvFaceUtilsTest, GetAggregateFaceRect_WhenFacesVary_SpansThemAll) {
    // No single face gives the answer: left 10 and bottom 200 come from the second face, top 60
    // and right 100 from the first. Width and height follow from the span, 100 - 10 = 90 and 200 -
    // 60 = 140.
    const Kyv_faceAggregateRect_t all = KyvFaceUtils::getAggregateFaceRect(
            listOf({faceWithRect(50, 60, 100, 120), faceWithRect(10, 80, 70, 200)}));
    EXPECT_EQ(std::vector<int32_t>({all.left, all.top, all.width, all.height, all.right, all.bottom}),
              (std::vector<int32_t>{10, 60, 90, 140, 100, 200}));
    LogCollector log;
    // An empty list and a null one are treated alike: a zero rectangle and one log line each. A
    // caller cannot tell the two apart from the answer.
    const Kyv_faceAggregateRect_t none = KyvFaceUtils::getAggregateFaceRect(listOf({}));
    EXPECT_EQ(none.right, 0);
    EXPECT_EQ(KyvFaceUtils::getAggregateFaceRect(nullptr).width, 0);
    EXPECT_EQ(log.countContaining("faces was either null or no faces detected."), 2u);
}

// Mode 1 is used so that a single face needs no landmarks to be complete.
std::shared_ptr<KyvCameraMetadata> oneFace(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    auto result = faceResult(1);
    result->update<uint8_t>(ANDROID_STATISTICS_FACE_SCORES, {90});
    result->update<int32_t>(ANDROID_STATISTICS_FACE_RECTANGLES, {left, top, right, bottom});
    result->update<int32_t>(ANDROID_STATISTICS_FACE_IDS, {3});
    return result;
}

TEST(KyvFaceUtilsTest, GetPreviewFrameFaces_WhenSizesAreKnownOrNot_MapsOrAnswersNoList) {
    // The preview size and the active array are checked separately, and either one being unusable
    // gives no list. A width of 0 is refused just like the engine's unset -1.
    struct Case {
        int32_t previewWidth, previewHeight, activeWidth, activeHeight;
        const char* log;  // nullptr: mapped
    };
    const Case cases[] = {
            {-1, -1, 4000, 3000, "preview streaming dimension -1 invalid"},
            {0, 1080, 4000, 3000, "preview streaming dimension -1 invalid"},
            {1920, 1080, 0, 3000, "bad read of sensor info active array size"},
            {1920, 1080, 4000, 3000, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.previewWidth << "x" << c.previewHeight << " " << c.activeWidth);
        test::FaceEngine engine(c.activeWidth, c.activeHeight);
        // The test engine answers true for its preview size whatever the values are, so the
        // utilities must judge the numbers themselves and not rely on the return value.
        engine.previewWidth = c.previewWidth;
        engine.previewHeight = c.previewHeight;
        const std::shared_ptr<KyvFaceUtils> utils = makeUtils(engine, "codeaurora");
        LogCollector log;
        const KyvFaceList faces = utils->getPreviewFrameFaces(oneFace(1000, 1375, 2000, 2375));
        if (c.log != nullptr) {
            EXPECT_EQ(faces, nullptr);
            EXPECT_EQ(log.countContaining(c.log), 1u);
            continue;
        }
        ASSERT_NE(faces, nullptr);
        // The face and sizes are those of the scaling test, so the mapping must give the same 480
        // to 960 square: this call reads the full-frame faces and then scales them.
        EXPECT_EQ(std::vector<int32_t>(faces->front().rect, faces->front().rect + 4),
                  (std::vector<int32_t>{480, 480, 960, 960}));
    }
}

TEST(KyvFaceUtilsTest, GetFacesOfTimestamp_WhenTheHistoryHasTheRecord_ReadsItsSessionResult) {
    test::FaceEngine engine;
    engine.previewWidth = 1920;
    engine.previewHeight = 1080;
    const std::shared_ptr<KyvFaceUtils> utils = makeUtils(engine, "codeaurora");
    sp<KyvFrameData> frame = sp<KyvFrameData>::make("0");
    // The timestamp is the key the history is searched by, and the result is stored under "0", the
    // camera of the engine's session. Both must match for faces to be found, and the record is
    // completed before it is added.
    frame->getData()->mTimestamp.store(5000);
    frame->getData()->mCaptureResults.set("0", oneFace(1000, 1375, 2000, 2375));
    engine.getFrameHist()->setFrameHistMaxSize(4);
    engine.getFrameHist()->addFrameData(frame);

    const KyvFaceList full = utils->getFullFrameFaces(int64_t{5000});
    // Both forms read the same stored result. The full-frame left edge stays 1000 and the preview
    // form scales it to 480, so reading for the preview must not alter the stored result.
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->front().rect[0], 1000);
    const KyvFaceList preview = utils->getPreviewFrameFaces(int64_t{5000});
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->front().rect[0], 480);
    LogCollector log;
    // No record has this timestamp, so the search itself fails and logs its own line. This differs
    // from the next case, where the record exists but lacks the camera's result.
    EXPECT_EQ(utils->getFullFrameFaces(int64_t{6000}), nullptr);
    EXPECT_EQ(log.countContaining("failed to find valid frame in hist"), 1u);
    // A record without the session camera's result: the metadata form is
    // asked with none and says so.
    sp<KyvFrameData> other = sp<KyvFrameData>::make("1");
    other->getData()->mTimestamp.store(7000);
    other->getData()->mCaptureResults.set("1", oneFace(1000, 1375, 2000, 2375));
    engine.getFrameHist()->addFrameData(other);
    EXPECT_EQ(utils->getFullFrameFaces(int64_t{7000}), nullptr);
    EXPECT_EQ(utils->getPreviewFrameFaces(int64_t{7000}), nullptr);
    // The second of these lines comes from the preview call, which reads through getFullFrameFaces
    // and so reports under that name.
    EXPECT_EQ(log.countContaining("getFullFrameFaces: received nullptr as argument"), 2u);
    // Still one line, the one from timestamp 6000: both lookups of 7000 did find their record.
    EXPECT_EQ(log.countContaining("failed to find valid frame in hist"), 1u);
}

TEST(KyvFaceUtilsTest, ReadersOfIdsAndSmiles_WhenPlatformVaries_ReadItsTag) {
    test::FaceEngine engine;
    auto result = threeFacesTwoRects(2);
    for (const char* platform : {"codeaurora", "quorin"}) {
        const std::shared_ptr<KyvFaceUtils> utils = makeUtils(engine, platform);
        // The ids come from a standard tag and the smile ratings from a vendor tag, yet both
        // readers give one value per face in the order of the faces. They work on the metadata
        // directly and need no face list first.
        EXPECT_EQ(utils->getFaceIds(result), (std::vector<int32_t>{7, 8, 9}));
        EXPECT_EQ(utils->getQuorinSmileRatings(result), (std::vector<uint8_t>{55, 66, 77}));
        // No metadata gives an empty vector, not a failure, so callers can loop over the answer
        // without a check.
        EXPECT_TRUE(utils->getQuorinSmileRatings(nullptr).empty());
    }
    auto badIds = faceResult(2);
    // The ids are stored as bytes here, while the reader expects int32 values. The type is
    // compared before the data is used; taking one byte as a four-byte integer would read beyond
    // it.
    badIds->update<uint8_t>(ANDROID_STATISTICS_FACE_IDS, {1});
    LogCollector log;
    EXPECT_TRUE(makeUtils(engine, "quorin")->getFaceIds(badIds).empty());
    EXPECT_EQ(log.countContaining("Invalid type for tag id"), 1u);
}

}  // namespace
}  // namespace kyv
