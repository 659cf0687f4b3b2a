// End-to-end tests of dual-camera depth shots through KyvEngine::setEvents on the stereo simulated host: the depth-map and render items, the rendered output and the calibration maker notes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ImagingTestUtils.h"
#include "KyvAlgBSDepthEffectConfig.h"
#include "KyvAuxiliaryDataDepthRender.h"
#include "KyvAuxiliaryFrameData.h"
#include "KyvConfig.h"
#include "KyvInstanceIdentifierBase.h"
#include "KyvLogCollector.h"
#include "KyvShotFixture.h"
#include "KyvShotJpegTestSupport.h"
#include "KyvStatus.h"

namespace kyv {
namespace {

using Response = KyvSimulatedHost::CaptureResponse;

// One millisecond in the nanosecond timestamps of frames and touches, so 60 * kMs is 60 ms.
constexpr int64_t kMs = 1000000;
// Job id of a test's first shot. Tests that shoot twice add 0x10000 for the second one, which
// keeps the events and items of the two jobs apart.
constexpr uint32_t kJobId = 0x90000;

// Pearson correlation of two equally long series.
double correlation(const std::vector<double>& a, const std::vector<double>& b) {
    // Indexes b by the size of a, so b must be at least as long. For empty input the means become
    // NaN, but the second loop does not run and the sums stay 0, so the result is 0.
    const double n = static_cast<double>(a.size());
    double ma = 0, mb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ma += a[i];
        mb += b[i];
    }
    ma /= n;
    mb /= n;
    double sab = 0, saa = 0, sbb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    // A constant series has no variance. It yields 0, which fails any lower bound, instead of a
    // division by zero.
    return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0.0;
}

// Mean Sobel magnitude of a decoded picture's luma over [x0, x1) x [y0, y1).
double sobelMean(const imaging_test::Decoded& picture, int x0, int y0, int x1, int y1) {
    auto at = [&](int x, int y) { return static_cast<double>(picture.y[static_cast<size_t>(y * picture.width + x)]); };
    double sum = 0;
    int count = 0;
    // The bounds are clamped one pixel inside the picture because the 3x3 kernel reads a neighbour
    // on each side. For y0 = 0 and y1 = 120 in a picture 960 rows high, rows 1 to 119 are visited.
    for (int y = std::max(1, y0); y < std::min(picture.height - 1, y1); ++y) {
        for (int x = std::max(1, x0); x < std::min(picture.width - 1, x1); ++x) {
            // Right column minus left column, weighted 1, 2, 1. Where the columns step from 0 to
            // 10 at a vertical edge, gx is 10 + 20 + 10 = 40, gy is 0 and the magnitude is 40. A
            // flat area gives 0.
            const double gx = at(x + 1, y - 1) + 2 * at(x + 1, y) + at(x + 1, y + 1) - at(x - 1, y - 1) -
                              2 * at(x - 1, y) - at(x - 1, y + 1);
            const double gy = at(x - 1, y + 1) + 2 * at(x, y + 1) + at(x + 1, y + 1) - at(x - 1, y - 1) -
                              2 * at(x, y - 1) - at(x + 1, y - 1);
            sum += std::sqrt(gx * gx + gy * gy);
            ++count;
        }
    }
    // A region left empty by the clamping gives 0 and not NaN.
    return count > 0 ? sum / count : 0.0;
}

// Opens a session on a stereo simulated host and takes depth shots in it. Derived fixtures change
// the product document or the stereo pair through the two virtual methods. SetUp calls them, not
// the constructor, because a virtual call made while the base is being constructed would not reach
// the override.
class KyvDepthShotTest : public ::testing::Test, public test::ShotFixtureBase {
protected:
    // Each frame settles, the background snapshot process thread included:
    // the depth adapter runs on a snapshot process thread.
    KyvDepthShotTest() {
        mExtraThreads = kBgSnapshotProcessThread;
        mSettleEachFrame = true;
    }
    // The product document as the engine reads it.
    virtual std::string document() const { return test::productConfig(); }
    // The host's stereo pair.
    virtual const char* stereoPair() const { return "synthetic"; }
    // The host is replaced and the document chosen before the session opens. The last assertion is
    // wrapped because a fatal failure inside a helper returns only from that helper; the wrapper
    // makes SetUp stop as well.
    void SetUp() override {
        KyvSimulatedHost::Options options;
        options.previewWidth = 64;
        options.previewHeight = 48;
        options.fullWidth = 1280;
        options.fullHeight = 960;
        options.stereo = stereoPair();
        replaceHost(options);
        ASSERT_TRUE(mHost->isValid());
        mConfig = document();
        ASSERT_NO_FATAL_FAILURE(openShotSession(false, false));
    }
    // The session is closed while engine and host both still exist, and the engine is destroyed
    // before the host it ran against.
    void TearDown() override {
        closeShotSession();
        mEngine.reset();
        mHost.reset();
    }
    // Touches the centre of the 1280x960 picture. In the synthetic scene that lies on the subject,
    // which fills the middle third.
    static std::string touch(int64_t timestamp) {
        return test::touchRecord(timestamp, 640, 480, 1280, 960);
    }
    // Reads mJobId at the time of the call, so a test that wants a new job must change mJobId
    // before it calls shoot().
    std::string doSnapshot(int64_t touchUpTime) const {
        return test::snapshotRequest(mJobId, touchUpTime, "DEPTH_RENDER");
    }
    // Narrows the host's responses to the current job and one scene type. The type depends on the
    // streaming mode: the tests look under KYV_CAPTURE_ZSL_DEPTH for ZSL streams and under
    // KYV_CAPTURE_DEPTH_RENDER for the others.
    std::vector<uint32_t> eventsOfType(int32_t type) const { return responseEvents(mJobId, type); }
    // Runs 18 frames first, so that the touch times can be taken from frames the engine has
    // already seen: up at the last frame's timestamp, down 60 ms earlier. The 12 frames after the
    // request give the capture time to finish before the test reads its results.
    void shoot() {
        const std::vector<int64_t> timestamps = frames(18);
        const int64_t touchUp = timestamps.back();
        send("TouchDown", touch(touchUp - 60 * kMs));
        send("TouchUp", touch(touchUp));
        send("DoSnapshot", doSnapshot(touchUp));
        frames(12);
    }

