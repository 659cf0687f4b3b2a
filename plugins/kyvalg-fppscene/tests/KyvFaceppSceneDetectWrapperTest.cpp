// Tests of the Face++ wrapper: thresholds on the item list, orientation codes, the set-up states, real photos through the library, and a failed classification.
#include "KyvFaceppSceneDetectWrapper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cfloat>
#include <cstdint>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvLogCollector.h"
#include "KyvScopedTestDir.h"
#include "KyvTestFrames.h"
#include "KyvTestPictures.h"
#include "android/log.h"

namespace kyv {
namespace {

// Drives the wrapper through its prepare and process steps and checks what it leaves in a shared
// results record. FaceppRig ties one wrapper to one such record and feeds it one frame per run,
// while parseResults is also called directly with hand-made item lists. The model is process-wide
// state, so RulesDescriptor installs it for one scope and takes it away again. It must be
// installed before a run that is to classify, because prepare answers "not ready" without it.
std::shared_ptr<Kyv_FPP_SceneDetectConfig_t> faceppConfig(int32_t threshold) {
    auto config = std::make_shared<Kyv_FPP_SceneDetectConfig_t>();
    // Each class in the table gets the same threshold, so a test case can choose a class by name
    // without setting up its limit. Thresholds are in thousandths, as 500 stands against a
    // confidence of 0.5.
    for (const auto& entry : sceneNameToIndexMap) config->confidenceThresholds[entry.first] = threshold;
    config->ability = 1;
    config->fps = 10;
    config->dps = 2;
    return config;
}

// The wrapper with its results, as the adapter builds it.
struct FaceppRig {
    explicit FaceppRig(int32_t threshold = 500)
        : results(std::make_shared<Kyv_FPP_SceneDetectResults_t>()),
          wrapper(sp<KyvFaceppSceneDetectWrapper>::make(nullptr, faceppConfig(threshold), results)) {
        // Set-up needs the object to be fully built and held by a strong pointer, so init runs in
        // the constructor body, after the members are initialised.
        wrapper->init();
    }
    // One run over frame: the answers of prepare and process (-1: not run).
    std::pair<int32_t, int32_t> run(const sp<KyvPixelFrameData>& frame) {
        // The wrapper keeps its frame list between runs. Without the clear, a second run would
        // hold two frames and no longer test a single-frame input.
        wrapper->clearInputFrames();
        wrapper->mInputFrames.push_back(frame);
        const int32_t prepared = wrapper->prepare();
        // process runs only after a successful prepare. The -1 keeps a refused frame apart from a
        // process that answered 0.
        return {prepared, prepared == 0 ? wrapper->process() : -1};
    }
    std::shared_ptr<Kyv_FPP_SceneDetectResults_t> results;
    sp<KyvFaceppSceneDetectWrapper> wrapper;
};

// The host's model file, opened for the process-wide model information.
class RulesDescriptor {
public:
    explicit RulesDescriptor(const std::string& path) : mFd(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        struct stat st {};
        // The model is given as descriptor, offset 0 and the whole file's length. If the file
        // cannot be opened or measured, the model information stays as it was.
        if (mFd >= 0 && fstat(mFd, &st) == 0) FaceppSceneDetectPreview::setModelInfo(mFd, 0, static_cast<int>(st.st_size));
    }
    ~RulesDescriptor() {
        // The process-wide information is reset before the descriptor is closed, so it never names
        // a closed descriptor, or a number that the system has since given to another file.
        FaceppSceneDetectPreview::setModelInfo(-1, -1, -1);
        if (mFd >= 0) close(mFd);
    }
    RulesDescriptor(const RulesDescriptor&) = delete;
    RulesDescriptor& operator=(const RulesDescriptor&) = delete;

private:
    int mFd;
};

std::string picturePath(const char* file) { return std::string(KYV_SCENE_PICTURES) + "/" + file; }

TEST(KyvFaceppSceneDetectWrapperTest, ParseResults_PicksTheMostConfidentClassAboveItsThreshold) {
    struct Item {
        const char* name;
        float confidence;
    };
    const struct {
        const char* title;
        std::vector<Item> items;
        int32_t threshold;
        int32_t scene;
        int32_t confidence;
    } cases[] = {
        {"no items", {}, 500, KYV_AI_SCENE_NONE, 1000},
        {"all below their thresholds", {{"Food", 0.4f}, {"Cat", 0.3f}}, 500, KYV_AI_SCENE_NONE, 0},
        {"more confident later", {{"Food", 0.75f}, {"Cat", 0.875f}}, 500, KYV_AI_SCENE_PET_STILL, 875},
        {"a NONE class raises the bar", {{"Flower", 0.875f}, {"Food", 0.75f}}, 500, KYV_AI_SCENE_NONE, 875},
        {"unknown class skipped", {{"Galaxy", 0.99f}, {"Food", 0.75f}}, 500, KYV_AI_SCENE_FOOD, 750},
        {"threshold equal to confidence", {{"Food", 0.75f}}, 750, KYV_AI_SCENE_NONE, 0},
        {"tie: later wins", {{"Food", 0.75f}, {"Document", 0.75f}}, 500, KYV_AI_SCENE_TEXT, 750},
        // What a library's network may answer: held at the int32 limits, a
        // value that is no number counting as 0.
        {"beyond any integer", {{"Food", 3e9f}}, 500, KYV_AI_SCENE_FOOD, INT32_MAX},
        {"below any integer", {{"Food", -3e9f}}, 500, KYV_AI_SCENE_NONE, 0},
        {"the largest float", {{"Food", 0.75f}, {"Cat", FLT_MAX}}, 500, KYV_AI_SCENE_PET_STILL, INT32_MAX},
        {"infinite", {{"Cat", std::numeric_limits<float>::infinity()}}, 500, KYV_AI_SCENE_PET_STILL, INT32_MAX},
        {"not a number", {{"Food", std::numeric_limits<float>::quiet_NaN()}}, -1, KYV_AI_SCENE_FOOD, 0},
    };
    for (const auto& c : cases) {
        // A fresh rig for each case keeps the result of one list from passing as the result of the
        // next.
        FaceppRig rig(c.threshold);
        std::vector<MGSCItem> items;
        for (const Item& i : c.items) {
            MGSCItem item{};
            // The item borrows the name's characters from the case table, which outlives the call.
            item.name = i.name;
            item.confidence = i.confidence;
            items.push_back(item);
        }
        // With threshold 500, Food 0.75 and Cat 0.875 become 750 and 875. Both pass, and Cat wins
        // with 875. The comparison with the threshold is strict, so 750 against 750 fails, while a
        // tie between two classes goes to the later one.
        rig.wrapper->parseResults(MGSCItems{static_cast<int32_t>(items.size()), items.data()});
        EXPECT_EQ(rig.results->sceneIndex, c.scene) << c.title;
        EXPECT_EQ(rig.results->confidence, c.confidence) << c.title;
    }
    FaceppRig rig;
    // A negative count with no array must not be walked. It gives confidence 0, unlike the count
    // of zero in the first case, which gives 1000.
    rig.wrapper->parseResults(MGSCItems{-3, nullptr});
    EXPECT_EQ(rig.results->sceneIndex, KYV_AI_SCENE_NONE);
    EXPECT_EQ(rig.results->confidence, 0);
}

TEST(KyvFaceppSceneDetectWrapperTest, SetOrientation_MapsQuarterTurnsAndTakesOneForOthers) {
    FaceppRig rig;
    EXPECT_EQ(rig.wrapper->getOrientationCode(), 1);
    const struct {
        int degrees;
        int32_t code;
    } cases[] = {{0, 0}, {90, 1}, {180, 2}, {270, 3}, {45, 1}, {-90, 1}, {360, 1}};
    for (const auto& c : cases) {
        // Starting each case from code 0 shows that 45, -90 and 360 really set code 1 instead of
        // leaving the earlier code in place.
        rig.wrapper->setOrientation(0);
        rig.wrapper->setOrientation(c.degrees);
        EXPECT_EQ(rig.wrapper->getOrientationCode(), c.code) << c.degrees;
    }
}

TEST(KyvFaceppSceneDetectWrapperTest, Prepare_WhenTheModelIsMissingOrBad_WaitsThenGivesUp) {
    const sp<KyvPixelFrameData> frame = test::makeFlatFrame(128, 64, 48);
    // No model is installed at first, so prepare can only wait. That state is not final, since the
    // same rig goes on to try a set-up below.
    FaceppSceneDetectPreview::setModelInfo(-1, -1, -1);
    FaceppRig rig;
    test::LogCollector log;
    EXPECT_EQ(rig.run(frame).first, KyvAlgorithmWrapperBase::KYV_ALG_NOT_READY);
    EXPECT_EQ(rig.run(nullptr).first, KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH);
    {
        // A model the library cannot read: set-up fails once, then never again.
        test::ScopedTestDir dir;
        const std::string path = dir.file("bad-rules.txt");
        std::ofstream(path) << "Food 1 warm>=3\n";
        RulesDescriptor bad(path);
        EXPECT_EQ(rig.run(frame).first, KyvAlgorithmWrapperBase::KYV_ALG_CANCELLED);
        // The frame and the model are the same as in the run before, yet the answer changes from
        // cancelled to mismatch, because the failed set-up is remembered.
        EXPECT_EQ(rig.run(frame).first, KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH);
    }
    // With neither configuration nor results there is nothing to classify with, and prepare
    // reports a missing object even though a frame is loaded.
    auto noPreview = sp<KyvFaceppSceneDetectWrapper>::make(nullptr, nullptr, nullptr);
    noPreview->init();
    noPreview->mInputFrames.push_back(frame);
    EXPECT_EQ(noPreview->prepare(), KyvAlgorithmWrapperBase::KYV_ALG_OBJECT_MISSING);
}

TEST(KyvFaceppSceneDetectWrapperTest, Process_RealPhotos_GiveTheirScenes) {
    RulesDescriptor rules(KYV_SCENE_RULES);
    FaceppRig rig;
    const struct {
        const char* file;
        float gain;
        int32_t scene;
    } cases[] = {
        {"coffee-160x120.ppm", 1.0f, KYV_AI_SCENE_FOOD},
        {"page-384x191.pgm", 1.0f, KYV_AI_SCENE_TEXT},
        {"rocket-120x160.ppm", 1.0f, KYV_AI_SCENE_BLUE_SKY},
        {"coffee-160x120.ppm", 0.1f, KYV_AI_SCENE_NONE},  // night is the framework's lux rule
    };
    // A new wrapper starts with orientation code 1, so the angle is set to 0 before the pictures
    // are classified.
    rig.wrapper->setOrientation(0);
    int64_t timestamp = 1000;
    for (const auto& c : cases) {
        // The timestamp rises with each picture, from 1001 to 1004, so the check below fails if a
        // run leaves the previous results in place.
        const auto frame = test::pictureFrame(picturePath(c.file), 640, 480, c.gain, ++timestamp);
        ASSERT_NE(frame, nullptr) << c.file;
        EXPECT_EQ(rig.run(frame), std::make_pair(0, 0)) << c.file;
        EXPECT_EQ(rig.results->sceneIndex, c.scene) << c.file << " x" << c.gain;
        EXPECT_EQ(rig.results->timestamp, timestamp) << c.file;
        if (c.scene != KYV_AI_SCENE_NONE) {
            EXPECT_GT(rig.results->confidence, 500) << c.file;
        }
    }
}

TEST(KyvFaceppSceneDetectWrapperTest, Process_WhenClassificationFails_AnswersZeroWithAnEmptyList) {
    RulesDescriptor rules(KYV_SCENE_RULES);
    FaceppRig rig;
    const auto coffee = test::pictureFrame(picturePath("coffee-160x120.ppm"), 640, 480, 1.0f, 500);
    // A good frame goes first, so the results hold Food and the later NONE must have been written
    // by the failed run.
    ASSERT_EQ(rig.run(coffee), std::make_pair(0, 0));
    ASSERT_EQ(rig.results->sceneIndex, KYV_AI_SCENE_FOOD);
    // Four rows: too small for the library, which refuses it and fills no list.
    const sp<KyvPixelFrameData> tiny = test::makeFlatFrame(128, 64, 4);
    tiny->setTimestamp(600);
    test::LogCollector log;
    EXPECT_EQ(rig.run(tiny), std::make_pair(0, 0));
    EXPECT_EQ(rig.results->timestamp, 600);
    EXPECT_EQ(rig.results->sceneIndex, KYV_AI_SCENE_NONE);
    // This is the same answer that parseResults gives for an empty list: NONE with confidence
    // 1000.
    EXPECT_EQ(rig.results->confidence, 1000);
    EXPECT_EQ(log.countContaining("detect image fail = "), 1u);
    // The classifier's debug line is the only report.
    for (const auto& entry : log.entries()) {
        EXPECT_FALSE(entry.tag == "KyvFaceppSceneDetectWrapper" && entry.priority >= ANDROID_LOG_WARN) << entry.message;
    }
    // The next good frame is classified as usual.
    const auto page = test::pictureFrame(picturePath("page-384x191.pgm"), 640, 480, 1.0f, 700);
    EXPECT_EQ(rig.run(page), std::make_pair(0, 0));
    EXPECT_EQ(rig.results->sceneIndex, KYV_AI_SCENE_TEXT);
}

}  // namespace
}  // namespace kyv
