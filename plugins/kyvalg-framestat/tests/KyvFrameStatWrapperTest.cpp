// Tests of the frame-statistics plug-in: a real photo against a numpy reference, frame-list checks, stale and mismatched inputs, histogram bin counts.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ImagingTestUtils.h"
#include "KyvFrameStatWrapper.h"

namespace kyv {
namespace {

using imaging_test::GuardedBuffer;

// A luma plane read from a binary PGM file.
struct Plane {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
};

// Every failure gives an empty plane instead of an exception, so callers must check that width is
// above 0 before they use the pixels.
Plane readPgm(const std::string& path) {
    Plane plane;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    in >> magic >> plane.width >> plane.height >> maxValue;
    // The formatted reads stop right after the maximum value. This drops the single whitespace
    // byte that ends the header; without it every pixel would be shifted by one.
    in.get();
    // A file that did not open also ends here, since magic is then still empty.
    if (magic != "P5" || maxValue != 255 || plane.width <= 0 || plane.height <= 0) return Plane{};
    plane.pixels.resize(static_cast<size_t>(plane.width) * plane.height);
    in.read(reinterpret_cast<char*>(plane.pixels.data()), static_cast<std::streamsize>(plane.pixels.size()));
    // A short read sets the stream's fail state, so a truncated file gives an empty plane, not a
    // partly filled one.
    return in ? plane : Plane{};
}

// A luma-only frame of width x height at stride, holding the window of
// source that starts at (x0, y0); the padding bytes of each row hold 0xEE.
sp<KyvPixelFrameData> lumaFrame(const Plane& source, int32_t x0, int32_t y0, int32_t width, int32_t height,
                                int32_t stride) {
    sp<KyvPixelFrameData> frame = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, 0, KYV_COLOR_SPACE_Y8, 0,
                                                                    width, height, stride);
    if (!frame) return frame;
    uint8_t* luma = frame->getLumaBuffer()->getData();
    for (int32_t y = 0; y < height; ++y) {
        // The whole row is filled first and its first width bytes are overwritten next, which
        // leaves only the padding at 0xEE. Code that took the stride for the width would pull
        // these bytes into its statistics.
        std::memset(luma + static_cast<size_t>(y) * stride, 0xEE, static_cast<size_t>(stride));
        // The window must lie inside source, as nothing here checks it: x0 + width may not exceed
        // source.width, nor y0 + height source.height.
        std::memcpy(luma + static_cast<size_t>(y) * stride,
                    source.pixels.data() + static_cast<size_t>(y + y0) * source.width + x0, static_cast<size_t>(width));
    }
    return frame;
}

Plane uniformPlane(int32_t width, int32_t height, uint8_t value) {
    Plane plane{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height, value)};
    return plane;
}

// Runs the plug-in without a capture pipeline. The test and the interface hold the same record, so
// what process writes through the interface can be read from mRecord afterwards, and what a test
// puts into mRecord beforehand is there for process to find.
class KyvFrameStatWrapperTest : public ::testing::Test {
protected:
    void SetUp() override {
        mRecord = sp<Kyv_Analysis_t>::make();
        mInterface = sp<KyvFrameStatInterface>::make(KyvFrameStatWrapper::algorithmID,
                                                     KyvFrameStatWrapper::interfaceName,
                                                     KyvFrameStatWrapper::interfaceVersion,
                                                     sp<KyvFrameStatInputParams>::make(), mRecord);
        mWrapper = sp<KyvFrameStatWrapper>::make(nullptr, mInterface);
    }

    // prepare and process over the given inputs; the status of the first that failed.
    KyvAlgorithmWrapperBase::Kyv_algStatus_t run(const std::vector<sp<KyvPixelFrameData>>& inputs) {
        // The order matters: the current frame comes first, the previous one second. The list
        // stays in the wrapper until the next assignment.
        mWrapper->mInputFrames = inputs;
        const auto prepared = mWrapper->prepare();
        if (prepared != KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS) return prepared;
        return mWrapper->process();
    }

    sp<Kyv_Analysis_t> mRecord;
    sp<KyvFrameStatInterface> mInterface;
    sp<KyvFrameStatWrapper> mWrapper;
};

// Reference values beside the fixture, made by make_astronaut_reference.py.
struct Reference {
    int32_t width = 0, height = 0, shiftX = 0, shiftY = 0;
    // Each pair holds the mean first, then the standard deviation, the order expectStats relies
    // on.
    double luma[2] = {}, diff[2] = {}, sobel[2] = {};
    std::vector<std::pair<double, double>> regions;
    std::vector<int32_t> histogram;
    double topBin = 0.0;
};

