// Tests of the engine's face utilities and sensor queue: creation at init, samples and their flush, records carrying faces and orientation.
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "KyvConfig.h"
#include "KyvEngineTestSupport.h"
#include "KyvFaceUtils.h"
#include "KyvFrameData.h"
#include "KyvFrameHist.h"
#include "KyvLogCollector.h"
#include "KyvMetadataPlusOfflineFaceUtils.h"
#include "KyvSensorQueue.h"
#include "KyvSimulatedSensors.h"

namespace kyv {
namespace {

// The product document with its "face-utilities" section replaced by json
// (removed when json is empty).
std::string productWithFaceUtilities(const std::string& json) {
    // The result is rebuilt by the JSON writer, so comments in the product text are read but not
    // written back.
    const std::string text = test::productConfig();
    rapidjson::Document document;
    document.Parse<rapidjson::kParseCommentsFlag>(text.c_str(), text.size());
    rapidjson::Value& device = document["kestrel"];
    // The old section has to go first: AddMember does not look for an existing name, so adding
    // alone would leave two members called "face-utilities".
    device.RemoveMember("face-utilities");
    if (!json.empty()) {
        // Parsed without the comments flag, so json must be plain JSON. The parsed value shares
        // the outer document's allocator, and the copy added below stays good after this local
        // goes out of scope.
        rapidjson::Document value(&document.GetAllocator());
        value.Parse(json.c_str(), json.size());
        device.AddMember("face-utilities", rapidjson::Value(value, document.GetAllocator()), document.GetAllocator());
    }
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    EXPECT_TRUE(document.Accept(writer));
    return std::string(buffer.GetString(), buffer.GetSize());
}

// There is no SetUp here: each test calls init() itself, which leaves room to change mConfig
// before the engine reads it.
class KyvEngineFacesSensorsTest : public ::testing::Test, public test::EngineFixtureBase {};

// Runs the failing configurations and then the good one on the same engine, so it also shows that
// a failed init can be followed by one that succeeds.
TEST_F(KyvEngineFacesSensorsTest, Init_WhenTheFaceSectionIsMissingOrUnknown_AnswersSixAndCreatesNothing) {
    const struct {
        const char* name;
        std::string section;
        const char* log;
    } cases[] = {
            {"no section", "", "Error: missing JSON value: face-utilities"},
            {"unknown instance", R"({"instance-type": "offline", "vendor-tag-platform": "codeaurora"})",
             "init: Failed to load face utility"},
            {"unknown platform", R"({"instance-type": "metadata-only", "vendor-tag-platform": "exynos"})",
             "init: Failed to load face utility"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mConfig = productWithFaceUtilities(c.section);
        // A new collector for each case: two cases expect the same line, and each must count it
        // exactly once.
        test::LogCollector log;
        EXPECT_EQ(init(), KYV_CONFIG_FAILURE);
        EXPECT_EQ(log.countContaining(c.log), 1u);
        // The state must still be CREATED, since the next pass calls init() on this engine again.
        EXPECT_EQ(mEngine->getState(), KYV_ENGINE_STATE_CREATED);
        EXPECT_EQ(mEngine->getConfig(), nullptr);
        EXPECT_EQ(mEngine->getFaceUtils(), nullptr);
        EXPECT_EQ(mEngine->getSensorQueue(), nullptr);
    }
    // mConfig still holds the last case's unknown platform; put the product document back before
    // the init that must succeed.
    mConfig = test::productConfig();
    test::LogCollector log;
    ASSERT_EQ(init(), KYV_OK);
    EXPECT_EQ(log.countContaining("missing"), 0u);
    // Held to the end of the test, so the first object stays alive and the second init cannot
    // reuse its address; the pointer comparison below relies on that.
    const std::shared_ptr<KyvFaceUtils> faces = mEngine->getFaceUtils();
    ASSERT_NE(faces, nullptr);
    EXPECT_NE(dynamic_cast<KyvMetadataPlusOfflineFaceUtils*>(faces.get()), nullptr);
    EXPECT_EQ(faces->getVendorTagPlatform(), KYV_FACE_PLATFORM_CODEAURORA);
    ASSERT_NE(mEngine->getSensorQueue(), nullptr);
    EXPECT_TRUE(mEngine->getSensorQueue()->getUseGameRotationVector());

    // A second init replaces both; deinit keeps them.
    ASSERT_EQ(init(), KYV_OK);
    EXPECT_NE(mEngine->getFaceUtils(), faces);
    ASSERT_EQ(mEngine->deinit(), KYV_OK);
    EXPECT_NE(mEngine->getFaceUtils(), nullptr);
    EXPECT_NE(mEngine->getSensorQueue(), nullptr);
}

TEST_F(KyvEngineFacesSensorsTest, NewSensorEvent_WhenSamplesArriveAcrossStop_QueueUntilStopFlushes) {
    ASSERT_EQ(init(), KYV_OK);
    const std::shared_ptr<KyvSensorQueue> queue = mEngine->getSensorQueue();
    // A roll of -90 degrees is reported as its equivalent in the 0 to 359 range: -90 + 360 = 270.
    const std::array<float, 4> turned = KyvSimulatedSensors::rotationVectorForRoll(-90.0f);
    // Sent before start(): an initialized engine already takes samples and answers with an
    // orientation.
    EXPECT_EQ(mEngine->newSensorEvent(KYV_SENSOR_TYPE_GAME_ROTATION_VECTOR, 1000, 4, turned.data()), KYV_OK);
    Kyv_orientation_t orientation;
    ASSERT_TRUE(mEngine->getSensorOrientation(orientation));
    EXPECT_EQ(orientation.cameraOrientation, 270);
    ASSERT_EQ(start(), KYV_OK);
    const float gyro[3] = {0.001f, 0.0f, -0.002f};
    EXPECT_EQ(mEngine->newSensorEvent(KYV_SENSOR_TYPE_GYROSCOPE, 2000, 3, gyro), KYV_OK);
    EXPECT_TRUE(queue->isActiveSensor(KYV_SENSOR_TYPE_GYROSCOPE));
    // One sensor got its sample before start and the other after it; stop must leave neither
    // active.
    ASSERT_EQ(mEngine->stop(), KYV_OK);
    EXPECT_FALSE(queue->isActiveSensor(KYV_SENSOR_TYPE_GYROSCOPE));
    EXPECT_FALSE(queue->isActiveSensor(KYV_SENSOR_TYPE_GAME_ROTATION_VECTOR));
    ASSERT_EQ(start(), KYV_OK);
    EXPECT_EQ(mEngine->getSensorQueue(), queue);  // kept across sessions
}

TEST_F(KyvEngineFacesSensorsTest, FrameRecords_WhenTheHostSendsFacesAndSensors_CarryPreviewFacesAndOrientation) {
    ASSERT_EQ(init(), KYV_OK);
    ASSERT_EQ(start(), KYV_OK);
    mHost->openSession(mEngine.get());
    KyvSimulatedSensors sensors(90.0f);
    // The sensors step before each frame, so every frame has orientation samples sent ahead of it.
    for (int i = 0; i < 5; ++i) {
        sensors.step(mEngine.get());
        frame();
    }
    // Let the ring buffer thread finish the frames played before a record is looked up.
    mEngine->getRingBufferThread()->waitForIdle();
    const sp<KyvFrameData> record = mEngine->getFrameHist()->findValidRecentFrameData(KYV_FRAME_EVENT_KEY_RESULT);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->getData()->getOrientation().cameraOrientation, 90);
    EXPECT_NEAR(record->getData()->getOrientation().roll, 90.0f, 0.01f);
    const derived_metadata derived = record->getData()->getDerivedMetadata();
    ASSERT_TRUE(derived.previewFacesValid);
    ASSERT_EQ(derived.faces.size(), 1u);
    // The host's face mapped from the active array to the preview.
    const auto& options = mHost->getOptions();
    // The record is matched by timestamp rather than assumed to be the last of the five frames.
    int64_t frameNumber = -1;  // the host's frame of the record's timestamp
    for (const auto& result : mHost->frameResults()) {
        if (result.timestamp == record->getData()->mTimestamp.load()) frameNumber = result.frameNumber;
    }
    // The list is scaled in place, from full-frame to preview coordinates, and then compared with
    // the record's face as text.
    auto expected = std::make_shared<std::vector<camera_face_t>>(1, mHost->faceOf(frameNumber));
    ASSERT_TRUE(KyvFaceUtils::scaleFullFacesToPreview(expected, options.previewWidth, options.previewHeight,
                                                      options.fullWidth, options.fullHeight));
    ASSERT_EQ(expected->size(), 1u);
    EXPECT_EQ(derived.faces[0].toString(), expected->front().toString());
    EXPECT_EQ(derived.faces[0].smile_score, 80);  // the codeaurora tags come along
    mHost->closeSession(mEngine.get());
}

TEST_F(KyvEngineFacesSensorsTest, SimulatedSensors_WhenRollVaries_GiveThatDeviceOrientation) {
    ASSERT_EQ(init(), KYV_OK);
    // All rolls run on one engine, so each pass must also override the orientation left by the one
    // before.
    for (int roll : {0, 90, 180, 270}) {
        SCOPED_TRACE(roll);
        KyvSimulatedSensors sensors(static_cast<float>(roll));
        EXPECT_EQ(sensors.step(mEngine.get()), 5);  // one sample of each of the five sensors
        mClock->advanceMs(20);
        // In 20 ms a 200 Hz sensor gives 4 samples and a 50 Hz sensor 1: two fast and three slow
        // ones make 4 * 2 + 3 = 11.
        EXPECT_EQ(sensors.step(mEngine.get()), 4 * 2 + 3);  // 200 Hz and 50 Hz
        Kyv_orientation_t orientation;
        ASSERT_TRUE(mEngine->getSensorOrientation(orientation));
        EXPECT_EQ(orientation.cameraOrientation, roll);
        EXPECT_NEAR(orientation.pitch, 0.0f, 0.01f);
    }
}

TEST_F(KyvEngineFacesSensorsTest, Lifecycle_WhenCycledWhileSamplesArriveAndFacesAreRead_StaysConsistent) {
    ASSERT_EQ(init(), KYV_OK);
    // Built before the threads start and only read afterwards, so it needs no lock.
    const auto result = mHost->makeCaptureResult(1000, 1, -1);
    const std::array<float, 4> rotation = KyvSimulatedSensors::rotationVectorForRoll(180.0f);
    std::atomic<bool> done{false};
    std::thread sensorThread([&] {
        // Timestamps rise by 1000000 with each sample, so they never repeat or go back, whatever
        // the engine's lifecycle does meanwhile.
        for (int64_t ts = 1; !done.load(); ++ts) {
            EXPECT_EQ(mEngine->newSensorEvent(KYV_SENSOR_TYPE_GAME_ROTATION_VECTOR, ts * 1000000, 4, rotation.data()),
                      KYV_OK);
        }
    });
    std::thread readerThread([&] {
        while (!done.load()) {
            Kyv_orientation_t orientation;
            if (mEngine->getSensorOrientation(orientation)) {
                // Stop and init run alongside, so a read may find no known orientation (-1); any
                // other angle than the 180 sent is an error.
                EXPECT_TRUE(orientation.cameraOrientation == -1 || orientation.cameraOrientation == 180);
            }
            // Without a preview size the preview faces are not known.
            EXPECT_EQ(mEngine->getPreviewFrameFaces(result), nullptr);
            // The local shared_ptr keeps the face utility alive through the call, even when init()
            // replaces the engine's own one in between.
            if (const std::shared_ptr<KyvFaceUtils> faces = mEngine->getFaceUtils()) {
                const KyvFaceList full = faces->getFullFrameFaces(result);
                EXPECT_TRUE(full != nullptr && full->size() == 1u);
            }
        }
    });
    for (int cycle = 0; cycle < 4; ++cycle) {
        // EXPECT rather than ASSERT: a fatal failure would return with both threads still
        // joinable, and destroying them would terminate the process.
        EXPECT_EQ(start(), KYV_OK);
        EXPECT_EQ(mEngine->stop(), KYV_OK);
        EXPECT_EQ(mEngine->deinit(), KYV_OK);
        EXPECT_EQ(init(), KYV_OK);
    }
    // Set before the joins, since both loops end only on this flag; the threads use this
    // function's locals by reference and must finish before it returns.
    done.store(true);
    sensorThread.join();
    readerThread.join();
}

}  // namespace
}  // namespace kyv
