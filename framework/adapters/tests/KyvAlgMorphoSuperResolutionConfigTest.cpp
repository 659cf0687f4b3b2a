// Tests of the super-resolution adapter: the region centre, sharpness while collecting, the merge, its block, cancel and its job parameters.
#include "KyvAlgMorphoSuperResolutionConfig.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "ImagingTestUtils.h"
#include "KyvCameraMetadata.h"
#include "KyvFrameData.h"
#include "KyvLogCollector.h"
#include "KyvMorphoSuperResolutionMetaBlock.h"
#include "KyvStatus.h"
#include "KyvVendorData.h"
#include "KyvVendorDataReader.h"
#include "KyvVendorTagId.h"

namespace kyv {
namespace {

// Drives the super-resolution adapter with no state machine behind it, from construction through
// prepare and process. The helpers supply its three sources: a configuration record, textured
// frames told apart by timestamp, and a capture result holding the regions that fix the merge
// centre. Frames, and scores where a test gives them, go in before prepare; process then merges
// the burst and answers a status. For the cancel test, process runs on a second thread while the
// test thread watches a query counter. These tag ids tie the metadata entries to the vendor tag
// table built beside them.
constexpr uint32_t kCropTag = 0x80000600u;
// Must differ from the crop tag, since both entries are stored in the same metadata under their
// ids.
constexpr uint32_t kActiveTag = 0x80000601u;

// The minimum merge count also becomes the adapter's minimum number of inputs, so a test that
// passes 4 needs at least four frames for prepare to succeed.
std::shared_ptr<const Kyv_SRConfig_t> srRecord(int32_t minMerge = 4) {
    auto record = std::make_shared<Kyv_SRConfig_t>();
    record->enable = true;
    record->minMergeFrames = minMerge;
    record->workingThreads = 2;
    record->sharpnessRatioThreshold = 0.7f;
    record->doUnsharpFactor = 1.0f;
    return record;
}

// A textured NV12 frame at ts.
sp<KyvPixelFrameData> texturedFrame(int w, int h, int64_t ts) {
    sp<KyvPixelFrameData> f = imaging_test::makeFrame(KYV_COLOR_SPACE_NV12, w, h);
    uint8_t* y = imaging_test::lumaOf(f);
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            // The value stays between 68 and 188, so the cast to a byte cannot overflow. The
            // timestamp shifts the phase: one unit is one radian, or about 3.3 columns at 0.3 per
            // column, so neighbouring frames in a burst differ.
            y[r * w + c] = static_cast<uint8_t>(128 + 60 * std::sin(0.3 * c + static_cast<double>(ts)) *
                                                          std::cos(0.2 * r));
        }
    }
    // A value of 128 in both chroma components is neutral grey, leaving the luma as the only
    // texture.
    std::memset(imaging_test::chromaOf(f), 128, static_cast<size_t>(w) * h / 2);
    // The timestamp is also the key under which a frame's score is looked up in the score map.
    f->setTimestamp(ts);
    return f;
}

// A record of camera "0" whose capture result carries the crop and active
// array regions given (empty: the entry is absent).
sp<KyvFrameData_t> recordWithRegions(const std::vector<int32_t>& crop, const std::vector<int32_t>& active) {
    sp<KyvFrameData_t> record = sp<KyvFrameData_t>::make("0");
    auto result = std::make_shared<KyvCameraMetadata>();
    auto table = std::make_shared<KyvVendorTagTable>();
    (*table)[KYV_VENDOR_TAG_SNAPSHOT_CROP_REGION] = kCropTag;
    (*table)[KYV_VENDOR_TAG_ACTIVE_ARRAY_REGION] = kActiveTag;
    // The table maps the two vendor tag names to the ids used below; the regions are stored under
    // those ids.
    result->setVendorTagTable(table);
    // An empty vector writes nothing, which makes the entry absent rather than present with no
    // values.
    if (!crop.empty()) result->update<int32_t>(kCropTag, crop);
    if (!active.empty()) result->update<int32_t>(kActiveTag, active);
    // Stored under the same camera id the record was made with.
    record->mCaptureResults.set("0", result);
    return record;
}

