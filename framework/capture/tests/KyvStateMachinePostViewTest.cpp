// Tests of the state-machine base's post-view frame, auxiliary items and diverted APP6 blocks.
#include "KyvStateMachineBase.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KyvAuxiliaryBinData.h"
#include "KyvAuxiliaryFrameData.h"
#include "KyvFrameHist.h"
#include "KyvInstanceIdentifierBase.h"
#include "KyvLogCollector.h"
#include "KyvMetablock.h"
#include "KyvSequence.h"
#include "KyvStateMachineFramesTestSupport.h"
#include "KyvTestFrames.h"
#include "KyvVendorData.h"
#include "android/log.h"

namespace kyv {
namespace {

using test::FramesStateMachine;
using test::LogCollector;
using test::OutputCaptureManager;

// A preview picture: luma 0x50, chroma pairs (first, second) = (0x10, 0xF0).
sp<KyvPixelFrameData> preview(int32_t colorSpace, int64_t ts, int32_t width = 6, int32_t height = 4) {
    Kyv_buffer2DParams_t params;
    params.colorSpace = colorSpace;
    params.width = width;
    params.height = height;
    // With the stride equal to the width the rows have no padding, so a 6 by 4 picture holds 24
    // luma bytes, the number the chroma test compares with.
    params.stride = width;
    auto frame = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, params);
    std::fill_n(frame->getLumaBuffer()->getData(), frame->getLumaBuffer()->getSize(), uint8_t{0x50});
    uint8_t* chroma = frame->getChromaBuffer()->getData();
    // The byte pattern is the same for either colour space: even positions hold 0x10, odd ones
    // 0xF0. A change of chroma order in the sent item is therefore visible as swapped values.
    for (size_t i = 0; i < frame->getChromaBuffer()->getSize(); ++i) chroma[i] = i % 2 == 0 ? 0x10 : 0xF0;
    frame->setTimestamp(ts);
    // The buffer id comes back as the sub-instance of the sent item's identity, and the timestamp
    // as its tag.
    frame->setBufferId(42);
    return frame;
}

// The record's timestamp and its preview's are set apart, so a test can tell from the tag which
// preview was sent. Without a preview frame the record has none, which makes the sender look
// elsewhere.
sp<KyvFrameData_t> recordAt(int64_t ts, const sp<KyvPixelFrameData>& previewFrame = nullptr) {
    auto record = sp<KyvFrameData_t>::make(test::kKeyStream);
    record->mTimestamp.store(ts);
    if (previewFrame != nullptr) record->setPreviewFrameIfAbsent(previewFrame);
    return record;
}

// An APP6 block of a few bytes.
class SmallBlock : public KyvMetablock {
public:
    // mData is an array member, so sizeof gives its 4 bytes and not the size of a pointer.
    size_t getSize() const override { return sizeof(mData); }
    uint32_t getId() const override { return 0x8000002; }
    const uint8_t* getData() const override { return mData; }

private:
    uint8_t mData[4] = {1, 2, 3, 4};
};

// A feature that may ask for a post view of its own.
class PostViewStateMachine : public FramesStateMachine {
public:
    using FramesStateMachine::FramesStateMachine;
    bool needPostViewFrame() override { return needsPostView; }
    bool needsPostView = false;
};

// Each state machine gets a sequence of its own, but they share one capture manager, whose host
// records what all of them send during a test.
class KyvStateMachinePostViewTest : public ::testing::Test {
protected:
    sp<PostViewStateMachine> makeStateMachine(uint32_t scene = KYV_SCENE_NORMAL) {
        Kyv_sequenceParams_t params;
        params.sceneModeParams.sceneType = static_cast<Kyv_scene_type_features_e>(scene);
        // The state machine receives only a raw pointer, so the fixture keeps every sequence it
        // makes until the test ends.
        mSequences.push_back(sp<KyvSequence>::make(&mManager, params, 0));
        return sp<PostViewStateMachine>::make(1, mSequences.back().get());
    }
    // Returns null if that call was not made, if it carried other than one item, or if the item is
    // no frame. Tests check for null before they read from it.
    std::shared_ptr<KyvAuxiliaryFrameData> sentFrame(size_t call = 0) {
        const auto calls = mManager.host.calls();
        if (calls.size() <= call || calls[call].size() != 1) return nullptr;
        return std::dynamic_pointer_cast<KyvAuxiliaryFrameData>(calls[call][0]);
    }