    // Correlation of the depth map's values with the pair's true disparity,
    // over the points the pair does not mark occluded.
    double depthCorrelation(const KyvAuxiliaryFrameData& map) const {
        // The item's luma holds an encoded JPEG here, not raw samples, so it is decoded before any
        // value is compared.
        const std::vector<uint8_t> jpeg = map.getLuma();
        imaging_test::Decoded depth;
        EXPECT_TRUE(imaging_test::decode(jpeg.data(), jpeg.size(), depth));
        const KyvStereoPairSource& pair = *mHost->getStereoSource();
        std::vector<double> measured;
        std::vector<double> truth;
        // Steps by two in both directions, which samples about a quarter of the map's points.
        for (int y = 0; y < depth.height; y += 2) {
            for (int x = 0; x < depth.width; x += 2) {
                // Maps a depth pixel to the pair's own resolution by integer scaling. With a map
                // 320 wide and a pair 640 wide, x = 100 reads column 200. As x stays below
                // depth.width, nx stays below pair.width().
                const int nx = x * pair.width() / depth.width;
                const int ny = y * pair.height() / depth.height;
                const size_t native = static_cast<size_t>(ny * pair.width() + nx);
                const float d = pair.disparity()[native];
                // Points without a finite disparity have no truth to compare with, and a single
                // NaN or infinity would spoil the sums. An empty occlusion mask means that no
                // point is marked, so it is tested before it is indexed.
                if (!std::isfinite(d) || (!pair.occluded().empty() && pair.occluded()[native] != 0)) continue;
                measured.push_back(depth.y[static_cast<size_t>(y * depth.width + x)]);
                truth.push_back(d);
            }
        }
        // Keeps a high correlation from resting on a handful of points. It is an EXPECT because
        // the fatal ASSERT macros cannot be used in a function that returns a value.
        EXPECT_GT(measured.size(), 100u);
        return correlation(measured, truth);
    }

