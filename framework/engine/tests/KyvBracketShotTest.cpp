// End-to-end tests of the exposure-bracket shots through KyvEngine::setEvents on the simulated host, and the brightness the scene classifier reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KyvCaptureManager.h"
#include "KyvConfig.h"
#include "KyvLogCollector.h"
#include "KyvPreview.h"
#include "KyvPreviewHandlerThread.h"
#include "KyvSceneClassifier.h"
#include "KyvShotFixture.h"
#include "KyvSnapshotManagementThread.h"
#include "KyvStateMachineHDR.h"
#include "KyvStateMachineNormal.h"
#include "KyvStateMachineSuperNight.h"
#include "KyvStatus.h"
#include "KyvVendorDataReader.h"
#include "Kyv_Morpho_HDR_t.h"
#include "Kyv_SuperNight_t.h"
#include "android/log.h"

namespace kyv {
namespace {

using Bytes = std::vector<uint8_t>;
using Response = KyvSimulatedHost::CaptureResponse;

constexpr int64_t kMs = 1000000;
constexpr uint32_t kJobId = 0x70000;

class KyvBracketShotTest : public ::testing::Test, public test::ShotFixtureBase {
protected:
    void SetUp() override { ASSERT_EQ(init(), 0); }
};

// The maker notes of a JPEG: the MakerNote entry of the Exif IFD of its APP1 block.
std::vector<KyvVendorDataReader::Kyv_tiffTag_t> jpegMakerNotes(const Bytes& jpeg) {
    std::vector<KyvVendorDataReader::Kyv_tiffTag_t> notes;
    size_t pos = 2;
    while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF && jpeg[pos + 1] != 0xDA) {
        const size_t length = (jpeg[pos + 2] << 8) | jpeg[pos + 3];
        if (length < 2 || pos + 2 + length > jpeg.size()) break;
        if (jpeg[pos + 1] == 0xE1 && length > 16) {
            Bytes tiff(jpeg.begin() + pos + 10, jpeg.begin() + pos + 2 + length);
            std::vector<KyvVendorDataReader::Kyv_tiffTag_t> ifd0;
            if (KyvVendorDataReader::parseTiff(tiff.data(), tiff.size(), ifd0) != 0) break;
            for (const auto& tag : ifd0) {
                if (tag.id != 0x8769 || tag.payload.size() < 4) continue;
                for (int i = 0; i < 4; ++i) tiff[4 + i] = tag.payload[i];
                std::vector<KyvVendorDataReader::Kyv_tiffTag_t> exif;
                if (KyvVendorDataReader::parseTiff(tiff.data(), tiff.size(), exif) != 0) break;
                for (const auto& entry : exif) {
                    if (entry.id == 0x927C) KyvVendorDataReader::parseTiff(entry.payload.data(), entry.payload.size(), notes);
                }
            }
            break;
        }
        pos += 2 + length;
    }
    return notes;
}

std::string textOf(const KyvVendorDataReader::Kyv_tiffTag_t& tag) {
    std::string text(tag.payload.begin(), tag.payload.end());
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

// A super-night state machine that records the frames it selects.
class RecordingSuperNight : public KyvStateMachineSuperNight {
public:
    using KyvStateMachineSuperNight::KyvStateMachineSuperNight;
    sp<KyvFrameData_t> frameSelection(const std::vector<sp<KyvFrameData_t>>& frames) override {
        sp<KyvFrameData_t> first = KyvStateMachineSuperNight::frameSelection(frames);
        std::lock_guard<std::mutex> lock(mLock);
        mOffered.push_back(frames.size());
        mSelected = getCandidateFrames().size();
        return first;
    }
    std::vector<size_t> offered() {
        std::lock_guard<std::mutex> lock(mLock);
        return mOffered;
    }
    size_t selected() {
        std::lock_guard<std::mutex> lock(mLock);
        return mSelected;
    }

private:
    std::mutex mLock;
    std::vector<size_t> mOffered;
    size_t mSelected = 0;
};

// A started engine streaming the simulated camera; the jobs get the bracket
// state machines the test chooses.
class KyvBracketShotFlowTest : public KyvBracketShotTest {
protected:
    KyvBracketShotFlowTest() { mSettleRounds = 3; }
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(openShotSession()); }
    void TearDown() override { closeShotSession(); }
    // Each job gets what make returns for its feature (null: no state machine).
    void useStateMachines(std::function<sp<KyvStateMachineBase>(const Kyv_state_machine_def_t&, int32_t,
                                                                KyvSequence*)> make) {
        mEngine->getSnapshotManagementThread()->getCaptureManager()->setStateMachineFactory(std::move(make));
    }
    std::vector<int64_t> frames(int count) {
        std::vector<int64_t> timestamps;
        for (int i = 0; i < count; ++i) {
            mFrameResults.push_back(frame());
            timestamps.push_back(mFrameResults.back().timestamp);
            settle();
        }
        return timestamps;
    }
    // Touch, snapshot of the scene, then frames after it.
    void shoot(const char* scene, int framesAfter) {
        const std::vector<int64_t> timestamps = frames(18);
        const int64_t touchUp = timestamps.back();
        mSnapshotFrames = mFrameResults.size();
        touchAndSnapshot(touchUp, test::snapshotRequest(kJobId, touchUp, scene));
        frames(framesAfter);
    }
    std::vector<uint32_t> eventsOfType(int32_t type) const { return responseEvents(kJobId, type); }
    std::vector<uint32_t> jobEvents() const { return eventsOfType(-1); }
    // Every frame instant played, and how many of them came before the snapshot.
    std::vector<KyvSimulatedHost::FrameResult> mFrameResults;
    size_t mSnapshotFrames = 0;
    // The manual-exposure requests the host received, in order.
    std::vector<std::string> manualRequests() const {
        std::vector<std::string> out;
        for (const auto& call : mHost->calls()) {
            if (call.operation == "onFullFrameRequest") out.push_back(call.detail);
        }
        return out;
    }
};

TEST_F(KyvBracketShotTest, GetRecentFramesAverageLux_WhileStarted_AveragesTheLatestFramesThroughTheClassifier) {
    float lux = -1.0f;
    EXPECT_FALSE(mEngine->hasSceneClassifier());
    EXPECT_FALSE(mEngine->getRecentFramesAverageLux(lux, 3));
    ASSERT_EQ(start(), 0);
    EXPECT_TRUE(mEngine->hasSceneClassifier());
    EXPECT_FALSE(mEngine->getRecentFramesAverageLux(lux, 3));  // no frame yet
    EXPECT_EQ(lux, -1.0f);
    mHost->openSession(mEngine.get());
    // The host reports 250 x (1 + (n % 20) / 250) lux at frame n.
    ASSERT_TRUE(streamUntil([&] { return mEngine->getRecentFramesAverageLux(lux, 3); }, 20));
    EXPECT_GT(lux, 250.0f);
    EXPECT_LT(lux, 270.0f);
    mHost->closeSession(mEngine.get());
    ASSERT_EQ(mEngine->stop(), 0);
    EXPECT_FALSE(mEngine->hasSceneClassifier());
}

TEST_F(KyvBracketShotFlowTest, DoSnapshot_WhenHdr_AsksForTheBracketAndCarriesItsExposuresToThePicture) {
    mEngine->getConfig()->setHdrMode(KYV_MODE_ON);
    useStateMachines([](const Kyv_state_machine_def_t& def, int32_t instance, KyvSequence* sequence)
                             -> sp<KyvStateMachineBase> {
        if (def.feature != KYV_CAPTURE_HDR) return nullptr;
        return sp<KyvStateMachineHDR>::make(instance, sequence, KyvStateMachineBase::AlgParamsList{});
    });
    shoot("HDR", 14);

    // Three bracket frames and the AE restore, asked for in one request.
    const std::vector<std::string> requests = manualRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], "0 frames=4");
    EXPECT_EQ(eventsOfType(KYV_CAPTURE_HDR).front(), 0x4u);
    const std::vector<uint32_t> events = eventsOfType(KYV_CAPTURE_HDR);
    for (uint32_t event : {0x4u, 0x10u, 0x20u, 0x8u}) {
        EXPECT_EQ(std::count(events.begin(), events.end(), event), 1) << std::hex << event;
    }
    EXPECT_EQ(jobEvents().back(), 0x2u);

    const std::vector<std::string> files = mHost->jpegFiles();
    ASSERT_FALSE(files.empty());
    std::ifstream in(files[0], std::ios::binary);
    const Bytes jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::map<uint16_t, std::string> notes;
    for (const auto& tag : jpegMakerNotes(jpeg)) notes[tag.id] = textOf(tag);
    for (uint16_t id : {0x643B, 0x6453, 0x6454}) {
        ASSERT_EQ(notes.count(id), 1u) << std::hex << id;
        EXPECT_EQ(std::count(notes[id].begin(), notes[id].end(), ';'), 3) << notes[id];
    }
}

