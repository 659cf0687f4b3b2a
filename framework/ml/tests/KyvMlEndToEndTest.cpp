// End-to-end tests of the models through KyvEngine::setEvents on the simulated host with the network runtime library and its model folders: loads, the classifier naming a held-out digit card, hand-detector priors, gesture captures.
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "KyvDigitCard.h"
#include "KyvEngine.h"
#include "KyvEngineTestSupport.h"
#include "KyvEventHandlerThread.h"
#include "KyvFGAnalysisThread.h"
#include "KyvMlFramework.h"
#include "KyvMlFrameworkThread.h"
#include "KyvPreviewHandlerThread.h"
#include "KyvRingBufferThread.h"
#include "KyvScopedTestDir.h"
#include "KyvSnapshotManagementThread.h"
#include "KyvStatus.h"

namespace kyv {
namespace {

const std::string kModels = KYV_MODELS_DIR;

// The engine on the product document over a 640 x 480 preview, the four
// models of the build's model folders loaded and switched On (200 ms).
class MlRig {
public:
    MlRig() : mClock(ms2ns(100000)) {
        KyvSimulatedHost::Options options;
        options.previewWidth = 640;
        options.previewHeight = 480;
        options.fullWidth = 640;
        options.fullHeight = 480;
        mHost = std::make_unique<KyvSimulatedHost>(options);
        mEngine = std::make_unique<KyvEngine>(mHost.get());
    }
    ~MlRig() {
        if (mStarted) {
            mHost->setFramePainter(nullptr);
            mHost->closeSession(mEngine.get());
            mEngine->stop();
        }
        mEngine.reset();
        mHost.reset();
    }

    void start(int32_t orientation, const std::string& handsFolder = kModels + "/ssdlite-mobilenet-v2-hands/") {
        const std::string config = test::productConfig();
        ASSERT_EQ(0, mEngine->init("kestrel", reinterpret_cast<const uint8_t*>(config.data()), config.size(),
                                   test::tuningText().c_str(), test::tuningText().size()));
        ASSERT_EQ(0, mEngine->start("0", mHost->makeCharacteristics(), "0", true, KyvSimulatedHost::sensorInfoJson()));
        mStarted = true;
        mHost->openSession(mEngine.get());
        send("{\"SetOrientation\":{\"orientation\":" + std::to_string(orientation) + "}}");
        const std::string folders[] = {kModels + "/inception-v3/", kModels + "/ssd-mobilenet-v1/", handsFolder,
                                       kModels + "/gesture-mv1/"};
        const char* names[] = {"Inception", "Ssdmobilenet", "Handsssd", "Gesture_mv1"};
        std::string loads, configures;
        for (int i = 0; i < 4; ++i) {
            const std::string sep = i == 0 ? "" : ",";
            loads += sep + "{\"model\":\"" + names[i] + "\",\"parameters\":\"" + folders[i] + "\"}";
            configures += sep + "{\"model\":\"" + names[i] +
                          "\",\"mode\":\"On\",\"periodMs\":\"200\",\"priority\":\"-1\",\"performance\":\"-1\"}";
        }
        send("{\"LoadModel\":{\"model-list\":[" + loads + "]}}");
        send("{\"ConfigureModel\":{\"model-list\":[" + configures + "]}}");
    }
    void send(const std::string& event) {
        const std::string batch = "{\"params\":[" + event + "]}";
        ASSERT_EQ(0, mEngine->setEvents(batch.c_str()));
        settle();
    }
    // The worker threads settle: the event, preview, ring, analysis and
    // machine-learning threads idle and no model load or run in flight.
    void settle() {
        const sp<KyvMlFrameworkThread> ml = mEngine->getMlFrameworkThread();
        for (int round = 0; round < 2; ++round) {
            mEngine->getEventHandlerThread()->waitForIdle();
            mEngine->getPreviewHandlerThread()->waitForIdle();
            mEngine->getRingBufferThread()->waitForIdle();
            mEngine->getFGAnalysisThread()->waitForIdle();
            mEngine->getSnapshotManagementThread()->waitForIdle();
            if (ml == nullptr) continue;
            // A worker posts its completion as its last step; the thread joins it.
            for (;;) {
                ml->waitForIdle();
                if (ml->getFramework()->workerCount() == 0) break;
                std::this_thread::yield();
            }
        }
    }
    // Frame instants until done() holds, at most limit of them.
    bool streamUntil(const std::function<bool()>& done, int limit = 60) {
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            mClock->advanceMs(33);
            mHost->stepFrame(mEngine.get());
            settle();
        }
        return done();
    }
    std::vector<std::string> callbacksWith(const std::string& text) const {
        std::vector<std::string> out;
        for (const std::string& callback : mHost->callbacks()) {
            if (callback.find(text) != std::string::npos) out.push_back(callback);
        }
        return out;
    }
    void holdCard(int32_t digit, int32_t orientation, bool whole) {
        KyvDigitCard card;
        ASSERT_TRUE(KyvDigitCard::read(KYV_HELDOUT_DIGITS, digit, card));
        mHost->setFramePainter([card, orientation, whole](const sp<KyvPixelFrameData>& frame) {
            card.paint(frame, {299, 299}, orientation, whole);
        });
    }

