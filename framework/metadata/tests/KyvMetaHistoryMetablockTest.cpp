// Tests of the metadata-history blob: layout text, markers, cipher parameters, CRC, sections walked by the layout.
#include "KyvMetaHistoryMetablock.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "KyvCrc32.h"
#include "KyvJpegMetadataReader.h"
#include "KyvDebugGlobals.h"
#include "KyvLogCollector.h"
#include "KyvLtStatsQueue.h"
#include "KyvMetaJson.h"
#include "KyvScopedDebugMask.h"
#include "KyvSensorQueue.h"
#include "KyvTestFrames.h"
#include "android/log.h"

namespace kyv {
namespace {

// Neither 0 nor -1, the two values for which cipherParams falls back to other parameters.
constexpr int64_t kSnapshotTime = 1733900000123456789;

// Copies the bytes out, so a test can change them without touching the block. A block that wrote
// nothing gives an empty vector.
std::vector<uint8_t> blobOf(const KyvMetaHistoryMetablock& block) {
    return std::vector<uint8_t>(block.getData(), block.getData() + block.getSize());
}

// Gets the layout text back from a constructed blob. Its size is stored unciphered, little-endian,
// in bytes 20 to 23, and the ciphered text starts at byte 24. The blob must hold at least 24 bytes
// plus that size, and snapshotTime must be the one given to construct.
std::string decipheredLayout(const std::vector<uint8_t>& blob, int64_t snapshotTime) {
    const uint32_t jsonSize = static_cast<uint32_t>(blob[20]) | static_cast<uint32_t>(blob[21]) << 8 |
                              static_cast<uint32_t>(blob[22]) << 16 | static_cast<uint32_t>(blob[23]) << 24;
    std::string text(jsonSize, '\0');
    const KyvSecureDataParams_t params = KyvMetaHistoryMetablock::cipherParams(snapshotTime);
    // The same call ciphers and deciphers: applied to ciphered bytes with the same parameters,
    // encrypt gives the plain text back.
    KyvUtils::encrypt(&params, blob.data() + 24, reinterpret_cast<unsigned char*>(&text[0]),
                      static_cast<int>(jsonSize));
    return text;
}

// The exact length pins the layout text, so an edit to it, even of one character, has to be
// matched here. Spaces and line breaks must be gone entirely.
TEST(KyvMetaHistoryMetablockTest, LayoutText_Compacts_To8413CharactersWithEveryMarkerOnce) {
    const std::string compact = compactMetaJson();
    EXPECT_EQ(compact.size(), 8413u);
    EXPECT_EQ(compact.find(' '), std::string::npos);
    EXPECT_EQ(compact.find('\n'), std::string::npos);
    // Searching backwards from position 0 can match only at the very start, so this is a
    // starts-with check.
    EXPECT_EQ(compact.rfind("{\"JsonHeader\":{\"Version\":\"1.00.000\",\"Payload\":{\"Basetimestamp\":", 0), 0u);
    for (const char* marker : {"\"META_COUNT_MARKER\"", "\"FACES_COUNT_MARKER\"", "\"ACCEL_COUNT_MARKER\"",
                               "\"ROTVECT_COUNT_MARKER\"", "\"RAW_FRAME_DUMP_MARKER\"",
                               "\"NUM_RAW_MOTION_VECTORS_COUNT_MARKER\"", "\"FILTERED_MOTION_VECTORS_COUNT_MARKER\""}) {
        // The quotes are part of the search text, so a marker is not found inside a longer one
        // that ends in the same words.
        const size_t at = compact.find(marker);
        EXPECT_NE(at, std::string::npos) << marker;
        // A second occurrence would stay in the finished layout, because replaceMarker changes
        // only the first.
        EXPECT_EQ(compact.find(marker, at + 1), std::string::npos) << marker;
    }
    EXPECT_NE(compact.find("\"MetadataData\""), std::string::npos);
}

TEST(KyvMetaHistoryMetablockTest, ReplaceMarker_FirstOccurrenceOnly_AbsentLeavesText) {
    struct Case {
        std::string text;
        std::string marker;
        std::string expected;
    };
    const Case cases[] = {
            {"a RAW_X b RAW_X", "RAW_X", "a 7 b RAW_X"},
            {"NUM_RAW_X RAW_X", "RAW_X", "NUM_7 RAW_X"},  // why the raw marker goes before its NUM_ form
            {"nothing here", "RAW_X", "nothing here"},
            {"", "RAW_X", ""},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        // The result is checked twice, as the returned value and as the changed argument, since
        // callers may use either.
        EXPECT_EQ(replaceMarker(text, c.marker, "7"), c.expected);
        EXPECT_EQ(text, c.expected);
    }
}

// As 64 unsigned bits, -1 is all ones. It and 0 must give the same parameters, and param0 must
// then be neither of those two values. Any other time goes unchanged into both param0 and param1.
TEST(KyvMetaHistoryMetablockTest, CipherParams_SnapshotTimeOrFallbackForZeroAndAllOnes) {
    const KyvSecureDataParams_t zero = KyvMetaHistoryMetablock::cipherParams(0);
    const KyvSecureDataParams_t ones = KyvMetaHistoryMetablock::cipherParams(-1);
    const KyvSecureDataParams_t time = KyvMetaHistoryMetablock::cipherParams(kSnapshotTime);
    EXPECT_EQ(zero.param0, ones.param0);
    EXPECT_EQ(zero.param1, ones.param1);
    EXPECT_NE(zero.param0, 0u);
    EXPECT_NE(zero.param0, ~uint64_t{0});
    EXPECT_EQ(time.param0, static_cast<uint64_t>(kSnapshotTime));
    EXPECT_EQ(time.param1, static_cast<uint64_t>(kSnapshotTime));
    EXPECT_EQ(time.reserved0, 0u);
    EXPECT_EQ(time.reserved1, 0u);
}

// The smallest blob: a 24-byte header, the ciphered layout, 8 bytes of base timestamp and a 4-byte
// CRC footer. The loop runs it with a normal snapshot time and with both times that use the
// fallback parameters.
TEST(KyvMetaHistoryMetablockTest, EmptyQueues_HeaderLayoutBaseTimestampFooter) {
    for (int64_t snapshot : {kSnapshotTime, int64_t{0}, int64_t{-1}}) {
        KyvLtStatsQueue stats(75);
        KyvSensorQueue sensors;
        KyvMetaHistoryMetablock block;
        EXPECT_EQ(block.getSize(), 0u);
        block.construct(snapshot, 4242, stats, sensors);
        const std::vector<uint8_t> blob = blobOf(block);
        EXPECT_EQ(block.getId(), 0x8000008u);

        const std::string layout = decipheredLayout(blob, snapshot);
        // Stops the test on a wrong size, because the reads below take their offsets from the
        // layout's length.
        ASSERT_EQ(blob.size(), 24u + layout.size() + 8u + 4u);
        EXPECT_EQ(layout.find("MARKER"), std::string::npos) << "every marker replaced";
        EXPECT_NE(layout.find("\"MetadataData\",\"Count\":\"0\""), std::string::npos);
        // This count belongs to the layout itself and is 9 even with no records, unlike the record
        // count above, which follows the queue.
        EXPECT_NE(layout.find("\"Class:sceneType\",\"Type\":\"uint16_t\",\"Count\":\"9\""), std::string::npos);
        // Word 4 holds the size of the whole blob and word 5 that of the layout text. Word 3 is
        // the CRC, which depends on the content, so the loop passes over it.
        const uint32_t words[6] = {0, 1, 1, 0, static_cast<uint32_t>(blob.size()),
                                   static_cast<uint32_t>(layout.size())};
        for (size_t i = 0; i < 6; ++i) {
            if (i == 3) continue;
            uint32_t word = 0;
            std::memcpy(&word, blob.data() + 4 * i, 4);
            EXPECT_EQ(word, words[i]) << "header word " << i;
        }
        int64_t base = 0;
        // Copied bytewise because the layout before it can have any length, so the timestamp need
        // not be aligned.
        std::memcpy(&base, blob.data() + 24 + layout.size(), 8);
        EXPECT_EQ(base, 4242);

        KyvMetaHistoryWalk walk;
        std::string error;
        EXPECT_TRUE(KyvJpegMetadataReader::walkMetaHistory(blob.data(), blob.size(), snapshot, walk, error)) << error;
        // Another snapshot time gives another cipher: the layout does not read.
        EXPECT_FALSE(KyvJpegMetadataReader::walkMetaHistory(blob.data(), blob.size(), 12345, walk, error));
    }
}

// The stored CRC is taken over the whole blob with its two copies, in bytes 12 to 15 and in the
// last four, set to zero. A reader has to zero both before it compares.
TEST(KyvMetaHistoryMetablockTest, Crc_ChangesWithEveryByteButItsTwoFields) {
    KyvLtStatsQueue stats(75);
    KyvSensorQueue sensors;
    const float values[3] = {1.0f, 2.0f, 3.0f};
    sensors.enqueue(1, 1000, 3, values);
    KyvMetaHistoryMetablock block;
    block.construct(kSnapshotTime, 0, stats, sensors);
    std::vector<uint8_t> blob = blobOf(block);
    const size_t footer = blob.size() - 4;
    // Works on a copy, so the stored fields stay in the blob, but captures the blob by reference,
    // so each call sees the byte changed by the loop below.
    auto recomputed = [&blob, footer]() {
        std::vector<uint8_t> copy = blob;
        std::memset(copy.data() + 12, 0, 4);
        std::memset(copy.data() + footer, 0, 4);
        return ssh_crc32(copy.data(), copy.size());
    };
    uint32_t stored = 0;
    std::memcpy(&stored, blob.data() + 12, 4);
    ASSERT_EQ(recomputed(), stored);
    uint32_t inFooter = 0;
    std::memcpy(&inFooter, blob.data() + footer, 4);
    EXPECT_EQ(inFooter, stored);
    for (size_t i = 0; i < blob.size(); ++i) {
        // XOR with a nonzero value is sure to change the byte, and the same XOR at the end of the
        // round restores it, so exactly one byte differs at a time. A CRC-32 detects every change
        // confined to one byte, so the inequality below cannot fail by chance.
        blob[i] ^= 0x5A;
        const bool crcField = (i >= 12 && i < 16) || i >= footer;
        if (crcField) {
            EXPECT_EQ(recomputed(), stored) << "byte " << i;
        } else {
            EXPECT_NE(recomputed(), stored) << "byte " << i;
        }
        blob[i] ^= 0x5A;
    }
}

// Makes construct see a failed buffer allocation without the process really running out of memory.
class NoCipherBufferBlock : public KyvMetaHistoryMetablock {
protected:
    bool allocateCipherBuffer(size_t, std::vector<uint8_t>&) override { return false; }
};

// A layout stored in plain text would be deciphered into garbage by every
// reader: without the cipher buffer the blob is not written at all.
TEST(KyvMetaHistoryMetablockTest, NoCipherBuffer_WritesNoBlob) {
    // Must exist before construct runs, or the error line would be missed.
    test::LogCollector logs(ANDROID_LOG_ERROR, "KyvMetaHistoryMetablock");
    KyvLtStatsQueue stats(75);
    KyvSensorQueue sensors;
    NoCipherBufferBlock block;
    block.construct(kSnapshotTime, 0, stats, sensors);
    // The failure shows in the block itself: size 0, as before construct, and a null data pointer.
    EXPECT_EQ(block.getSize(), 0u);
    EXPECT_EQ(block.getData(), nullptr);
    EXPECT_TRUE(logs.contains("KyvMetaHistoryMetablock: construct: Failure: unable to encrypt JSON; using plain-text."));
}

// Builds a record whose contents follow from ts, so expected totals can be worked out by hand. It
// has ts % 6 faces and ts % 5 + 1 motion vectors of four bytes each: ts 6 gives no faces and 2
// vectors, ts 11 gives five faces and 2 vectors.
KyvLtStatsNode_t nodeWith(int64_t ts, bool frame) {
    KyvLtStatsNode_t node;
    node.timestamp = ts;
    node.cameraId = "0";
    node.scenes = {{4, 80, 3, 5}};
    node.derived.previewFacesValid = true;
    node.derived.faces.resize(static_cast<size_t>(ts % 6));
    node.analysis = sp<Kyv_Analysis_t>::make();
    Kyv_motionScores_t scores;
    scores.valid = 1;
    scores.raw.valid = 1;
    scores.raw.numBlocks = static_cast<int32_t>(ts % 5) + 1;
    scores.raw.vectors = sp<KyvAdvBuffer>::make(KYV_BUFFER_TYPE_HEAP, static_cast<size_t>(scores.raw.numBlocks) * 4);
    // Copied only after raw is complete. The copy takes the pointer, so raw and filtered refer to
    // one vector buffer, and bytes written to it later show in both.
    scores.filtered = scores.raw;
    node.analysis->setMotionScores(scores);
    node.groundTruths = {"label"};
    if (frame) node.rawFrame = test::makeFlatFrame(static_cast<uint8_t>(ts), 64, 48);
    return node;
}

// The whole blob with every section filled, walked by its own layout.
TEST(KyvMetaHistoryMetablockTest, FullQueues_EverySectionWalksByTheLayoutToTheFooter) {
    KyvLtStatsQueue stats(75);
    stats.setDebugOptions(2);
    // Five more than the queue holds, so the records with ts 1 to 5 drop out and 6 to 80 remain.
    for (int64_t ts = 1; ts <= 80; ++ts) stats.insert(nodeWith(ts, true));
    KyvSensorQueue sensors;
    const float v[5] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    for (int64_t i = 0; i < 50; ++i) {
        // The types are enqueued in turn, yet each section must come out with its own 50 samples.
        for (int32_t type : {1, 2, 4, 11, 15}) sensors.enqueue(type, 1000000 + i * 5000000, 5, v);
    }
    sensors.enqueue(8, 1000, 1, v);  // a type the blob does not carry
    const sp<KyvPixelFrameData> extra = test::makeFlatFrame(90, 64, 48);

    KyvMetaHistoryMetablock block;
    block.construct(kSnapshotTime, 77, stats, sensors, {extra});
    const std::vector<uint8_t> blob = blobOf(block);
    KyvMetaHistoryWalk walk;
    std::string error;
    ASSERT_TRUE(KyvJpegMetadataReader::walkMetaHistory(blob.data(), blob.size(), kSnapshotTime, walk, error)) << error;
    EXPECT_EQ(walk.baseTimestamp, 77);
    EXPECT_EQ(walk.metaCount, 75u);
    size_t faces = 0;
    // A record contributes at most four faces, so one with five counts as four. Six successive
    // records give 0+1+2+3+4+4 = 14; the 75 records are twelve such rounds, 168, plus 0+1+2 for ts
    // 78 to 80, in all 171.
    for (int64_t ts = 6; ts <= 80; ++ts) faces += std::min<size_t>(static_cast<size_t>(ts % 6), 4);
    EXPECT_EQ(walk.faceCount, faces);
    for (size_t s = 0; s < 5; ++s) EXPECT_EQ(walk.sensors[s], 50u) << "sensor section " << s;
    EXPECT_EQ(walk.rawMvCount, 75u);
    EXPECT_EQ(walk.filteredMvCount, 75u);
    // The oldest record (ts 6) holds 2 vectors; the layout declares them.
    EXPECT_NE(walk.layout.find("\"motionVectors\",\"Type\":\"mv_t\",\"Count\":\"2\""), std::string::npos);
    // All 75 records have a frame, but only two dumps labelled "Dft" and one labelled "Aux" are
    // expected.
    ASSERT_EQ(walk.dumps.size(), 3u);
    tjhandle handle = tjInitDecompress();
    for (size_t i = 0; i < walk.dumps.size(); ++i) {
        const auto& dump = walk.dumps[i];
        EXPECT_EQ(dump.label, i < 2 ? "Dft" : "Aux");
        EXPECT_EQ(dump.format, "jpg");
        int width = 0, height = 0, subsamp = 0, colorspace = 0;
        // Dump offsets count from the start of the blob. Reading the JPEG header there shows that
        // the offset is right and that the size declared in the layout matches the picture.
        ASSERT_EQ(tjDecompressHeader3(handle, blob.data() + dump.offset, static_cast<unsigned long>(dump.size),
                                      &width, &height, &subsamp, &colorspace),
                  0);
        EXPECT_EQ(width, dump.width);
        EXPECT_EQ(height, dump.height);
        // The "Dft" dumps are grayscale and the "Aux" dump has colour.
        EXPECT_EQ(subsamp == TJSAMP_GRAY, i < 2);
    }
    tjDestroy(handle);
}


// With both queues' detail logging on, the statistics queue is printed before
// the sensor queue.
TEST(KyvMetaHistoryMetablockTest, Construct_WithQueueLogging_PrintsTheStatisticsQueueFirst) {
    KyvLtStatsQueue stats(75);
    stats.insert(nodeWith(1, false));
    KyvSensorQueue sensors;
    const float v[5] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    sensors.enqueue(1, 1000000, 5, v);
    test::ScopedDebugMask mask(KyvLtStatsQueue::kLogMetaHistory | KYV_LOGDD_SENSOR_QUEUE);
    // Created after the queues are filled, so it collects the lines of construct and none from
    // insert or enqueue.
    test::LogCollector log(ANDROID_LOG_DEBUG);
    KyvMetaHistoryMetablock block;
    block.construct(kSnapshotTime, 77, stats, sensors);
    std::vector<std::string> prints;
    for (const std::string& line : log.lines()) {
        if (line.find(": printQueue: ") != std::string::npos) prints.push_back(line);
    }
    // Comparing whole lists checks the order and also that neither queue is printed twice.
    EXPECT_EQ(prints, (std::vector<std::string>{"KyvLtStatsQueue: printQueue: queue-size=1",
                                                "KyvSensorQueue: printQueue: type:1 queue-size:1"}));
}

// Keeps the count lines as well, which fixes the finer order: the statistics queue is printed,
// then its records and faces are written, and only then is the sensor queue printed. facesCount is
// 1 because the record with ts 1 has 1 % 6 faces.
TEST(KyvMetaHistoryMetablockTest, Construct_WithQueueLogging_PrintsTheSensorQueueAfterTheRecordCounts) {
    KyvLtStatsQueue stats(75);
    stats.insert(nodeWith(1, false));
    KyvSensorQueue sensors;
    const float v[3] = {0.1f, 0.2f, 0.3f};
    sensors.enqueue(1, 1000000, 3, v);
    test::ScopedDebugMask mask(KyvLtStatsQueue::kLogMetaHistory | KYV_LOGDD_SENSOR_QUEUE);
    test::LogCollector log(ANDROID_LOG_DEBUG);
    KyvMetaHistoryMetablock block;
    block.construct(kSnapshotTime, 77, stats, sensors);
    std::vector<std::string> order;
    for (const std::string& line : log.lines()) {
        if (line.find(": printQueue: ") != std::string::npos || line.find("Count=") != std::string::npos) {
            order.push_back(line);
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"KyvLtStatsQueue: printQueue: queue-size=1",
                                               "KyvLtStatsQueue: writePackedData: metaCount=1",
                                               "KyvLtStatsQueue: writePackedDataFaces: facesCount=1",
                                               "KyvSensorQueue: printQueue: type:1 queue-size:1"}));
}

// The stored bytes of a blob with every section but the frame dumps filled
// (75 records with faces and vectors of known values, 50 samples of each
// sensor type), pinned by its length and the bitwise CRC-32 of the whole:
// the writers may get faster, never write another byte.
TEST(KyvMetaHistoryMetablockTest, FullQueues_WritesTheStoredBytes) {
    // Snapshot time, base timestamp and all contents are fixed, so each run must give the same
    // bytes. A change to nodeWith also changes the pinned values at the end.
    KyvLtStatsQueue stats(75);
    for (int64_t ts = 1; ts <= 80; ++ts) {
        KyvLtStatsNode_t node = nodeWith(ts, false);
        for (size_t i = 0; i < node.derived.faces.size(); ++i) {
            camera_face_t& face = node.derived.faces[i];
            // Set first, because the rectangle is derived from it: for ts 80 and the second face
            // the id is 801, rect[0] is 901 and rect[2] is 1201.
            face.id = static_cast<int32_t>(ts * 10 + i);
            face.score = 90;
            face.rect[0] = 100 + face.id;
            face.rect[2] = 400 + face.id;
            face.smile_degree = 7;
        }
        const Kyv_motionScores_t& scores = node.analysis->getMotionScores();
        uint8_t* vectors = scores.raw.vectors->getData();
        // Fills the buffer that nodeWith gave to both raw and filtered. The value wraps at 256:
        // for ts 79 the last of the 20 bytes is 237 + 19, stored as 0.
        for (int32_t i = 0; i < scores.raw.numBlocks * 4; ++i) vectors[i] = static_cast<uint8_t>(ts * 3 + i);
        node.groundTruths = {"cat", "indoor"};
        stats.insert(node);
    }
    KyvSensorQueue sensors;
    const float v[5] = {0.1f, 0.2f, 9.8f, 0.3f, 0.4f};
    for (int64_t i = 0; i < 50; ++i) {
        for (int32_t type : {1, 2, 4, 11, 15}) sensors.enqueue(type, 1000000 + i * 5000000, 5, v);
    }

    KyvMetaHistoryMetablock block;
    block.construct(kSnapshotTime, 77, stats, sensors);
    const std::vector<uint8_t> blob = blobOf(block);
    EXPECT_EQ(blob.size(), 51534u);
    // Unlike the CRC stored in the blob, this one covers the two CRC fields as they stand. It
    // comes from ssh_crc32Ref and not from the ssh_crc32 of the CRC test, so an error in the
    // latter cannot confirm itself here.
    EXPECT_EQ(ssh_crc32Ref(blob.data(), blob.size()), 0x408517CEu);
}

}  // namespace
}  // namespace kyv