// The adapter without a state machine, counting the owner's cancel queries.
class CountingSRConfig : public KyvAlgMorphoSuperResolutionConfig {
public:
    using KyvAlgMorphoSuperResolutionConfig::KyvAlgMorphoSuperResolutionConfig;
    // Counts first, then asks the base class, so a cancel still takes effect while the test can
    // see how far process has come.
    bool isCanceled() override {
        queries.fetch_add(1);
        return KyvAlgMorphoSuperResolutionConfig::isCanceled();
    }
    // Atomic because the worker thread adds to it while the test thread polls it.
    std::atomic<int> queries{0};
};

TEST(KyvAlgMorphoSuperResolutionConfigTest, Constructor_TakesTheIdentityAndCountsOfThePlugIn) {
    const auto adapter = sp<KyvAlgMorphoSuperResolutionConfig>::make(nullptr, srRecord(5));
    EXPECT_EQ(adapter->getAlgorithmId(), KYV_ALGO_SUPER_RESOLUTION);
    EXPECT_EQ(adapter->getName(), "KyvSuperResolution");
    EXPECT_EQ(adapter->getMinInputs(), 5);
    EXPECT_EQ(adapter->getRequiredOutputs(), 1);
    EXPECT_EQ(adapter->getInParams()->mWorkingThreads, 2);
    EXPECT_FALSE(adapter->hasSharpnessCalculator());  // no state machine: no capture zoom to score at
    EXPECT_EQ(adapter->init(), KYV_OK);
    EXPECT_EQ(adapter->getVendorData(), nullptr);
}