    // The depth items the host received for the current job.
    std::shared_ptr<KyvAuxiliaryFrameData> depthMapItem() const {
        // Picks the first item of the current job that is frame data and carries the depth map's
        // label. Null means the job delivered none, which the test with depth turned off relies
        // on.
        for (const auto& item : jobItems()) {
            auto frame = std::dynamic_pointer_cast<KyvAuxiliaryFrameData>(item);
            if (frame != nullptr && frame->getLabel() == "DDM:DepthMap") return frame;
        }
        return nullptr;
    }
    std::shared_ptr<KyvAuxiliaryDataDepthRender> renderItem() const {
        // The type alone identifies the render, so no label is compared. Null means that the job
        // delivered no render.
        for (const auto& item : jobItems()) {
            if (auto render = std::dynamic_pointer_cast<KyvAuxiliaryDataDepthRender>(item)) return render;
        }
        return nullptr;
    }

    // The host's list can hold items of several jobs, as after a second shot in the same test.
    // Null items and items without an identifier are left out, and the id is cast to unsigned to
    // match mJobId.
    std::vector<std::shared_ptr<KyvAuxiliaryDataBase>> jobItems() const {
        std::vector<std::shared_ptr<KyvAuxiliaryDataBase>> items;
        for (const auto& item : mHost->auxiliaryItems()) {
            const auto identifier = item != nullptr ? item->getInstance() : nullptr;
            if (identifier != nullptr && static_cast<uint32_t>(identifier->getJobId()) == mJobId) items.push_back(item);
        }
        return items;
    }

    // The job that the next snapshot request names and that the event and item lookups filter by.
    // Changing it hides the results of the earlier job from them.
    uint32_t mJobId = kJobId;
};

TEST_F(KyvDepthShotTest, DoSnapshot_WhenDepthRenderInZsl_HandsTheHostTheDepthMapAndTheRender) {
    shoot();

    const std::vector<Response> responses = mHost->captureResponses();
    ASSERT_FALSE(responses.empty());
    // The job reports the depth scene it was asked for.
    EXPECT_EQ(responses.front(), (Response{kJobId, 0x1, KYV_SCENE_DEPTH, -1, -1}));
    EXPECT_EQ(responses.back().event, 0x2u);
    const std::vector<uint32_t> events = eventsOfType(KYV_CAPTURE_ZSL_DEPTH);
    // Each of these must come exactly once, so a repeated event fails the test just as a missing
    // one does.
    for (uint32_t reported : {0x4u, 0x10u, 0x20u, 0x80u, 0x8u}) {
        EXPECT_EQ(std::count(events.begin(), events.end(), reported), 1) << std::hex << reported;
    }
    for (uint32_t failure : {0x100u, 0x200u, 0x400u, 0x800u}) {
        EXPECT_EQ(std::count(events.begin(), events.end(), failure), 0) << std::hex << failure;
    }
    // Only the two ends of the sequence are fixed; the order of 0x10, 0x20 and 0x80 between them
    // is not checked.
    EXPECT_EQ(events.front(), 0x4u);
    EXPECT_EQ(events.back(), 0x8u);

    // The depth map: a JPEG whose values follow the pair's true disparity.
    const auto map = depthMapItem();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->getFormat(), "JPEG");
    // The absolute value accepts a map that rises with disparity as well as one that falls with
    // it: -0.9 passes, 0.5 does not.
    EXPECT_GE(std::fabs(depthCorrelation(*map)), 0.8);

    // The render: the refocus effect around a point inside the picture.
    const auto render = renderItem();
    ASSERT_NE(render, nullptr);
    EXPECT_EQ(render->getEffectName(), "REFOCUS_CIRCLE");
    EXPECT_EQ(render->getImageWidth(), 1280);
    EXPECT_EQ(render->getImageHeight(), 960);
    EXPECT_GE(render->getFocusX(), 0);
    EXPECT_LT(render->getFocusX(), render->getImageWidth());
    EXPECT_GE(render->getFocusY(), 0);
    EXPECT_LT(render->getFocusY(), render->getImageHeight());