TEST_F(KyvBracketShotFlowTest, DoSnapshot_WhenHdr_HidesThePreviewUntilTheNewestBracketFrame) {
    mEngine->getConfig()->setHdrMode(KYV_MODE_ON);
    useStateMachines([](const Kyv_state_machine_def_t& def, int32_t instance, KyvSequence* sequence)
                             -> sp<KyvStateMachineBase> {
        if (def.feature != KYV_CAPTURE_HDR) return nullptr;
        return sp<KyvStateMachineHDR>::make(instance, sequence, KyvStateMachineBase::AlgParamsList{});
    });
    shoot("HDR", 14);
    ASSERT_EQ(jobEvents().back(), 0x2u);

    // The pause of a second from the bracket's installation ends, once the
    // bracket is processed, at its newest frame: the third frame asked for
    // (the fourth, the AE restore, is never selected).
    std::vector<int64_t> requested;
    for (const auto& result : mFrameResults) {
        if (result.requestedFrames > 0) requested.push_back(result.timestamp);
    }
    ASSERT_EQ(requested.size(), 4u);
    const int64_t newestBracket = requested[2];
    const sp<KyvPreview> preview = mEngine->getPreviewHandlerThread()->getPreview();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->getPauseDisplayUntilTime(), newestBracket);
    size_t hidden = 0;
    size_t shownAfter = 0;
    for (size_t i = 0; i < mFrameResults.size(); ++i) {
        const auto& result = mFrameResults[i];
        SCOPED_TRACE(result.timestamp);
        ASSERT_EQ(result.previewStatus, KYV_OK);
        if (i < mSnapshotFrames) continue;
        const bool paused = result.previewShownTimestamp <= newestBracket;
        EXPECT_EQ(result.previewShown, !paused);
        (paused ? hidden : shownAfter) += 1;
    }
    EXPECT_GE(hidden, 3u);
    EXPECT_GE(shownAfter, 1u);
}

