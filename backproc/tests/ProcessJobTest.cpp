// Jobs through PostProcEngine with the real plug-ins and main-library-style descriptions: outputs, statuses, order, boost, metadata.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "AlgorithmConfig.h"
#include "ImagingTestUtils.h"
#include "JobBlock.h"
#include "KyvBackgroundEngineAlgorithms.h"
#include "KyvDebugGlobals.h"
#include "KyvLogCollector.h"
#include "KyvPerfLock.h"
#include "KyvScopedTestDir.h"
#include "KyvStoredMetablock.h"
#include "KyvUtils.h"
#include "KyvVendorData.h"
#include "KyvVendorDataReader.h"
#include "PostProcTestSupport.h"
#include "android/log.h"
#include "sys/system_properties.h"
#include "utils/AndroidThreads.h"

namespace kyv {
namespace test {
namespace {

// Runs whole jobs through a real engine and checks what the recording client receives: status,
// frames, JPEGs, info and files. The job tests build descriptions from ElementSpec objects, mostly
// with blurFromFile and refiner, and either run() or an EngineFixture of their own submits them
// and waits. Steps pass frames by ioSequence: a pool output numbered 1 is what a later pool input
// naming 1 reads. The other tests cover the algorithm table, the text of a job id and the debug
// flags. Properties and flags are shared by the whole process, so tests that set them clear or
// restore them at their end.
constexpr int32_t kW = 64;
constexpr int32_t kH = 48;
// The id under which the blur's own block is expected in a stored APP6 file.
constexpr uint32_t kBlurBlockId = 0x08001000;
constexpr uint32_t kSequenceBlockId = 0x8000002;

// GoogleTest makes a new object of this class for each test, so the directory and its input files
// are not shared between tests.
class ProcessJobTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running on missing inputs.
    void SetUp() override {
        ASSERT_FALSE(mDir.path().empty());
        ASSERT_TRUE(writeNv12File(input(0), kW, kH, kW, 0));
        // Seed 7 shifts every luma byte by 7 modulo 256 against input(0), so the two frames differ
        // everywhere in luma.
        ASSERT_TRUE(writeNv12File(input(1), kW, kH, kW, 7));
    }
    std::string input(int n) const { return mDir.file("in" + std::to_string(n) + ".nv12"); }
    // The common first step: reads input(0) as frame 0 and makes pool frame 1. A client output
    // must therefore name 1 to deliver the blurred frame. Name, id 8 and sequence 0 come from the
    // ElementSpec defaults.
    ElementSpec blurFromFile(std::vector<std::string> extraOutputs = {}) const {
        ElementSpec blur;
        blur.inputs = {fileInput({{0, input(0)}}, kW, kH, kW)};
        // The pool output stays at index 0, ahead of the extra ones; the auxiliary test replaces
        // it by that index.
        blur.outputs = {poolOutput({1}, kW, kH)};
        for (auto& output : extraOutputs) blur.outputs.push_back(output);
        return blur;
    }
    // Reads its frames from the pool. A test that runs it as the first step passes an empty list
    // and sets a file input afterwards.
    static ElementSpec refiner(int32_t sequence, std::vector<int32_t> from, int32_t to,
                               std::vector<std::string> extraOutputs = {}) {
        ElementSpec spec;
        spec.algorithm = "ImageRefiner";
        spec.id = 19;
        spec.sequence = sequence;
        spec.parameters = "{\"enable\":true,\"quality\":95,\"zoomRatio\":1.0,\"cameraId\":\"0\"}";
        spec.inputs = {poolInput(from, kW, kH)};
        spec.outputs = {poolOutput({to}, kW, kH)};
        for (auto& output : extraOutputs) spec.outputs.push_back(output);
        return spec;
    }
    // Starts a new engine for each call and shuts it down on return, so cases in a loop do not
    // affect each other. The returned job keeps its frames alive beyond the engine.
    CompletedJob run(const std::string& description, int32_t priority = 0) {
        EngineFixture fixture(mDir.path());
        fixture.submit(1, description, priority);
        // EXPECT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(fixture.client->waitForCompletions(1));
        auto done = fixture.client->completed();
        // After a timeout the list is empty; the default job has status -1, which matches no
        // status the tests expect.
        return done.empty() ? CompletedJob{} : done.front();
    }