    // Declared before the sequences, which hold its address, so that it is destroyed after them.
    OutputCaptureManager mManager;
    std::vector<sp<KyvSequence>> mSequences;
};

// In the rows, the master sends in a normal scene and the slave does not, while for HDR on a
// regular slot it is the other way round. A feature that needs its own post view sends one
// whatever its role.
TEST_F(KyvStateMachinePostViewTest, SendPostViewFrame_IsSentByTheOneStateMachineOfTheJobThatShowsIt) {
    struct Case {
        const char* what;
        uint32_t scene;
        bool master;
        Kyv_shotSlot_e slot;
        bool needs;  // the feature asks for its own post view
        bool sent;
    };
    const Case cases[] = {
            {"normal master", KYV_SCENE_NORMAL, true, KYV_SHOT_SLOT_DFLT, false, true},
            {"normal slave", KYV_SCENE_NORMAL, false, KYV_SHOT_SLOT_DFLT, false, false},
            {"HDR slave on a regular slot", KYV_SCENE_HDR, false, KYV_SHOT_SLOT_TOP_0, false, true},
            {"HDR master on a regular slot", KYV_SCENE_HDR, true, KYV_SHOT_SLOT_TOP_0, false, false},
            {"HDR slave on a background slot", KYV_SCENE_HDR, false, KYV_SHOT_SLOT_BG_0, false, false},
            {"super-night master on a background slot", KYV_SCENE_SUPER_NIGHT, true, KYV_SHOT_SLOT_BG_1, false, true},
            {"normal slave that needs its own", KYV_SCENE_NORMAL, false, KYV_SHOT_SLOT_DFLT, true, true},
            {"HDR master on a regular slot that needs its own", KYV_SCENE_HDR, true, KYV_SHOT_SLOT_TOP_0, true, true},
    };
    for (const Case& c : cases) {
        auto sm = makeStateMachine(c.scene);
        sm->needsPostView = c.needs;
        sm->core().setMasterRole(c.master);
        sm->core().setShotSlot(c.slot);
        // Every row has a candidate with a preview, so when nothing is sent the cause is the role,
        // scene or slot and not a lack of frames.
        sm->addCandidateFrame(recordAt(10, preview(KYV_COLOR_SPACE_NV21, 10)));
        // The host's record grows from row to row, so only the difference counts for this one.
        const size_t before = mManager.host.calls().size();

        sm->SendPostViewFrame();

        EXPECT_EQ(mManager.host.calls().size() - before, c.sent ? 1u : 0u) << c.what;
        // The sent mark must agree with what happened: a state machine that held back must not
        // count its post view as sent.
        EXPECT_EQ(sm->core().isPostViewSent(), c.sent) << c.what;
    }
}

TEST_F(KyvStateMachinePostViewTest, SendPostViewFrame_WhenFrameIsNv12_SendsItsChromaAsNv21) {
    struct Case {
        int32_t colorSpace;
        uint8_t first;  // first byte of each chroma pair in the item
    };
    // An NV12 pair (0x10, 0xF0) has to arrive swapped as (0xF0, 0x10), since NV21 keeps the same
    // two samples in the opposite order. An NV21 frame must pass unchanged.
    for (const Case& c : {Case{KYV_COLOR_SPACE_NV12, 0xF0}, Case{KYV_COLOR_SPACE_NV21, 0x10}}) {
        auto sm = makeStateMachine();
        sm->addCandidateFrame(recordAt(10, preview(c.colorSpace, 10)));
        const size_t call = mManager.host.calls().size();

        sm->SendPostViewFrame();

        const auto item = sentFrame(call);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->getFormat(), "NV21");
        const std::vector<uint8_t> chroma = item->getChroma();
        // A 6 by 4 picture has 3 by 2 chroma pairs, which makes 12 bytes.
        ASSERT_EQ(chroma.size(), 12u);
        for (size_t i = 0; i < chroma.size(); i += 2) {
            EXPECT_EQ(chroma[i], c.first) << c.colorSpace << " at " << i;
            EXPECT_EQ(chroma[i + 1], c.first == 0xF0 ? 0x10 : 0xF0) << c.colorSpace << " at " << i;
        }
        EXPECT_EQ(item->getLuma(), std::vector<uint8_t>(24, 0x50));
    }
}