    // Two pictures of the key stream: the plain one, then the rendered one,
    // which keeps the subject sharp and blurs the background.
    const std::vector<std::string> files = mHost->jpegFiles();
    // Fatal, because files[0] and files[1] are indexed below.
    ASSERT_EQ(files.size(), 2u);
    imaging_test::Decoded plain;
    imaging_test::Decoded rendered;
    const std::vector<uint8_t> plainJpeg = imaging_test::readFile(files[0]);
    ASSERT_TRUE(imaging_test::decode(plainJpeg.data(), plainJpeg.size(), plain));
    const std::vector<uint8_t> renderedJpeg = imaging_test::readFile(files[1]);
    ASSERT_TRUE(imaging_test::decode(renderedJpeg.data(), renderedJpeg.size(), rendered));
    ASSERT_EQ(plain.width, rendered.width);
    const int w = plain.width;
    const int h = plain.height;
    // The synthetic subject is the middle third; the background a band at the top.
    const double subjectKept = sobelMean(rendered, w * 2 / 5, h * 2 / 5, w * 3 / 5, h * 3 / 5) /
                               sobelMean(plain, w * 2 / 5, h * 2 / 5, w * 3 / 5, h * 3 / 5);
    // Rendered sharpness over plain sharpness, so 1.0 means unchanged and the scene's own texture
    // cancels out. At 1280x960 the subject window is columns 512 to 767 and rows 384 to 575, well
    // inside the middle third, and the background band is the top 120 rows.
    const double backgroundKept = sobelMean(rendered, 0, 0, w, h / 8) / sobelMean(plain, 0, 0, w, h / 8);
    EXPECT_GE(subjectKept, 0.85);
    EXPECT_LE(backgroundKept, 0.60);

    // The maker notes of the pictures: the calibration and the lens values.
    test::JpegHeaderParts parts;
    ASSERT_TRUE(test::jpegHeaderParts(plainJpeg, parts));
    std::vector<uint16_t> ids;
    const auto notes = test::jpegMakerNotes(parts.exif);
    for (const auto& note : notes) ids.push_back(note.id);
    // Checks presence only: other notes and repeated ids are accepted, and the order does not
    // matter.
    for (uint16_t id : {0x7120, 0x7121, 0x7122, 0x7123, 0x7124, 0x7125, 0x712C, 0x712D, 0x712E, 0x712F, 0x7130,
                        0x7139, 0x7126, 0x7127, 0x7129, 0x713A}) {
        EXPECT_NE(std::count(ids.begin(), ids.end(), id), 0) << std::hex << id;
    }
    for (const auto& note : notes) {
        // Only an 8-byte payload holds the two floats read here. Skipping other sizes keeps the
        // memcpy within the payload.
        if (note.payload.size() != 8) continue;
        float pair[2];
        std::memcpy(pair, note.payload.data(), sizeof(pair));
        if (note.id == 0x7126) {
            EXPECT_FLOAT_EQ(pair[0], 4.2f);  // the host's key lens
            EXPECT_FLOAT_EQ(pair[1], 3.5f);
        } else if (note.id == 0x7129) {
            // Both lenses' characteristics, the alternate camera's kept at
            // the session's start.
            EXPECT_FLOAT_EQ(pair[0], 2.6f);
            EXPECT_FLOAT_EQ(pair[1], 1.9f);
        }
    }
}

TEST_F(KyvDepthShotTest, DoSnapshot_WhenTheAppTurnedDepthOff_FailsAtProcessingUntilItIsBackOn) {
    // An intensity of -1 turns the depth effect off. The shot is still requested as usual, and the
    // job must then report 0x100 and hand over neither item.
    send("SetDDMConfig", "{\"effects\":1,\"intensity\":-1}");
    shoot();
    std::vector<uint32_t> events = eventsOfType(KYV_CAPTURE_ZSL_DEPTH);
    EXPECT_EQ(std::count(events.begin(), events.end(), 0x100u), 1) << ::testing::PrintToString(events);
    EXPECT_EQ(depthMapItem(), nullptr);
    EXPECT_EQ(renderItem(), nullptr);

    // Depth comes back on within the same session, without a restart. The new job id makes the
    // counts below start from zero, so the 0x100 of the first job is not counted again.
    send("SetDDMConfig", "{\"effects\":1,\"intensity\":2}");
    mJobId = kJobId + 0x10000;
    shoot();
    events = eventsOfType(KYV_CAPTURE_ZSL_DEPTH);
    EXPECT_EQ(std::count(events.begin(), events.end(), 0x100u), 0) << ::testing::PrintToString(events);
    EXPECT_EQ(std::count(events.begin(), events.end(), 0x80u), 1) << ::testing::PrintToString(events);
    EXPECT_NE(depthMapItem(), nullptr);
    EXPECT_NE(renderItem(), nullptr);
}