    ScopedTestDir mDir;
};

// Chains two steps through pool frame 1. Both client outputs name frame 2, the refiner's, so the
// lists in the info must show the two ids in running order.
TEST_F(ProcessJobTest, ProcessJob_WhenBlurThenRefiner_DeliversOneJpegAndOneNv12WithTheCaptureApp6Kept) {
    // The capture's APP6 file as the main library leaves it: its sequence block.
    KyvVendorData capture;
    capture.add(std::make_shared<KyvStoredMetablock>(kSequenceBlockId, std::vector<uint8_t>{1, 2, 3, 4, 5}));
    const std::vector<uint8_t> rendered = capture.renderInto(KyvVendorData::KYV_VENDOR_DATA_APP6);
    const std::string app6Path = mDir.file("capture.app6");
    ASSERT_TRUE(writeBytes(app6Path, std::string(rendered.begin(), rendered.end())));
    // The JPEG names an existing APP6 file with id 7, so the blur's block has to join that file's
    // content instead of going to a new one.
    const std::string metadata = ",\"app6\":" + fileReference(7, app6Path);

    const CompletedJob job = run(descriptionJson(
            {blurFromFile(),
             refiner(1, {1}, 2, {clientNv12Output({2}, kW, kH), clientJpegOutput({2}, 90, 16, 12, metadata)})}));

    ASSERT_EQ(job.status, 0);
    ASSERT_EQ(job.frames.size(), 1u);
    // The maps are keyed by ioSequence: 2 is the number the client output named.
    EXPECT_EQ(job.frames.begin()->first, 2);
    EXPECT_EQ(job.frames.begin()->second->getWidth(), kW);
    ASSERT_EQ(job.jpegs.size(), 1u);
    const JpegCollection_t& jpeg = job.jpegs.begin()->second;
    imaging_test::Decoded decoded;
    ASSERT_TRUE(imaging_test::decode(jpeg.jpeg->getData(), jpeg.jpeg->getSize(), decoded));
    EXPECT_EQ(decoded.width, kW);
    EXPECT_EQ(decoded.height, kH);
    // The thumbnail is a JPEG of its own, asked at 16x12, the frame's own 4:3 shape.
    ASSERT_TRUE(imaging_test::decode(jpeg.jpegThumbnail->getData(), jpeg.jpegThumbnail->getSize(), decoded));
    EXPECT_EQ(decoded.width, 16);
    // One inner list for each delivered buffer, holding the ids of the steps that led to it: 8,
    // then 19.
    EXPECT_EQ(infoAlgorithms(job.info, "nv12Buffers"), (std::vector<std::vector<int32_t>>{{8, 19}}));
    EXPECT_EQ(infoAlgorithms(job.info, "jpegBuffers"), (std::vector<std::vector<int32_t>>{{8, 19}}));
    // The reference comes back as it was given; what changes is the content of the file it names.
    EXPECT_EQ(jpeg.app6.id, 7u);
    EXPECT_EQ(jpeg.app6.path, app6Path);

    // The file holds the capture's block and the blur's, in that order.
    const std::string stored = readBytes(app6Path);
    std::vector<KyvVendorDataReader::Kyv_metablock_t> blocks;
    ASSERT_EQ(KyvVendorDataReader::parseApp6(reinterpret_cast<const uint8_t*>(stored.data()), stored.size(), blocks),
              0);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].id, kSequenceBlockId);
    // The capture's bytes must survive the rewrite unchanged, not just its block id.
    EXPECT_EQ(blocks[0].data, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(blocks[1].id, kBlurBlockId);
}

TEST_F(ProcessJobTest, ProcessJob_WhenTheWatermarkIsOn_StampsFromTheFileRootAndAFailedStampKeepsTheStatus) {
    // A white 16x8 mark inside the root and one outside it; an input whose
    // bottom-left corner is dark.
    const sp<KyvPixelFrameData> white = imaging_test::makeFrame(KYV_COLOR_SPACE_Y8, 16, 8);
    std::memset(white->getLumaBuffer()->getData(), 255, white->getLumaBuffer()->getSize());
    ASSERT_TRUE(KyvUtils::jpegEncodeToFile("mark", mDir.path().c_str(), white, 0));
    ScopedTestDir elsewhere;
    ASSERT_TRUE(KyvUtils::jpegEncodeToFile("mark", elsewhere.path().c_str(), white, 0));
    // At the checked point (10, 40) this seed gives 30 + 200 + 100 = 330, and 330 & 0xFF = 74:
    // dark enough to tell from a white stamp.
    constexpr int32_t kSeed = 100;
    ASSERT_TRUE(writeNv12File(input(2), kW, kH, kW, kSeed));
    // Repeats the formula of writeNv12File, so an unstamped pixel can be compared exactly.
    const auto stored = [](int x, int y) { return static_cast<uint8_t>((x * 3 + y * 5 + kSeed) & 0xFF); };

    struct Case {
        const char* name;
        std::string file;
        bool stamped;
    };
    const Case cases[] = {
        {"named below the root", "mark.jpg", true},
        {"absolute inside the root", mDir.file("mark.jpg"), true},
        {"outside the root", elsewhere.file("mark.jpg"), false},
        {"leaving the root", "../" + elsewhere.file("mark.jpg").substr(1), false},
    };
    for (const Case& c : cases) {
        ElementSpec watermark;
        watermark.algorithm = "Watermark";
        watermark.id = 21;
        watermark.parameters = "{\"enable\":true,\"waterMarkEnabled\":true,\"frontMirrorEnabled\":false,"
                               "\"isRtl\":false,\"watermarkWidth\":16,\"watermarkHeight\":8,\"watermarkFile\":\"" +
                               c.file + "\",\"jpegWidth\":64,\"jpegHeight\":48,\"orientation\":0,\"cameraId\":\"0\"}";
        watermark.inputs = {fileInput({{0, input(2)}}, kW, kH, kW)};
        // The client output names the same frame 1 as the pool output, so the test sees the
        // watermark step's result.
        watermark.outputs = {poolOutput({1}, kW, kH), clientNv12Output({1}, kW, kH)};
        const CompletedJob job = run(descriptionJson({watermark}));

        // Checked for the refused files too: a mark that cannot be used leaves the job successful
        // and the picture unstamped.
        EXPECT_EQ(job.status, 0) << c.name;
        ASSERT_EQ(job.frames.count(1), 1u) << c.name;
        const sp<KyvPixelFrameData>& out = job.frames.at(1);
        // The stamp lies half its height in from the bottom-left corner.
        if (c.stamped) {
            // The mark is 16x8, so half its height is 4 and it covers x 4 to 19 and y 36 to 43;
            // (10, 40) lies well inside. The limit is 200 rather than 255 because the mark went
            // through JPEG.
            EXPECT_GT(imaging_test::lumaAt(out, 10, kH - 8), 200) << c.name;
        } else {
            EXPECT_EQ(imaging_test::lumaAt(out, 10, kH - 8), stored(10, kH - 8)) << c.name;
        }
        // The opposite corner, (60, 4), must keep its stored value of 300 & 0xFF = 44 in all
        // cases, so a stamp that spreads or lands elsewhere shows up.
        EXPECT_EQ(imaging_test::lumaAt(out, kW - 4, 4), stored(kW - 4, 4)) << c.name;
    }
}

// Holds the finished text rather than an ElementSpec, so that cases which are not valid JSON fit
// as well.
struct StatusCase {
    const char* name;
    std::string description;
    int32_t status;
};

// Each case spoils one part of a job that would otherwise deliver frame 1 or a picture. In this
// table 6 goes with text that cannot be read as a description, 12 with steps, frames or geometry
// that cannot be used, 11 with a missing pool frame and 14 with a failed JPEG.
TEST_F(ProcessJobTest, ProcessJob_WhenTheDescriptionOrAStepFails_ReportsItsStatus) {
    ElementSpec unknownId = blurFromFile({clientNv12Output({1}, kW, kH)});
    // Keeps the blur's name but not its id; the element is dropped, which leaves the job with no
    // step.
    unknownId.id = 9;
    ElementSpec wrongCase = blurFromFile({clientNv12Output({1}, kW, kH)});
    wrongCase.algorithm = "blurfilter";
    ElementSpec badParameters = blurFromFile({clientNv12Output({1}, kW, kH)});
    badParameters.parameters = "\"radius\"";
    // Nothing makes frame 5, and this is the sole client output, so the job delivers nothing and
    // fails. With a second output that does deliver, a later test expects success.
    ElementSpec noFrame = blurFromFile({clientNv12Output({5}, kW, kH)});
    ElementSpec missingPool = blurFromFile({clientNv12Output({1}, kW, kH)});
    // No step before this one makes pool frame 3.
    missingPool.inputs = {poolInput({3}, kW, kH)};
    ElementSpec noSource = blurFromFile({clientNv12Output({1}, kW, kH)});
    noSource.inputs = {"{\"imagerIndex\":0," + nv12Json(kW, kH, kW) + "}"};
    ElementSpec noGeometry = blurFromFile({clientNv12Output({1}, kW, kH)});
    // Written by hand, because fileInput puts the nv12 geometry into its result.
    noGeometry.inputs = {"{\"imagerIndex\":0,\"source\":\"file\",\"file\":[{\"ioSequence\":0,\"path\":\"" + input(0) +
                         "\"}]}"};
    ElementSpec zeroWidth = blurFromFile({clientNv12Output({1}, kW, kH)});
    zeroWidth.inputs = {fileInput({{0, input(0)}}, 0, kH, kW)};
    ElementSpec narrowStride = blurFromFile({clientNv12Output({1}, kW, kH)});
    // A stride of 32 cannot hold rows of 64 pixels.
    narrowStride.inputs = {fileInput({{0, input(0)}}, kW, kH, kW / 2)};
    ElementSpec hugeFrame = blurFromFile({clientNv12Output({1}, kW, kH)});
    // A side of 16384 is accepted elsewhere, as the thumbnail test shows; here the whole frame,
    // 16384 * 16384 * 3 / 2 = 402653184 bytes, is too large.
    hugeFrame.inputs = {fileInput({{0, input(0)}}, 16384, 16384, 16384)};
    ElementSpec poolWithoutGeometry = blurFromFile({clientNv12Output({1}, kW, kH)});
    poolWithoutGeometry.outputs = {
            "{\"imagerIndex\":0,\"target\":\"buffer-pool\",\"buffer-pool\":[{\"ioSequence\":1}]}"};
    // The member is present with the value -1, which the engine must treat as no usable quality.
    ElementSpec noQuality = blurFromFile({clientJpegOutput({1}, -1, 16, 12)});
    // A failed JPEG (no thumbnail size) before a good one: the failure stays.
    ElementSpec failedThenGood = blurFromFile({clientJpegOutput({1}, 90, 0, 0), clientJpegOutput({1}, 90, 16, 12)});
    // A thumbnail width at the int32 limit: its geometry is refused, not wrapped.
    ElementSpec widestThumbnail = blurFromFile({clientJpegOutput({1}, 90, 2147483647, 12)});
    // A thumbnail beyond the sides or bytes of any job frame: refused before
    // a buffer of that size is made.
    ElementSpec widerThumbnail = blurFromFile({clientJpegOutput({1}, 90, 16385, kH)});
    ElementSpec tallerThumbnail = blurFromFile({clientJpegOutput({1}, 90, kW, 40000)});
    // Both sides are exactly at the side bound, so the byte count is what has to refuse this one.
    ElementSpec heavierThumbnail = blurFromFile({clientJpegOutput({1}, 90, 16384, 16384)});
    // The last step of a chain, the one with the picture, is one the engine
    // does not link (composition, 17): the blur before it runs, the picture
    // is never made.
    ElementSpec unlinkedLast;
    unlinkedLast.algorithm = "KyvComposition";
    unlinkedLast.id = 17;
    unlinkedLast.sequence = 1;
    // Takes the blur's frame 1, so the chain is sound up to the dropped step, and the expected 12
    // comes from the drop itself.
    unlinkedLast.inputs = {poolInput({1}, kW, kH)};
    unlinkedLast.outputs = {poolOutput({2}, kW, kH), clientNv12Output({2}, kW, kH), clientJpegOutput({2}, 90, 16, 12)};

    const std::vector<StatusCase> cases = {
            {"not JSON", "{\"algorithms\":[", 6},
            {"root not an object", "[]", 6},
            {"no algorithms", "{\"control\":{}}", 6},
            {"algorithms not an array", "{\"algorithms\":{}}", 6},
            {"no algorithm at all", "{\"algorithms\":[]}", 12},
            {"every element dropped (id 9)", descriptionJson({unknownId}), 12},
            {"name differs by letter case", descriptionJson({wrongCase}), 12},
            {"parameters not an object", descriptionJson({badParameters}), 6},
            {"client output naming no frame", descriptionJson({noFrame}), 12},
            {"buffer-pool input missing", descriptionJson({missingPool}), 11},
            {"input without source", descriptionJson({noSource}), 12},
            {"file input without geometry", descriptionJson({noGeometry}), 12},
            {"width 0", descriptionJson({zeroWidth}), 12},
            {"stride below the width", descriptionJson({narrowStride}), 12},
            {"frame beyond the size bound", descriptionJson({hugeFrame}), 12},
            {"buffer-pool output without geometry", descriptionJson({poolWithoutGeometry}), 12},
            {"JPEG without quality", descriptionJson({noQuality}), 14},
            {"failed JPEG before a good one", descriptionJson({failedThenGood}), 14},
            {"JPEG thumbnail width 2147483647", descriptionJson({widestThumbnail}), 14},
            {"JPEG thumbnail wider than the side bound", descriptionJson({widerThumbnail}), 14},
            {"JPEG thumbnail taller than the side bound", descriptionJson({tallerThumbnail}), 14},
            {"JPEG thumbnail beyond the frame bytes", descriptionJson({heavierThumbnail}), 14},
            {"the step with the picture dropped (id 17)", descriptionJson({blurFromFile(), unlinkedLast}), 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CompletedJob job = run(c.description);
        EXPECT_EQ(job.status, c.status);
        // A failed job reports no info, even where one of its outputs was good.
        EXPECT_TRUE(job.info.empty());
    }
}

TEST_F(ProcessJobTest, ProcessJob_WhenTheDescriptionListsMoreFramesThanAJobMayMake_FailsAtTheBound) {
    // A description within its size may list thousands of frames: the job
    // makes JobBlock::kMaxFrames of them at most, then fails.
    std::vector<int32_t> sequences;
    std::vector<std::pair<int32_t, std::string>> files;
    // 1000 must stay above JobBlock::kMaxFrames, or neither case reaches the bound.
    for (int32_t i = 1; i <= 1000; ++i) {
        sequences.push_back(i);
        files.emplace_back(i, input(0));  // one file, read once for each sequence
    }
    ElementSpec manyOutputs = blurFromFile();
    manyOutputs.outputs = {poolOutput(sequences, kW, kH)};
    ElementSpec manyInputs = blurFromFile();
    manyInputs.inputs = {fileInput(files, kW, kH, kW)};
    // Each 64x48 frame takes 64 * 48 * 3 / 2 = 4608 bytes. The product starts in 64 bits and
    // divides last, so it neither overflows early nor loses a remainder.
    const std::string made = std::to_string(JobBlock::kMaxFrames) + " frames of " +
                             std::to_string(int64_t{JobBlock::kMaxFrames} * kW * kH * 3 / 2) + " bytes made";
    const struct {
        const char* name;
        ElementSpec element;
        std::string line;
    } cases[] = {
            {"buffer-pool outputs", manyOutputs, "getOutputFramesFromMap: job frames past their bound: " + made},
            {"input files", manyInputs, "getInputFramesFromMap: job frames past their bound: " + made},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Created before the run so that it catches the worker's error lines.
        test::LogCollector errors(ANDROID_LOG_ERROR);
        const CompletedJob job = run(descriptionJson({c.element}));
        EXPECT_EQ(job.status, 12);
        // Exactly one line: the job stops at the first frame past the bound instead of reporting
        // each of the remaining sequences.
        EXPECT_EQ(errors.countContaining(c.line), 1u) << ::testing::PrintToString(errors.lines());
    }
}

TEST_F(ProcessJobTest, ProcessJob_WhateverTheInputCount_RunsOnTheListedFrames) {
    // "count" is stored, not used: left out, of another type or any number,
    // the listed frame is read.
    const char* const counts[] = {nullptr, "-1", "0", "\"1\"", "3", "65", "2147483647"};
    for (const char* count : counts) {
        SCOPED_TRACE(count != nullptr ? count : "left out");
        ElementSpec blur = blurFromFile({clientNv12Output({1}, kW, kH)});
        std::string in = fileInput({{0, input(0)}}, kW, kH, kW);
        // The searched text is 10 characters long, comma included. Replacing or erasing those 10
        // keeps the object valid JSON, with no doubled or missing comma.
        const size_t at = in.find("\"count\":1,");
        // Stops the test if fileInput changes how it writes the member; otherwise the cases would
        // run without their change.
        ASSERT_NE(at, std::string::npos);
        blur.inputs = {count != nullptr ? in.replace(at, 10, "\"count\":" + std::string(count) + ",")
                                        : in.erase(at, 10)};
        const CompletedJob job = run(descriptionJson({blur}));
        EXPECT_EQ(job.status, 0);
        EXPECT_EQ(job.frames.size(), 1u);
    }
}

TEST_F(ProcessJobTest, ProcessJob_WhenSequencesAreOutOfOrderOrRepeated_RunsAscendingAndTheFirstOfEach) {
    // Refiner (sequence 1) runs before blur (sequence 2) although listed after it.
    ElementSpec blur;
    // The blur reads pool frame 1, which the refiner makes. In listed order that frame would not
    // exist yet and the job would end with 11, as in the missing pool case.
    blur.sequence = 2;
    blur.inputs = {poolInput({1}, kW, kH)};
    blur.outputs = {poolOutput({2}, kW, kH), clientNv12Output({2}, kW, kH)};
    // The empty pool list is a placeholder; the next line gives the step its file input.
    ElementSpec first = refiner(1, {}, 1);
    first.inputs = {fileInput({{0, input(0)}}, kW, kH, kW)};
    CompletedJob job = run(descriptionJson({blur, first}));
    ASSERT_EQ(job.status, 0);
    // The ids stand in running order, not in the order of the description.
    EXPECT_EQ(infoAlgorithms(job.info, "nv12Buffers"), (std::vector<std::vector<int32_t>>{{19, 8}}));

    // Two elements with sequence 0: only the first listed runs.
    ElementSpec again = refiner(0, {1}, 2, {clientNv12Output({2}, kW, kH)});
    test::LogCollector errors(ANDROID_LOG_ERROR);
    job = run(descriptionJson({blurFromFile({clientNv12Output({1}, kW, kH)}), again}));
    ASSERT_EQ(job.status, 0);
    EXPECT_EQ(errors.countContaining("parseJsonAlgorithms"), 0u) << ::testing::PrintToString(errors.lines());  // dropped without a word
    ASSERT_EQ(job.frames.size(), 1u);
    EXPECT_EQ(job.frames.begin()->first, 1);
    EXPECT_EQ(infoAlgorithms(job.info, "nv12Buffers"), (std::vector<std::vector<int32_t>>{{8}}));
}

TEST_F(ProcessJobTest, ProcessJob_WhenALaterAlgorithmFails_KeepsTheEarlierOutputs) {
    // The refiner asks for pool frame 7, which no step makes, so it fails after the blur has
    // finished its work.
    const CompletedJob job = run(descriptionJson({blurFromFile({clientNv12Output({1}, kW, kH)}), refiner(1, {7}, 2)}));
    EXPECT_EQ(job.status, 11);
    EXPECT_TRUE(job.info.empty());
    // Frame 1 still reaches the client although the job ends with an error and without info, so a
    // caller must not take a failed status to mean empty maps.
    ASSERT_EQ(job.frames.size(), 1u);
    EXPECT_EQ(job.frames.begin()->first, 1);
}

TEST_F(ProcessJobTest, ProcessJob_WhenBoosted_RequestsTheBoostAndRestoresThePriority) {
    struct BoostCase {
        const char* name;
        const char* members;
        int32_t expectedRequestMs;  // 0: no request
    };
    const BoostCase cases[] = {
            {"boost 500 ms", ",\"boost\":true,\"boostTimeMs\":500", 500},
            {"boost time 0", ",\"boost\":true,\"boostTimeMs\":0", 0},
            {"no boost flag", ",\"boostTimeMs\":300", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ElementSpec blur = blurFromFile({clientNv12Output({1}, kW, kH)});
        blur.boost = c.members;
        // The counter covers the whole process, so the test compares against its value before the
        // job instead of against zero.
        const int64_t before = KyvPerfLock::totalRequests();
        EngineFixture fixture(mDir.path());
        // 99 remains if the hook does not run, and the later check then fails.
        std::atomic<int> priorityAtEnd{99};
        // The hook runs on the worker thread and 0 means the calling thread, so this reads the
        // worker's priority. The same call in the test body would read the test's own thread.
        fixture.client->onComplete = [&](const CompletedJob&) { priorityAtEnd = androidGetThreadPriority(0); };
        // Submitted with priority 1, unlike the default 0 of the other jobs, so the value read at
        // the end shows what is left after such a job.
        fixture.submit(1, descriptionJson({blur}), 1);
        ASSERT_TRUE(fixture.client->waitForCompletions(1));
        EXPECT_EQ(fixture.client->completed().front().status, 0);
        EXPECT_EQ(priorityAtEnd.load(), 10);  // the worker's own priority
        EXPECT_EQ(KyvPerfLock::activeCount(), 0);
        // A request needs both the flag and a time above 0; the other two cases lack one of them.
        if (c.expectedRequestMs > 0) {
            EXPECT_EQ(KyvPerfLock::totalRequests(), before + 1);
            EXPECT_EQ(KyvPerfLock::lastRequestMs(), c.expectedRequestMs);
        } else {
            EXPECT_EQ(KyvPerfLock::totalRequests(), before);
        }
    }
}

TEST_F(ProcessJobTest, ProcessJob_WhenAJpegHasVendorDataAndNoFile_AsksTheClientForOne) {
    // Uses its own fixture instead of run(), because the client's placeholder requests are needed
    // after the job.
    EngineFixture fixture(mDir.path());
    fixture.submit(42, descriptionJson({blurFromFile({clientJpegOutput({1}, 90, 16, 12)})}));
    ASSERT_TRUE(fixture.client->waitForCompletions(1));
    const CompletedJob job = fixture.client->completed().front();
    ASSERT_EQ(job.status, 0);
    const auto requests = fixture.client->placeholderRequests();
    ASSERT_EQ(requests.size(), 1u);  // the blur reports APP6 blocks only
    EXPECT_EQ(requests[0].requester, "pp-jpegmeta");
    EXPECT_EQ(requests[0].kind, "app6");
    // The job number travels from submit to the request, so the client can tell which job wants
    // the file.
    EXPECT_EQ(requests[0].jobNum, 42);
    const JpegCollection_t& jpeg = job.jpegs.begin()->second;
    EXPECT_EQ(jpeg.app6.path, requests[0].path);
    // The client numbers its files from 101, so 0 can stand for a JPEG without an APP6 file.
    EXPECT_NE(jpeg.app6.id, 0u);
    const std::string stored = readBytes(requests[0].path);
    // The size is announced before the file is written; the two must agree to the byte.
    EXPECT_EQ(stored.size(), requests[0].size);
    std::vector<KyvVendorDataReader::Kyv_metablock_t> blocks;
    ASSERT_EQ(KyvVendorDataReader::parseApp6(reinterpret_cast<const uint8_t*>(stored.data()), stored.size(), blocks),
              0);
    // There is no capture file to join here, so the blur's block stands alone, unlike in the
    // chained test.
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].id, kBlurBlockId);
}

TEST_F(ProcessJobTest, ProcessJob_WhenNoAlgorithmReportsVendorData_LeavesTheFileReferencesAlone) {
    // The refiner runs alone, because the blur would report an APP6 block. The path need not
    // exist: the reference is expected to pass through untouched.
    ElementSpec only =
            refiner(0, {}, 1, {clientJpegOutput({1}, 90, 16, 12, ",\"exif\":" + fileReference(3, "/nowhere"))});
    only.inputs = {fileInput({{0, input(0)}}, kW, kH, kW)};
    EngineFixture fixture(mDir.path());
    fixture.submit(1, descriptionJson({only}));
    ASSERT_TRUE(fixture.client->waitForCompletions(1));
    const CompletedJob job = fixture.client->completed().front();
    ASSERT_EQ(job.status, 0);
    EXPECT_TRUE(fixture.client->placeholderRequests().empty());
    EXPECT_EQ(job.jpegs.begin()->second.exif.path, "/nowhere");
    // No APP6 reference was given and none was requested, so the id stays 0.
    EXPECT_EQ(job.jpegs.begin()->second.app6.id, 0u);
}

// A step that ran delivers what its outputs name; one naming no frame of the
// job delivers nothing and fails nothing (only a dropped step's outputs do).
TEST_F(ProcessJobTest, ProcessJob_WhenOneOfTwoClientOutputsNamesNoFrame_DeliversTheOtherWithSuccess) {
    const CompletedJob job =
            run(descriptionJson({blurFromFile({clientNv12Output({1}, kW, kH), clientJpegOutput({5}, 90, 16, 12)})}));
    ASSERT_EQ(job.status, 0);
    // The JPEG output names frame 5, which does not exist, so frame 1 is the one result; its
    // delivery is enough for status 0.
    ASSERT_EQ(job.frames.size(), 1u);
    EXPECT_EQ(job.frames.begin()->first, 1);
}

TEST_F(ProcessJobTest, ProcessJob_WhenAnOutputIsOfAnotherImager_DeliversItAsAuxiliary) {
    // Imager 1 on the client output, while the main input is of imager 0, is what sends the frame
    // to the auxiliary map.
    ElementSpec blur = blurFromFile({clientNv12Output({1}, kW, kH, 1)});
    blur.inputs.push_back(fileInput({{1, input(1)}}, kW, kH, kW, 1));
    // Moves the blur's result to number 2, since number 1 now belongs to the second input. The
    // delivered frame 1 is thus that input.
    blur.outputs[0] = poolOutput({2}, kW, kH);
    const CompletedJob job = run(descriptionJson({blur}));
    ASSERT_EQ(job.status, 0);
    EXPECT_TRUE(job.frames.empty());
    ASSERT_EQ(job.auxFrames.size(), 1u);
    EXPECT_EQ(job.auxFrames.begin()->first, 1);
    EXPECT_EQ(infoAlgorithms(job.info, "auxNv12Buffers"), (std::vector<std::vector<int32_t>>{{8}}));
    // The frame must be listed under one key, not under both.
    EXPECT_TRUE(infoAlgorithms(job.info, "nv12Buffers").empty());
}

TEST_F(ProcessJobTest, ProcessJob_WhenTheJpegNamesATimestamp_RecordsItInThePicture) {
    struct TimestampCase {
        const char* name;
        std::string key;
        int64_t value;
    };
    // Both member names have to work; the different values show that each case finds its own.
    const TimestampCase cases[] = {{"timestampNs", "timestampNs", 77}, {"the main library's key", "timestamp", 88}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CompletedJob job =
                run(descriptionJson({blurFromFile({clientJpegOutput({1}, 90, 16, 12, "", c.key, c.value)})}));
        ASSERT_EQ(job.status, 0);
        const auto& jpeg = job.jpegs.begin()->second.jpeg;
        // Built with an explicit length, because JPEG data contains zero bytes that would end a C
        // string early.
        const std::string bytes(reinterpret_cast<const char*>(jpeg->getData()), jpeg->getSize());
        // The time is stored as readable text, so a search of the raw bytes finds "timestamp=77"
        // without parsing the picture.
        EXPECT_NE(bytes.find("timestamp=" + std::to_string(c.value)), std::string::npos);
    }
}

// The scaler enlarges a thumbnail asked larger than its frame: it is
// delivered at the size asked; one beyond the frame bound is refused with its
// line and the output's status.
TEST_F(ProcessJobTest, ProcessJob_WhenTheThumbnailIsLargerThanItsFrame_DeliversItEnlargedUpToTheFrameBound) {
    const struct {
        const char* name;
        int32_t thumbWidth, thumbHeight;
        int32_t status;
        const char* line;
    } cases[] = {
            {"twice the frame", 2 * kW, 2 * kH, 0, nullptr},
            {"wider than the frame, lower", kW + 16, kH / 2, 0, nullptr},
            {"a side at the bound", 16384, 2, 0, nullptr},
            {"a side past the bound", 16385, 2, 14, "finalizeClientJpegOutputs: thumbnail 16385x2 beyond the frame bound"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Limited to one tag, so that error lines from other parts of the process do not disturb
        // the counts or the empty check.
        test::LogCollector errors(ANDROID_LOG_ERROR, "PostProc");
        const CompletedJob job =
                run(descriptionJson({blurFromFile({clientJpegOutput({1}, 90, c.thumbWidth, c.thumbHeight)})}));
        EXPECT_EQ(job.status, c.status);
        if (c.status != 0) {
            EXPECT_TRUE(job.jpegs.empty());
            EXPECT_EQ(errors.count(std::string("PostProc: ") + c.line), 1u) << ::testing::PrintToString(errors.lines());
            // The refusal is logged twice: first with its reason, then by the output step that
            // skips the picture.
            EXPECT_EQ(errors.count("PostProc: finalizeClientJpegOutputs: thumbnail downsample failed, skip"), 1u);
            // Nothing was delivered, so there is nothing to decode below.
            continue;
        }
        ASSERT_EQ(job.jpegs.size(), 1u);
        const JpegCollection_t& collection = job.jpegs.begin()->second;
        imaging_test::Decoded main;
        ASSERT_TRUE(imaging_test::decode(collection.jpeg->getData(), collection.jpeg->getSize(), main));
        // The main picture keeps the frame's size, whatever size the thumbnail is asked at.
        EXPECT_EQ(main.width, kW);
        EXPECT_EQ(main.height, kH);
        imaging_test::Decoded thumbnail;
        ASSERT_TRUE(imaging_test::decode(collection.jpegThumbnail->getData(), collection.jpegThumbnail->getSize(),
                                         thumbnail));
        EXPECT_EQ(thumbnail.width, c.thumbWidth);
        EXPECT_EQ(thumbnail.height, c.thumbHeight);
        EXPECT_TRUE(errors.lines().empty()) << ::testing::PrintToString(errors.lines());
    }
}

TEST_F(ProcessJobTest, ProcessJob_WhenTheThumbnailIsTooLarge_RetriesOnceAtFourFifthsQuality) {
    // Noise encodes large: a 256x256 noise thumbnail is above 64 KiB at
    // quality 100 and below it at 80; at 512x512 it stays above.
    const int32_t side = 512;
    // A fixed start value gives the same noise in every run, so the encoded sizes around the limit
    // do not vary between runs.
    uint32_t state = 12345;
    // 512 * 512 * 3 / 2 = 393216 bytes; the loop fills the chroma with noise too.
    std::string bytes(static_cast<size_t>(nv12FileBytes(side, side, side)), '\0');
    for (char& b : bytes) {
        state = state * 1103515245u + 12345u;
        // Takes the top byte of the state, because the low bits of such a generator repeat after
        // short periods.
        b = static_cast<char>(state >> 24);
    }
    const std::string noise = mDir.file("noise.nv12");
    ASSERT_TRUE(writeBytes(noise, bytes));
    struct ThumbCase {
        const char* name;
        int32_t thumbSide;
        int32_t status;
    };
    const ThumbCase cases[] = {{"second attempt fits", 256, 0}, {"second attempt too large", 512, 14}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ElementSpec blur;
        // A small radius, so that enough of the noise survives the blur to encode large.
        blur.parameters = "{\"radius\":1}";
        blur.inputs = {fileInput({{0, noise}}, side, side, side)};
        // Starts at quality 100, so the second attempt is made at 100 * 4 / 5 = 80.
        blur.outputs = {poolOutput({1}, side, side), clientJpegOutput({1}, 100, c.thumbSide, c.thumbSide)};
        const CompletedJob job = run(descriptionJson({blur}));
        EXPECT_EQ(job.status, c.status);
        if (c.status == 0) {
            // The thumbnail must stay below 65536 bytes; 65535 is the largest size that passes.
            EXPECT_LT(job.jpegs.begin()->second.jpegThumbnail->getSize(), 0x10000u);
        }
    }
}

TEST_F(ProcessJobTest, ProcessJob_WhenTheDumpSwitchesAreSet_WritesTheInputFramesOnlyWhenAsked) {
    struct DumpCase {
        const char* name;
        std::vector<const char*> switches;
        bool written;
    };
    // The input dump needs the input and yuv switches together; the jpeg switch must not bring it
    // about.
    const DumpCase cases[] = {
            {"input and yuv", {"debug.bg.debugparams.inputEnable", "debug.bg.debugparams.yuvEnable"}, true},
            {"jpeg alone", {"debug.bg.debugparams.jpegEnable"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A property value holds 91 characters at most: a short folder of its own.
        char pattern[] = "/tmp/kyv-dump-XXXXXX";
        // mkdtemp writes the chosen name into its argument, hence the array instead of a pointer
        // to a literal.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        const std::string dumps = pattern;
        ASSERT_EQ(__system_property_set("debug.kyv.dump.dir", dumps.c_str()), 0);
        for (const char* name : c.switches) __system_property_set(name, "1");
        {
            EngineFixture fixture(mDir.path());  // the switches are read when the worker starts
            fixture.submit(77, descriptionJson({blurFromFile({clientNv12Output({1}, kW, kH)})}));
            ASSERT_TRUE(fixture.client->waitForCompletions(1));
            EXPECT_EQ(fixture.client->completed().front().status, 0);
        }
        // Cleared after each case, or the switches of the first would still be on in the second.
        for (const char* name : c.switches) __system_property_set(name, "");
        __system_property_set("debug.kyv.dump.dir", "");
        const std::vector<std::string> files = listDirectory(dumps);
        std::error_code error;
        // The error_code form does not throw; a folder that cannot be removed does not fail the
        // test.
        std::filesystem::remove_all(dumps, error);
        const bool found = std::any_of(files.begin(), files.end(), [](const std::string& name) {
            // rfind from position 0 is a prefix test. The name starts with the job number given to
            // submit, 77.
            return name.rfind("77_ALG_INPUT_BlurFilter", 0) == 0;
        });
        EXPECT_EQ(found, c.written);
        if (!c.written) {
            // Stricter than the check above: not even a file of another kind may appear.
            EXPECT_TRUE(files.empty());
        }
    }
}

// The main library refuses at load a state machine handed to the background
// service whose chain holds another algorithm: both sides read one list.
TEST(AlgorithmTableTest, AlgorithmLut_WhenBuilt_HoldsExactlyTheAlgorithmsTheMainLibraryMayHandOver) {
    std::vector<int32_t> table;
    for (const auto& entry : AlgorithmConfig::algorithmLut()) table.push_back(entry.first);
    std::vector<int32_t> listed(std::begin(kKyvBackgroundEngineAlgorithms), std::end(kKyvBackgroundEngineAlgorithms));
    // Sorted, because the order of either list does not matter; comparing whole vectors still
    // finds missing, extra and repeated ids.
    std::sort(table.begin(), table.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(table, listed);
}

// The main library keeps from the service a shot whose chain hands a step of
// the one-picture-per-frame list several frames: the engine ends such a job
// on the frame count (5), while a step outside the list merges them.
TEST_F(ProcessJobTest, ProcessJob_WhenAStepGetsTwoFramesForItsOnePicture_EndsOnlyThoseTheMainLibraryListsAsOneToOne) {
    ElementSpec refinerStep = refiner(0, {}, 2, {clientNv12Output({2}, kW, kH)});
    ElementSpec watermarkStep;
    watermarkStep.algorithm = "Watermark";
    watermarkStep.id = 21;
    // With the mark turned off no file is needed, yet the frame count must still be refused.
    watermarkStep.parameters = "{\"enable\":true,\"waterMarkEnabled\":false,\"cameraId\":\"0\"}";
    const ElementSpec blurStep = blurFromFile({clientNv12Output({2}, kW, kH)});
    // Takes each step by value, since the body replaces its inputs and outputs.
    for (ElementSpec step : {refinerStep, watermarkStep, blurStep}) {
        SCOPED_TRACE(step.algorithm);
        // Two files, numbered 0 and 1, for the single output 2: a step must either merge them or
        // refuse.
        step.inputs = {fileInput({{0, input(0)}, {1, input(1)}}, kW, kH, kW)};
        step.outputs = {poolOutput({2}, kW, kH), clientNv12Output({2}, kW, kH)};
        test::LogCollector errors(ANDROID_LOG_ERROR);
        const CompletedJob job = run(descriptionJson({step}));
        // The expectation comes from the shared list, so the engine's behaviour and the list are
        // tested against each other.
        const bool oneToOne = kyvTakesOneFramePerPictureInBackgroundEngine(step.id);
        EXPECT_EQ(job.status, oneToOne ? 5 : 0);
        EXPECT_EQ(job.frames.size(), oneToOne ? 0u : 1u);
        EXPECT_EQ(errors.countContaining("process: Input/Output frame count mismatch"), oneToOne ? 1u : 0u)
                << ::testing::PrintToString(errors.lines());
    }
    // Fixed answers for the three ids; without them a list and an engine that changed together
    // would still pass the loop.
    EXPECT_TRUE(kyvTakesOneFramePerPictureInBackgroundEngine(refinerStep.id));
    EXPECT_TRUE(kyvTakesOneFramePerPictureInBackgroundEngine(watermarkStep.id));
    EXPECT_FALSE(kyvTakesOneFramePerPictureInBackgroundEngine(blurStep.id));
}

TEST(JobIdTest, JobIdToString_WhenFieldsVary_WritesEveryFieldInOrder) {
    struct IdCase {
        JobId_t id;
        const char* text;
    };
    // Left at its defaults; useFifo is on by default and is written as 1.
    JobId_t plain;
    JobId_t full;
    full.clientId = 3;
    full.jobNum = -5;
    // Larger than 32 bits can hold, so a narrowed field or format would show.
    full.taskNum = 9000000000;
    full.sourceId = 1;
    full.targetId = 2;
    full.priority = 1;
    full.useFifo = false;
    full.comment = "night";
    const IdCase cases[] = {
            {plain, "{clientId=0,jobNum=0,taskNum=0,sourceId=0,targetId=0,priority=0,useFifo=1,comment=}"},
            {full,
             "{clientId=3,jobNum=-5,taskNum=9000000000,sourceId=1,targetId=2,priority=1,useFifo=0,comment=night}"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.id.toString(), c.text);
}

TEST(EngineDebugTest, PostProcEngine_WhenLogadListsIndexes_SetsOnlyThoseInRange) {
    // Saves the flags and sets them to 0, so that those counted below come from the engine made
    // here.
    int32_t saved[KYV_ALGORITHM_DEBUG_FLAG_COUNT];
    for (int i = 0; i < KYV_ALGORITHM_DEBUG_FLAG_COUNT; ++i) {
        saved[i] = gKyvAlgorithmDebugFlags[i].load();
        gKyvAlgorithmDebugFlags[i].store(0);
    }
    const uint32_t savedMask = gKyvLogDD.load();
    // Mixes commas and spaces as separators. 3 and 34 are in range; 40 and -1 are not and must be
    // skipped without stopping the 34 after them.
    __system_property_set("debug.kyv.logad", "3, 40 -1,34");
    {
        // Constructing the engine is enough to apply the property; it is not initialized here.
        PostProcEngine engine;
        EXPECT_EQ(gKyvAlgorithmDebugFlags[3].load(), 1);
        EXPECT_EQ(gKyvAlgorithmDebugFlags[34].load(), 1);
        int set = 0;
        for (const auto& flag : gKyvAlgorithmDebugFlags) set += flag.load();
        // With 3 and 34 known to be 1, a sum of 2 shows that the remaining flags stayed at 0.
        EXPECT_EQ(set, 2);
    }
    __system_property_set("debug.kyv.logad", "");
    for (int i = 0; i < KYV_ALGORITHM_DEBUG_FLAG_COUNT; ++i) gKyvAlgorithmDebugFlags[i].store(saved[i]);
    // The log mask is put back along with the flags, so the tests that follow log as before.
    gKyvLogDD.store(savedMask);
}

}  // namespace
}  // namespace test
}  // namespace kyv