TEST_F(KyvBracketShotFlowTest, DoSnapshot_WhenTheCameraDropsTheBracketInModeOn_RearmsItUntilTheRetriesRunOut) {
    mEngine->getConfig()->setHdrMode(KYV_MODE_ON);
    ASSERT_EQ(mEngine->getConfig()->getStateMachineConfig()->HDRConfig.filterRetries, 2);
    useStateMachines([](const Kyv_state_machine_def_t& def, int32_t instance, KyvSequence* sequence)
                             -> sp<KyvStateMachineBase> {
        if (def.feature != KYV_CAPTURE_HDR) return nullptr;
        return sp<KyvStateMachineHDR>::make(instance, sequence, KyvStateMachineBase::AlgParamsList{});
    });
    mHost->setDropManualRequests(true);
    ASSERT_EQ(mEngine->getConfig()->getStateMachineConfig()->timeLimit, 3000);
    test::LogCollector log(ANDROID_LOG_ERROR, "KyvCaptureManager");
    // Windows of 1.5 s, one after the other past the section's time limit
    // of 3 s: the limit counts from the close of the latest window, so it
    // cuts none of them, and the retries end the shot.
    shoot("HDR", 160);

    // The same bracket asked for three times, re-armed twice on new windows.
    EXPECT_EQ(manualRequests(), (std::vector<std::string>(3, "0 frames=4")));
    EXPECT_EQ(log.countContaining("[Hdr State Machine] Best effort retry required timeout, aborting"), 1u);
    EXPECT_EQ(log.countContaining("after the frame collection time limit"), 0u);
    const std::vector<uint32_t> events = eventsOfType(KYV_CAPTURE_HDR);
    EXPECT_EQ(std::count(events.begin(), events.end(), 0x200u), 1) << ::testing::PrintToString(events);
    EXPECT_EQ(std::count(events.begin(), events.end(), 0x20u), 0);
    ASSERT_FALSE(jobEvents().empty());
    EXPECT_EQ(jobEvents().back(), 0x2u);
    EXPECT_TRUE(mHost->jpegFiles().empty());
}

