// End-to-end tests of a normal shot's APP6 blocks on the simulated host: frame history, pixel block and metadata-history blob read back from the picture.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ImagingTestUtils.h"
#include "KyvAuxiliaryBinData.h"
#include "KyvConfig.h"
#include "KyvFrameHist.h"
#include "KyvJpegMetadataReader.h"
#include "KyvLtStatsQueue.h"
#include "KyvShotFixture.h"
#include "KyvShotJpegTestSupport.h"
#include "KyvSimulatedSensors.h"
#include "KyvStatus.h"
#include "Kyv_StateMachine_config_t.h"

namespace kyv {
namespace {

using Reader = KyvVendorDataReader;

constexpr int64_t kMs = 1000000;
constexpr uint32_t kJobId = 0x70000;

// Plays a normal shot and parses the resulting picture back, so the tests judge the blocks by what
// a reader finds in the file. The tests rely on one order: session open, debug masks if any,
// frames and sensor samples streamed, snapshot, then more frames.
class KyvMetadataBlocksShotTest : public ::testing::Test, public test::ShotFixtureBase {
protected:
    KyvMetadataBlocksShotTest() {
        // A VGA preview: the statistics records' raw frames (the preview
        // downscaled twice) are then large enough for their JPEG dumps.
        KyvSimulatedHost::Options options = mHost->getOptions();
        options.previewWidth = 640;
        options.previewHeight = 480;
        replaceHost(options);
        // Settling then also waits for the scene classifier, so the statistics record of a
        // classified frame is queued before the next frame is played.
        mExtraThreads = kFgAnalysisThread;
    }
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(openShotSession(false, false));
        // Both features take pictures of their own, while shoot() accepts exactly one file. They
        // can only be switched off here, after the session has opened, because the config is
        // reached through the engine.
        mEngine->getConfig()->getStateMachineConfig()->bestshotConfig.enable = false;
        mEngine->getConfig()->getStateMachineConfig()->blinkAvoidanceConfig.enable = false;
    }
    void TearDown() override { closeShotSession(); }
    // Plays count frames, each followed by a sensor step and a settle, and returns the last
    // frame's timestamp, or 0 when count is 0.
    int64_t stream(int count) {
        int64_t last = 0;
        for (int i = 0; i < count; ++i) {
            last = frame().timestamp;
            // The sensors advance with each frame, which gives the history's sensor sections
            // samples to hold.
            mSensors.step(mEngine.get());
            settle();
        }
        return last;
    }
    // Streams (each classified frame's statistics record goes into the
    // queue), takes a NORMAL shot and answers the picture's bytes.
    std::vector<uint8_t> shoot() {
        // The 22 frames before the snapshot build up the history, and the last one's timestamp
        // serves as the touch-up time. The 12 after it give the job frames to finish on.
        const int64_t touchUp = stream(22);
        send("DoSnapshot", test::snapshotRequest(kJobId, touchUp));
        stream(12);
        const std::vector<std::string> files = mHost->jpegFiles();
        // The failure is recorded without ending the test: the caller goes on with empty bytes.
        if (files.size() != 1) {
            ADD_FAILURE() << files.size() << " pictures";
            return {};
        }
        return imaging_test::readFile(files[0]);
    }
    static int64_t snapshotTime(const std::vector<Reader::Kyv_tiffTag_t>& notes) {
        for (const auto& note : notes) {
            // The payload is the time as decimal text, not a binary integer.
            if (note.id == 0x7114) return std::strtoll(reinterpret_cast<const char*>(note.payload.data()), nullptr, 10);
        }
        ADD_FAILURE() << "no snapshot time note";
        return 0;
    }
    // Returns the first block with the id, or null, so a test can also check that a block is
    // absent. The pointer refers into the caller's vector and is valid only while that vector is
    // unchanged.
    static const Reader::Kyv_metablock_t* blockOf(const std::vector<Reader::Kyv_metablock_t>& blocks, uint32_t id) {
        for (const auto& block : blocks) {
            if (block.id == id) return &block;
        }
        return nullptr;
    }

