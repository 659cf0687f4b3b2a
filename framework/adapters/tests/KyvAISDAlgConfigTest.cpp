// Tests of the AI scene adapters: the final-scene rules and the offer of every result.
#include "KyvAISDAlgConfig.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "KyvAISDConfigParser.h"
#include "KyvCameraMetadata.h"
#include "KyvDebugGlobals.h"
#include "KyvFaceppSceneDetectConfig.h"
#include "KyvFrameData.h"
#include "KyvLogCollector.h"
#include "KyvSSAICameraConfig.h"

namespace kyv {
namespace {

// Tag id that sceneFrame enters in its own vendor tag table for the lux name. The lux value can
// only be stored and found by name through such an entry.
constexpr uint32_t kLuxTagId = 0x80000100u;

// Gives the parser's default thresholds with detection enabled. The result is shared as const, so
// a test that needs other thresholds copies it first, as the product configuration below does.
std::shared_ptr<const Kyv_AISD_config_t> aisdDefaults() {
    auto config = std::make_shared<Kyv_AISD_config_t>();
    KyvAISDConfigParser::setDefaults(*config);
    config->enabled = true;
    return config;
}

// The base adapter with the frame of a run put in by the test and its
// offers counted instead of sent.
class AisdProbe : public KyvAISDAlgConfig {
public:
    // The owner is null, so the rules run with no engine behind them and depend only on the
    // configuration and the frame put in.
    explicit AisdProbe(std::shared_ptr<const Kyv_AISD_config_t> config) : KyvAISDAlgConfig(nullptr, std::move(config)) {}
    // Stands in for the step that would pick a frame from the history. The camera id must be "0"
    // because sceneFrame stores its capture result under that key. A null frame is allowed and
    // gives the adapter nothing to judge.
    void useFrame(sp<KyvFrameData> frame) {
        mFrame = std::move(frame);
        mCameraId = "0";
    }
    std::vector<std::pair<KyvSceneIndex_e, int64_t>> offers;

protected:
    // Records the offer in call order and answers false. The process test below still expects
    // KYV_OK from each run, so the answer does not turn into a failed status.
    bool sendOffer(KyvSceneIndex_e scene, int64_t timestamp) override {
        offers.emplace_back(scene, timestamp);
        return false;
    }
};

// A classified frame of camera "0": lux (negative: none), preview faces,
// zoom (ratio 0: not valid) and subject motion (score negative: not valid).
sp<KyvFrameData> sceneFrame(float lux, int faces, float zoom, float motion) {
    auto result = std::make_shared<KyvCameraMetadata>();
    auto tags = std::make_shared<KyvVendorTagTable>();
    (*tags)[KYV_VENDOR_TAG_LUX] = kLuxTagId;
    // The table is attached before the lux update, since the update names the tag and needs the
    // table to turn that name into an id.
    result->setVendorTagTable(tags);
    // A negative lux leaves the tag out altogether, which differs from a lux of 0: with no tag the
    // light rules have no value to compare.
    if (lux >= 0.0f) result->update<float>(KYV_VENDOR_TAG_LUX, {lux});
    auto record = sp<KyvFrameData>::make("0");
    // The fixed timestamp 1000 is the one the process test expects with each offered scene.
    record->getData()->mTimestamp.store(1000);
    record->getData()->mCaptureResults.set("0", result);
    if (zoom > 0.0f) record->getData()->setZoom(true, zoom);
    // The faces are default-made entries; only their number matters to the scene rules tested
    // here.
    if (faces > 0) record->getData()->addPreviewFaces(std::vector<camera_face_t>(static_cast<size_t>(faces)));
    auto analysis = sp<Kyv_Analysis_t>::make();
    Kyv_motionScores_t scores;
    // A score of 0 counts as valid and only a negative one as absent, so -1 in a table row means
    // that no motion was measured.
    scores.valid = motion >= 0.0f ? 1 : 0;
    scores.score = motion;
    analysis->setMotionScores(scores);
    record->getData()->mAnalysisData = analysis;
    // Marks the record as already classified, the state in which the analysis would hand a frame
    // to the adapter.
    record->setProcessedEvents(KYV_FRAME_EVENT_CLASSIFIED);
    return record;
}

// Each row feeds one vendor scene and one frame through getFinalSceneIndex. The rows show that a
// vendor scene which fails its own condition is dropped, after which the night rule may still
// apply: a moon at zoom 1 ends as none at 300 lux but as night at 10 lux.
TEST(KyvAISDAlgConfigTest, GetFinalSceneIndex_AppliesTheRulesInOrder) {
    // Thresholds of the product: night up to 20 lux, portrait from 50 lux at
    // zoom up to 3, fireworks up to 5 lux, holiday lights up to 30 lux.
    auto product = std::make_shared<Kyv_AISD_config_t>(*aisdDefaults());
    // Only these five limits differ from the defaults. Moon zoom and pet motion keep their default
    // limits, so the rows for them would shift if the parser's defaults changed.
    product->luxThresholdForNight = 20.0f;
    product->luxThresholdForPortrait = 50.0f;
    product->maxZoomRatioForPortrait = 3.0f;
    product->luxThresholdForFireworks = 5.0f;
    product->luxThresholdForHoliday = 30.0f;
    const struct {
        const char* title;
        // Selects the configuration of the row. The default rows place the default night limit
        // between 2000 lux, which is still night, and 8000 lux, which is not.
        bool defaults;
        KyvSceneIndex_e vendor;
        float lux;
        int faces;
        float zoom;
        float motion;
        KyvSceneIndex_e expected;
    } cases[] = {
        {"defaults: dark without faces is night", true, KYV_AI_SCENE_NONE, 100.0f, 0, 0.0f, -1.0f, KYV_AI_SCENE_NIGHT},
        {"defaults: food at 2000 lux is night", true, KYV_AI_SCENE_FOOD, 2000.0f, 0, 0.0f, -1.0f, KYV_AI_SCENE_NIGHT},
        {"defaults: one face is portrait", true, KYV_AI_SCENE_NONE, 300.0f, 1, 0.0f, -1.0f, KYV_AI_SCENE_PORTRAIT},
        {"defaults: bright, nothing found", true, KYV_AI_SCENE_NONE, 8000.0f, 0, 0.0f, -1.0f, KYV_AI_SCENE_NONE},
        {"defaults: no lux, food stays", true, KYV_AI_SCENE_FOOD, -1.0f, 0, 0.0f, -1.0f, KYV_AI_SCENE_FOOD},
        {"moon at valid zoom 1 falls back", false, KYV_AI_SCENE_MOON, 300.0f, 0, 1.0f, -1.0f, KYV_AI_SCENE_NONE},
        {"moon at zoom 4", false, KYV_AI_SCENE_MOON, 300.0f, 0, 4.0f, -1.0f, KYV_AI_SCENE_MOON},
        {"moon without zoom information", false, KYV_AI_SCENE_MOON, 300.0f, 0, 0.0f, -1.0f, KYV_AI_SCENE_MOON},
        {"moon falls back to night", false, KYV_AI_SCENE_MOON, 10.0f, 0, 1.0f, -1.0f, KYV_AI_SCENE_NIGHT},
        {"pet moving", false, KYV_AI_SCENE_PET_STILL, 300.0f, 0, 0.0f, 12.0f, KYV_AI_SCENE_PET_MOTION},
        {"pet still falls back", false, KYV_AI_SCENE_PET_STILL, 300.0f, 0, 0.0f, 5.0f, KYV_AI_SCENE_NONE},
        {"holiday lights in the dark", false, KYV_AI_SCENE_HOLIDAY_LIGHTS, 25.0f, 0, 0.0f, -1.0f,
         KYV_AI_SCENE_HOLIDAY_LIGHTS},
        {"holiday lights too bright", false, KYV_AI_SCENE_HOLIDAY_LIGHTS, 300.0f, 0, 0.0f, -1.0f, KYV_AI_SCENE_NONE},
        {"fireworks in the dark", false, KYV_AI_SCENE_FIREWORKS, 3.0f, 0, 0.0f, -1.0f, KYV_AI_SCENE_FIREWORKS},
        {"fireworks too bright, still night", false, KYV_AI_SCENE_FIREWORKS, 10.0f, 0, 0.0f, -1.0f,
         KYV_AI_SCENE_NIGHT},
        {"portrait below its lux", false, KYV_AI_SCENE_NONE, 30.0f, 1, 0.0f, -1.0f, KYV_AI_SCENE_NONE},
        {"portrait zoomed past 3", false, KYV_AI_SCENE_FOOD, 300.0f, 1, 4.0f, -1.0f, KYV_AI_SCENE_FOOD},
        {"two faces are no portrait", false, KYV_AI_SCENE_NONE, 300.0f, 2, 0.0f, -1.0f, KYV_AI_SCENE_NONE},
        {"a face keeps the dark from night", false, KYV_AI_SCENE_NONE, 10.0f, 1, 0.0f, -1.0f, KYV_AI_SCENE_NONE},
        {"blue sky by day", false, KYV_AI_SCENE_BLUE_SKY, 3000.0f, 0, 1.0f, -1.0f, KYV_AI_SCENE_BLUE_SKY},
    };
    // Each row gets a fresh adapter, so no state carries over. For "a face keeps the dark from
    // night", 10 lux is under the night limit of 20, but the face rules night out and portrait
    // needs 50 lux, which leaves none.
    for (const auto& c : cases) {
        AisdProbe adapter(c.defaults ? aisdDefaults() : product);
        adapter.useFrame(sceneFrame(c.lux, c.faces, c.zoom, c.motion));
        EXPECT_EQ(adapter.getFinalSceneIndex(c.vendor), c.expected) << c.title;
    }
    // No useFrame call is made here, so the frame is null. The vendor's food scene is then not
    // passed on: the answer is none, with one log line.
    AisdProbe noFrame(aisdDefaults());
    test::LogCollector log;
    EXPECT_EQ(noFrame.getFinalSceneIndex(KYV_AI_SCENE_FOOD), KYV_AI_SCENE_NONE);
    EXPECT_EQ(log.countContaining("KyvAISDAlgConfig is not configured or has null frame data."), 1u);
}

// The adapter must not filter repeats itself. Dropping a second offer for the same timestamp here
// would starve the debounce, which counts on seeing every result.
TEST(KyvAISDAlgConfigTest, Process_WhenRunsFindTheSameFrame_OffersEveryResultAndLeavesTheChoiceToTheDebounce) {
    // The background analysis found no newer classified frame for three
    // runs: each run offers its scene under that frame's timestamp.
    AisdProbe adapter(aisdDefaults());
    // 100 lux without faces is night under the default limits, as in the first row of the rules
    // test, so the expected offer is night at timestamp 1000.
    adapter.useFrame(sceneFrame(100.0f, 0, 0.0f, -1.0f));
    for (int run = 0; run < 3; ++run) EXPECT_EQ(adapter.process(), KYV_OK);
    const std::pair<KyvSceneIndex_e, int64_t> night{KYV_AI_SCENE_NIGHT, 1000};
    EXPECT_EQ(adapter.offers, (std::vector<std::pair<KyvSceneIndex_e, int64_t>>{night, night, night}));
    // A run without a frame has no timestamp to offer a scene under.
    adapter.useFrame(nullptr);
    test::LogCollector log;
    EXPECT_EQ(adapter.process(), KYV_OK);
    // The count stays at the three offers made before, although the run without a frame also
    // answers KYV_OK.
    EXPECT_EQ(adapter.offers.size(), 3u);
}

// With a null owner the adapters must answer by status and not crash. They are held as the base
// type, so the same calls are checked on all three classes.
TEST(KyvAISDAlgConfigTest, Adapters_WithoutEngine_RefuseTheirStepsWithStatuses) {
    const struct {
        const char* title;
        sp<KyvAISDAlgConfig> adapter;
    } cases[] = {
        {"base", sp<KyvAISDAlgConfig>::make(nullptr, aisdDefaults())},
        {"face++", sp<KyvFaceppSceneDetectConfig>::make(nullptr, aisdDefaults())},
        {"samsung", sp<KyvSSAICameraConfig>::make(nullptr, aisdDefaults())},
    };
    for (const auto& c : cases) {
        test::LogCollector log;
        // The configuration has enabled set to true, yet the adapter reports false: its own state
        // is separate from the configured flag, and it takes enable() to switch it on.
        EXPECT_FALSE(c.adapter->isEnabled()) << c.title;
        EXPECT_EQ(c.adapter->init(), KYV_NOT_READY) << c.title;
        EXPECT_EQ(c.adapter->prepare(), KyvAISDAlgConfig::kNoFrameHistory) << c.title;
        EXPECT_EQ(c.adapter->getNextScheduledCall(), 1000) << c.title;
        EXPECT_EQ(c.adapter->updateResults(true), KYV_OK) << c.title;
    }
}

// The adapters' plain debug lines do not wait for their debug flag.
TEST(KyvAISDAlgConfigTest, DebugLines_WithoutTheDebugFlag_AreWritten) {
    // The flag is cleared explicitly because it is a global that an earlier test may have left
    // set.
    gKyvAlgorithmDebugFlags[12] = 0;
    // The collector must exist before the adapters are made, because the two "E" lines are written
    // during construction.
    test::LogCollector log(ANDROID_LOG_DEBUG);
    auto facepp = sp<KyvFaceppSceneDetectConfig>::make(nullptr, aisdDefaults());
    auto samsung = sp<KyvSSAICameraConfig>::make(nullptr, aisdDefaults());
    // The adapter was never enabled and has no wrapper, so process stops with KYV_OBJECT_MISSING
    // and writes the "abandoning" line checked below.
    EXPECT_EQ(facepp->process(), KYV_OBJECT_MISSING);
    EXPECT_EQ(log.count("KyvFaceppSceneDetectConfig: KyvFaceppSceneDetectConfig: E"), 1u);
    EXPECT_EQ(log.count("KyvAISceneConfig: KyvSSAICameraConfig: E: "), 1u);
    EXPECT_EQ(log.count("KyvFaceppSceneDetectConfig: process: abandoning process(), null wrapper"), 1u);
}

// Construction alone builds no wrapper, even with an enabled configuration. enable() builds it and
// disable() releases it, after which process must again report the missing object.
TEST(KyvAISDAlgConfigTest, FaceppAdapter_EnableAndDisable_BuildAndReleaseTheWrapper) {
    auto adapter = sp<KyvFaceppSceneDetectConfig>::make(nullptr, aisdDefaults());
    EXPECT_FALSE(adapter->isConstructed());
    test::LogCollector log;
    adapter->enable();
    EXPECT_TRUE(adapter->isEnabled());
    EXPECT_TRUE(adapter->isConstructed());
    adapter->disable();
    EXPECT_FALSE(adapter->isEnabled());
    EXPECT_FALSE(adapter->isConstructed());
    EXPECT_EQ(adapter->process(), KYV_OBJECT_MISSING);
}

TEST(KyvAISDAlgConfigTest, FaceppAdapter_WhenSwitchedWhileItRuns_StaysWhole) {
    // The app-event thread switches detection on and off while the
    // background-analysis thread runs the adapter.
    auto adapter = sp<KyvFaceppSceneDetectConfig>::make(nullptr, aisdDefaults());
    test::LogCollector log;
    std::atomic<bool> done{false};
    std::thread events([&] {
        for (int i = 0; i < 200; ++i) {
            adapter->enable();
            adapter->disable();
        }
        // The last switch is on, so the final state is known: after the join the wrapper has to be
        // there.
        adapter->enable();
        done.store(true);
    });
    int runs = 0;
    // The lower bound of 10 runs covers the case where all 200 switches finish before this thread
    // gets going; the loop would otherwise end without a single run.
    while (!done.load() || runs < 10) {
        const int32_t status = adapter->process();
        // Both answers are right in a race: KYV_OBJECT_MISSING when the run finds no wrapper,
        // KYV_INCOMPATIBLE_LIBRARY when it finds one. EXPECT is used because an ASSERT would
        // return with the thread still joinable, and destroying it then ends the process.
        EXPECT_TRUE(status == KYV_OBJECT_MISSING || status == KYV_INCOMPATIBLE_LIBRARY) << status;
        ++runs;
    }
    events.join();
    EXPECT_TRUE(adapter->isConstructed());
}

}  // namespace
}  // namespace kyv
