// Tests of the configuration session: choosing the active imager, the sensor information, stopping.
#include "KyvConfig.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "KyvAlgParametersBase.h"
#include "KyvConfigTestSupport.h"
#include "KyvHandler.h"
#include "KyvLogCollector.h"
#include "KyvRunOnStack.h"
#include "KyvJsonUtils.h"
#include "KyvMessage.h"
#include "Kyv_DebugParams_config_t.h"
#include "Kyv_RtBokeh_Config_t.h"

namespace kyv {
namespace {

using test::LoadedConfig;
using test::LogCollector;

struct SessionCase {
    const char* name;
    std::string sensorTag;  // the camera's sensor-name vendor tag ("" = none)
    std::string cameraId;
    std::string sensorInfo;
    int result;
    std::string activeName;
    std::string message;  // a "KyvConfig" line at error level, or ""
};

TEST(KyvConfigSessionTest, StartSession_WhenCameraVaries_ChoosesTheImagerOrFails) {
    const std::vector<SessionCase> cases = {
        {"vendor tag and default camera id", "main", "0", test::sensorInfo({}), KYV_OK, "main0", ""},
        {"no tag: the imager of the camera id", "", "1", test::sensorInfo({}), KYV_OK, "tele0",
         "KyvConfig: startSession: Sensor name vendor tag missing for cameraId=1, using default=tele0"},
        {"no tag and the id moved away by the sensor information", "", "1", test::sensorInfo({{"5", "tele0"}}),
         KYV_FAILED, "", "KyvConfig: startSession: No sensor name found for cameraId=1, aborting"},
        {"sensor information gives the camera its imager", "", "7", test::sensorInfo({{"7", "tele0"}}), KYV_OK,
         "tele0", "KyvConfig: startSession: Sensor name vendor tag missing for cameraId=7, using default=tele0"},
        {"vendor tag naming no imager", "imx", "0", test::sensorInfo({}), KYV_FAILED, "imx0",
         "KyvConfig: startSession: Configuration not found for sensorName=imx0"},
    };
    for (const SessionCase& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedConfig loaded;
        ASSERT_EQ(loaded.loadResult, KYV_OK);
        LogCollector errors(ANDROID_LOG_ERROR);
        EXPECT_EQ(loaded.config->startSession(c.cameraId, test::cameraCharacteristics(c.sensorTag), "0", c.sensorInfo),
                  c.result);
        EXPECT_EQ(loaded.config->getSensorName(), c.activeName);
        if (!c.message.empty()) {
            EXPECT_TRUE(errors.contains(c.message)) << ::testing::PrintToString(errors.lines());
        }
        EXPECT_EQ(loaded.config->getDebugParamsConfig() != nullptr, c.result == KYV_OK);
        EXPECT_EQ(loaded.config->getSystemCameraCalibration() != nullptr, c.result == KYV_OK);
        // The characteristics stay, whatever the result.
        EXPECT_NE(loaded.config->getCameraCharacteristics(c.cameraId), nullptr);
    }
}

struct SensorInfoCase {
    const char* name;
    std::string json;
    std::string message;  // logged by populateCameraIds; empty: no message of its own
    int priority;
};

// Bad sensor information changes no camera id and does not stop the session.
TEST(KyvConfigSessionTest, StartSession_WhenSensorInformationIsBad_LogsAndChangesNothing) {
    const std::vector<SensorInfoCase> cases = {
        {"not JSON", "{\"SensorInfo\": ", "KyvConfig: populateCameraIds: JSON parse failed, err=", ANDROID_LOG_ERROR},
        {"a comment", "/* ids */ " + test::sensorInfo({{"1", "main0"}}),
         "KyvConfig: populateCameraIds: JSON parse failed, err=", ANDROID_LOG_ERROR},
        {"a NUL and more text after the root", test::sensorInfo({{"1", "main0"}}) + '\0' + "{}",
         "KyvConfig: populateCameraIds: JSON parse failed, err=2 at location=" +
             std::to_string(test::sensorInfo({{"1", "main0"}}).size()),
         ANDROID_LOG_ERROR},
        {"top level an array", "[1, 2]", "KyvConfig: populateCameraIds: no sensorIds array found in JSON",
         ANDROID_LOG_ERROR},
        {"SensorInfo not an object", R"({"SensorInfo": 3})",
         "KyvConfig: populateCameraIds: no sensorIds array found in JSON", ANDROID_LOG_ERROR},
        {"arrays of different lengths", R"({"SensorInfo": {"sensorIds": ["1", "0", "2"], "sensorNames": ["main0", "tele0"]}})",
         "KyvConfig: populateCameraIds: no sensorIds array found in JSON", ANDROID_LOG_ERROR},
        {"an entry that is not a string", R"({"SensorInfo": {"sensorIds": [1, "0"], "sensorNames": ["main0", "tele0"]}})",
         "KyvConfig: populateCameraIds: no sensorIds array found in JSON", ANDROID_LOG_ERROR},
        {"an unknown sensor name", test::sensorInfo({{"1", "wide9"}}),
         "", ANDROID_LOG_DEBUG},
        {"an empty sensor name", test::sensorInfo({{"1", ""}}),
         "KyvConfig: populateCameraIds: sensor name is empty for sensorId = 1", ANDROID_LOG_DEBUG},
    };
    for (const SensorInfoCase& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedConfig loaded;
        LogCollector lines(c.priority);
        EXPECT_EQ(loaded.config->startSession("0", test::cameraCharacteristics(""), "0", c.json), KYV_OK);
        EXPECT_EQ(loaded.config->getSensorName(), "main0");
        const std::string expected = c.message.empty() ? "KyvConfig: populateCameraIds: " : c.message;
        bool logged = false;
        for (const std::string& line : lines.lines()) logged = logged || line.rfind(expected, 0) == 0;
        EXPECT_EQ(logged, !c.message.empty()) << ::testing::PrintToString(lines.lines());
        EXPECT_EQ(loaded.config->getCameraTypeInfo("1"), "tele0-tele0");
    }
}

TEST(KyvConfigSessionTest, StartSession_WhenSensorInformationIsNestedAMillionDeep_LogsAndGoesOnOnASmallStackToo) {
    const size_t depth = 1000000;
    const std::string head = "{\"SensorInfo\": ";
    const std::string json = head + std::string(depth, '[') + std::string(depth, ']') + "}";
    // The root takes one level; the bracket that goes past the cap is refused.
    const size_t refusedAt = head.size() + KYV_JSON_MAX_DEPTH - 1;
    for (const bool smallStack : {false, true}) {
        SCOPED_TRACE(smallStack ? "1 MB stack" : "test thread");
        LoadedConfig loaded;
        LogCollector errors(ANDROID_LOG_ERROR);
        int result = -1;
        auto start = [&] { result = loaded.config->startSession("0", test::cameraCharacteristics("main"), "0", json); };
        if (smallStack) {
            test::runOnStack(test::kSmallThreadStack, start);
        } else {
            start();
        }
        EXPECT_EQ(result, KYV_OK);
        EXPECT_EQ(loaded.config->getSensorName(), "main0");
        EXPECT_EQ(errors.lines(),
                  (std::vector<std::string>{
                      "KyvConfig: populateCameraIds: JSON nested deeper than " + std::to_string(KYV_JSON_MAX_DEPTH),
                      "KyvConfig: populateCameraIds: JSON parse failed, err=16 at location=" +
                          std::to_string(refusedAt)}));
    }
}

TEST(KyvConfigSessionTest, StartSession_WhenANameIsPairedTwice_KeepsTheFirstPairing) {
    LoadedConfig loaded;
    LogCollector lines;
    EXPECT_EQ(loaded.config->startSession("0", test::cameraCharacteristics("tele"), "0",
                                          test::sensorInfo({{"0", "tele0"}, {"2", "tele0"}, {"3", "main0"}})),
              KYV_OK);
    EXPECT_TRUE(lines.contains("KyvConfig: populateCameraIds: duplicated sensor name = tele0[sid = 0] for sensorId-2"));
    EXPECT_EQ(loaded.config->getCameraTypeInfo("0"), "tele0-tele0");
    EXPECT_EQ(loaded.config->getCameraTypeInfo("3"), "wide0-main0");
    EXPECT_EQ(loaded.config->getCameraTypeInfo("2"), "20-2");
}

TEST(KyvConfigSessionTest, StopSession_ThenStartForAnotherCamera_ReplacesTheSessionState) {
    LoadedConfig loaded;
    ASSERT_EQ(loaded.open("0"), KYV_OK);
    const auto firstDebug = loaded.config->getDebugParamsConfig();
    ASSERT_NE(firstDebug, nullptr);
    loaded.config->stopSession();
    EXPECT_EQ(loaded.config->getSensorName(), "");
    EXPECT_EQ(loaded.config->getCameraCharacteristics("0"), nullptr);
    EXPECT_EQ(loaded.config->getDebugParamsConfig(), nullptr);
    EXPECT_NE(loaded.config->getSystemCameraCalibration(), nullptr);

    ASSERT_EQ(loaded.open("1"), KYV_OK);
    EXPECT_EQ(loaded.config->getSensorName(), "tele0");
    EXPECT_EQ(loaded.config->getCameraCharacteristics("0"), nullptr);
    EXPECT_NE(loaded.config->getCameraCharacteristics("1"), nullptr);
    EXPECT_NE(loaded.config->getDebugParamsConfig(), nullptr);
    EXPECT_NE(loaded.config->getDebugParamsConfig(), firstDebug);
}

TEST(KyvConfigSessionTest, StartSession_WhenOtherCamerasGiven_KeepsTheirCharacteristicsUntilStop) {
    LoadedConfig loaded;
    const auto own = test::cameraCharacteristics("main");
    const auto tele = test::cameraCharacteristics("");
    LogCollector errors(ANDROID_LOG_ERROR);
    // Entries without characteristics, without an id or naming the session's
    // own camera are left out, one line each.
    ASSERT_EQ(loaded.config->startSession("0", own, "0", test::sensorInfo({}),
                                          {{"1", tele}, {"2", nullptr}, {"", tele}, {"0", tele}}),
              KYV_OK);
    EXPECT_EQ(loaded.config->getCameraCharacteristics("1"), tele);
    EXPECT_EQ(loaded.config->getCameraCharacteristics("0"), own);
    EXPECT_EQ(loaded.config->getCameraCharacteristics("2"), nullptr);
    EXPECT_EQ(errors.countContaining("no characteristics kept for camera"), 3u)
            << ::testing::PrintToString(errors.lines());
    loaded.config->stopSession();
    EXPECT_EQ(loaded.config->getCameraCharacteristics("1"), nullptr);
}

TEST(KyvConfigSessionTest, StartSession_WhenOpened_ResetsTheRunTimeValuesOfTheActiveImager) {
    LoadedConfig loaded;
    ASSERT_EQ(loaded.open("0"), KYV_OK);
    const auto bokeh = std::dynamic_pointer_cast<Kyv_RtBokeh_Config_t>(loaded.config->getAlgConfig(KYV_ALGO_RT_BOKEH));
    ASSERT_NE(bokeh, nullptr);
    loaded.config->setRTBokehBlurLevel(6);
    ASSERT_EQ(bokeh->currentBlurLevel.load(), 6);
    loaded.config->stopSession();
    ASSERT_EQ(loaded.open("0"), KYV_OK);
    EXPECT_EQ(bokeh->currentBlurLevel.load(), 4);  // the document's default blur level
}

// A lookup never gives a session a record without sections: a default record
// made for an unknown name is not a configuration.
TEST(KyvConfigSessionTest, StartSession_WhenOnlyALookupMadeTheRecord_FailsAsNotConfigured) {
    LoadedConfig loaded;
    ASSERT_EQ(loaded.config->startSession("0", test::cameraCharacteristics("imx"), "0", test::sensorInfo({})),
              KYV_FAILED);
    EXPECT_EQ(loaded.config->getFlashMode(), KYV_MODE_OFF);  // adds a default record named imx0
    EXPECT_EQ(loaded.config->startSession("0", test::cameraCharacteristics("imx"), "0", test::sensorInfo({})),
              KYV_FAILED);
}

// Records what is queued to it, with the delay, on the posting thread.
class RecordingHandler : public KyvHandler {
public:
    void onMessageReceived(const sp<KyvMessage>&) override {}
    std::vector<std::pair<uint32_t, int64_t>> posted() {
        std::lock_guard<std::mutex> lock(mLock);
        return mPosted;
    }

private:
    int queueMessage(sp<KyvMessage>&& msg, int64_t delayUs, int32_t, bool) override {
        std::lock_guard<std::mutex> lock(mLock);
        mPosted.emplace_back(msg->what(), delayUs);
        return 0;
    }

