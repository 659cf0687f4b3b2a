// Tests of the background face analysis: its steps, its schedule and whole runs on the astronaut portrait and a flat picture.
#include "KyvBgFaceAnalysis.h"

#include <climits>
#include <cstdint>

#include <gtest/gtest.h>

#include "KyvAlgorithmIds.h"
#include "KyvBgAnalysis.h"
#include "KyvFaceTestSupport.h"
#include "KyvFrameData.h"
#include "KyvLogCollector.h"
#include "KyvOfflineOnlyFaceUtils.h"
#include "KyvScopedDebugMask.h"
#include "KyvTestFrames.h"
#include "KyvTestPng.h"
#include "android/log.h"

namespace kyv {
namespace {

camera_face_t faceAt(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    camera_face_t face = test::faceWithRect(left, top, right, bottom);
    face.id = id;
    return face;
}

std::shared_ptr<Kyv_BG_FA_config_t> faceConfig(int32_t periodMs, int32_t smileRest, int32_t blinkRest,
                                               int32_t divisor) {
    auto config = std::make_shared<Kyv_BG_FA_config_t>();
    config->enable = true;
    config->schedulePeriodMs = periodMs;
    config->smileRestValue = smileRest;
    config->blinkRestValue = blinkRest;
    config->smoothingDivisor = divisor;
    return config;
}

TEST(KyvBgFaceAnalysisTest, PadAggregateFaceRectangle_PadsByTheFractionOnEdgesOf16) {
    struct Case {
        const char* what;
        Kyv_faceAggregateRect_t in;
        int32_t maxWidth, maxHeight;
        int32_t left, top, right, bottom;
    } cases[] = {
        {"inside", {100, 60, 100, 50, 200, 110}, 640, 480, 80, 48, 208, 112},
        {"left edge would be negative", {5, 40, 60, 60, 65, 100}, 640, 480, 0, 16, 64, 112},
        {"clipped to the frame", {600, 440, 40, 40, 640, 480}, 640, 480, 592, 432, 640, 480},
        {"narrow box between multiples of 16: empty", {18, 18, 8, 8, 26, 26}, 640, 480, 16, 16, 16, 16},
    };
    for (const Case& c : cases) {
        Kyv_faceAggregateRect_t rect = c.in;
        KyvBgFaceAnalysis::padAggregateFaceRectangle(rect, c.maxWidth, c.maxHeight, 0.2f);
        EXPECT_EQ(rect.left, c.left) << c.what;
        EXPECT_EQ(rect.top, c.top) << c.what;
        EXPECT_EQ(rect.right, c.right) << c.what;
        EXPECT_EQ(rect.bottom, c.bottom) << c.what;
        EXPECT_EQ(rect.width, c.right - c.left) << c.what;
        EXPECT_EQ(rect.height, c.bottom - c.top) << c.what;
    }
}

// Aggregates of capture-result faces at the int32 corners: the padded edges
// are held at the limits (then clipped to the frame) instead of wrapping, so
// a rectangle beyond the frame keeps a side below 1 and is refused.
TEST(KyvBgFaceAnalysisTest, PadAggregateFaceRectangle_WhenEdgesAreAtTheInt32Limits_HoldsThem) {
    constexpr int32_t kMax = INT32_MAX, kMin = INT32_MIN;
    struct Case {
        const char* what;
        Kyv_faceAggregateRect_t in;  // left, top, width, height, right, bottom
        int32_t left, top, right, bottom, width, height;
    } cases[] = {
        {"whole int32 square", {kMin, kMin, kMax, kMax, kMax, kMax}, 0, 0, 640, 480, 640, 480},
        {"negative sides", {kMax, kMax, kMin, kMin, kMin, kMin}, 2147483632, 2147483632, kMin, kMin, kMin, kMin},
        {"100000 square", {0, 0, 100000, 100000, 100000, 100000}, 0, 0, 640, 480, 640, 480},
        {"beyond the far corner", {kMax - 10, kMax - 10, 10, 10, kMax, kMax}, 2147483632, 2147483632, 640, 480,
         640 - 2147483632, 480 - 2147483632},
    };
    for (const Case& c : cases) {
        Kyv_faceAggregateRect_t rect = c.in;
        KyvBgFaceAnalysis::padAggregateFaceRectangle(rect, 640, 480, 0.2f);
        EXPECT_EQ(rect.left, c.left) << c.what;
        EXPECT_EQ(rect.top, c.top) << c.what;
        EXPECT_EQ(rect.right, c.right) << c.what;
        EXPECT_EQ(rect.bottom, c.bottom) << c.what;
        EXPECT_EQ(rect.width, c.width) << c.what;
        EXPECT_EQ(rect.height, c.height) << c.what;
    }
}

// Metadata faces at the int32 corners: their centres and distances are
// taken without wrapping, so the nearest offline face still takes the id.
TEST(KyvBgFaceAnalysisTest, ReassignFaceIds_WhenMetadataFacesAreAtTheInt32Limits_GivesTheNearestTheId) {
    constexpr int32_t kMax = INT32_MAX, kMin = INT32_MIN;
    std::vector<camera_face_t> offline = {faceAt(0, 0, 0, 20, 20), faceAt(0, 100, 0, 120, 20)};
    KyvBgFaceAnalysis::reassignFaceIds(offline, {faceAt(9, kMax - 1, kMax - 1, kMax, kMax),
                                                 faceAt(8, kMin, kMin, kMin + 1, kMin + 1)});
    // The face at the far corner is nearer the right offline face; the one
    // at the near corner is beyond 2^31 from both on each axis, held equally
    // far, and takes the first.
    std::vector<int32_t> ids;
    for (const camera_face_t& f : offline) ids.push_back(f.id);
    EXPECT_EQ(ids, (std::vector<int32_t>{8, 9}));
    std::vector<camera_face_t> wide = {faceAt(0, 0, 0, 20, 20), faceAt(0, 100, 0, 120, 20)};
    KyvBgFaceAnalysis::reassignFaceIds(wide, {faceAt(5, kMin, kMin, kMax, kMax)});  // centred at (0, 0)
    ASSERT_EQ(wide.size(), 1u);
    EXPECT_EQ(wide.front().rect[0], 0);
    EXPECT_EQ(wide.front().id, 5);
}

TEST(KyvBgFaceAnalysisTest, CalcDownscaleFactor_FollowsTheCropSize) {
    struct Case {
        int32_t height, width, factor;
    } cases[] = {{850, 900, 8}, {800, 900, 4}, {401, 401, 4}, {300, 300, 2}, {150, 300, 1}, {201, 200, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(KyvBgFaceAnalysis::calcDownscaleFactor(c.height, c.width), c.factor) << c.height << "x" << c.width;
    }
}

// Offline faces at x 0, 100 and 200 (all 20 wide, same row).
TEST(KyvBgFaceAnalysisTest, ReassignFaceIds_GivesNearestMetadataIdsAndDropsTheRest) {
    struct Case {
        const char* what;
        std::vector<camera_face_t> metadata;
        std::vector<int32_t> ids;  // ids of the offline faces kept, in order
    } cases[] = {
        {"one each", {faceAt(7, 0, 0, 20, 20), faceAt(8, 200, 0, 220, 20)}, {7, 8}},
        {"the closer of two keeps the face",
         {faceAt(5, 120, 0, 140, 20), faceAt(6, 104, 0, 124, 20)}, {6}},
        {"equal distance: the first keeps it", {faceAt(3, 90, 0, 110, 20), faceAt(4, 110, 0, 130, 20)}, {3}},
        {"no metadata faces", {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<camera_face_t> offline = {faceAt(0, 0, 0, 20, 20), faceAt(0, 100, 0, 120, 20),
                                              faceAt(0, 200, 0, 220, 20)};
        KyvBgFaceAnalysis::reassignFaceIds(offline, c.metadata);
        std::vector<int32_t> ids;
        for (const camera_face_t& f : offline) ids.push_back(f.id);
        EXPECT_EQ(ids, c.ids) << c.what;
    }
}

TEST(KyvBgFaceAnalysisTest, GetNextScheduledCall_ClampsThePeriod) {
    for (const auto& [period, expected] : std::vector<std::pair<int32_t, int32_t>>{{500, 300}, {-5, 0}, {120, 120}}) {
        auto adapter = sp<KyvBgFaceAnalysis>::make(nullptr, faceConfig(period, 0, 0, 1));
        EXPECT_FALSE(adapter->isEnabled());
        EXPECT_EQ(adapter->getNextScheduledCall(), expected) << period;
    }
}

TEST(KyvBgFaceAnalysisTest, GetAlgConfig_OfAFaceRecord_BuildsTheDisabledAdapter) {
    auto analysis = sp<KyvBgAnalysis>::make(nullptr, nullptr);
    std::shared_ptr<KyvAlgResultsBase> result;
    const sp<KyvAlgConfigBase> adapter = analysis->getAlgConfig(faceConfig(100, 0, 0, 1), result);
    ASSERT_NE(adapter, nullptr);
    EXPECT_NE(dynamic_cast<KyvBgFaceAnalysis*>(adapter.get()), nullptr);
    EXPECT_FALSE(adapter->isEnabled());
    ASSERT_TRUE(result);
    // Its result object is the offline face detection's.
    EXPECT_EQ(result->mAlgorithmId, static_cast<uint32_t>(KYV_ALGO_OFFLINE_FACE_DETECT));
}

// The analysis over a face view of its own: the test's history, preview
// size and offline face utilities.
class FaceAnalysisProbe : public KyvBgFaceAnalysis {
public:
    FaceAnalysisProbe(test::FaceEngine* engine, std::shared_ptr<KyvFaceUtils> utils,
                      std::shared_ptr<const Kyv_BG_FA_config_t> config)
        : KyvBgFaceAnalysis(nullptr, std::move(config)), mEngine(engine), mUtils(std::move(utils)) {}

protected:
    EngineView engineView() override { return EngineView{mEngine, mUtils}; }

private:
    test::FaceEngine* mEngine;
    std::shared_ptr<KyvFaceUtils> mUtils;
};

// The sensor's active array is 2048 x 2048; the preview frames are 512 x 512
// (a quarter on each side). The preview was re-initialised to 1280 x 720
// since: the faces must still go into the frame's own size.
class KyvBgFaceAnalysisRunTest : public ::testing::Test {
protected:
    static constexpr int32_t kActive = 2048;
    static constexpr int32_t kPreview = 512;

    KyvBgFaceAnalysisRunTest() : mEngine(kActive, kActive) {}

    void SetUp() override {
        ASSERT_EQ(mEngine.sessionResult, 0);
        mEngine.previewWidth = 1280;
        mEngine.previewHeight = 720;
        mEngine.getConfig()->getCameraCharacteristics("0")->update<int32_t>(ANDROID_STATISTICS_INFO_MAX_FACE_COUNT,
                                                                            {10});
        mUtils = std::make_shared<KyvOfflineOnlyFaceUtils>(&mEngine);
    }

    // A record of the history at timestamp with preview and one metadata face
    // (id 7) at the portrait's face, in active-array pixels.
    void addFrame(int64_t timestamp, const sp<KyvPixelFrameData>& preview) {
        auto result = test::faceResult(1);
        result->update<uint8_t>(ANDROID_STATISTICS_FACE_SCORES, {95});
        result->update<int32_t>(ANDROID_STATISTICS_FACE_RECTANGLES, {4 * 176, 4 * 68, 4 * 272, 4 * 164});
        result->update<int32_t>(ANDROID_STATISTICS_FACE_IDS, {7});
        result->update<int32_t>(ANDROID_SCALER_CROP_REGION, {0, 0, kActive, kActive});
        auto record = sp<KyvFrameData>::make("0");
        record->getData()->mTimestamp.store(timestamp);
        record->getData()->setPreviewFrameIfAbsent(preview);
        record->getData()->mCaptureResults.set("0", result);
        record->setProcessedEvents(KYV_FRAME_EVENT_PREVIEW | KYV_FRAME_EVENT_KEY_FULL | KYV_FRAME_EVENT_KEY_RESULT);
        mEngine.getFrameHist()->addFrameData(record);
    }

    test::FaceEngine mEngine;
    std::shared_ptr<KyvOfflineOnlyFaceUtils> mUtils;
};

// A run publishes the offline face under the metadata face's id, in the
// preview frame's pixels, smiling with open eyes; the same frame is not
// analysed twice. A later run on a flat frame finds nothing and publishes
// the metadata face with its smile and blink values moved from the offline
// face's towards the rest values by half the distance.
TEST_F(KyvBgFaceAnalysisRunTest, RealPhotoProcess_PublishesOfflineFaceThenSmoothsMetadataFace) {
    test::Nv12Frame portrait = test::astronautNv12(kPreview, kPreview);
    ASSERT_FALSE(portrait.data.empty()) << "python3-skimage's astronaut.png is missing";
    auto analysis = sp<FaceAnalysisProbe>::make(&mEngine, mUtils, faceConfig(100, 50, 120, 2));

    constexpr int64_t kFirst = 1000000000;
    addFrame(kFirst, test::toPixelFrame(portrait, kFirst));
    ASSERT_EQ(analysis->process(), KYV_OK);
    const KyvFaceList published = mUtils->getOfflinePreviewFaces(kFirst);
    ASSERT_NE(published, nullptr);
    ASSERT_EQ(published->size(), 1u);
    const camera_face_t& face = published->front();
    EXPECT_EQ(face.id, 7);
    EXPECT_NEAR((face.rect[0] + face.rect[2]) / 2, 224, 16);
    EXPECT_NEAR((face.rect[1] + face.rect[3]) / 2, 117, 16);
    EXPECT_GT(face.left_eye[0], face.rect[0]);
    EXPECT_GE(face.smile_degree, 90);
    EXPECT_LT(face.leye_blink, 50);
    EXPECT_LT(face.reye_blink, 50);
    const int32_t smile = face.smile_degree, leftBlink = face.leye_blink, rightBlink = face.reye_blink;
    ASSERT_NE(analysis->getLastOfflineFaces(), nullptr);
    EXPECT_EQ(analysis->getLastOfflineFaces()->size(), 1u);

    // The same newest frame again: nothing more is published.
    EXPECT_EQ(analysis->process(), KYV_OK);
    EXPECT_EQ(mUtils->getOfflinePreviewFaces(kFirst)->front().id, 7);

    constexpr int64_t kSecond = kFirst + 100000000;
    addFrame(kSecond, test::makeFlatFrame(128, kPreview, kPreview));
    EXPECT_EQ(analysis->process(), KYV_OK);
    const KyvFaceList smoothed = mUtils->getOfflinePreviewFaces(kSecond);
    ASSERT_NE(smoothed, nullptr);
    ASSERT_EQ(smoothed->size(), 1u);
    const camera_face_t& metadataFace = smoothed->front();
    EXPECT_EQ(metadataFace.id, 7);
    EXPECT_EQ(metadataFace.rect[0], 176);  // the metadata face in preview pixels
    EXPECT_EQ(metadataFace.rect[3], 164);
    EXPECT_EQ(metadataFace.smile_degree, smile - (smile - 50) / 2);
    EXPECT_EQ(metadataFace.leye_blink, leftBlink - (leftBlink - 120) / 2);
    EXPECT_EQ(metadataFace.reye_blink, rightBlink - (rightBlink - 120) / 2);
    EXPECT_EQ(metadataFace.blink_detected, 100);  // each past 60: together past 100
}

// Any smoothing divisor of the configuration is sound: 0 and divisors of
// the int32 limits leave the offline values as they are, and -1 moves them
// away from the rest values by the whole distance.
TEST_F(KyvBgFaceAnalysisRunTest, RealPhotoProcess_WhenTheDivisorIsExtreme_SmoothsWithoutOverflow) {
    test::Nv12Frame portrait = test::astronautNv12(kPreview, kPreview);
    ASSERT_FALSE(portrait.data.empty()) << "python3-skimage's astronaut.png is missing";
    int64_t ts = 1000000000;
    for (const int32_t divisor : {0, INT32_MAX, INT32_MIN, -1}) {
        SCOPED_TRACE("divisor " + std::to_string(divisor));
        auto analysis = sp<FaceAnalysisProbe>::make(&mEngine, mUtils, faceConfig(100, 50, 40, divisor));
        ts += 100000000;
        addFrame(ts, test::toPixelFrame(portrait, ts));
        ASSERT_EQ(analysis->process(), KYV_OK);
        const KyvFaceList published = mUtils->getOfflinePreviewFaces(ts);
        ASSERT_NE(published, nullptr);
        ASSERT_EQ(published->size(), 1u);
        const int32_t smile = published->front().smile_degree, blink = published->front().leye_blink;
        ts += 100000000;
        addFrame(ts, test::makeFlatFrame(128, kPreview, kPreview));
        ASSERT_EQ(analysis->process(), KYV_OK);
        const KyvFaceList smoothed = mUtils->getOfflinePreviewFaces(ts);
        ASSERT_NE(smoothed, nullptr);
        ASSERT_EQ(smoothed->size(), 1u);
        if (divisor == -1) {
            EXPECT_EQ(smoothed->front().smile_degree, 2 * smile - 50);
            EXPECT_EQ(smoothed->front().leye_blink, 2 * blink - 40);
        } else {
            EXPECT_EQ(smoothed->front().smile_degree, smile);
            EXPECT_EQ(smoothed->front().leye_blink, blink);
        }
    }
}

// Capture results no camera should give, through whole runs: a scaler
// region whose width lies outside the active array is refused with its
// line; faces at the int32 corners, 100000 x 100000 or with negative sides
// end the run with a status (UBSan stops the test on any overflow).
TEST_F(KyvBgFaceAnalysisRunTest, Process_WhenCaptureResultValuesAreExtreme_EndsWithAStatus) {
    constexpr int32_t kMax = INT32_MAX, kMin = INT32_MIN;
    struct Row {
        const char* name;
        std::vector<int32_t> rect;
        std::vector<int32_t> crop;
        size_t cropLines;  // "scaler region width ... outside"
    };
    const Row rows[] = {
        {"crop width 0", {704, 272, 1088, 656}, {0, 0, 0, kActive}, 1u},
        {"crop width negative", {704, 272, 1088, 656}, {0, 0, kMin, kActive}, 1u},
        {"crop beyond the array", {704, 272, 1088, 656}, {0, 0, kMax, kMax}, 1u},
        {"whole int32 face", {kMin, kMin, kMax, kMax}, {0, 0, kActive, kActive}, 0u},
        {"negative sides", {kMax, kMax, kMin, kMin}, {0, 0, kActive, kActive}, 0u},
        {"100000 x 100000", {0, 0, 100000, 100000}, {0, 0, kActive, kActive}, 0u},
        {"far corner", {kMax - 1, kMax - 1, kMax, kMax}, {kMax, kMax, 1, 1}, 0u},
    };
    int64_t timestamp = 1000000000;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto analysis = sp<FaceAnalysisProbe>::make(&mEngine, mUtils, faceConfig(100, 50, 50, 1));
        timestamp += 100000000;
        addFrame(timestamp, test::makeFlatFrame(128, kPreview, kPreview));
        sp<KyvFrameData> record;
        ASSERT_TRUE(mEngine.getFrameHist()->getItemWithTimestamp(timestamp, record));
        const std::shared_ptr<KyvCameraMetadata> result = record->getData()->getCaptureResult("0");
        result->update<int32_t>(ANDROID_STATISTICS_FACE_RECTANGLES, row.rect);
        result->update<int32_t>(ANDROID_SCALER_CROP_REGION, row.crop);
        test::LogCollector log(ANDROID_LOG_ERROR, "KyvBgFaceAnalysis");
        const int32_t status = analysis->process();
        EXPECT_EQ(log.countContaining("process: scaler region width "), row.cropLines);
        if (row.cropLines != 0) {
            EXPECT_EQ(status, KYV_FAILED);
        }
    }
}

TEST_F(KyvBgFaceAnalysisRunTest, Process_WhenSomethingIsMissing_AnswersItsStatus) {
    auto analysis = sp<FaceAnalysisProbe>::make(&mEngine, mUtils, faceConfig(100, 50, 50, 1));
    EXPECT_EQ(analysis->process(), KYV_OK);  // no frame with faces
    auto noEngine = sp<FaceAnalysisProbe>::make(nullptr, mUtils, faceConfig(100, 50, 50, 1));
    EXPECT_EQ(noEngine->process(), KYV_OBJECT_MISSING);
    mEngine.previewWidth = -1;
    EXPECT_EQ(analysis->process(), KYV_FAILED);
}

// The maximum face count of the characteristics: an array gives its first
// value and the run goes on to the detection; a value of another type ends
// the run with 7.
TEST_F(KyvBgFaceAnalysisRunTest, Process_WhenTheMaxFaceCountIsAnArrayOrOfAnotherType_UsesItsFirstValueOrStops) {
    struct Row {
        const char* name;
        bool asArray;  // else stored as a float
        size_t failLines;
    };
    const Row rows[] = {{"two values", true, 0u}, {"a float", false, 1u}};
    int64_t timestamp = 1000000000;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::shared_ptr<KyvCameraMetadata> characteristics = mEngine.getConfig()->getCameraCharacteristics("0");
        characteristics->erase(ANDROID_STATISTICS_INFO_MAX_FACE_COUNT);
        if (row.asArray) {
            characteristics->update<int32_t>(ANDROID_STATISTICS_INFO_MAX_FACE_COUNT, {4, 9});
        } else {
            characteristics->update<float>(ANDROID_STATISTICS_INFO_MAX_FACE_COUNT, {4.0f});
        }
        auto analysis = sp<FaceAnalysisProbe>::make(&mEngine, mUtils, faceConfig(100, 50, 50, 1));
        timestamp += 100000000;
        addFrame(timestamp, test::makeFlatFrame(128, kPreview, kPreview));
        test::ScopedDebugMask mask(0x10000000);
        test::LogCollector log(3, "KyvBgFaceAnalysis");
        const int32_t status = analysis->process();
        EXPECT_EQ(log.countContaining("process: fail to get maxFaceCount"), row.failLines);
        if (row.failLines != 0) {
            EXPECT_EQ(status, KYV_FAILED);
        } else {
            EXPECT_EQ(log.countContaining("process: Offline-FD returned INVALID face"), 1u);
        }
    }
}

}  // namespace
}  // namespace kyv