// Each line starts with a key that decides how the rest is read; lines with other keys are
// skipped. A missing file gives an empty reference, which the caller notices by the sizes of
// regions and histogram.
Reference readReference(const std::string& path) {
    Reference ref;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        if (key == "geometry") fields >> ref.width >> ref.height >> ref.shiftX >> ref.shiftY;
        if (key == "luma") fields >> ref.luma[0] >> ref.luma[1];
        if (key == "diff") fields >> ref.diff[0] >> ref.diff[1];
        if (key == "sobel") fields >> ref.sobel[0] >> ref.sobel[1];
        if (key == "topbin") fields >> ref.topBin;
        if (key == "region") {
            int index = 0;
            double mean = 0.0, stddev = 0.0;
            fields >> index >> mean >> stddev;
            // The index in the file is read only to step over it. The position in the list comes
            // from line order, so region lines must be in ascending order.
            ref.regions.emplace_back(mean, stddev);
        }
        if (key == "histogram") {
            int32_t count = 0;
            while (fields >> count) ref.histogram.push_back(count);
        }
    }
    return ref;
}

// The tolerance is relative with a small absolute part, so an expected value of 0 still leaves
// room for rounding. For an expected 50 it is 0.005 + 0.0001 = 0.0051.
void expectStats(const Kyv_dataStats_t& actual, const double expected[2], const char* what) {
    SCOPED_TRACE(what);
    EXPECT_NEAR(actual.mean, expected[0], 1e-4 * expected[0] + 1e-4);
    EXPECT_NEAR(actual.stddev, expected[1], 1e-4 * expected[1] + 1e-4);
}

// Both frames are windows of one photo, the previous one displaced by the reference's shift, so
// the difference statistics have real content to be compared with.
TEST_F(KyvFrameStatWrapperTest, ProcessRealPhoto_WhenPreviousFrameIsAShiftedCopy_MatchesTheNumpyReference) {
    const Plane photo = readPgm(KYV_FRAMESTAT_TEST_DATA "/astronaut-luma.pgm");
    const Reference ref = readReference(KYV_FRAMESTAT_TEST_DATA "/astronaut-luma-reference.txt");
    ASSERT_GT(photo.width, 0);
    // These size checks must stay fatal: the loops below index 16 regions and 256 bins without
    // further checks.
    ASSERT_EQ(ref.regions.size(), 16u);
    ASSERT_EQ(ref.histogram.size(), 256u);

    // Rows padded differently in the two frames: the strides must be honoured.
    sp<KyvPixelFrameData> current = lumaFrame(photo, 0, 0, ref.width, ref.height, ref.width + 11);
    sp<KyvPixelFrameData> previous = lumaFrame(photo, ref.shiftX, ref.shiftY, ref.width, ref.height, ref.width + 3);
    ASSERT_EQ(run({current, previous}), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);

    const Kyv_frameStats_t stats = mRecord->getFrameStats();
    EXPECT_EQ(stats.statsValid, 1);
    EXPECT_EQ(stats.width, static_cast<uint32_t>(ref.width));
    EXPECT_EQ(stats.height, static_cast<uint32_t>(ref.height));
    EXPECT_EQ(stats.regionCount, 16);
    expectStats(stats.FrameLuma, ref.luma, "luma");
    expectStats(stats.FrameDiff, ref.diff, "difference");
    expectStats(stats.FrameSobel, ref.sobel, "sobel");
    // Only the Sobel statistics are split by region; the luma and difference lists must stay
    // empty.
    EXPECT_TRUE(stats.regionLuma.empty());
    EXPECT_TRUE(stats.regionDiff.empty());
    ASSERT_EQ(stats.regionSobel.size(), 16u);
    for (size_t i = 0; i < 16; ++i) {
        const double expected[2] = {ref.regions[i].first, ref.regions[i].second};
        // The temporary string lives until the end of this full expression, so its c_str() is
        // valid for the whole call.
        expectStats(stats.regionSobel[i], expected, ("region " + std::to_string(i)).c_str());
    }
    // Bins are whole pixel counts, so they must match exactly, unlike the floating-point
    // statistics.
    for (size_t i = 0; i < 256; ++i) EXPECT_EQ(stats.histogram[i], ref.histogram[i]) << "bin " << i;
    EXPECT_NEAR(stats.topBinShare, ref.topBin, 1e-7);
}

