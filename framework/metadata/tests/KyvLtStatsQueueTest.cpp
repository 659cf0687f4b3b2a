// Tests of KyvLtStatsQueue: bounds, raw-frame option, and the packed metadata, face, motion-vector and frame-dump records.
#include "KyvLtStatsQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "KyvAdvBuffer.h"
#include "KyvCameraMetadata.h"
#include "KyvCameraTags.h"
#include "KyvFrameData.h"
#include "KyvPackedCursor.h"
#include "KyvTestFrames.h"

namespace kyv {
namespace {

// Checks a bounded queue of per-frame records and the binary records it writes. The helpers build
// nodes, faces and motion vectors with predictable values; the tests insert them, let the queue
// append to a byte vector, and walk the result with a cursor. Since the packed fields carry no
// names, the order and width of the reads are the format, and a change to a writer has to be
// matched here. The remaining tests cover the size limit, which records keep their raw frame, and
// inserts that run while another thread writes.
KyvLtStatsNode_t makeNode(int64_t ts, bool withFrame = false) {
    KyvLtStatsNode_t node;
    node.timestamp = ts;
    node.cameraId = "0";
    if (withFrame) node.rawFrame = test::makeFlatFrame(static_cast<uint8_t>(ts), 64, 64);
    return node;
}

camera_face_t makeFace(int32_t id) {
    camera_face_t face;
    face.id = id;
    face.score = 90;
    // The horizontal edges depend on the id, so a face written in the wrong order shows: id 2
    // spans 20 to 320.
    face.rect[0] = 10 * id;
    face.rect[1] = 20;
    face.rect[2] = 10 * id + 300;  // beyond int8 but within int16
    face.rect[3] = 120;
    face.left_eye[0] = 1;
    face.left_eye[1] = 2;
    face.right_eye[0] = 3;
    face.right_eye[1] = 4;
    face.mouth[0] = 5;
    face.mouth[1] = 6;
    face.smile_degree = 7;
    // A negative value checks that the sign survives the narrowing to one byte.
    face.reye_blink = -3;
    return face;
}

sp<Kyv_Analysis_t> analysisWithVectors(int32_t numBlocks, size_t bufferPairs, bool filtered) {
    auto analysis = sp<Kyv_Analysis_t>::make();
    Kyv_motionScores_t scores;
    scores.valid = 1;
    // A reference into the local scores, so just one of the two fields is filled and the other
    // stays without vectors. The field must be complete before the scores are handed to the
    // analysis.
    Kyv_motionVectorField_t& field = filtered ? scores.filtered : scores.raw;
    field.valid = 1;
    field.width = 480;
    field.height = 270;
    field.numBlocks = numBlocks;
    field.columns = 4;
    field.rows = 3;
    // A vector is a pair of 16-bit numbers, 4 bytes. The buffer size is independent of numBlocks,
    // so that the two can disagree on purpose.
    field.vectors = sp<KyvAdvBuffer>::make(KYV_BUFFER_TYPE_HEAP, bufferPairs * 4);
    auto* pairs = reinterpret_cast<int16_t*>(field.vectors->getData());
    // Numbers run on from -3 without a gap, two for each vector: 12 vectors hold -3 to 20. A lost,
    // repeated or swapped value breaks the run, and the start covers negative ones.
    for (size_t i = 0; i < bufferPairs * 2; ++i) pairs[i] = static_cast<int16_t>(i - 3);
    analysis->setMotionScores(scores);
    return analysis;
}

TEST(KyvLtStatsQueueTest, Insert_BeyondMaximum_DropsTheOldest) {
    KyvLtStatsQueue queue(75);
    // One insert more than the queue holds, so the record with timestamp 1 has to go. The snapshot
    // is newest first: 76 in front, 2 at the back.
    for (int64_t ts = 1; ts <= 76; ++ts) queue.insert(makeNode(ts));
    const std::vector<KyvLtStatsNode_t> nodes = queue.snapshot();
    ASSERT_EQ(nodes.size(), 75u);
    EXPECT_EQ(nodes.front().timestamp, 76);
    EXPECT_EQ(nodes.back().timestamp, 2);
    EXPECT_FALSE(queue.isExist(makeNode(1)));
    // The node passed in is a fresh one, so records are matched by their content and not by object
    // identity.
    queue.remove(makeNode(40));
    EXPECT_FALSE(queue.isExist(makeNode(40)));
    EXPECT_EQ(queue.size(), 74u);
}

TEST(KyvLtStatsQueueTest, RawFrameOption_KeepsFramesOfThatManyNewestRecords) {
    struct Case {
        int option;
        size_t holding;
    };
    for (const Case c : {Case{3, 3}, Case{0, 0}, Case{1, 1}}) {
        KyvLtStatsQueue queue(75);
        queue.setDebugOptions(c.option);
        // Each of the 12 records arrives with a raw frame, so the queue has to take frames away
        // from older records as new ones come in, while the records themselves stay.
        for (int64_t ts = 1; ts <= 12; ++ts) queue.insert(makeNode(ts, true));
        const std::vector<KyvLtStatsNode_t> nodes = queue.snapshot();
        size_t holding = 0;
        for (size_t i = 0; i < nodes.size(); ++i) {
            if (nodes[i].rawFrame != nullptr) {
                ++holding;
                // The snapshot is newest first, so an index below the expected number means the
                // frame belongs to one of the newest records. The total alone would not show which
                // ones kept theirs.
                EXPECT_LT(i, c.holding) << "option " << c.option;
            }
        }
        EXPECT_EQ(holding, c.holding) << "option " << c.option;
    }
}

TEST(KyvLtStatsQueueTest, EmptyQueue_WritesNothingAndCountsZero) {
    KyvLtStatsQueue queue(75);
    std::vector<uint8_t> out;
    size_t bytes = 0;
    EXPECT_EQ(queue.writePackedData(out, bytes), 0);
    EXPECT_EQ(queue.writePackedDataFaces(out, bytes), 0);
    const auto raw = queue.writePackedDataRawMV(out, bytes);
    const auto filtered = queue.writePackedDataFilteredMV(out, bytes);
    EXPECT_TRUE(queue.writePackedDataPixelFrameData(out, bytes, 3, {}, true).empty());
    // The markers must be in the map even when nothing was written, because at() throws on a
    // missing key.
    EXPECT_EQ(raw.at(KyvLtStatsNode_t::rawMVCountMarker), 0);
    EXPECT_EQ(raw.at(KyvLtStatsNode_t::numRawMVCountMarker), 0);
    EXPECT_EQ(filtered.at(KyvLtStatsNode_t::filteredMVCountMarker), 0);
    EXPECT_EQ(filtered.at(KyvLtStatsNode_t::numFilteredMVCountMarker), 0);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(bytes, 0u);
}

// A record built from a frame record with every part set, walked field by
// field at the widths the record declares.
TEST(KyvLtStatsQueueTest, MetadataRecord_FromAFullFrameRecord_WritesEveryFieldAtItsWidth) {
    auto frame = sp<KyvFrameData_t>::make("0");
    frame->mTimestamp.store(123456789);
    frame->setFaceScene(true);
    // This class lands in the third slot because its type is 4. The second class, 0x20000, is not
    // among the listed types and goes to the last slot, whose type is written as 0.
    frame->addScene({4, 80, 7, 9});
    frame->addScene({0x20000, 50, 2, 3});
    frame->setZoom(true, 2.5f);
    frame->addPreviewFaces({makeFace(1), makeFace(2)});
    frame->setOrientation({10.0f, -20.0f, 30.0f, 90});
    Kyv_Location_t loc;
    loc.valid = true;
    loc.provider = "gps";
    loc.latitude = 48.5;
    loc.longitude = 2.25;
    loc.accuracy = 3.0f;
    loc.altitude = 100.0;
    loc.altitudeAccuracy = 1.0f;
    loc.speed = 0.5f;
    loc.speedAccuracy = 0.25f;
    loc.bearing = 45.0f;
    loc.bearingAccuracy = 5.0f;
    frame->setLocation(loc);
    frame->mAnalysisData = sp<Kyv_Analysis_t>::make();
    frame->mAnalysisData->mFrameScore.store(77);
    frame->mAnalysisData->mSobelScore.store(1.5f);
    frame->mAnalysisData->mBlinked.store(1);
    Kyv_camMotionType_t cam;
    cam.timeStampNs = 555;
    cam.frameId = 42;
    cam.camMotionMode = 2;
    cam.anyMotionCount = 6;
    frame->mAnalysisData->setCamMotion(cam);
    frame->setTouchEvent({1, 100, 200, 100});
    frame->setSWFlashEvent({1, 300});
    frame->setRefocusPos({1, 5, 6, 7, 8});
    frame->setGroundTruths({"cat", "dog"});
    auto result = std::make_shared<KyvCameraMetadata>();
    result->update<uint8_t>(ANDROID_CONTROL_AE_ANTIBANDING_MODE, {3});
    result->update<uint8_t>(ANDROID_FLASH_STATE, {2});
    result->update<float>(ANDROID_LENS_FOCUS_DISTANCE, {0.75f});
    result->update<uint8_t>(ANDROID_NOISE_REDUCTION_MODE, {1});
    result->update<int64_t>(ANDROID_SENSOR_EXPOSURE_TIME, {33000000});
    result->update<int32_t>(ANDROID_SENSOR_SENSITIVITY, {400});
    // Filed under the same camera id the node is built with below.
    frame->mCaptureResults.set("0", result);

    KyvLtStatsQueue queue(75);
    // The node is built from the frame record here, so this test covers the extraction as well as
    // the writing.
    queue.insert(KyvLtStatsNode_t("0", frame));
    std::vector<uint8_t> out;
    size_t bytes = 0;
    ASSERT_EQ(queue.writePackedData(out, bytes), 1);
    // The output started empty, so the reported byte count has to equal its size.
    ASSERT_EQ(bytes, out.size());

    KyvPackedCursor c(out.data(), out.size());
    EXPECT_EQ(c.get<int64_t>(), 123456789);
    EXPECT_EQ(c.getString(), "0");
    EXPECT_EQ(c.get<uint16_t>(), 1);
    // Four arrays of nine 16-bit values follow each other: the types, then one array for each of
    // the other three scene values. They are stored by column, not scene by scene.
    const uint16_t types[9] = {1, 2, 4, 8, 16, 32, 64, 128, 0};
    for (uint16_t t : types) EXPECT_EQ(c.get<uint16_t>(), t);
    // The third column holds 80, 7, 9 of the scene with type 4 and the last one 50, 2, 3 of the
    // unlisted type; unused slots are zero.
    const uint16_t expected[3][9] = {{0, 0, 80, 0, 0, 0, 0, 0, 50}, {0, 0, 7, 0, 0, 0, 0, 0, 2},
                                     {0, 0, 9, 0, 0, 0, 0, 0, 3}};
    for (const auto& row : expected) {
        for (uint16_t v : row) EXPECT_EQ(c.get<uint16_t>(), v);
    }
    EXPECT_EQ(c.get<uint16_t>(), 1);
    EXPECT_EQ(c.get<float>(), 2.5f);
    EXPECT_EQ(c.get<uint16_t>(), 1);
    // Only the number of faces is part of this record; the faces themselves have a writer of their
    // own.
    EXPECT_EQ(c.get<uint8_t>(), 2);
    EXPECT_EQ(c.get<float>(), 10.0f);
    EXPECT_EQ(c.get<float>(), -20.0f);
    EXPECT_EQ(c.get<float>(), 30.0f);
    EXPECT_EQ(c.get<uint16_t>(), 90);
    EXPECT_EQ(c.get<uint8_t>(), 1);
    EXPECT_EQ(c.getString(), "gps");
    EXPECT_EQ(c.get<double>(), 48.5);
    EXPECT_EQ(c.get<double>(), 2.25);
    EXPECT_EQ(c.get<float>(), 3.0f);
    EXPECT_EQ(c.get<double>(), 100.0);
    for (float v : {1.0f, 0.5f, 0.25f, 45.0f, 5.0f}) EXPECT_EQ(c.get<float>(), v);
    EXPECT_EQ(c.get<int32_t>(), 77);
    EXPECT_EQ(c.get<float>(), 1.5f);
    // The test sets no value for these two floats. They are read just to move the cursor, as are
    // the other reads without a check.
    c.get<float>();
    c.get<float>();
    EXPECT_EQ(c.get<int32_t>(), 1);
    // The first two of these six are the motion score and its error, which the next test checks.
    for (int i = 0; i < 6; ++i) c.get<float>();
    EXPECT_EQ(c.get<int64_t>(), 555);
    EXPECT_EQ(c.get<uint64_t>(), 42u);
    EXPECT_EQ(c.get<uint8_t>(), 2);
    for (int i = 0; i < 3; ++i) c.get<uint8_t>();
    EXPECT_EQ(c.get<uint8_t>(), 6);
    c.get<float>();
    c.get<float>();
    c.get<uint16_t>();
    EXPECT_EQ(c.get<int32_t>(), 1);
    EXPECT_EQ(c.get<int64_t>(), 100);
    EXPECT_EQ(c.get<int64_t>(), 200);
    EXPECT_EQ(c.get<int64_t>(), 100);
    EXPECT_EQ(c.get<int32_t>(), 1);
    EXPECT_EQ(c.get<int64_t>(), 300);
    EXPECT_EQ(c.get<uint16_t>(), 1);
    for (int32_t v : {5, 6, 7, 8}) EXPECT_EQ(c.get<int32_t>(), v);
    // The ground truths are joined with commas into one NUL-terminated string, however many there
    // are.
    EXPECT_EQ(c.getString(), "cat,dog");
    // The first byte is the antibanding mode and the last the flash state. The ten between them
    // belong to tags the result lacks, which are written as 0 so that the record keeps its layout.
    const uint8_t results[12] = {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
    for (uint8_t v : results) EXPECT_EQ(c.get<uint8_t>(), v);
    EXPECT_EQ(c.get<float>(), 0.75f);
    EXPECT_EQ(c.get<float>(), 0.0f);  // no focus range: two zero floats
    EXPECT_EQ(c.get<float>(), 0.0f);
    EXPECT_EQ(c.get<uint8_t>(), 0);
    EXPECT_EQ(c.get<uint8_t>(), 1);
    EXPECT_EQ(c.get<int64_t>(), 33000000);
    EXPECT_EQ(c.get<int64_t>(), 0);
    EXPECT_EQ(c.get<int32_t>(), 400);
    // Reaching the end exactly shows that the record has no field beyond those read above.
    EXPECT_TRUE(c.atEnd());
}

// The frame-motion score and error are written as the analysis holds them,
// whatever its valid flag says.
TEST(KyvLtStatsQueueTest, MetadataRecord_WhenSubjectMotionNotValid_WritesTheHeldScoreAndError) {
    auto frame = sp<KyvFrameData_t>::make("0");
    frame->mAnalysisData = sp<Kyv_Analysis_t>::make();
    Kyv_motionScores_t scores;
    // The flag says invalid while score and error hold values, so a writer that tested the flag
    // first would put something else in the record.
    scores.valid = 0;
    scores.score = 3.5f;
    scores.frameError = 1.25f;
    frame->mAnalysisData->setMotionScores(scores);
    KyvLtStatsQueue queue(75);
    queue.insert(KyvLtStatsNode_t("0", frame));
    std::vector<uint8_t> out;
    size_t bytes = 0;
    ASSERT_EQ(queue.writePackedData(out, bytes), 1);
    KyvPackedCursor c(out.data(), out.size());
    c.get<int64_t>();
    c.getString();
    for (int i = 0; i < 1 + 36; ++i) c.get<uint16_t>();  // face scene, then the four class arrays
    c.get<uint16_t>();
    c.get<float>();
    c.get<uint16_t>();
    c.get<uint8_t>();
    for (int i = 0; i < 3; ++i) c.get<float>();
    c.get<uint16_t>();
    c.get<uint8_t>();
    c.getString();
    c.get<double>();
    c.get<double>();
    c.get<float>();
    c.get<double>();
    for (int i = 0; i < 5; ++i) c.get<float>();
    c.get<int32_t>();
    // The Sobel score and the two floats after it; the blink value comes next, and then the two
    // floats under test.
    for (int i = 0; i < 3; ++i) c.get<float>();
    c.get<int32_t>();
    EXPECT_EQ(c.get<float>(), 3.5f);
    EXPECT_EQ(c.get<float>(), 1.25f);
}

TEST(KyvLtStatsQueueTest, Faces_SixFaces_CountSixAndFourFaceRecords) {
    KyvLtStatsNode_t node = makeNode(9);
    // The faces go straight into the derived part of the node, without a frame record to take them
    // from.
    for (int32_t id = 1; id <= 6; ++id) node.derived.faces.push_back(makeFace(id));
    node.derived.previewFacesValid = true;
    KyvLtStatsQueue queue(75);
    queue.insert(node);

    std::vector<uint8_t> meta;
    size_t metaBytes = 0;
    queue.writePackedData(meta, metaBytes);
    // The face count follows the camera id, the flag, the classes, zoom
    // valid, zoom ratio and faces valid.
    const size_t countAt = 8 + 2 + 2 + 4 * 9 * 2 + 2 + 4 + 2;
    // The offset comes to 92: timestamp 8, id "0" with its NUL 2, flag 2, class arrays 72, then 2,
    // 4 and 2.
    ASSERT_GT(meta.size(), countAt);
    EXPECT_EQ(meta[countAt], 6);

    std::vector<uint8_t> faces;
    size_t faceBytes = 0;
    // The metadata record reports all 6 faces, but face records stop at 4 for this node. A reader
    // must not use the one count for the other.
    ASSERT_EQ(queue.writePackedDataFaces(faces, faceBytes), 4);
    // One face takes 41 bytes: timestamp 8, id 1, rectangle 8, score 1, eyes and mouth 12, smile
    // 1, nine zero bytes and the right-eye blink 1.
    ASSERT_EQ(faces.size(), 4u * 41u);
    KyvPackedCursor c(faces.data(), faces.size());
    for (int32_t id = 1; id <= 4; ++id) {
        // Each face record repeats the timestamp of its node, which is how a reader can tell where
        // it belongs.
        EXPECT_EQ(c.get<int64_t>(), 9);
        EXPECT_EQ(c.get<int8_t>(), id);
        EXPECT_EQ(c.get<int16_t>(), 10 * id);
        EXPECT_EQ(c.get<int16_t>(), 20);
        EXPECT_EQ(c.get<int16_t>(), 10 * id + 300);
        EXPECT_EQ(c.get<int16_t>(), 120);
        EXPECT_EQ(c.get<int8_t>(), 90);
        for (int16_t v : {1, 2, 3, 4, 5, 6}) EXPECT_EQ(c.get<int16_t>(), v);
        EXPECT_EQ(c.get<int8_t>(), 7);
        for (int i = 0; i < 9; ++i) EXPECT_EQ(c.get<int8_t>(), 0);
        EXPECT_EQ(c.get<int8_t>(), -3);
    }
    EXPECT_TRUE(c.atEnd());
}

// The count byte wraps no more: a record with more than 255 faces says 255.
TEST(KyvLtStatsQueueTest, Faces_MoreThan255_CountStopsAt255) {
    KyvLtStatsNode_t node = makeNode(1);
    // Cut to one byte, 300 would read as 44, so the count has to be limited before it is narrowed.
    node.derived.faces.assign(300, makeFace(1));
    KyvLtStatsQueue queue(75);
    queue.insert(node);
    std::vector<uint8_t> meta;
    size_t bytes = 0;
    queue.writePackedData(meta, bytes);
    EXPECT_EQ(meta[8 + 2 + 2 + 72 + 2 + 4 + 2], 255);
}

// A record writes the vectors its buffer holds, and says so in its count.
TEST(KyvLtStatsQueueTest, MotionVectors_CountBeyondBuffer_WritesWhatTheBufferHolds) {
    struct Case {
        int32_t numBlocks;
        size_t bufferPairs;
        // The smaller of the claimed count and the vectors in the buffer; -1 stands for no record
        // at all, not even a header, as with the empty buffer.
        int32_t written;
    };
    // 300 pairs: more than one of the writer's copy chunks, which must join seamlessly.
    for (const Case c : {Case{12, 12, 12}, Case{100, 5, 5}, Case{3, 12, 3}, Case{12, 0, -1}, Case{300, 300, 300},
                         Case{400, 129, 129}}) {
        for (bool filtered : {false, true}) {
            KyvLtStatsNode_t node = makeNode(7);
            node.analysis = analysisWithVectors(c.numBlocks, c.bufferPairs, filtered);
            KyvLtStatsQueue queue(75);
            queue.insert(node);
            std::vector<uint8_t> out;
            size_t bytes = 0;
            const auto counts = filtered ? queue.writePackedDataFilteredMV(out, bytes)
                                         : queue.writePackedDataRawMV(out, bytes);
            // The other kind of vectors is absent: nothing is written for it.
            std::vector<uint8_t> other;
            size_t otherBytes = 0;
            // Calls the writer of the kind this node lacks, to show that the two kinds are not
            // mixed up.
            if (filtered) {
                queue.writePackedDataRawMV(other, otherBytes);
            } else {
                queue.writePackedDataFilteredMV(other, otherBytes);
            }
            EXPECT_TRUE(other.empty());
            const std::string& countMarker =
                    filtered ? KyvLtStatsNode_t::filteredMVCountMarker : KyvLtStatsNode_t::rawMVCountMarker;
            const std::string& numMarker =
                    filtered ? KyvLtStatsNode_t::numFilteredMVCountMarker : KyvLtStatsNode_t::numRawMVCountMarker;
            if (c.written < 0) {
                EXPECT_TRUE(out.empty());
                EXPECT_EQ(counts.at(countMarker), 0);
                continue;
            }
            EXPECT_EQ(counts.at(countMarker), 1);
            // One marker counts records, the other vectors. With a single record the latter equals
            // the count in its header.
            EXPECT_EQ(counts.at(numMarker), c.written);
            KyvPackedCursor cur(out.data(), out.size());
            EXPECT_EQ(cur.get<int64_t>(), 7);
            EXPECT_EQ(cur.get<int16_t>(), 480);
            EXPECT_EQ(cur.get<int16_t>(), 270);
            // The header carries the number actually written, not the claimed one: for 100 claimed
            // and 5 held it says 5, so a reader can rely on it to find the next record.
            EXPECT_EQ(cur.get<int32_t>(), c.written);
            EXPECT_EQ(cur.get<int16_t>(), 4);
            EXPECT_EQ(cur.get<int16_t>(), 3);
            // The same run from -3 that the helper stored. For 300 vectors these are 600 numbers,
            // and a gap or overlap between two copy chunks would break the run.
            for (int32_t i = 0; i < c.written * 2; ++i) EXPECT_EQ(cur.get<int16_t>(), i - 3);
            EXPECT_TRUE(cur.atEnd()) << c.numBlocks << "/" << c.bufferPairs;
        }
    }
}

struct DumpRecord {
    std::string label;
    int64_t ts = 0;
    int64_t frameNumber = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::string format;
    std::vector<uint8_t> data;
};

std::vector<DumpRecord> readDumps(const std::vector<uint8_t>& out) {
    std::vector<DumpRecord> records;
    KyvPackedCursor c(out.data(), out.size());
    // Records have no overall count, so reading goes on until the bytes run out or the cursor
    // reports a failure.
    while (c.ok() && !c.atEnd()) {
        DumpRecord r;
        r.label = c.getString();
        r.ts = c.get<int64_t>();
        r.frameNumber = c.get<int64_t>();
        r.width = c.get<int32_t>();
        r.height = c.get<int32_t>();
        r.format = c.getString();
        const int32_t size = c.get<int32_t>();
        EXPECT_EQ(c.getString(), KyvLtStatsNode_t::binDataStartMaker);
        const uint8_t* at = nullptr;
        // The sign is tested before the cast, since a negative size would turn into a huge one.
        // Leaving the loop here keeps the partial record out of the result, and the caller's count
        // check then fails.
        if (size < 0 || !c.skip(static_cast<size_t>(size), &at)) break;
        r.data.assign(at, at + size);
        EXPECT_EQ(c.getString(), KyvLtStatsNode_t::binDataEndMaker);
        records.push_back(r);
    }
    EXPECT_TRUE(c.atEnd());
    return records;
}

TEST(KyvLtStatsQueueTest, FrameDumps_NewestRecordFramesThenExtraFrames) {
    KyvLtStatsQueue queue(75);
    // Two of the five records keep their raw frame, which matches the limit of 2 passed to the
    // writer below.
    queue.setDebugOptions(2);
    for (int64_t ts = 1; ts <= 5; ++ts) queue.insert(makeNode(ts, true));
    const sp<KyvPixelFrameData> extra = test::makeFlatFrame(128, 64, 32);
    extra->setTimestamp(99);
    extra->setFrameNumber(7);

    for (bool jpeg : {true, false}) {
        std::vector<uint8_t> out;
        size_t bytes = 0;
        // The returned sizes follow the order of the records: two frames from the queue, then the
        // extra one, whose label differs.
        const std::vector<int> sizes = queue.writePackedDataPixelFrameData(out, bytes, 2, {extra}, jpeg);
        ASSERT_EQ(sizes.size(), 3u);
        EXPECT_EQ(bytes, out.size());
        const std::vector<DumpRecord> records = readDumps(out);
        ASSERT_EQ(records.size(), 3u);
        EXPECT_EQ(records[0].label, "Dft");
        EXPECT_EQ(records[1].label, "Dft");
        EXPECT_EQ(records[2].label, "Aux");
        EXPECT_EQ(records[2].ts, 99);
        EXPECT_EQ(records[2].frameNumber, 7);
        EXPECT_EQ(records[2].width, 64);
        EXPECT_EQ(records[2].height, 32);
        for (size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(static_cast<int>(records[i].data.size()), sizes[i]);
            EXPECT_EQ(records[i].format, jpeg ? "jpg" : "yuv");
            // A JPEG stream starts with the marker FF D8 and ends with FF D9, so a truncated image
            // would fail the last two checks.
            if (jpeg) {
                ASSERT_GE(records[i].data.size(), 4u);
                EXPECT_EQ(records[i].data[0], 0xFF);
                EXPECT_EQ(records[i].data[1], 0xD8);
                EXPECT_EQ(records[i].data[records[i].data.size() - 2], 0xFF);
                EXPECT_EQ(records[i].data.back(), 0xD9);
            }
        }
        if (!jpeg) {
            // Uncompressed 4:2:0 data takes one and a half bytes per pixel: 64 * 32 * 3 / 2 =
            // 3072.
            EXPECT_EQ(records[2].data.size(), 64u * 32u * 3u / 2u);
        }
    }
}

// A frame whose JPEG does not fit its bounded buffer writes no record (a
// 16 x 16 frame leaves 256 bytes, less than the JPEG headers).
TEST(KyvLtStatsQueueTest, FrameDumps_JpegDoesNotFit_WritesNoRecord) {
    KyvLtStatsQueue queue(75);
    std::vector<uint8_t> out;
    size_t bytes = 0;
    // The fill changes strongly from pixel to pixel, so unlike a flat frame it compresses badly.
    const auto tiny = test::makeNv12Frame(16, 16, 16, [](int32_t x, int32_t y, bool) {
        return static_cast<uint8_t>((x * 97 + y * 31) & 0xFF);
    });
    // The queue is empty and its frame limit is 0, so the extra frame is the only candidate. A
    // failed encoding must leave neither a size in the list nor half a record in the output.
    EXPECT_TRUE(queue.writePackedDataPixelFrameData(out, bytes, 0, {tiny}, true).empty());
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(bytes, 0u);
}

// Inserters on two threads and a writer meet only under the queue mutex.
TEST(KyvLtStatsQueueTest, ConcurrentInsertsAndWrites_KeepEveryRecordWhole) {
    KyvLtStatsQueue queue(75);
    queue.setDebugOptions(2);
    std::atomic<bool> done{false};
    auto inserter = [&queue](int64_t base) {
        // Every fourth record has a raw frame. The bases 1000 and 5000 keep the timestamps of the
        // two threads apart, as each adds only 200.
        for (int64_t i = 0; i < 200; ++i) queue.insert(makeNode(base + i, (i % 4) == 0));
    };
    std::thread a(inserter, 1000);
    std::thread b(inserter, 5000);
    std::thread writer([&] {
        while (!done.load()) {
            std::vector<uint8_t> out;
            size_t bytes = 0;
            const int count = queue.writePackedData(out, bytes);
            EXPECT_LE(count, 75);
            // Has to come before the next call, which appends frame dumps to the same vector.
            EXPECT_EQ(bytes, out.size());
            queue.writePackedDataPixelFrameData(out, bytes, 2, {}, false);
        }
    });
    // Both inserters finish before the flag is set, so the writer keeps running during the
    // inserts; setting it before the last join lets the writer's loop end.
    a.join();
    b.join();
    done.store(true);
    writer.join();
    // 400 records went in, far more than the limit, so the queue must be exactly full.
    EXPECT_EQ(queue.size(), 75u);
}

}  // namespace
}  // namespace kyv