TEST_F(KyvBracketShotFlowTest, DoSnapshot_WhenTheHdrMasterFailsAfterCollection_ThePromotedSlaveCarriesItsFailureText) {
    mEngine->getConfig()->setHdrMode(KYV_MODE_ON);
    // Four frames required of a three-frame bracket: processing fails after collection.
    mEngine->getConfig()->getStateMachineConfig()->HDRConfig.framesRequired = 4;
    useStateMachines([](const Kyv_state_machine_def_t& def, int32_t instance, KyvSequence* sequence)
                             -> sp<KyvStateMachineBase> {
        if (def.feature == KYV_CAPTURE_HDR) {
            return sp<KyvStateMachineHDR>::make(instance, sequence, KyvStateMachineBase::AlgParamsList{});
        }
        if (def.feature != KYV_CAPTURE_NORMAL) return nullptr;
        return sp<KyvStateMachineNormal>::make(instance, sequence, true, KYV_CAPTURE_NORMAL, "Normal-State-Machine",
                                               &Kyv_StateMachine_config_t::normalConfig);
    });
    shoot("HDR", 14);
    mEngine->getConfig()->getStateMachineConfig()->HDRConfig.framesRequired = 3;

    const std::vector<uint32_t> hdr = eventsOfType(KYV_CAPTURE_HDR);
    EXPECT_EQ(std::count(hdr.begin(), hdr.end(), 0x20u), 1) << ::testing::PrintToString(hdr);
    EXPECT_TRUE(std::count(hdr.begin(), hdr.end(), 0x100u) + std::count(hdr.begin(), hdr.end(), 0x200u) >= 1)
            << ::testing::PrintToString(hdr);
    EXPECT_EQ(jobEvents().back(), 0x2u);
    const std::vector<std::string> files = mHost->jpegFiles();
    ASSERT_EQ(files.size(), 1u);
    std::ifstream in(files[0], std::ios::binary);
    const Bytes jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::map<uint16_t, std::string> notes;
    for (const auto& tag : jpegMakerNotes(jpeg)) notes[tag.id] = textOf(tag);
    ASSERT_EQ(notes.count(0x6536), 1u);
    EXPECT_NE(notes[0x6536].find("KYV_STATE_MACHINE_HDR processRequestFilters: No frames found in request filter\n"),
              std::string::npos)
            << notes[0x6536];
}

TEST_F(KyvBracketShotFlowTest, DoSnapshot_WhenSuperNight_CollectsExactlyEightPlannedFramesWithoutTheRestoreFrame) {
    sp<RecordingSuperNight> night;
    std::mutex builtLock;
    useStateMachines([&](const Kyv_state_machine_def_t& def, int32_t instance, KyvSequence* sequence)
                             -> sp<KyvStateMachineBase> {
        if (def.feature != KYV_CAPTURE_SUPER_NIGHT) return nullptr;
        auto sm = sp<RecordingSuperNight>::make(instance, sequence, KyvStateMachineBase::AlgParamsList{});
        std::lock_guard<std::mutex> lock(builtLock);
        night = sm;
        return sm;
    });
    shoot("SUPER_NIGHT", 20);

    // Five bracket requests (the last for four frames) and the AE restore: nine frames asked for.
    EXPECT_EQ(manualRequests(), (std::vector<std::string>{"0 frames=9"}));
    std::lock_guard<std::mutex> lock(builtLock);
    ASSERT_NE(night, nullptr);
    EXPECT_EQ(night->offered(), (std::vector<size_t>{8}));
    EXPECT_EQ(night->selected(), 8u);
    const std::vector<uint32_t> events = eventsOfType(KYV_CAPTURE_SUPER_NIGHT);
    EXPECT_EQ(std::count(events.begin(), events.end(), 0x20u), 1) << ::testing::PrintToString(events);
    EXPECT_EQ(jobEvents().back(), 0x2u);
}

// A dark scene (0.8 lux): the camera takes each bracket frame for its
// exposure time, the time from one frame instant to the next.
class KyvBracketShotNightTest : public KyvBracketShotFlowTest {
protected:
    void SetUp() override {
        KyvSimulatedHost::Options options = mHost->getOptions();
        options.lux = 0.8f;
        replaceHost(options);
        KyvBracketShotFlowTest::SetUp();
    }
    // One frame instant once the camera has taken the one before.
    void pacedFrame() {
        mClock->advance(mNextFrameInNs);
        mFrameResults.push_back(mHost->stepFrame(mEngine.get()));
        mNextFrameInNs = mFrameResults.back().durationNs;
        settle();
    }
    int64_t mNextFrameInNs = ms2ns(33);
};

