// Tests of the blink-avoidance adapter: the scores of the collected frames against the reference, the frame that goes on, and its preconditions.
#include "KyvBlinkAvoidanceConfig.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "KyvAdapterTestSupport.h"
#include "KyvConfig.h"
#include "KyvEngineTestSupport.h"
#include "KyvFaceTestSupport.h"
#include "KyvFrameData.h"
#include "KyvLogCollector.h"
#include "KyvSequence.h"
#include "KyvTestFrames.h"
#include "android/log.h"

namespace kyv {
namespace {

// Factor between the milliseconds the tests write and the nanosecond timestamps the records hold;
// outputRecords() divides by it again.
constexpr int64_t kBlinkFrameMs = 1'000'000;

// Each face's left and right blink degrees; an empty list: no face.
using Blinks = std::vector<std::pair<uint8_t, uint8_t>>;

// The threshold is how far the reference's blink average must lie above the best candidate's
// before the candidate replaces it.
std::shared_ptr<const Kyv_BlinkAvoidance_config_t> blinkConfig(float threshold = 0.1f) {
    auto record = std::make_shared<Kyv_BlinkAvoidance_config_t>();
    record->enable = true;
    record->refFrameThreshold = threshold;
    return record;
}

// A record of the key stream at ms whose capture result reports the faces
// and whose full frame is flat at luma.
sp<KyvFrameData_t> blinkRecord(int64_t ms, const Blinks& blinks, uint8_t luma) {
    sp<KyvFrameData_t> record = sp<KyvFrameData_t>::make("0");
    record->mTimestamp.store(ms * kBlinkFrameMs);
    auto result = test::faceResult(2);  // full mode
    // The lists run in step, and each face adds one score, four rectangle values, six landmark
    // values and two blink degrees. A face that filled only some of them would shift the values of
    // the faces after it.
    std::vector<uint8_t> scores;
    std::vector<int32_t> rects;
    std::vector<int32_t> landmarks;
    std::vector<uint8_t> degrees;
    for (size_t i = 0; i < blinks.size(); ++i) {
        // Faces are 20 wide and start 30 apart, so they do not overlap: the first spans 10 to 30,
        // the second 40 to 60.
        const int32_t left = 10 + 30 * static_cast<int32_t>(i);
        scores.push_back(90);
        rects.insert(rects.end(), {left, 10, left + 20, 30});
        // Left eye, right eye, mouth. The subject's left eye has the larger x, as in an upright
        // picture: 25 against 15 for the first face.
        landmarks.insert(landmarks.end(), {left + 15, 15, left + 5, 15, left + 10, 25});
        degrees.insert(degrees.end(), {blinks[i].first, blinks[i].second});
    }
    // With no faces the four entries are still written, as empty lists.
    result->update<uint8_t>(ANDROID_STATISTICS_FACE_SCORES, scores);
    result->update<int32_t>(ANDROID_STATISTICS_FACE_RECTANGLES, rects);
    result->update<int32_t>(ANDROID_STATISTICS_FACE_LANDMARKS, landmarks);
    result->update<uint8_t>(KYV_VENDOR_TAG_BLINK_DEGREE, degrees);
    record->mCaptureResults.set("0", result);
    record->mFullFrames.set("0", test::makeFlatFrame(luma));
    return record;
}

// Runs the adapter on an engine whose face section is set for these tests; every record keeps its
// capture result and full frame under stream "0", which SetUp() registers.
class KyvBlinkAvoidanceConfigTest : public ::testing::Test, public test::EngineFixtureBase {
protected:
    void SetUp() override {
        // Has to be in place before init(), which starts the engine from the configuration.
        mConfig = test::productWithFaceSection(R"({"instance-type": "metadata-only", "vendor-tag-platform": "codeaurora"})");
        ASSERT_EQ(init(), 0);
        mEngine->getConfig()->addStream("0", KYV_STREAM_TYPE_COLOR);
    }
    // An adapter of capture's state machine loaded as the chain loads it:
    // every record's full frame as input image, one flat output buffer.
    static sp<KyvBlinkAvoidanceConfig> loaded(test::TestCapture& capture, const std::vector<sp<KyvFrameData_t>>& records,
                                              float threshold = 0.1f) {
        // Records and images are added in one loop, so position k means the same frame in both
        // lists. The output starts at luma 0, which no input uses.
        auto adapter = sp<KyvBlinkAvoidanceConfig>::make(capture.stateMachine.get(), blinkConfig(threshold));
        for (const auto& record : records) {
            adapter->addInputFrameData(record);
            adapter->addInputFrame(record->getFullFrame("0"));
        }
        adapter->addOutputFrame(test::makeFlatFrame(0));
        return adapter;
    }
    // One byte is enough, as the input and output frames are flat.
    static uint8_t outputLuma(const sp<KyvBlinkAvoidanceConfig>& adapter) {
        return adapter->getOutputFrames().front()->getLumaBuffer()->getData()[0];
    }
    static std::vector<int64_t> outputRecords(const sp<KyvBlinkAvoidanceConfig>& adapter) {
        std::vector<int64_t> out;
        for (const auto& record : adapter->getOutputFramesData()) out.push_back(record->mTimestamp.load() / kBlinkFrameMs);
        return out;
    }
};

// A frame's average is the sum of both eyes' degrees, averaged over its faces. The lowest average
// wins, and the winner must then beat the reference by more than the threshold.
TEST_F(KyvBlinkAvoidanceConfigTest, Process_ChoosesTheLeastBlinkingFrameOrKeepsTheReference) {
    struct Case {
        const char* name;
        std::vector<Blinks> frames;  // positions 0, 1, 2 ...
        Blinks reference;
        bool passThru;
        int32_t status;
        uint8_t outputLuma;  // 10 + position, 99 the reference, 0 untouched
        double minAverage;
        double refAverage;
    };
    // In the second case the first frame gives (40 + 0) / 2 = 20 and the other 30 + 0 = 30, so
    // position 0 wins with luma 10. With the reference alone no frame competes and the minimum
    // stays at 100, which does not beat the reference's 99.
    const Case cases[] = {
            {"equal scores go to the later frame", {{{20, 20}}, {{5, 5}}, {{5, 5}}}, {{15, 15}}, false, 0, 12, 10, 30},
            {"averaged over faces, not halved", {{{20, 20}, {0, 0}}, {{30, 0}}}, {{40, 40}}, false, 0, 10, 20, 80},
            {"a frame without faces wins", {{{1, 1}}, {}}, {{40, 40}}, false, 0, 11, 0, 80},
            {"reference as good: cancelled", {{{5, 5}}}, {{5, 5}}, false, 10, 0, 10, 10},
            {"reference as good, composition follows", {{{5, 5}}}, {{5, 5}}, true, 17, 99, 10, 10},
            {"reference alone", {}, {{50, 49}}, false, 10, 0, 100, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestCapture capture(mEngine.get());
        const sp<KyvFrameData_t> reference = blinkRecord(500, c.reference, 99);
        capture.sequence->addRefFrameData(reference);
        std::vector<sp<KyvFrameData_t>> records;
        for (size_t k = 0; k < c.frames.size(); ++k) {
            // Position k gets timestamp 100 * (k + 1) and luma 10 + k, so the output's luma and
            // its record can be checked against each other.
            records.push_back(blinkRecord(100 * static_cast<int64_t>(k + 1), c.frames[k], static_cast<uint8_t>(10 + k)));
        }
        records.push_back(reference);  // the chain also holds the reference; it does not compete with itself
        const auto adapter = loaded(capture, records);
        adapter->setPassThruAllowed(c.passThru);
        ASSERT_EQ(adapter->prepare(), 0);

        // The averages are checked ahead of process(), so a wrong score can be told from a wrong
        // choice.
        const BlinkAvoidance_result_t scan = adapter->findBestAndRefFrameDegrees();
        EXPECT_DOUBLE_EQ(scan.minBlinkAverage, c.minAverage);
        EXPECT_DOUBLE_EQ(scan.refBlinkAverage, c.refAverage);
        EXPECT_EQ(adapter->process(), c.status);

        EXPECT_EQ(outputLuma(adapter), c.outputLuma);
        // Turns the luma back into the record's time: luma 12 is position 2, and 100 * (12 - 9) =
        // 300.
        if (c.status == 0) { EXPECT_EQ(outputRecords(adapter), (std::vector<int64_t>{100 * (c.outputLuma - 9)})); }
        // When composition follows, the reference itself goes on, both its picture (luma 99) and
        // its record at 500.
        if (c.status == 17) { EXPECT_EQ(outputRecords(adapter), (std::vector<int64_t>{500})); }
        // A cancelled run hands on no record and leaves the output buffer at 0.
        if (c.status == 10) { EXPECT_TRUE(outputRecords(adapter).empty()); }
    }
}

TEST_F(KyvBlinkAvoidanceConfigTest, IsReferenceBetter_ComparesTheDifferenceWithTheThreshold) {
    test::TestCapture capture(mEngine.get());
    // No frames are needed, as the comparison works only on the result passed in.
    const auto adapter = loaded(capture, {});
    struct Case {
        double reference;
        double best;
        bool better;
    };
    // The difference is signed, reference minus best, against a threshold of 0.1: 0.05 keeps the
    // reference, 0.2 does not. 99 against 100 gives -1 and keeps it too, which an absolute
    // difference would not.
    for (const Case& c : {Case{10.05, 10.0, true}, Case{10.2, 10.0, false}, Case{30.0, 10.0, false},
                          Case{99.0, 100.0, true}}) {
        // The best average comes before the reference's here, the reverse of the order in Case.
        BlinkAvoidance_result_t result{0, c.best, c.reference};
        EXPECT_EQ(adapter->isReferenceBetter(result), c.better) << c.reference << " against " << c.best;
    }
}

// The chosen position indexes the image list: lists that are not parallel
// give no image rather than another frame's (or one past the end).
TEST_F(KyvBlinkAvoidanceConfigTest, Process_WhenTheChosenPositionHasNoImage_NotReady) {
    test::TestCapture capture(mEngine.get());
    capture.sequence->addRefFrameData(blinkRecord(500, {{40, 40}}, 99));
    // Both eyes at 0 make this the lowest average (0 against 60), so the scan picks position 1,
    // for which no image is added.
    const sp<KyvFrameData_t> open = blinkRecord(200, {{0, 0}}, 11);
    auto adapter = sp<KyvBlinkAvoidanceConfig>::make(capture.stateMachine.get(), blinkConfig());
    adapter->addInputFrameData(blinkRecord(100, {{30, 30}}, 10));
    adapter->addInputFrameData(open);
    adapter->addInputFrame(test::makeFlatFrame(10));  // only the first record's image
    adapter->addOutputFrame(test::makeFlatFrame(0));
    // Lists of unequal length still pass prepare(); the gap is caught only when process() looks up
    // the image.
    ASSERT_EQ(adapter->prepare(), 0);
    test::LogCollector log(ANDROID_LOG_ERROR, "KyvBlinkAvoidanceConfig");

    EXPECT_EQ(adapter->process(), 3);

    // The refusal leaves the output as it was, without falling back to the one image there is.
    EXPECT_EQ(outputLuma(adapter), 0);
    EXPECT_TRUE(adapter->getOutputFramesData().empty());
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"process: no image at position 1 (1 images, 2 records)"}));
}