    test::ScopedManualClock mClock;  // declared first: goes after the engine's threads
    std::unique_ptr<KyvSimulatedHost> mHost;
    std::unique_ptr<KyvEngine> mEngine;
    bool mStarted = false;
};

TEST(KyvMlEndToEndTest, LoadModel_FourModelsLoadFromTheirFolders) {
    MlRig rig;
    rig.start(90);
    const std::vector<std::string> loads = rig.callbacksWith("model-load-complete");
    ASSERT_EQ(4u, loads.size());
    for (const char* model : {"INCEPTION", "SSDMOBILENET", "HANDSSSD", "GESTURE_MV1"}) {
        EXPECT_EQ(1u, rig.callbacksWith(std::string("{\"model\":\"") + model +
                                    "\",\"version\":\"01.00.000\",\"status\":0}")
                              .size())
                << model;
    }
}

// The classifier names the card's digit at every orientation of the app.
TEST(KyvMlEndToEndTest, Classifier_NamesTheCardsDigitAtEachOrientation) {
    struct Case {
        int32_t orientation;
        int32_t digit;
    };
    for (const Case c : {Case{90, 7}, Case{0, 2}, Case{180, 4}, Case{270, 0}}) {
        SCOPED_TRACE(c.orientation);
        MlRig fixture;
        fixture.start(c.orientation);
        fixture.holdCard(c.digit, c.orientation, false);
        const std::string expected =
                "\"model\":\"INCEPTION\",\"version\":\"01.00.000\",\"status\":0";
        const std::string label = "\"label\":\"" + std::to_string(c.digit) + "\"";
        ASSERT_TRUE(fixture.streamUntil([&] {
            for (const std::string& run : fixture.callbacksWith(expected)) {
                if (run.find(label) != std::string::npos) return true;
            }
            return false;
        })) << ::testing::PrintToString(fixture.callbacksWith("INCEPTION"));
    }
}

TEST(KyvMlEndToEndTest, HandDetector_WithoutBoxPriors_LoadsWithStatusMinusOne) {
    test::ScopedTestDir dir;
    const std::string folder = dir.path() + "/";
    for (const char* name : {"model.dlc", "labels.txt"}) {
        std::ifstream in(kModels + "/ssdlite-mobilenet-v2-hands/" + name, std::ios::binary);
        std::ofstream out(folder + name, std::ios::binary);
        out << in.rdbuf();
    }
    MlRig rig;
    rig.start(90, folder);
    EXPECT_EQ(1u, rig.callbacksWith("{\"model\":\"HANDSSSD\",\"version\":\"01.00.000\",\"status\":-1}").size());
}

// With a face in the frames and gesture capture On, the whole-frame 5 fires
// a gesture capture; a 3 fires none.
TEST(KyvMlEndToEndTest, Gesture_FiveCardFiresAGestureCapture) {
    for (const int32_t digit : {5, 3}) {
        SCOPED_TRACE(digit);
        MlRig fixture;
        fixture.start(90);
        fixture.send("{\"AutoCapture\":{\"type\":2,\"mode\":\"On\"}}");
        fixture.holdCard(digit, 90, true);
        const bool fired = fixture.streamUntil(
                [&] { return !fixture.callbacksWith("\"auto-capture\":{\"type\":2").empty(); }, 40);
        EXPECT_EQ(digit == 5, fired) << ::testing::PrintToString(fixture.callbacksWith("GESTURE_MV1"));
        if (digit == 5) {
            EXPECT_FALSE(fixture.callbacksWith("\"label\":\"five\"").empty());
        }
    }
}

}  // namespace
}  // namespace kyv