// The super-night bracket's frames arrive over more than the section's
// "time-limit" (3 s) but within the bracket's own window (4 s): the
// collection waits for them and the shot ends with its picture.
TEST_F(KyvBracketShotNightTest, DoSnapshot_WhenTheBracketOutlastsTheTimeLimit_CollectsItWithinItsWindow) {
    auto record = std::make_shared<Kyv_SuperNight_t>();
    record->enable = true;
    sp<RecordingSuperNight> night;
    std::mutex builtLock;
    useStateMachines([&](const Kyv_state_machine_def_t& def, int32_t instance, KyvSequence* sequence)
                             -> sp<KyvStateMachineBase> {
        if (def.feature != KYV_CAPTURE_SUPER_NIGHT) return nullptr;
        auto sm = sp<RecordingSuperNight>::make(instance, sequence, KyvStateMachineBase::AlgParamsList{record});
        std::lock_guard<std::mutex> lock(builtLock);
        night = sm;
        return sm;
    });
    ASSERT_EQ(mEngine->getConfig()->getStateMachineConfig()->timeLimit, 3000);
    test::LogCollector log(ANDROID_LOG_DEBUG);
    const int64_t touchUp = frames(18).back();
    touchAndSnapshot(touchUp, test::snapshotRequest(kJobId, touchUp, "SUPER_NIGHT"));
    const int64_t shot = mClock.now();
    for (int i = 0; i < 200 && (jobEvents().empty() || jobEvents().back() != 0x2u); ++i) pacedFrame();

    // Nine frames asked for (the bracket's eight and the AE restore), taken
    // one after the other: at 0.8 lux (the dark rule of the document's
    // extreme_night_thres, 1 lux) the last four are taken for a second
    // each, the sensor's longest, and the eighth comes more than 3 s after
    // the shot.
    EXPECT_EQ(manualRequests(), (std::vector<std::string>{"0 frames=9"}));
    std::vector<int64_t> bracket;
    for (const auto& result : mFrameResults) {
        if (result.requestedFrames > 0) bracket.push_back(result.timestamp);
    }
    ASSERT_GE(bracket.size(), 8u);
    EXPECT_GT(bracket[7] - shot, ms2ns(3000));
    EXPECT_LT(bracket[7] - shot, ms2ns(4000));
    std::lock_guard<std::mutex> lock(builtLock);
    ASSERT_NE(night, nullptr);
    EXPECT_EQ(night->offered(), (std::vector<size_t>{8}));
    const std::vector<uint32_t> events = eventsOfType(KYV_CAPTURE_SUPER_NIGHT);
    EXPECT_EQ(std::count(events.begin(), events.end(), 0x20u), 1) << ::testing::PrintToString(events);
    EXPECT_EQ(std::count(events.begin(), events.end(), 0x200u), 0) << ::testing::PrintToString(events);
    EXPECT_EQ(std::count(events.begin(), events.end(), 0x80u), 1) << ::testing::PrintToString(events);
    EXPECT_EQ(log.countContaining("frame collection time limit"), 0u);
    ASSERT_FALSE(jobEvents().empty());
    EXPECT_EQ(jobEvents().back(), 0x2u);
    EXPECT_EQ(mHost->jpegFiles().size(), 1u);  // the eight frames merged
}

