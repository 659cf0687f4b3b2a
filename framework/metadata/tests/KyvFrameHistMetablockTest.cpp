// Tests of the frame-history block (golden bytes of its records, node counts) and of the pixel block.
#include "KyvFrameHistMetablock.h"
#include "KyvFrameHistPixelMetablock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KyvCameraTags.h"
#include "KyvFrameHist.h"
#include "KyvMetadataOnlyFaceUtil.h"
#include "KyvPackedCursor.h"
#include "KyvTestFrames.h"

namespace kyv {
namespace {

// Golden bytes are written out with these appenders, field by field.
struct Golden {
    // Grows in the order of the calls, so a chain of appenders reads like the record layout and
    // can be compared whole with blockBytes().
    std::vector<uint8_t> v;
    template <typename T>
    Golden& le(T value) {
        // Copies the value in host byte order, which matches the little-endian block on a
        // little-endian host.
        uint8_t b[sizeof(T)];
        std::memcpy(b, &value, sizeof(T));
        v.insert(v.end(), b, b + sizeof(T));
        return *this;
    }
    Golden& u8(uint8_t x) { return le(x); }
    Golden& id8(const char* text) {
        // At most 7 characters are copied into the zeroed field, so its last byte stays NUL:
        // "logical-cam" becomes "logical" and one NUL.
        char field[8] = {};
        std::memcpy(field, text, std::min<size_t>(std::strlen(text), 7));
        v.insert(v.end(), field, field + 8);
        return *this;
    }
    Golden& zeros(size_t n) {
        v.insert(v.end(), n, 0);
        return *this;
    }
    template <typename T>
    Golden& entry(T value) {
        // A presence byte of 1, then the value. absent() writes 0 and as many zero bytes as the
        // value would take, so a field has the same width either way and later offsets do not
        // move.
        return u8(1).le(value);
    }
    template <typename T>
    Golden& absent() {
        return u8(0).zeros(sizeof(T));
    }
};

std::vector<uint8_t> blockBytes(const KyvMetablock& block) {
    // Copies the bytes out, so the vector stays usable without the block.
    return std::vector<uint8_t>(block.getData(), block.getData() + block.getSize());
}

sp<KyvFrameHistNode> nodeOf(const sp<KyvFrameData_t>& frame) {
    // Adds the two wrappers a history node needs: the plain record goes into a KyvFrameData, and
    // that into the node.
    return sp<KyvFrameHistNode>::make(sp<KyvFrameData>::make(frame));
}

sp<KyvPixelFrameData> frameWith(int64_t ts, int64_t number, const std::string& cameraId) {
    // The fill value is the low byte of the timestamp, so 200 gives 200 and 300 gives 44; the
    // pixel tests recognise a frame's planes by it.
    sp<KyvPixelFrameData> frame = test::makeFlatFrame(static_cast<uint8_t>(ts), 8, 4);
    frame->setTimestamp(ts);
    frame->setFrameNumber(number);
    frame->setCameraId(cameraId);
    return frame;
}

TEST(KyvFrameHistMetablockTest, EmptyHistory_IsAZeroCountAndThreeEmptyLists) {
    KyvFrameHistMetablock block(nullptr);
    // The empty history gives the first zero byte, the node count; the null analysis gives the
    // other three, one for each empty list.
    block.addFrameHist({});
    block.addAnalysis(nullptr);
    EXPECT_EQ(block.getId(), 0x8000004u);
    EXPECT_EQ(blockBytes(block), (std::vector<uint8_t>{0, 0, 0, 0}));
}

// Nodes without frame data write nothing, so they are not counted either.
TEST(KyvFrameHistMetablockTest, NodesWithoutFrameData_AreNotCounted) {
    auto bare = sp<KyvFrameData_t>::make("0");
    bare->mTimestamp.store(1000);
    // The first node wraps a null record and the last has no frame data at all. Just the middle
    // one, which has nothing but a timestamp, may show up in the block.
    const std::vector<sp<KyvFrameHistNode>> nodes = {
            sp<KyvFrameHistNode>::make(sp<KyvFrameData>::make(sp<KyvFrameData_t>())), nodeOf(bare),
            sp<KyvFrameHistNode>::make(nullptr)};
    KyvFrameHistMetablock block(nullptr);
    block.addFrameHist(nodes);
    // One node: no full frame, no preview, no request, no result, the key
    // timestamp and a zero preview timestamp.
    EXPECT_EQ(blockBytes(block), Golden().u8(1).u8(0).u8(0).u8(0).u8(0).le<int64_t>(1000).le<int64_t>(0).v);
}

TEST(KyvFrameHistMetablockTest, MoreThan255Nodes_Writes255) {
    std::vector<sp<KyvFrameHistNode>> nodes;
    // 300 nodes are more than the one-byte count can express, so the writer has to stop at 255
    // records to keep count and records in step.
    for (int64_t ts = 1; ts <= 300; ++ts) {
        auto frame = sp<KyvFrameData_t>::make("0");
        frame->mTimestamp.store(ts);
        nodes.push_back(nodeOf(frame));
    }
    KyvFrameHistMetablock block(nullptr);
    block.addFrameHist(nodes);
    const std::vector<uint8_t> bytes = blockBytes(block);
    // A bare node takes 20 bytes: four zero bytes for full frames, preview, requests and results,
    // then two 8-byte timestamps.
    ASSERT_EQ(bytes.size(), 1u + 255u * 20u);
    EXPECT_EQ(bytes[0], 255);
    // The last 16 bytes are the two timestamps of the last node written. Reading 255 there shows
    // that nodes 256 to 300, the newest, were left out.
    KyvPackedCursor c(bytes.data() + bytes.size() - 16, 16);
    EXPECT_EQ(c.get<int64_t>(), 255);  // the 255th node, oldest first, is the last written
}

// Tables A to D: a node with one full frame (a camera id longer than seven
// characters), a preview, one request and one result with a face.
TEST(KyvFrameHistMetablockTest, FullNode_WritesTablesAToDByteForByte) {
    auto faceUtils = std::make_shared<KyvMetadataOnlyFaceUtil>(nullptr);
    auto frame = sp<KyvFrameData_t>::make("0");
    frame->mTimestamp.store(5000);
    frame->mFullFrames.set("logical-cam", frameWith(5001, 77, "logical-cam"));
    frame->setPreviewFrameIfAbsent(frameWith(4990, 76, "0"));

    auto request = std::make_shared<KyvCameraMetadata>();
    // The tag is written as two halves: the upper part 0x00030000 and the lower 16 bits 0x0005.
    request->setRequestTag(0x00030005);
    request->update<uint8_t>(ANDROID_CONTROL_AF_MODE, {4});
    request->update<int32_t>(ANDROID_CONTROL_POST_RAW_SENSITIVITY_BOOST, {100});
    request->update<int64_t>(ANDROID_SENSOR_EXPOSURE_TIME, {10000000});
    // The region is given as x, y, width and height but written as edges: 10 + 300 = 310 and 20 +
    // 200 = 220.
    request->update<int32_t>(ANDROID_SCALER_CROP_REGION, {10, 20, 300, 200});
    request->update<uint8_t>(ANDROID_JPEG_QUALITY, {95, 90});  // an array counts, with its first value
    request->update<float>(ANDROID_JPEG_THUMBNAIL_QUALITY, {1.0f});  // another type: absent
    frame->mCaptureRequests.set("0", request);

    auto result = std::make_shared<KyvCameraMetadata>();
    result->update<uint8_t>(ANDROID_CONTROL_AE_STATE, {2});
    result->update<int64_t>(ANDROID_SENSOR_TIMESTAMP, {5000});
    result->update<int64_t>(ANDROID_SYNC_FRAME_NUMBER, {77});
    result->update<uint8_t>(ANDROID_STATISTICS_FACE_DETECT_MODE, {2});
    result->update<uint8_t>(ANDROID_STATISTICS_FACE_SCORES, {80});
    result->update<int32_t>(ANDROID_STATISTICS_FACE_RECTANGLES, {100, 120, 300, 360});
    result->update<int32_t>(ANDROID_STATISTICS_FACE_IDS, {9});
    result->update<int32_t>(ANDROID_STATISTICS_FACE_LANDMARKS, {150, 200, 250, 200, 200, 300});
    frame->mCaptureResults.set("0", result);
    frame->mCaptureRequests.set("1", nullptr);  // an entry without metadata is skipped

    KyvFrameHistMetablock block(faceUtils);
    block.addFrameHist({nodeOf(frame)});

    // The expected face comes from the same utility the block uses, so the test pins the record
    // layout without repeating the conversion. Score and id are checked against literals at the
    // end, so that the face cannot be wrong in both places unnoticed.
    const KyvFaceList faces = faceUtils->getFullFrameFaces(std::shared_ptr<const KyvCameraMetadata>(result));
    ASSERT_NE(faces, nullptr);
    ASSERT_EQ(faces->size(), 1u);
    const camera_face_t& f = faces->front();

    Golden expected;
    expected.u8(1);
    // Table A: the full frame, then the preview.
    expected.u8(1).id8("logical").le<int64_t>(5001).le<uint64_t>(77);
    expected.u8(1).id8("0").le<int64_t>(4990).le<uint64_t>(76);
    // Table B.
    expected.u8(1).id8("0").le<uint32_t>(0x00030000).le<uint32_t>(0x0005);
    expected.entry<uint8_t>(4).absent<uint8_t>().absent<uint8_t>().absent<uint8_t>().absent<uint8_t>().absent<uint8_t>();
    expected.entry<int32_t>(100).absent<uint8_t>().absent<uint8_t>().entry<int64_t>(10000000).absent<int64_t>();
    expected.absent<int32_t>().absent<uint8_t>();
    expected.u8(1).le<int32_t>(10).le<int32_t>(20).le<int32_t>(310).le<int32_t>(220);
    expected.entry<uint8_t>(95).absent<uint8_t>();
    // Table C (request tag -1: all bits set), then its face (table D).
    expected.u8(1).id8("0").le<uint32_t>(0x7FFF0000).le<uint32_t>(0xFFFF);
    // Results use the same leading fields as requests. This one sets none of the first six, yet
    // each still takes its two bytes.
    for (int i = 0; i < 6; ++i) expected.absent<uint8_t>();
    expected.absent<int32_t>().absent<uint8_t>().absent<uint8_t>().absent<int64_t>().absent<int64_t>();
    expected.absent<int32_t>().entry<uint8_t>(2);
    expected.u8(0).zeros(16);  // no crop region
    expected.absent<uint8_t>().entry<uint8_t>(2).absent<uint8_t>().absent<uint8_t>().absent<uint8_t>();
    expected.entry<int64_t>(5000).entry<int64_t>(77).zeros(17);
    // The number of faces of this result; table D follows directly, with no padding.
    expected.u8(1);
    // The face is 23 values of 4 bytes, 92 bytes in all, in exactly this order.
    for (int32_t v : {f.score, f.id, f.rect[0], f.rect[1], f.rect[2], f.rect[3], f.left_eye[0], f.left_eye[1],
                      f.right_eye[0], f.right_eye[1], f.mouth[0], f.mouth[1], f.blink_detected, f.leye_blink,
                      f.reye_blink, f.smile_degree, f.smile_score, f.gaze_angle, f.left_right_gaze,
                      f.top_bottom_gaze, f.updown_dir, f.leftright_dir, f.roll_dir}) {
        expected.le<int32_t>(v);
    }
    // The node ends with its key timestamp and the timestamp of its preview, which is zero when
    // there is no preview.
    expected.le<int64_t>(5000).le<int64_t>(4990);

    EXPECT_EQ(blockBytes(block), expected.v);
    EXPECT_EQ(f.score, 80);
    EXPECT_EQ(f.id, 9);
    // The terms are the node count, full frame, preview, request, result and face, each list with
    // its count byte, and the two timestamps: 369 bytes. The sum catches a field that was given
    // the wrong width above.
    EXPECT_EQ(expected.v.size(), 1u + 1 + 24 + 1 + 24 + 1 + 83 + 1 + 124 + 1 + 92 + 16);
}

TEST(KyvFrameHistMetablockTest, History_BlockOfTheHistoryHoldsItsNodesOldestFirst) {
    auto hist = std::make_shared<KyvFrameHist>(nullptr);
    hist->setFrameHistMaxSize(30);
    // Timestamps of 100, 200 and 300 go in oldest first, so the block has to keep the order of
    // insertion.
    for (int64_t ts = 1; ts <= 3; ++ts) {
        auto frame = sp<KyvFrameData>::make("0");
        frame->getData()->mTimestamp.store(ts * 100);
        hist->addFrameData(frame);
    }
    const std::shared_ptr<KyvFrameHistMetablock> block = hist->getFrameHistMetaData(nullptr, nullptr);
    ASSERT_NE(block, nullptr);
    const std::vector<uint8_t> bytes = blockBytes(*block);
    // One count byte, three bare nodes of 20 bytes, and three zero bytes for the empty lists that
    // come with the null analysis.
    ASSERT_EQ(bytes.size(), 1u + 3u * 20u + 3u);
    KyvPackedCursor c(bytes.data(), bytes.size());
    EXPECT_EQ(c.get<uint8_t>(), 3);
    for (int64_t ts = 1; ts <= 3; ++ts) {
        // Skips the four zero list and presence bytes of a bare node; the skip of 8 below passes
        // its zero preview timestamp.
        c.skip(4);
        EXPECT_EQ(c.get<int64_t>(), ts * 100);
        c.skip(8);
    }
}

// ---- Pixel block.

sp<KyvFrameData> recordWithPreview(int64_t ts, bool preview) {
    auto frame = sp<KyvFrameData>::make("0");
    frame->getData()->mTimestamp.store(ts);
    // The frame id is a tenth of the timestamp, the same number the preview gets, so a reader can
    // check both from the timestamp alone.
    frame->getData()->mFrameId.store(static_cast<uint64_t>(ts / 10));
    if (preview) frame->getData()->setPreviewFrameIfAbsent(frameWith(ts, ts / 10, "0"));
    return frame;
}

TEST(KyvFrameHistPixelMetablockTest, NoPreviewWithBothPlanes_Is25ZeroBytes) {
    auto hist = std::make_shared<KyvFrameHist>(nullptr);
    hist->setFrameHistMaxSize(30);
    // This node is in the history but has no preview. With no preview to take a geometry from, the
    // block leaves even the node count at zero: 25 bytes are six 4-byte sizes and one count byte.
    hist->addFrameData(recordWithPreview(10, false));
    KyvFrameHistPixelMetablock block(hist.get());
    EXPECT_EQ(block.getId(), 0x1001000u);
    EXPECT_EQ(blockBytes(block), std::vector<uint8_t>(25, 0));
    KyvFrameHistPixelMetablock none(nullptr);
    EXPECT_EQ(blockBytes(none), std::vector<uint8_t>(25, 0));
}

TEST(KyvFrameHistPixelMetablockTest, Previews_HeaderOfTheFirstAndEveryNodesPlanes) {
    auto hist = std::make_shared<KyvFrameHist>(nullptr);
    hist->setFrameHistMaxSize(30);
    // The oldest node has no preview, so the header must come from the second one. Since a
    // geometry exists now, the node without a preview is counted and written too.
    hist->addFrameData(recordWithPreview(100, false));
    hist->addFrameData(recordWithPreview(200, true));
    hist->addFrameData(recordWithPreview(300, true));
    KyvFrameHistPixelMetablock block(hist.get());
    const std::vector<uint8_t> bytes = blockBytes(block);
    KyvPackedCursor c(bytes.data(), bytes.size());
    // Luma is 8 wide, 4 high with stride 8; chroma is 8 wide, 2 high with stride 8. That gives the
    // plane sizes below: 8 * 4 = 32 and 8 * 2 = 16.
    for (int32_t v : {8, 4, 8, 8, 2, 8}) EXPECT_EQ(c.get<int32_t>(), v);
    EXPECT_EQ(c.get<uint8_t>(), 3);
    // A node without a preview: timestamp and frame id, no planes.
    EXPECT_EQ(c.get<int64_t>(), 100);
    EXPECT_EQ(c.get<int64_t>(), 10);
    EXPECT_EQ(c.get<uint32_t>(), 0u);
    EXPECT_EQ(c.get<uint32_t>(), 0u);
    for (int64_t ts : {200, 300}) {
        EXPECT_EQ(c.get<int64_t>(), ts);
        EXPECT_EQ(c.get<int64_t>(), ts / 10);
        ASSERT_EQ(c.get<uint32_t>(), 32u);
        ASSERT_EQ(c.get<uint32_t>(), 16u);
        const uint8_t* planes = nullptr;
        // Both planes lie back to back, 32 + 16 = 48 bytes. Byte 0 is the first of luma and byte
        // 47 the last of chroma, so the two checks cover both ends.
        ASSERT_TRUE(c.skip(48, &planes));
        EXPECT_EQ(planes[0], static_cast<uint8_t>(ts));
        EXPECT_EQ(planes[47], static_cast<uint8_t>(ts));
    }
    EXPECT_TRUE(c.atEnd());
}

// The ring adds and drops nodes while the block is built: each node of the
// block appears once, in order, and the count matches the records.
TEST(KyvFrameHistPixelMetablockTest, HistoryChangingMeanwhile_EveryNodeOnceInOrder) {
    auto hist = std::make_shared<KyvFrameHist>(nullptr);
    hist->setFrameHistMaxSize(30);
    // Fills the history to its maximum before the thread starts, so that each later insert also
    // drops a node and the count can be expected to stay 30.
    for (int64_t ts = 1; ts <= 30; ++ts) hist->addFrameData(recordWithPreview(ts * 10, true));
    std::atomic<bool> done{false};
    std::thread ring([&] {
        // Continues right after the last timestamp, 300, in steps of 10. The reader relies on that
        // unbroken step to notice a lost or repeated node.
        int64_t ts = 310;
        while (!done.load()) {
            hist->addFrameData(recordWithPreview(ts, true));
            ts += 10;
        }
    });
    for (int round = 0; round < 20; ++round) {
        KyvFrameHistPixelMetablock block(hist.get());
        const std::vector<uint8_t> bytes = blockBytes(block);
        KyvPackedCursor c(bytes.data(), bytes.size());
        c.skip(24);
        const uint8_t count = c.get<uint8_t>();
        EXPECT_EQ(count, 30);
        int64_t previous = 0;
        for (uint8_t i = 0; i < count; ++i) {
            const int64_t ts = c.get<int64_t>();
            // Where the block starts depends on how far the other thread has got, so the first
            // timestamp is accepted as it is; later ones must be exactly 10 apart.
            EXPECT_EQ(ts, previous == 0 ? ts : previous + 10);
            previous = ts;
            c.skip(8);
            const uint32_t luma = c.get<uint32_t>();
            const uint32_t chroma = c.get<uint32_t>();
            c.skip(luma + chroma);
        }
        // Ending exactly here proves that the count byte and the plane sizes agree with the bytes
        // written.
        EXPECT_TRUE(c.atEnd());
    }
    // The thread loops until it sees this flag, so it has to be set before join(), which would
    // otherwise wait forever.
    done.store(true);
    ring.join();
}

}  // namespace
}  // namespace kyv
