// End-to-end tests of the frame-stack shots (low-light frame stack, display flash) through KyvEngine::setEvents on the simulated host.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KyvAlgMorphoPhotoSolidConfig.h"
#include "KyvCaptureManager.h"
#include "KyvConfig.h"
#include "KyvShotFixture.h"
#include "KyvStateMachineDisplayFlash.h"
#include "KyvStateMachineLowLightFrameStack.h"
#include "KyvStatus.h"
#include "Kyv_StateMachine_config_t.h"

namespace kyv {
namespace {

constexpr uint32_t kStackJobId = 0x90000;
constexpr float kSceneLux = 25.0f;  // the stabiliser row serving up to 40 lux: five frames

// Records what a frame-stack state machine selected and what its chain left in
// the frame-stacking parameters.
template <typename Base>
class Recording : public Base {
public:
    using Base::Base;
    sp<KyvFrameData_t> frameSelection(const std::vector<sp<KyvFrameData_t>>& frames) override {
        sp<KyvFrameData_t> first = Base::frameSelection(frames);
        std::lock_guard<std::mutex> lock(mLock);
        mSelected = this->getCandidateFrames().size();
        return first;
    }
    size_t selected() {
        std::lock_guard<std::mutex> lock(mLock);
        return mSelected;
    }

private:
    std::mutex mLock;
    size_t mSelected = 0;
};

// The display flash switched on in the product document.
std::string withDisplayFlash(std::string document) {
    const std::string key = "\"display-flash\": {\n        \"enable\": false\n      }";
    const size_t at = document.find(key);
    EXPECT_NE(at, std::string::npos);
    if (at == std::string::npos) return document;
    return document.replace(at, key.size(),
                            "\"display-flash\": {\"enable\": true, \"frames-required\": 6, \"request-filter-retries\": 1, "
                            "\"bg-process-target\": \"normal\", \"bg-process-thresh\": 0, \"streaming-cache-enable\": "
                            "false, \"lux-in\": 20.0, \"lux-out\": 40.0, \"alg-name\": \"PhotoSolid\", "
                            "\"reuse-frame-enabled\": false, \"need-edge-nr-applied\": true, "
                            "\"need-edge-nr-for-final\": true}");
}

// A started engine streaming a dim scene of the simulated camera at 640 x 480.
class KyvFrameStackShotTest : public ::testing::Test, public test::ShotFixtureBase {
protected:
    // Each frame settles.
    KyvFrameStackShotTest() : ShotFixtureBase(640, 480) {
        KyvSimulatedHost::Options options = mHost->getOptions();
        options.lux = kSceneLux;
        replaceHost(options);
        mSettleRounds = 3;
        mSettleEachFrame = true;
    }
    void TearDown() override { closeShotSession(); }
    // Jobs of the feature get make's state machine, built with the job's
    // stabiliser record alone; others none.
    template <typename Sm>
    void stackWith(Kyv_capture_features_e feature, sp<Sm>& made) {
        mEngine->getSnapshotManagementThread()->getCaptureManager()->setStateMachineFactory(
                [feature, &made](const Kyv_state_machine_def_t& def, int32_t instance,
                                 KyvSequence* sequence) -> sp<KyvStateMachineBase> {
                    if (def.feature != feature) return nullptr;
                    KyvStateMachineBase::AlgParamsList stabiliser;
                    for (const auto& param : def.algParams) {
                        if (param != nullptr && param->algorithmId == KYV_ALGO_PHOTO_SOLID) stabiliser.push_back(param);
                    }
                    made = sp<Sm>::make(instance, sequence, stabiliser);
                    return made;
                });
    }
    void shoot(const char* scene, int framesAfter) {
        const int64_t touchUp = frames(12).back();
        touchAndSnapshot(touchUp, test::snapshotRequest(kStackJobId, touchUp, scene));
        frames(framesAfter);
    }
    std::vector<uint32_t> eventsOfType(int32_t type) const { return responseEvents(kStackJobId, type); }
    std::vector<std::string> fullFrameRequests() const {
        std::vector<std::string> out;
        for (const auto& call : mHost->calls()) {
            if (call.operation == "onFullFrameRequest") out.push_back(call.detail);
        }
        return out;
    }
    // Every phase reported once, the job done, one picture whose final
    // request takes the merged count as its sharpening and noise indexes.
    template <typename Sm>
    void expectOneStackedPicture(Kyv_capture_features_e feature, const sp<Sm>& sm) {
        ASSERT_NE(sm, nullptr);
        const std::vector<uint32_t> events = eventsOfType(feature);
        for (uint32_t event : {0x4u, 0x10u, 0x20u, 0x40u, 0x80u}) {
            EXPECT_EQ(std::count(events.begin(), events.end(), event), 1)
                    << std::hex << event << " in " << ::testing::PrintToString(events);
        }
        EXPECT_EQ(events.front(), 0x4u);
        EXPECT_EQ(mHost->jpegFiles().size(), 1u);
        // Five frames asked (the row of 25 lux), five merged.
        EXPECT_EQ(sm->selected(), 5u);
        const auto adapter = sm->findAlgorithmConfig(KYV_ALGO_PHOTO_SOLID);
        const Kyv_dynamicRowSelection_t params = sm->getFrameStackingParams();
        EXPECT_EQ(params.rowIndex, 1);
        // The host's lux drifts by up to 8% above the scene's from frame to frame.
        EXPECT_GE(params.lux, kSceneLux);
        EXPECT_LT(params.lux, kSceneLux * 1.08f);
        EXPECT_EQ(params.postAsfIndex, 5);
        EXPECT_EQ(params.postWnrIndex, 5);
        const std::vector<Kyv_CaptureRequest_t> settings = mHost->reprocessRequestSettings();
        ASSERT_FALSE(settings.empty());
        const Kyv_CaptureRequest_t& last = settings.back();
        EXPECT_EQ(last.asfSet, 1);
        EXPECT_EQ(last.asf, 5);
        EXPECT_EQ(last.wnrSet, 1);
        EXPECT_EQ(last.wnr, 5);
    }
};

TEST_F(KyvFrameStackShotTest, DoSnapshot_WhenLowLight_StacksTheFramesAfterTheTouchByTheSceneLux) {
    openShotSession();
    sp<Recording<KyvStateMachineLowLightFrameStack>> sm;
    stackWith(KYV_CAPTURE_LOW_LIGHT_STACK, sm);
    shoot("LOW_LIGHT", 16);
    // Streamed frames: nothing asked of the camera.
    EXPECT_TRUE(fullFrameRequests().empty());
    expectOneStackedPicture(KYV_CAPTURE_LOW_LIGHT_STACK, sm);
}

TEST_F(KyvFrameStackShotTest, DoSnapshot_WhenFlashWithDisplayFlashEnabled_StacksFramesCapturedForTheJob) {
    mConfig = withDisplayFlash(mConfig);
    openShotSession();
    ASSERT_TRUE(mEngine->getConfig()->getStateMachineConfig()->displayFlashConfig.enable);
    sp<Recording<KyvStateMachineDisplayFlash>> sm;
    stackWith(KYV_CAPTURE_DISPLAY_FLASH, sm);
    shoot("FLASH", 16);
    // One tagged request of the six frames the section asks for.
    EXPECT_EQ(fullFrameRequests(), (std::vector<std::string>{"0 frames=6"}));
    expectOneStackedPicture(KYV_CAPTURE_DISPLAY_FLASH, sm);
}

}  // namespace
}  // namespace kyv