TEST_F(KyvBracketShotFlowTest, DoSnapshot_WhenHdrRunsItsMerge_ReportsTheAlgorithmPhaseAndTheMergeMakerNotes) {
    mEngine->getConfig()->setHdrMode(KYV_MODE_ON);
    auto record = std::make_shared<Kyv_Morpho_HDR_t>();
    record->enable = true;
    record->numFrames = 3;
    record->ghostRateThres = 90;
    record->shrinkRatio = 4;
    useStateMachines([record](const Kyv_state_machine_def_t& def, int32_t instance, KyvSequence* sequence)
                             -> sp<KyvStateMachineBase> {
        if (def.feature != KYV_CAPTURE_HDR) return nullptr;
        return sp<KyvStateMachineHDR>::make(instance, sequence, KyvStateMachineBase::AlgParamsList{record});
    });
    shoot("HDR", 14);

    EXPECT_EQ(eventsOfType(KYV_CAPTURE_HDR), (std::vector<uint32_t>{0x4, 0x10, 0x20, 0x1000, 0x2000, 0x40, 0x80, 0x8}));
    EXPECT_EQ(jobEvents().back(), 0x2u);
    const std::vector<std::string> files = mHost->jpegFiles();
    ASSERT_EQ(files.size(), 1u);
    std::ifstream in(files[0], std::ios::binary);
    const Bytes jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::map<uint16_t, std::string> notes;
    for (const auto& tag : jpegMakerNotes(jpeg)) notes[tag.id] = textOf(tag);
    for (uint16_t id : {0x643B, 0x6453, 0x6454, 0x5602, 0x6450}) {
        ASSERT_EQ(notes.count(id), 1u) << std::hex << id;
        EXPECT_EQ(std::count(notes[id].begin(), notes[id].end(), ';'), 3) << notes[id];
    }
    ASSERT_EQ(notes.count(0x643C), 1u);
    EXPECT_EQ(notes[0x643C].find_first_not_of("0123456789"), std::string::npos) << notes[0x643C];
}

TEST_F(KyvBracketShotFlowTest, DoSnapshot_WhenCancelledAsTheMergeStarts_TheStateMachineEndsCancelledWithoutPicture) {
    mEngine->getConfig()->setHdrMode(KYV_MODE_ON);
    auto record = std::make_shared<Kyv_Morpho_HDR_t>();
    record->enable = true;
    record->numFrames = 3;
    record->shrinkRatio = 4;
    sp<KyvStateMachineHDR> hdr;
    std::mutex builtLock;
    useStateMachines([&](const Kyv_state_machine_def_t& def, int32_t instance, KyvSequence* sequence)
                             -> sp<KyvStateMachineBase> {
        if (def.feature != KYV_CAPTURE_HDR) return nullptr;
        auto sm = sp<KyvStateMachineHDR>::make(instance, sequence, KyvStateMachineBase::AlgParamsList{record});
        std::lock_guard<std::mutex> lock(builtLock);
        hdr = sm;
        return sm;
    });
    // The algorithm phase starts on the thread that runs the chain: cancel
    // the state machine there, before its merge runs.
    mHost->setCaptureResponseListener([&](const Response& response) {
        if (response.event != 0x40) return;
        std::lock_guard<std::mutex> lock(builtLock);
        if (hdr != nullptr) hdr->setCancelState();
    });
    shoot("HDR", 14);
    mHost->setCaptureResponseListener(nullptr);

    std::lock_guard<std::mutex> lock(builtLock);
    ASSERT_NE(hdr, nullptr);
    const std::vector<uint32_t> events = eventsOfType(KYV_CAPTURE_HDR);
    EXPECT_EQ(std::count(events.begin(), events.end(), 0x80u), 0) << ::testing::PrintToString(events);
    EXPECT_EQ(std::count(events.begin(), events.end(), 0x800u), 1) << ::testing::PrintToString(events);
    EXPECT_EQ(jobEvents().back(), 0x2u);
    EXPECT_TRUE(mHost->jpegFiles().empty());
}

TEST_F(KyvBracketShotFlowTest, DoSnapshot_WhenSuperNightRunsItsMerge_MergesTheEightFramesIntoOnePicture) {
    auto record = std::make_shared<Kyv_SuperNight_t>();
    record->enable = true;
    sp<RecordingSuperNight> night;
    std::mutex builtLock;
    useStateMachines([&](const Kyv_state_machine_def_t& def, int32_t instance, KyvSequence* sequence)
                             -> sp<KyvStateMachineBase> {
        if (def.feature != KYV_CAPTURE_SUPER_NIGHT) return nullptr;
        auto sm = sp<RecordingSuperNight>::make(instance, sequence, KyvStateMachineBase::AlgParamsList{record});
        std::lock_guard<std::mutex> lock(builtLock);
        night = sm;
        return sm;
    });
    shoot("SUPER_NIGHT", 20);

    std::lock_guard<std::mutex> lock(builtLock);
    ASSERT_NE(night, nullptr);
    EXPECT_EQ(night->selected(), 8u);
    const std::vector<uint32_t> events = eventsOfType(KYV_CAPTURE_SUPER_NIGHT);
    EXPECT_EQ(std::count(events.begin(), events.end(), 0x80u), 1) << ::testing::PrintToString(events);
    EXPECT_EQ(std::count(events.begin(), events.end(), 0x400u), 0) << ::testing::PrintToString(events);
    EXPECT_EQ(jobEvents().back(), 0x2u);
    EXPECT_EQ(mHost->jpegFiles().size(), 1u);
}