TEST_F(KyvDepthShotTest, DoSnapshot_WhenStreamsAreNotZsl_AsksBothCamerasForTaggedFramesAndRendersThePair) {
    // Both cameras are switched before the shot, since the render needs a frame from each. The
    // events are then reported under KYV_CAPTURE_DEPTH_RENDER, not the ZSL type.
    for (const char* camera : {"0", "1"}) {
        send("SetFullFrameStreamingMode", std::string("{\"cameraId\":\"") + camera + "\",\"mode\":1}");
    }
    shoot();

    const std::vector<uint32_t> events = eventsOfType(KYV_CAPTURE_DEPTH_RENDER);
    for (uint32_t reported : {0x4u, 0x10u, 0x20u, 0x80u, 0x8u}) {
        EXPECT_EQ(std::count(events.begin(), events.end(), reported), 1) << std::hex << reported;
    }
    for (uint32_t failure : {0x100u, 0x200u, 0x400u, 0x800u}) {
        EXPECT_EQ(std::count(events.begin(), events.end(), failure), 0) << std::hex << failure;
    }
    // Both cameras were asked for frames of this capture.
    std::vector<std::string> asked;
    for (const auto& call : mHost->calls()) {
        // The call's detail begins with the camera id, so its first character tells which camera
        // was asked.
        if (call.operation == "onFullFrameRequest") asked.push_back(call.detail.substr(0, 1));
    }
    EXPECT_NE(std::count(asked.begin(), asked.end(), "0"), 0) << ::testing::PrintToString(asked);
    EXPECT_NE(std::count(asked.begin(), asked.end(), "1"), 0) << ::testing::PrintToString(asked);
    EXPECT_NE(depthMapItem(), nullptr);
    const auto render = renderItem();
    ASSERT_NE(render, nullptr);
    EXPECT_EQ(render->getEffectName(), "REFOCUS_CIRCLE");
}

TEST_F(KyvDepthShotTest, Stop_WhenADepthCaptureIsInFlight_EndsItAndTheNextSessionShootsAgain) {
    const std::vector<int64_t> timestamps = frames(18);
    const int64_t touchUp = timestamps.back();
    send("TouchDown", touch(touchUp - 60 * kMs));
    send("TouchUp", touch(touchUp));
    // The snapshot goes in and the session ends at once, while the capture runs.
    const std::string batch = "{\"params\":[{\"DoSnapshot\":" + doSnapshot(touchUp) + "}]}";
    // Goes straight to setEvents and then steps the host by a single frame. The fixture's own
    // frames let the engine settle, which could finish the capture before the session closes.
    ASSERT_EQ(mEngine->setEvents(batch.c_str()), 0);
    mClock->advanceMs(33);
    mHost->stepFrame(mEngine.get());
    // The session closes on a thread of its own: each stream close waits, on
    // the manual clock, for the capture it aborted, which ends with no help
    // from the clock. Should a close still wait, the clock moves past the
    // close's timeout: the test fails here instead of hanging.
    test::LogCollector log(ANDROID_LOG_WARN, "KyvRingBufferThread");
    // Tells the test thread when the close has returned, so that it can wait with a time limit; a
    // plain join would have none.
    std::promise<void> closed;
    std::future<void> closing = closed.get_future();
    // The lambda works on the engine, the host and the promise by reference, so the thread must be
    // joined before the test touches the engine again or leaves this scope.
    std::thread closer([&] {
        mHost->closeSession(mEngine.get());
        closed.set_value();
    });
    // Waits in real time, 60 seconds a round, while the engine's timeouts follow the manual clock.
    // Each round that runs out records a failure and moves that clock by 2000 ms, so the loop can
    // still end.
    while (closing.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "the session close still waits for the aborted depth capture";
        mClock->advanceMs(2000);
    }
    closer.join();
    // The close must have ended because the capture was aborted, not because its wait ran out. The
    // collector was created before the closing thread so that it covers the whole close.
    EXPECT_EQ(log.countContaining("timeout waiting for full frame close to complete"), 0u);
    ASSERT_EQ(mEngine->stop(), 0);

    // The characteristics of both cameras are handed over again, since the next depth shot needs
    // the pair after the stop.
    ASSERT_EQ(mEngine->start("0", mHost->makeCharacteristics(), "0", false, KyvSimulatedHost::sensorInfoJson(),
                             mHost->makeOtherCameraCharacteristics()),
              0);
    const auto [open, previewInit] = mHost->openSession(mEngine.get());
    ASSERT_EQ(open, KYV_OK);
    ASSERT_EQ(previewInit, KYV_OK);
    // A fresh id keeps the events of the aborted capture out of the counts for this shot.
    mJobId = kJobId + 0x10000;
    shoot();
    const std::vector<uint32_t> events = eventsOfType(KYV_CAPTURE_ZSL_DEPTH);
    EXPECT_EQ(std::count(events.begin(), events.end(), 0x80u), 1) << ::testing::PrintToString(events);
    EXPECT_NE(depthMapItem(), nullptr);
    EXPECT_NE(renderItem(), nullptr);
}

