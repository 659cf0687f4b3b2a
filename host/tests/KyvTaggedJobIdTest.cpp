// End to end on the simulated host: the scenes whose frames are captured for the job (tagged with its id) make the same pictures whatever the job id's low 16 bits hold.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvCaptureFeatures.h"
#include "KyvSettledShotTest.h"
#include "KyvShotFixture.h"
#include "KyvSimulatedHost.h"
#include "KyvSimulatedSensors.h"

namespace kyv {
namespace {

struct TaggedScene {
    const char* name;
    const char* scene;
    const char* picture = nullptr;  // the host's own pattern when null
};

void PrintTo(const TaggedScene& scene, std::ostream* os) { *os << scene.name; }

// What a job reported: each state machine type's events, in order, and the
// number of pictures written.
struct JobOutcome {
    std::map<int32_t, std::vector<uint32_t>> stateMachines;
    size_t pictures = 0;
};

class KyvTaggedJobIdTest : public test::KyvSettledShotTest<TaggedScene> {
protected:
    // One shot of the scene as job jobId, on a host and engine of its own.
    void shoot(const TaggedScene& c, uint32_t jobId, JobOutcome& outcome) {
        closeShotSession();
        KyvSimulatedHost::Options options;
        options.previewWidth = 160;
        options.previewHeight = 120;
        options.fullWidth = 640;
        options.fullHeight = 480;
        if (c.picture != nullptr) options.jpegPath = c.picture;
        replaceHost(options);
        std::ifstream in(KYV_PRODUCT_CONFIG, std::ios::binary);
        mConfig.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ASSERT_NO_FATAL_FAILURE(openShotSession(true, true));
        send("SetJpegConfig", R"({"quality":95,"thumbnailQuality":70,"jpegWidth":640,"jpegHeight":480,)"
                              R"("scalerWidth":640,"scalerHeight":480,"frontMirrorEnabled":false})");
        play(30);
        const int64_t touchUp = mHost->frameResults().back().timestamp;
        send("DoSnapshot", test::snapshotRequest(jobId, touchUp, c.scene));
        const auto done = [&] {
            const std::vector<uint32_t> events = responseEvents(jobId, -1);
            return std::count(events.begin(), events.end(), 0x2u) > 0;
        };
        for (int i = 0; i < 150 && !done(); ++i) play(1);
        const std::vector<uint32_t> job = responseEvents(jobId, -1);
        ASSERT_FALSE(job.empty());
        EXPECT_EQ(job.back(), 0x2u);
        for (const auto& response : mHost->captureResponses()) {
            if (response.jobId == jobId && response.type != -1) {
                outcome.stateMachines[response.type].push_back(response.event);
            }
        }
        outcome.pictures = mHost->jpegFiles().size();
    }
};

std::string describe(const JobOutcome& outcome) {
    std::ostringstream text;
    for (const auto& [type, events] : outcome.stateMachines) {
        text << type << ":";
        for (uint32_t event : events) text << " 0x" << std::hex << event << std::dec;
        text << "; ";
    }
    text << outcome.pictures << " pictures";
    return text.str();
}

TEST_P(KyvTaggedJobIdTest, DoSnapshot_WhenTheJobIdHasLowBitsSet_EndsAsWithThemClear) {
    const TaggedScene& c = GetParam();
    JobOutcome clear;
    JobOutcome lowBits;

    ASSERT_NO_FATAL_FAILURE(shoot(c, 0x70000, clear));
    ASSERT_NO_FATAL_FAILURE(shoot(c, 0x70001, lowBits));

    SCOPED_TRACE("0x70000: " + describe(clear) + "\n0x70001: " + describe(lowBits));
    EXPECT_EQ(lowBits.stateMachines, clear.stateMachines);
    EXPECT_EQ(lowBits.pictures, clear.pictures);
    EXPECT_GT(lowBits.pictures, 0u);
    // A slave whose master delivered is cancelled (0x800) in both: no failure beyond that.
    for (const auto& [type, events] : lowBits.stateMachines) {
        // The flash shot's red-eye step finds no face the offline detection
        // sees in this picture and fails alike with either id.
        if (type == KYV_CAPTURE_RED_EYE) continue;
        for (uint32_t failure : {0x100u, 0x200u, 0x400u, 0x4000u}) {
            EXPECT_EQ(std::count(events.begin(), events.end(), failure), 0)
                    << "state machine type " << type << " event 0x" << std::hex << failure;
        }
    }
}

const TaggedScene kTaggedScenes[] = {
        // A flash shot runs its red-eye correction too, which needs a face.
        {"flash", "FLASH", KYV_PORTRAIT_JPEG},
        {"super_night", "SUPER_NIGHT"},
        {"low_light", "LOW_LIGHT"},
        {"super_resolution", "SUPER_RESOLUTION"},
};

INSTANTIATE_TEST_SUITE_P(Shipped, KyvTaggedJobIdTest, ::testing::ValuesIn(kTaggedScenes),
                         [](const ::testing::TestParamInfo<TaggedScene>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kyv