TEST_F(KyvStateMachinePostViewTest, SendPostViewFrame_DescribesTheFrameAndStampsACopyOfTheIdentity) {
    auto sm = makeStateMachine();
    // The odd height of 5 also puts the rounding of the chroma rows into the geometry compared
    // below.
    sm->addCandidateFrame(recordAt(10, preview(KYV_COLOR_SPACE_NV21, 777, 6, 5)));

    sm->SendPostViewFrame();

    const auto item = sentFrame();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->getName(), "PostViewFrame");
    EXPECT_EQ(item->getLabel(), "PostViewFrame");
    EXPECT_EQ(item->getType(), 1);
    EXPECT_EQ(item->getGeometry(), KyvAuxiliaryFrameData::semiPlanarGeometry(6, 5, 6));
    const auto identifier = item->getInstance();
    ASSERT_NE(identifier, nullptr);
    // The item must carry an identity object of its own. The tag 777 is stamped on that one, and
    // the state machine's identity still has tag 0 afterwards.
    EXPECT_NE(identifier, sm->getInstanceIdentifier());
    EXPECT_EQ(identifier->getSubInstance(), 42);
    EXPECT_EQ(identifier->getTag(), 777u);
    EXPECT_EQ(sm->getInstanceIdentifier()->getTag(), 0u);
    EXPECT_EQ(mManager.host.flags, std::vector<int32_t>{1});
}

TEST_F(KyvStateMachinePostViewTest, SendPostViewFrame_TakesTheCandidatesPreviewThenTheHistorysThenGivesUp) {
    mManager.history = std::make_shared<KyvFrameHist>(nullptr);
    mManager.history->setFrameHistMaxSize(4);
    // The record time 20 matches a candidate used below, while the preview time 2000 shows up as
    // the tag if this history frame is the one sent.
    mManager.history->addFrameData(sp<KyvFrameData>::make(recordAt(20, preview(KYV_COLOR_SPACE_NV21, 2000))));

    auto own = makeStateMachine();
    // Only the third candidate has a preview. The history could serve the second, yet tag 3000
    // shows that a candidate's own preview wins, even from a later record.
    own->addCandidateFrame({recordAt(10), recordAt(20), recordAt(30, preview(KYV_COLOR_SPACE_NV21, 3000))});
    own->SendPostViewFrame();
    ASSERT_NE(sentFrame(0), nullptr);
    EXPECT_EQ(sentFrame(0)->getInstance()->getTag(), 3000u);

    auto fromHistory = makeStateMachine();
    // No candidate has a preview now, so the history's entry for time 20 is sent, with tag 2000.
    fromHistory->addCandidateFrame({recordAt(10), recordAt(20)});
    fromHistory->SendPostViewFrame();
    ASSERT_NE(sentFrame(1), nullptr);
    EXPECT_EQ(sentFrame(1)->getInstance()->getTag(), 2000u);

    auto none = makeStateMachine();
    // Time 40 is neither in the history nor given a preview, so nothing is left to send. The call
    // count stays at 2, the post view remains unsent and one error is logged.
    none->addCandidateFrame(recordAt(40));
    LogCollector log(ANDROID_LOG_ERROR, "KyvStateMachineBase");
    none->SendPostViewFrame();
    EXPECT_EQ(mManager.host.calls().size(), 2u);
    EXPECT_FALSE(none->core().isPostViewSent());
    EXPECT_EQ(log.countContaining("SendPostViewFrame: No Frame available to send SM(Test-State-Machine)"), 1u);
}