// The motorcycle pair with its measured disparity in place of the synthetic scene.
class KyvMotorcycleDepthShotTest : public KyvDepthShotTest {
protected:
    // SetUp puts this name into the host's options, and depthCorrelation then takes its truth from
    // the same pair.
    const char* stereoPair() const override { return "motorcycle"; }
};

TEST_F(KyvMotorcycleDepthShotTest, DoSnapshot_WhenTheSceneIsTheMotorcyclePair_FollowsItsTrueDisparity) {
    shoot();
    const std::vector<uint32_t> events = eventsOfType(KYV_CAPTURE_ZSL_DEPTH);
    EXPECT_EQ(std::count(events.begin(), events.end(), 0x80u), 1) << ::testing::PrintToString(events);
    const auto map = depthMapItem();
    ASSERT_NE(map, nullptr);
    EXPECT_GE(std::fabs(depthCorrelation(*map)), 0.8);
    const auto render = renderItem();
    ASSERT_NE(render, nullptr);
    EXPECT_EQ(render->getEffectName(), "REFOCUS_CIRCLE");
    EXPECT_EQ(mHost->jpegFiles().size(), 2u);
}

// The product configuration with the BS depth effect in place of the depth map.
class KyvBSDepthShotTest : public KyvDepthShotTest {
protected:
    // Edits the product document as text and not as parsed JSON. The first edit enables this
    // effect, the second turns the depth map's own entry off for both of its values, so that the
    // render comes from the effect under test.
    std::string document() const override {
        std::string text = test::productConfig();
        const std::pair<std::string, std::string> edits[] = {
            {"\"BS-depth-render\": {\n      \"enable\": false",
             "\"BS-depth-render\": {\"enable\": true, \"mode\": 1, \"sensorOrientation\": 0, "
             "\"primDistortion\": -1, \"auxDistortion\": -1, \"scaleFactor\": 1.0, "
             "\"blur-to-fnum\": [1.4, 2.0, 2.8, 4.0], \"min-ram-size-for-zsl-depth\": \"4GB\""},
            {"\"VNR1-depth-render\": {\n      \"enable\": [true, false]",
             "\"VNR1-depth-render\": {\n      \"enable\": [false, false]"},
        };
        // The search text must match exactly, line break and indentation included, so reformatting
        // the product document breaks it. A missing match is reported and skipped, because replace
        // would throw for a position of npos.
        for (const auto& [from, to] : edits) {
            const size_t at = text.find(from);
            EXPECT_NE(at, std::string::npos) << from;
            if (at != std::string::npos) text.replace(at, from.size(), to);
        }
        return text;
    }
};