// The classifier's dynamic-range voting is held while a bracket's frames are
// gone through, also when too few came, and runs again once they are: the
// frames made for the capture cast no vote, the vote history is kept, and the
// preview after the shot votes as before.
struct VoteCase {
    const char* name;
    const char* scene;
    Kyv_capture_features_e feature;
    int32_t framesRequired;  // of the HDR section; 0 leaves it
    uint32_t lastJobEvent;
};

// The classifier runs on the foreground analysis thread: its first frame
// starts the vote history over (a new preview geometry), so each frame
// settles that thread too, or a late first run would wipe the history the
// shot's hold keeps.
class KyvBracketVoteTest : public KyvBracketShotFlowTest, public ::testing::WithParamInterface<VoteCase> {
protected:
    KyvBracketVoteTest() { mExtraThreads = kFgAnalysisThread; }
};

TEST_P(KyvBracketVoteTest, DoSnapshot_WhenTheBracketIsProcessed_HoldsTheDynamicRangeVotingOnlyMeanwhile) {
    const VoteCase& c = GetParam();
    mEngine->getConfig()->setHdrMode(KYV_MODE_ON);  // the preview votes nothing of its own
    if (c.framesRequired > 0) mEngine->getConfig()->getStateMachineConfig()->HDRConfig.framesRequired = c.framesRequired;
    const std::shared_ptr<KyvSceneClassifier> classifier = mEngine->getSceneClassifier();
    ASSERT_NE(classifier, nullptr);
    std::mutex builtLock;
    std::function<std::vector<test::VoteSeen>()> seen;
    useStateMachines([&](const Kyv_state_machine_def_t& def, int32_t instance, KyvSequence* sequence)
                             -> sp<KyvStateMachineBase> {
        if (def.feature != c.feature) return nullptr;
        std::lock_guard<std::mutex> lock(builtLock);
        if (c.feature == KYV_CAPTURE_HDR) {
            auto sm = sp<test::VoteWatching<KyvStateMachineHDR>>::make(instance, sequence,
                                                                       KyvStateMachineBase::AlgParamsList{});
            seen = [sm] { return sm->seen(); };
            return sm;
        }
        auto sm = sp<test::VoteWatching<KyvStateMachineSuperNight>>::make(instance, sequence,
                                                                          KyvStateMachineBase::AlgParamsList{});
        seen = [sm] { return sm->seen(); };
        return sm;
    });
    shoot(c.scene, 20);

    ASSERT_FALSE(jobEvents().empty());
    EXPECT_EQ(jobEvents().back(), c.lastJobEvent);
    std::lock_guard<std::mutex> lock(builtLock);
    ASSERT_TRUE(seen);
    const std::vector<test::VoteSeen> held = seen();
    ASSERT_FALSE(held.empty());
    for (const test::VoteSeen& s : held) EXPECT_EQ(s, (test::VoteSeen{KyvSceneClassifier::kPauseIterations, 50}));
    EXPECT_EQ(classifier->getPauseCounter(), 0);
    EXPECT_EQ(classifier->getKyvDynamicRangeTally(), 50);
    // The voting goes on after the shot.
    classifier->castKyvDynamicRangeVote(1);
    EXPECT_GT(classifier->getKyvDynamicRangeTally(), 50);
}

INSTANTIATE_TEST_SUITE_P(
        Brackets, KyvBracketVoteTest,
        ::testing::Values(VoteCase{"HDR", "HDR", KYV_CAPTURE_HDR, 0, 0x2u},
                          VoteCase{"SUPER_NIGHT", "SUPER_NIGHT", KYV_CAPTURE_SUPER_NIGHT, 0, 0x2u},
                          // Four frames required of a three-frame bracket: the
                          // hold ends on the way out of the failed reading too.
                          VoteCase{"HDR_TOO_FEW_FRAMES", "HDR", KYV_CAPTURE_HDR, 4, 0x2u}),
        [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kyv