    KyvSimulatedSensors mSensors{0.0f};
};

TEST_F(KyvMetadataBlocksShotTest, NormalShot_PictureCarriesFrameHistoryAndMetadataHistoryThatWalk) {
    const std::vector<uint8_t> jpeg = shoot();
    std::vector<Reader::Kyv_tiffTag_t> notes;
    std::vector<Reader::Kyv_metablock_t> blocks;
    std::string error;
    ASSERT_TRUE(KyvJpegMetadataReader::readJpeg(jpeg, notes, blocks, error)) << error;
    ASSERT_NE(blockOf(blocks, 0x8000002), nullptr);
    EXPECT_EQ(blockOf(blocks, 0x1001000), nullptr);  // the pixel block only on request

    const Reader::Kyv_metablock_t* hist = blockOf(blocks, 0x8000004);
    ASSERT_NE(hist, nullptr);
    size_t nodes = 0;
    EXPECT_TRUE(KyvJpegMetadataReader::walkFrameHist(hist->data.data(), hist->data.size(), nodes, error)) << error;
    EXPECT_GE(nodes, 10u);

    const Reader::Kyv_metablock_t* history = blockOf(blocks, 0x8000008);
    ASSERT_NE(history, nullptr);
    KyvMetaHistoryWalk walk;
    // The walk is given the snapshot time from the picture's own maker note, so the blob and the
    // note are checked together.
    ASSERT_TRUE(KyvJpegMetadataReader::walkMetaHistory(history->data.data(), history->data.size(),
                                                       snapshotTime(notes), walk, error))
            << error;
    EXPECT_GE(walk.metaCount, 10u);
    // Each frame's record went in once.
    std::vector<int64_t> timestamps;
    // Sorting puts equal timestamps side by side, where adjacent_find sees them: 10, 30, 10
    // becomes 10, 10, 30 and fails the check.
    for (const KyvLtStatsNode_t& node : mEngine->getLtStatsQueue()->snapshot()) timestamps.push_back(node.timestamp);
    std::sort(timestamps.begin(), timestamps.end());
    EXPECT_EQ(std::adjacent_find(timestamps.begin(), timestamps.end()), timestamps.end());
    // A lower bound, not equality: the queue is read after the shot and may hold records that the
    // picture's blob does not.
    EXPECT_GE(timestamps.size(), walk.metaCount);
    for (size_t s = 0; s < 5; ++s) EXPECT_GT(walk.sensors[s], 0u) << "sensor section " << s;
    EXPECT_TRUE(walk.dumps.empty());
}

TEST_F(KyvMetadataBlocksShotTest, DebugMasks_DivertedBlocksHoldThePixelBlockAndFrameDumps) {
    send("SetDebugMask", "{\"mask\":4,\"index\":2}");
    send("SetDebugMask", "{\"mask\":2,\"index\":4}");
    // Both switches must have taken effect before shoot() streams its first frame, as the records
    // are made while streaming.
    ASSERT_TRUE(mEngine->getConfig()->isFrameHistPixelMetablockEnabled());
    ASSERT_EQ(mEngine->getLtStatsQueue()->getDebugOptions(), 2);
    const std::vector<uint8_t> jpeg = shoot();
    std::vector<Reader::Kyv_tiffTag_t> notes;
    std::vector<Reader::Kyv_metablock_t> inJpeg;
    std::string error;
    ASSERT_TRUE(KyvJpegMetadataReader::readJpeg(jpeg, notes, inJpeg, error)) << error;
    EXPECT_TRUE(inJpeg.empty());  // diverted to the application

    std::vector<uint8_t> app6;
    for (const auto& item : mHost->auxiliaryItems()) {
        // The cast relies on the name alone to tell the item's type. If several items match, the
        // last one is parsed.
        if (item != nullptr && item->getName() == "JPEG_APPX") {
            app6 = std::static_pointer_cast<KyvAuxiliaryBinData>(item)->getData();
        }
    }
    std::vector<Reader::Kyv_metablock_t> blocks;
    ASSERT_EQ(Reader::parseApp6(app6.data(), app6.size(), blocks), 0);
    const Reader::Kyv_metablock_t* pixels = blockOf(blocks, 0x1001000);
    ASSERT_NE(pixels, nullptr);
    size_t nodes = 0;
    EXPECT_TRUE(KyvJpegMetadataReader::walkPixelBlock(pixels->data.data(), pixels->data.size(), nodes, error)) << error;
    EXPECT_GE(nodes, 10u);

    const Reader::Kyv_metablock_t* history = blockOf(blocks, 0x8000008);
    ASSERT_NE(history, nullptr);
    KyvMetaHistoryWalk walk;
    ASSERT_TRUE(KyvJpegMetadataReader::walkMetaHistory(history->data.data(), history->data.size(),
                                                       snapshotTime(notes), walk, error))
            << error;
    ASSERT_GE(walk.dumps.size(), 1u);
    ASSERT_LE(walk.dumps.size(), 2u);
    tjhandle handle = tjInitDecompress();
    // The checks in this loop are EXPECTs, so a bad dump does not return early and the handle is
    // still destroyed.
    for (const auto& dump : walk.dumps) {
        EXPECT_EQ(dump.label, "Dft");
        int width = 0, height = 0, subsamp = 0, colorspace = 0;
        // Offsets count from the start of the block's data. Only the JPEG header is read, enough
        // to compare its size with the one the blob records for the dump.
        EXPECT_EQ(tjDecompressHeader3(handle, history->data.data() + dump.offset,
                                      static_cast<unsigned long>(dump.size), &width, &height, &subsamp, &colorspace),
                  0);
        EXPECT_EQ(width, dump.width);
        EXPECT_EQ(height, dump.height);
    }
    tjDestroy(handle);
}

}  // namespace
}  // namespace kyv