TEST_F(KyvBSDepthShotTest, DoSnapshot_WhenTheBSDepthEffectIsConfigured_RendersWithItsFNumber) {
    shoot();
    const std::vector<uint32_t> events = eventsOfType(KYV_CAPTURE_ZSL_DEPTH);
    EXPECT_EQ(std::count(events.begin(), events.end(), 0x80u), 1) << ::testing::PrintToString(events);
    EXPECT_EQ(std::count(events.begin(), events.end(), 0x100u), 0) << ::testing::PrintToString(events);
    const auto render = renderItem();
    ASSERT_NE(render, nullptr);
    EXPECT_EQ(render->getEffectName(), "BS Bokeh");
    // The intensity is the f-number of the app's blur level, truncated.
    const float fNumber = KyvAlgBSDepthEffectConfig::fNumberFor({1.4f, 2.0f, 2.8f, 4.0f},
                                                                mEngine->getConfig()->getBlurLevel(), 7, 0.0f);
    // The cast to int drops the fraction before the comparison: an f-number of 2.8 is expected as
    // 2.0, and 1.4 as 1.0.
    EXPECT_FLOAT_EQ(render->getIntensity(), static_cast<float>(static_cast<int>(fNumber)));
    EXPECT_EQ(render->getImageWidth(), 1280);
    EXPECT_NE(depthMapItem(), nullptr);
}

// The product configuration with the ArcSoft refocus image in place of the depth map.
class KyvRefocusDepthShotTest : public KyvDepthShotTest {
protected:
    // Works like the BS fixture's document: one edit enables the refocus entry with its depth and
    // render settings, the other disables the entry that would otherwise make the depth map.
    std::string document() const override {
        std::string text = test::productConfig();
        const std::pair<std::string, std::string> edits[] = {
            {"\"arcsoft-depth-render\": {\n      \"enable\": false",
             "\"arcsoft-depth-render\": {\"enable\": [true, false], \"lib-name\": \"libarcsoft_dcir.so\", "
             "\"sensor-degree\": 0, \"rotate-depthmap\": true, \"depth-enable\": true, "
             "\"depth-sensorConfiguration\": 1, \"depth-mode\": 2, \"render-enable\": true, "
             "\"render-effect-debug\": 1, \"render-intensity-debug\": 0.5, "
             "\"bokeh-blur-level-mapping\": [0.2, 0.35, 0.5, 0.65, 0.8, 0.9, 1.0]"},
            {"\"VNR1-depth-render\": {\n      \"enable\": [true, false]",
             "\"VNR1-depth-render\": {\n      \"enable\": [false, false]"},
        };
        // A failed match leaves the text as it was, and the test goes on with that entry unedited
        // after the failure is recorded.
        for (const auto& [from, to] : edits) {
            const size_t at = text.find(from);
            EXPECT_NE(at, std::string::npos) << from;
            if (at != std::string::npos) text.replace(at, from.size(), to);
        }
        return text;
    }
};

TEST_F(KyvRefocusDepthShotTest, DoSnapshot_WhenTheRefocusImageIsConfigured_HandsTheHostItsDepthMapAndRender) {
    shoot();
    const std::vector<uint32_t> events = eventsOfType(KYV_CAPTURE_ZSL_DEPTH);
    EXPECT_EQ(std::count(events.begin(), events.end(), 0x80u), 1) << ::testing::PrintToString(events);
    EXPECT_EQ(std::count(events.begin(), events.end(), 0x100u), 0) << ::testing::PrintToString(events);
    const auto map = depthMapItem();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->getFormat(), "JPEG");
    const auto render = renderItem();
    ASSERT_NE(render, nullptr);
    EXPECT_EQ(render->getEffectName(), "REFOCUS_CIRCLE");
    EXPECT_EQ(render->getImageWidth(), 1280);
    EXPECT_EQ(render->getImageHeight(), 960);
    EXPECT_GE(render->getFocusX(), 0);
    EXPECT_LT(render->getFocusX(), 1280);
    // The refocus configuration writes the lens tags of its parsed record.
    const std::vector<std::string> files = mHost->jpegFiles();
    // Fatal, because the plain picture is read from files[0] below.
    ASSERT_EQ(files.size(), 2u);
    test::JpegHeaderParts parts;
    ASSERT_TRUE(test::jpegHeaderParts(imaging_test::readFile(files[0]), parts));
    std::vector<uint16_t> ids;
    for (const auto& note : test::jpegMakerNotes(parts.exif)) ids.push_back(note.id);
    // These four are among the sixteen ids that the default configuration's test looks for; the
    // others are not checked here.
    for (uint16_t id : {0x7126, 0x7127, 0x7129, 0x713A}) {
        EXPECT_NE(std::count(ids.begin(), ids.end(), id), 0) << std::hex << id;
    }
}

}  // namespace
}  // namespace kyv