TEST_F(KyvStateMachinePostViewTest, SendAuxiliaryData_AfterThePostView_SendsTheItemsWithoutASecondFrame) {
    auto sm = makeStateMachine();
    sm->addCandidateFrame(recordAt(10, preview(KYV_COLOR_SPACE_NV21, 10)));
    auto depth = std::make_shared<KyvAuxiliaryBinData>();
    sm->addKyvAuxiliaryData(depth);
    // The post view goes out first, as call 0. Each later sendAuxiliaryData() must then add a call
    // with the depth item alone, which also shows that sending does not drop the item.
    sm->SendPostViewFrame();

    sm->sendAuxiliaryData();
    sm->sendAuxiliaryData();

    const auto calls = mManager.host.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_NE(std::dynamic_pointer_cast<KyvAuxiliaryFrameData>(calls[0][0]), nullptr);
    for (size_t i = 1; i < 3; ++i) {
        ASSERT_EQ(calls[i].size(), 1u);
        EXPECT_EQ(calls[i][0], depth);
    }
}

TEST_F(KyvStateMachinePostViewTest, SendJpegApp6Data_SendsTheBlocksOnceAndTakesThemOutOfTheJpeg) {
    auto sm = makeStateMachine();
    sm->getVendorData()->add(std::shared_ptr<const KyvMetablock>(std::make_shared<SmallBlock>()));
    // The rendering is taken before the send, because SendJpegApp6Data() removes these blocks from
    // the vendor data and nothing would be left to compare with.
    const std::vector<uint8_t> rendering =
            sm->getVendorData()->renderInto(KyvVendorData::KYV_VENDOR_DATA_APP6);

    EXPECT_TRUE(sm->SendJpegApp6Data());
    // With the blocks gone the second call has nothing to send, returns false and adds no call to
    // the host.
    EXPECT_FALSE(sm->SendJpegApp6Data());

    const auto calls = mManager.host.calls();
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].size(), 1u);
    const auto item = std::dynamic_pointer_cast<KyvAuxiliaryBinData>(calls[0][0]);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->getName(), "JPEG_APPX");
    EXPECT_EQ(item->getLabel(), "6");
    EXPECT_EQ(item->getFormat(), "BIN_DATA");
    EXPECT_EQ(item->getData(), rendering);
    EXPECT_FALSE(sm->getVendorData()->tagExist(KyvVendorData::KYV_VENDOR_DATA_APP6));
}

TEST_F(KyvStateMachinePostViewTest, SendAuxiliaryData_WhenApp6IsDiverted_SendsTheBlocks) {
    // The mode must be set before addVendorInformation() runs and is put back to 0 right after it.
    // The state machine still reports the diversion, so sending relies on what it has stored and
    // not on the current mode.
    mManager.config()->setDebugParamsMode(0x1, 4);
    auto sm = makeStateMachine();
    sm->core().setMasterRole(false);  // no post view
    sm->getVendorData()->add(std::shared_ptr<const KyvMetablock>(std::make_shared<SmallBlock>()));
    sm->addVendorInformation({}, {});
    mManager.config()->setDebugParamsMode(0, 4);
    ASSERT_TRUE(sm->core().isDivertApp6());

    sm->sendAuxiliaryData();

    const auto calls = mManager.host.calls();
    // With no post view from this slave, the one call has to be the binary item with the blocks.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(std::dynamic_pointer_cast<KyvAuxiliaryBinData>(calls[0][0]), nullptr);
}

}  // namespace
}  // namespace kyv