// A region is x, y, width, height. Crop {1000, 500, 2000, 1500} has its centre at (2000, 1250);
// scaled from the 4000 x 3000 array to a 2000 x 1500 frame, that is (1000, 625).
TEST(KyvAlgMorphoSuperResolutionConfigTest, GetRoiCenter_ByTheRegionsOfTheFirstInput_MapsTheCropCentre) {
    constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
    constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();
    struct Case {
        const char* name;
        int width;
        int height;
        bool record;
        std::vector<int32_t> crop;
        std::vector<int32_t> active;
        // Expected centre in pixels of the input frame, not of the active array.
        int32_t x;
        int32_t y;
    };
    // In the int32 floor case the centre is -2147483648 - 1073741824 = -3221225472, which no
    // longer fits 32 bits; times 2000 / 4000 it is -1610612736. Its y centre of 1 scales to 0.5
    // and is cut to 0.
    const Case cases[] = {
            {"crop mapped through the active array", 2000, 1500, true, {1000, 500, 2000, 1500}, {0, 0, 4000, 3000},
             1000, 625},
            {"a crop of three values: the centre", 2000, 1500, true, {1000, 500, 2000}, {0, 0, 4000, 3000}, 1000,
             750},
            {"no active array: the centre", 2000, 1500, true, {1000, 500, 2000, 1500}, {}, 1000, 750},
            {"an active array of zero width: x 0", 2000, 1500, true, {1000, 500, 2000, 1500}, {0, 0, 0, 3000}, 0,
             625},
            {"no crop region: the centre", 2000, 1500, true, {}, {0, 0, 4000, 3000}, 1000, 750},
            {"no record: the centre", 64, 48, false, {}, {}, 32, 24},
            {"a crop far beyond an array of one: held at the int32 limit", 2000, 1500, true,
             {kInt32Max, kInt32Max, kInt32Max, kInt32Max}, {0, 0, 1, 1}, kInt32Max, kInt32Max},
            {"a crop at the int32 floor: its centre taken in 64 bits", 2000, 1500, true, {kInt32Min, 0, kInt32Min, 2},
             {0, 0, 4000, 3000}, -1610612736, 0},
            {"an array of negative width: held at the other limit", 2000, 1500, true, {kInt32Max, 0, kInt32Max, 0},
             {0, 0, -1, 3000}, kInt32Min, 0},
    };
    for (const Case& c : cases) {
        const auto adapter = sp<KyvAlgMorphoSuperResolutionConfig>::make(nullptr, srRecord());
        adapter->addInputFrame(imaging_test::makeFrame(KYV_COLOR_SPACE_NV12, c.width, c.height));
        if (c.record) adapter->addInputFrameData(recordWithRegions(c.crop, c.active));
        // Starts at -1, which no case expects, so an output left unwritten would fail the check.
        int32_t x = -1;
        int32_t y = -1;
        adapter->getRoiCenter(x, y);
        EXPECT_EQ(x, c.x) << c.name;
        EXPECT_EQ(y, c.y) << c.name;
    }
    // With no input frame there is no size to halve, and the centre is (0, 0).
    const auto empty = sp<KyvAlgMorphoSuperResolutionConfig>::make(nullptr, srRecord());
    int32_t x = -1;
    int32_t y = -1;
    empty->getRoiCenter(x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
}

TEST(KyvAlgMorphoSuperResolutionConfigTest, Process_WhenTheBurstMerges_HandsOnNoVendorData) {
    const auto adapter = sp<KyvAlgMorphoSuperResolutionConfig>::make(nullptr, srRecord(4));
    // Keys 1000 to 1003 match the timestamps of the four frames, so each frame has a score.
    auto scores = std::make_shared<KyvAlgMorphoSuperResolutionConfig::ScoreMap>();
    for (int i = 0; i < 4; ++i) {
        adapter->addInputFrame(texturedFrame(64, 48, 1000 + i));
        (*scores)[1000 + i] = 1.0 + i;
    }
    adapter->addOutputFrame(imaging_test::makeFrame(KYV_COLOR_SPACE_NV12, 64, 48));
    adapter->setSharpnessScores(scores);
    ASSERT_EQ(adapter->init(), KYV_OK);
    ASSERT_EQ(adapter->prepare(), KYV_OK);
    // No frame record was added, so the centre falls back to the middle of the frame: 64 / 2 = 32.
    EXPECT_EQ(adapter->getInParams()->mCenterX, 32);
    ASSERT_EQ(adapter->process(), KYV_OK);
    // The plug-in made its block; the adapter hands on none of it.
    ASSERT_NE(adapter->getWrapper(), nullptr);
    EXPECT_NE(adapter->getWrapper()->getMetablock(), nullptr);
    EXPECT_EQ(adapter->getVendorData(), nullptr);
    // The general accessor gives null although a wrapper exists; code that needs the wrapper has
    // to use getWrapper.
    EXPECT_EQ(adapter->getAlgWrapper(), nullptr);
}

TEST(KyvAlgMorphoSuperResolutionConfigTest, Prepare_WithTooFewFrames_RefusesTheBurst) {
    const auto adapter = sp<KyvAlgMorphoSuperResolutionConfig>::make(nullptr, srRecord(4));
    // Three frames are one short of the record's minimum of four.
    for (int i = 0; i < 3; ++i) adapter->addInputFrame(texturedFrame(64, 48, 1000 + i));
    adapter->addOutputFrame(imaging_test::makeFrame(KYV_COLOR_SPACE_NV12, 64, 48));
    // The adapter logs under this tag, which differs from its class name.
    test::LogCollector log(ANDROID_LOG_ERROR, "KyvAlgSuperResolutionConfig");
    EXPECT_EQ(adapter->prepare(), KYV_INCOMPATIBLE_LIBRARY);
    EXPECT_EQ(log.countContaining("prepare: insufficient frames available"), 1u);
}

// A cancel from another thread once the first frame is in: whichever engine
// call it meets, the merge ends cancelled (the engine's cancelled code, or a
// check between calls) and the adapter answers 10.
TEST(KyvAlgMorphoSuperResolutionConfigTest, Process_WhenCancelledWhileFramesAreAdded_Answers10) {
    const auto adapter = sp<CountingSRConfig>::make(nullptr, srRecord(6));
    for (int i = 0; i < 6; ++i) adapter->addInputFrame(texturedFrame(1280, 960, 1000 + i));
    adapter->addOutputFrame(imaging_test::makeFrame(KYV_COLOR_SPACE_NV12, 1280, 960));
    ASSERT_EQ(adapter->prepare(), KYV_OK);
    // Taken after prepare, so queries made up to then do not count towards the three awaited
    // below.
    const int asked = adapter->queries.load();
    std::atomic<int32_t> status{-1};
    std::thread worker([&] { status.store(adapter->process()); });
    // process asks before the engine starts, after it started and after each frame.
    while (adapter->queries.load() < asked + 3) std::this_thread::yield();
    // The third query follows the first added frame, so up to five of the six are still to come
    // when the cancel is raised.
    adapter->cancelAsync(true);
    // The status is final only once the worker has ended, so the join must come before it is read.
    worker.join();
    EXPECT_EQ(status.load(), KYV_CANCELED);
    EXPECT_EQ(adapter->getVendorData(), nullptr);
}

TEST(KyvAlgMorphoSuperResolutionConfigTest, BuildAlgoParametersToJMS_WritesTheRefreshedParameters_Or8WithoutThem) {
    const auto adapter = sp<KyvAlgMorphoSuperResolutionConfig>::make(nullptr, srRecord());
    adapter->addInputFrame(imaging_test::makeFrame(KYV_COLOR_SPACE_NV12, 2000, 1500));
    adapter->addInputFrameData(recordWithRegions({1000, 500, 2000, 1500}, {0, 0, 4000, 3000}));
    // A null map is still written out as an array, with no elements, rather than left out of the
    // parameters.
    adapter->setSharpnessScores(nullptr);
    rapidjson::Document document(rapidjson::kObjectType);
    rapidjson::Value parameters(rapidjson::kObjectType);
    ASSERT_EQ(adapter->buildAlgoParametersToJMS(document.GetAllocator(), parameters), KYV_OK);
    ASSERT_TRUE(parameters.HasMember("mSharpnessScoreMap"));
    EXPECT_TRUE(parameters["mSharpnessScoreMap"].IsArray());
    EXPECT_EQ(parameters["mSharpnessScoreMap"].Size(), 0u);
    // Prepare was never called here, so building the parameters works out the centre by itself.
    EXPECT_EQ(parameters["mCenterX"].GetInt(), 1000);
    EXPECT_EQ(parameters["mCenterY"].GetInt(), 625);
    EXPECT_EQ(parameters["mMinMergeFrames"].GetInt(), 4);

    // Without a configuration record, building the parameters reports a missing object, while
    // prepare and process answer success.
    const auto bare = sp<KyvAlgMorphoSuperResolutionConfig>::make(nullptr, nullptr);
    test::LogCollector log(ANDROID_LOG_ERROR, "KyvAlgSuperResolutionConfig");
    rapidjson::Value nothing(rapidjson::kObjectType);
    EXPECT_EQ(bare->buildAlgoParametersToJMS(document.GetAllocator(), nothing), KYV_OBJECT_MISSING);
    EXPECT_EQ(bare->prepare(), KYV_OK);
    EXPECT_EQ(bare->process(), KYV_OK);
    // The temporary double lives until the end of the full expression, so the reference passed for
    // the score stays valid during the call. The null-frame code comes back even though a frame
    // was given.
    EXPECT_EQ(bare->calcSharpness(texturedFrame(8, 4, 1), *std::make_unique<double>()),
              KyvMorphoSRSharpnessCalculatorWrapper::KYV_SR_CALC_NULL_FRAME);
}

}  // namespace
}  // namespace kyv