// Lists of zero, one and three frames are all refused, so prepare wants exactly two.
TEST_F(KyvFrameStatWrapperTest, Prepare_WhenInputListDoesNotHoldTwoFrames_ReturnsInvalidInput) {
    const Plane plane = uniformPlane(32, 16, 90);
    sp<KyvPixelFrameData> frame = lumaFrame(plane, 0, 0, 32, 16, 32);
    const std::vector<std::vector<sp<KyvPixelFrameData>>> lists = {{}, {frame}, {frame, frame, frame}};
    for (const auto& list : lists) {
        // Set directly instead of through run(), which would return at the failed prepare and
        // never reach process.
        mWrapper->mInputFrames = list;
        EXPECT_EQ(mWrapper->prepare(), KyvAlgorithmWrapperBase::KYV_ALG_INVALID_INPUT) << list.size() << " frames";
        // process without the frames prepare checked reads nothing and reports no statistics.
        EXPECT_EQ(mWrapper->process(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
        EXPECT_EQ(mRecord->getFrameStats().statsValid, 0);
    }
}

// The first run has to succeed so that the record holds valid statistics, which the second run
// must then invalidate.
TEST_F(KyvFrameStatWrapperTest, Process_WhenPreviousFrameGoesMissing_LeavesNoStaleValidStatistics) {
    const Plane plane = uniformPlane(32, 16, 90);
    sp<KyvPixelFrameData> frame = lumaFrame(plane, 0, 0, 32, 16, 32);
    ASSERT_EQ(run({frame, frame}), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    ASSERT_EQ(mRecord->getFrameStats().statsValid, 1);

    // The list still has two entries, so prepare accepts it although one is null. The missing
    // frame shows only in statsValid, not in the status.
    EXPECT_EQ(run({frame, nullptr}), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    EXPECT_EQ(mRecord->getFrameStats().statsValid, 0);
}

TEST_F(KyvFrameStatWrapperTest, Process_WhenPreviousFrameIsSmaller_SkipsTheDifferenceWithoutReadingPastIt) {
    const Plane photo = readPgm(KYV_FRAMESTAT_TEST_DATA "/astronaut-luma.pgm");
    ASSERT_GT(photo.width, 0);
    sp<KyvPixelFrameData> current = lumaFrame(photo, 0, 0, 96, 64, 96);
    // The previous preview was half the size and its plane ends at a page boundary.
    GuardedBuffer small(48 * 32);
    // A constant 7 differs from the photo's content, so a difference taken over the common area
    // would show up as a non-zero mean.
    std::memset(small.data(), 7, small.size());
    sp<KyvPixelFrameData> previous = KyvPixelFrameData::createInternalFromExternal(
            KYV_BUFFER_TYPE_EXTERNAL, 0, KYV_COLOR_SPACE_Y8, 0, small.data(), nullptr, 48, 32, 48, 0);
    ASSERT_TRUE(previous);

    // A size mismatch is not an error: only the difference is left at 0, while the luma statistics
    // and the valid flag are still produced.
    ASSERT_EQ(run({current, previous}), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    const Kyv_frameStats_t stats = mRecord->getFrameStats();
    EXPECT_EQ(stats.statsValid, 1);
    EXPECT_EQ(stats.width, 96u);
    EXPECT_FLOAT_EQ(stats.FrameDiff.mean, 0.0f);
    EXPECT_FLOAT_EQ(stats.FrameDiff.stddev, 0.0f);
    EXPECT_GT(stats.FrameLuma.mean, 0.0f);
}

// The 20 x 10 frame has 200 pixels, all of the highest value, so they land in bin 255 of 256, bin
// 15 of 16 or bin 0 of 1, with a top share of 1. A request for 300 bins leaves the histogram
// untouched and the share at 0, yet the other statistics remain valid.
TEST_F(KyvFrameStatWrapperTest, Process_WhenRecordAsksForABinCount_FillsOrRefusesTheHistogram) {
    // All pixels 255: the last bin holds everything, whatever the count.
    const Plane plane = uniformPlane(20, 10, 255);
    sp<KyvPixelFrameData> frame = lumaFrame(plane, 0, 0, 20, 10, 24);
    struct Case {
        uint32_t bins;
        int32_t expectedLastBin;  // of the requested count
        float expectedTopShare;
    };
    const Case cases[] = {{256, 200, 1.0f}, {16, 200, 1.0f}, {1, 200, 1.0f}, {300, -1, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bins);
        Kyv_frameStats_t stats;
        // The record carries the request as well as the result, so the bin count must be stored
        // before run().
        stats.histBins = c.bins;
        stats.histogram.fill(-1);  // marks bins left untouched
        mRecord->setFrameStats(stats);
        ASSERT_EQ(run({frame, frame}), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
        const Kyv_frameStats_t out = mRecord->getFrameStats();
        EXPECT_EQ(out.statsValid, 1);
        EXPECT_FLOAT_EQ(out.topBinShare, c.expectedTopShare);
        if (c.bins <= KYV_HISTOGRAM_MAX_BINS) {
            EXPECT_EQ(out.histogram[c.bins - 1], c.expectedLastBin);
            // The sum stops at the requested count, because bins beyond it may still hold the -1
            // marker.
            EXPECT_EQ(std::accumulate(out.histogram.begin(), out.histogram.begin() + c.bins, 0), 200);
        } else {
            EXPECT_EQ(out.histogram[255], -1);
        }
        // Both inputs are the same frame, so the difference is 0 whatever happened to the
        // histogram.
        EXPECT_FLOAT_EQ(out.FrameDiff.mean, 0.0f);
    }
}

}  // namespace
}  // namespace kyv