TEST_F(KyvBlinkAvoidanceConfigTest, Prepare_WhenSomethingIsMissing_RefusesWithItsStatus) {
    struct Case {
        const char* name;
        bool input;
        bool output;
        bool reference;
        int32_t status;
        const char* log;
    };
    // Each case leaves out exactly one thing. A missing buffer gives 3 and a missing reference 8,
    // so a caller can tell them apart.
    const Case cases[] = {
            {"no input", false, true, true, 3, "prepare: Config input frames is empty."},
            {"no output", true, false, true, 3, "prepare: Config output frames is empty."},
            {"no reference", true, true, false, 8, "prepare: Missing reference frame."},
    };
    for (const Case& c : cases) {
        test::TestCapture capture(mEngine.get());
        if (c.reference) capture.sequence->addRefFrameData(blinkRecord(500, {}, 99));
        auto adapter = sp<KyvBlinkAvoidanceConfig>::make(capture.stateMachine.get(), blinkConfig());
        if (c.input) adapter->addInputFrame(test::makeFlatFrame(1));
        if (c.output) adapter->addOutputFrame(test::makeFlatFrame(0));
        test::LogCollector log(ANDROID_LOG_ERROR, "KyvBlinkAvoidanceConfig");
        EXPECT_EQ(adapter->prepare(), c.status) << c.name;
        // Comparing the whole list also proves that a refusal logs a single error line.
        EXPECT_EQ(log.messages(), (std::vector<std::string>{c.log})) << c.name;
    }
    // init() needs neither an owner nor frames; those count only from prepare() on.
    EXPECT_EQ(sp<KyvBlinkAvoidanceConfig>::make(nullptr, blinkConfig())->init(), 0);
}

}  // namespace
}  // namespace kyv
