// Tests of the super-night merge adapter: In parameters, lux and gain handed to the plug-in, frame counts, camera id and job parameters.
#include "KyvAlgSuperNightConfig.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "KyvAdapterTestSupport.h"
#include "KyvConfig.h"
#include "KyvEngineTestSupport.h"
#include "KyvLogCollector.h"
#include "KyvTestFrames.h"
#include "KyvTestJson.h"
#include "android/log.h"

namespace kyv {
namespace {

// Gives the four tuning values four different numbers, 3 to 6, so that two fields swapped on the
// way into the In parameters show up in the comparison.
std::shared_ptr<Kyv_SuperNight_t> nightRecord() {
    auto record = std::make_shared<Kyv_SuperNight_t>();
    record->enable = true;
    record->brightness = 3;
    record->contrast = 4;
    record->sharpness = 5;
    record->deviceID = 6;
    return record;
}

// SetUp stops at init(), so each test decides for itself whether to call start(). The fallback
// test depends on an engine that was not started.
class KyvAlgSuperNightConfigTest : public ::testing::Test, public test::EngineFixtureBase {
protected:
    void SetUp() override { ASSERT_EQ(init(), 0); }
};

TEST_F(KyvAlgSuperNightConfigTest, Construct_WhenConfigured_FillsInParametersFromRecordAndSection) {
    ASSERT_EQ(start(), 0);
    test::ChainCapture capture(mEngine.get(), {nightRecord()});
    ASSERT_EQ(capture.stateMachine->prepareStateMachine(), KYV_OK);
    const auto adapter = capture.adapter<KyvAlgSuperNightConfig>(KYV_ALGO_SUPER_NIGHT);
    ASSERT_NE(adapter, nullptr);
    const auto& in = adapter->getInParams();
    ASSERT_NE(in, nullptr);
    EXPECT_EQ((std::vector<int32_t>{in->curveBrightness, in->curveContrast, in->sharpness, in->deviceID}),
              (std::vector<int32_t>{3, 4, 5, 6}));
    // The frame EV comes from the state machine section and not from the record, so the expected
    // value is read from the configuration instead of being written here as a number.
    EXPECT_EQ(in->frameEv, mEngine->getConfig()->getStateMachineConfig()->superNightConfig.frameEvDefault);
    EXPECT_EQ(in->cameraID, 0);
    EXPECT_EQ(adapter->getName(), "SuperNight");
    // The same eight that prepare() insists on: the test further down has it refuse both 7 and 9
    // frames.
    EXPECT_EQ(adapter->getMinInputs(), 8);
    EXPECT_EQ(adapter->getAlgWrapper(), nullptr);  // the generic reference stays empty
}

// The parser is a static method, so a plain TEST without the engine fixture is enough.
TEST(KyvAlgSuperNightConfigIdTest, CameraIdNumber_WhenTheIdVaries_ReadsItsLeadingDecimalOrZero) {
    struct Case {
        const char* id;
        // Digits count up to the first other character, so "1a" gives 1, while "x1" and the empty
        // id have no leading digit and give 0. "99999999999" is above 2147483647, the largest
        // int32_t, and gives 0 rather than a clamped or wrapped number.
        int32_t expected;
    } cases[] = {{"0", 0}, {"2", 2}, {"", 0}, {"x1", 0}, {"1a", 1}, {"99999999999", 0}};
    for (const Case& c : cases) {
        // An unreadable id must be answered silently: nothing may be collected under the adapter's
        // tag, not even for the ids that end as 0.
        test::LogCollector log(ANDROID_LOG_WARN, "KyvAlgSuperNightConfig");
        EXPECT_EQ(KyvAlgSuperNightConfig::cameraIdNumber(c.id), c.expected) << c.id;
        EXPECT_TRUE(log.messages().empty()) << c.id;
    }
}

TEST_F(KyvAlgSuperNightConfigTest, GetCurrentGainAndLux_WhenTheCaptureVaries_GiveTheSensorGainAndSceneLux) {
    ASSERT_EQ(start(), 0);
    mHost->openSession(mEngine.get());  // the key stream whose unit-gain ISO counts
    test::ChainCapture capture(mEngine.get(), {nightRecord()});
    ASSERT_EQ(capture.stateMachine->prepareStateMachine(), KYV_OK);
    const auto adapter = capture.adapter<KyvAlgSuperNightConfig>(KYV_ALGO_SUPER_NIGHT);
    ASSERT_NE(adapter, nullptr);
    struct Case {
        int32_t sensitivity;
        int32_t boost;
        // The expected gains fit sensitivity * boost / 10000: 800 * 100 and 400 * 200 both give 8.
        // A boost of 0 gives a gain of 0 and not the fallback of 16 that the next test sees.
        float gain;
    } cases[] = {{800, 100, 8.0f}, {800, 0, 0.0f}, {400, 200, 8.0f}};
    for (const Case& c : cases) {
        Kyv_sequence_3a_params_t params;
        params.sensitivity = c.sensitivity;
        params.boost = c.boost;
        // The parameters change under an adapter that already exists, so the gain has to be worked
        // out at each call and not kept from construction.
        capture.stateMachine->core().setSeq3aParams(params);
        EXPECT_FLOAT_EQ(adapter->getCurrentGain(), c.gain) << c.sensitivity << " " << c.boost;
    }
    // No frame carried a lux value yet.
    EXPECT_FLOAT_EQ(adapter->getLuxAverage(), 8.0f);
    float lux = 0.0f;
    // Fills lux with the engine's average once frames have delivered one. It is an ASSERT because
    // lux would otherwise still be 0 and the comparison below would mean nothing.
    ASSERT_TRUE(streamUntil([&] { return mEngine->getRecentFramesAverageLux(lux, 3); }, 20));
    EXPECT_FLOAT_EQ(adapter->getLuxAverage(), lux);
    mHost->closeSession(mEngine.get());
}

TEST_F(KyvAlgSuperNightConfigTest, GetCurrentGain_WithoutUnitGainIso_Answers16AndLux8WithoutClassifier) {
    // Not started: no session characteristics, no scene classifier.
    test::ChainCapture capture(mEngine.get(), {nightRecord()});
    // The status is left unchecked on purpose of this setup; what the test needs is the adapter,
    // and the null check below covers that.
    capture.stateMachine->prepareStateMachine();
    const auto adapter = capture.adapter<KyvAlgSuperNightConfig>(KYV_ALGO_SUPER_NIGHT);
    ASSERT_NE(adapter, nullptr);
    EXPECT_FLOAT_EQ(adapter->getCurrentGain(), 16.0f);
    test::LogCollector log(ANDROID_LOG_ERROR, "KyvAlgSuperNightConfig");
    // Same value as in a started engine that has no lux yet, but here the missing classifier is
    // also logged as an error, which is how the two cases can be told apart.
    EXPECT_FLOAT_EQ(adapter->getLuxAverage(), 8.0f);
    EXPECT_EQ(log.messages(), std::vector<std::string>{"getLuxAverage: missing scene classifier"});
}

TEST_F(KyvAlgSuperNightConfigTest, Prepare_WhenTheInputsAreNotExactlyEight_Answers7) {
    for (int inputs : {7, 9}) {
        // The frame count is checked without help from a state machine, so the adapter can be
        // built directly with a null one.
        auto adapter = sp<KyvAlgSuperNightConfig>::make(nullptr, nightRecord());
        for (int i = 0; i < inputs; ++i) adapter->addInputFrame(test::makeFlatFrame(0x40, 64, 48));
        adapter->addOutputFrame(test::makeFlatFrame(0, 64, 48));
        test::LogCollector log(ANDROID_LOG_ERROR, "KyvAlgSuperNightConfig");
        EXPECT_EQ(adapter->prepare(), KYV_FAILED) << inputs;
        // The whole list is compared, so exactly one error line is allowed, and it reads the same
        // for 7 inputs as for 9.
        EXPECT_EQ(log.messages(),
                  std::vector<std::string>{"prepare Not enough input/output buffers to perform SuperNight"});
    }
}

TEST_F(KyvAlgSuperNightConfigTest, BuildAlgoParametersToJMS_WhenWritten_CarriesTheLuxAndGainOfTheMoment) {
    ASSERT_EQ(start(), 0);
    mHost->openSession(mEngine.get());
    test::ChainCapture capture(mEngine.get(), {nightRecord()});
    ASSERT_EQ(capture.stateMachine->prepareStateMachine(), KYV_OK);
    const auto adapter = capture.adapter<KyvAlgSuperNightConfig>(KYV_ALGO_SUPER_NIGHT);
    ASSERT_NE(adapter, nullptr);
    // Two passes over one adapter: 800 / 100 gives a gain of 8 and 1600 / 100 gives 16. A gain
    // kept from the first pass would fail the second.
    for (int32_t sensitivity : {800, 1600}) {
        Kyv_sequence_3a_params_t params;
        params.sensitivity = sensitivity;
        params.boost = 100;
        capture.stateMachine->core().setSeq3aParams(params);
        // A new document for each pass keeps members written by the first pass out of the text
        // searched in the second.
        rapidjson::Document doc(rapidjson::kObjectType);
        ASSERT_EQ(adapter->buildAlgoParametersToJMS(doc.GetAllocator(), doc), KYV_OK);
        EXPECT_FLOAT_EQ(adapter->getInParams()->totalGain, sensitivity / 100.0f);
        // No frames are streamed in this test, so the lux stays at its fallback of 8 while the
        // gain changes.
        EXPECT_FLOAT_EQ(adapter->getInParams()->luxAvg, 8.0f);
        // Only a loose check that a value reached the text; the exact numbers are held by the two
        // In parameter checks above.
        EXPECT_NE(test::toText(doc).find("8"), std::string::npos);
    }
    mHost->closeSession(mEngine.get());
}

}  // namespace
}  // namespace kyv