    std::mutex mLock;
    std::vector<std::pair<uint32_t, int64_t>> mPosted;
};

TEST(KyvConfigSessionTest, SetActiveSensorName_WhenAnotherImager_SwitchesAndPostsEachListenerOnce) {
    LoadedConfig loaded;
    ASSERT_EQ(loaded.open("0"), KYV_OK);
    auto handler = sp<RecordingHandler>::make();
    auto message = sp<KyvMessage>::make(KyvFourCC("cfgc"), handler);
    loaded.config->addConfigChangeListener(message);
    loaded.config->addConfigChangeListener(message);

    loaded.config->setActiveSensorName("tele0");
    loaded.config->setActiveSensorName("tele0");  // no change
    loaded.config->setActiveSensorName("wide9");  // no such imager
    EXPECT_EQ(loaded.config->getSensorName(), "tele0");
    const std::vector<std::pair<uint32_t, int64_t>> once = {{KyvFourCC("cfgc"), 0}};
    EXPECT_EQ(handler->posted(), once);

    loaded.config->clearConfigChangeListeners();
    loaded.config->setActiveSensorName("main0");
    EXPECT_EQ(loaded.config->getSensorName(), "main0");
    EXPECT_EQ(handler->posted(), once);
}

}  // namespace
}  // namespace kyv
