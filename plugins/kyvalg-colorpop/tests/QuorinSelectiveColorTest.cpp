// QuorinSelectiveColor on the OpenCL CPU driver: dominance, threshold, touch region, geometry changes, the C++ form as oracle, threads.
#include "QuorinSelectiveColor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "KyvLogCollector.h"
#include "android/log.h"
#include "KyvSelectiveColorTestFrames.h"
#include "QuorinSelectiveColorReference.h"

namespace kyv {
namespace {

using test::ChromaPair;
using test::SelectiveColorFrame;
namespace Reference = QuorinSelectiveColorReference;


// Every pair of a frame: left half red, right half blue.
SelectiveColorFrame redAndBlue(uint32_t width, uint32_t height, uint32_t stride) {
    return test::makeFrame(width, height, stride, test::lumaRamp, [width](uint32_t px, uint32_t) {
        // px counts chroma pairs, each two luma columns wide, so 2 * px is the luma column
        // compared with the middle of the frame: at width 64, pairs 0 to 15 are red and pairs 16
        // to 31 are blue.
        return 2 * px < width / 2 ? test::kRed : test::kBlue;
    });
}

// A preview frame whose 50 x 30 region at (rx, ry) holds exactly redSamples
// red samples; its other pairs spread over sixteen cells (none of them red,
// none above a tenth of the region).
SelectiveColorFrame previewWithRedSamples(uint32_t width, uint32_t height, int32_t rx, int32_t ry, int redSamples) {
    // The halving drops an odd last column, so the width must be even for py * pairsX + px to name
    // each pair once; a 202 x 122 frame gives 101 x 61 pairs.
    const uint32_t pairsX = width / 2;
    const uint32_t pairsY = (height + 1) / 2;
    // Samples of the region each pair covers.
    std::vector<std::pair<int, uint32_t>> covering;  // (samples, pair index)
    for (uint32_t py = 0; py < pairsY; ++py) {
        for (uint32_t px = 0; px < pairsX; ++px) {
            int samples = 0;
            // A pair covers 2 x 2 luma samples and the region may cut through it. With the region
            // at (101, 61), the corner pair (50, 30) covers columns 100 and 101 and rows 60 and
            // 61, so one sample counts; pairs on an edge count 2 and inner pairs 4.
            for (uint32_t dy = 0; dy < 2; ++dy)
                for (uint32_t dx = 0; dx < 2; ++dx) {
                    const int32_t x = static_cast<int32_t>(2 * px + dx);
                    const int32_t y = static_cast<int32_t>(2 * py + dy);
                    samples += (x >= rx && x < rx + 50 && y >= ry && y < ry + 30) ? 1 : 0;
                }
            if (samples > 0) covering.push_back({samples, py * pairsX + px});
        }
    }
    // Taking the largest pairs first keeps the small ones for the remainder. For 151 red samples,
    // 37 inner pairs give 148, an edge pair gives 2 and a corner pair gives 1. Smallest first
    // would use up the four corners, then 73 edge pairs, and be left with 1 that no pair can fill.
    std::stable_sort(covering.begin(), covering.end(), [](auto a, auto b) { return a.first > b.first; });
    std::vector<bool> red(static_cast<size_t>(pairsX) * pairsY, false);
    int remaining = redSamples;
    for (const auto& [samples, index] : covering) {
        // A pair too large for what remains is skipped, not split, because both chroma values
        // belong to the whole 2 x 2 block.
        if (samples <= remaining) {
            red[index] = true;
            remaining -= samples;
        }
    }
    // Fails when the region's position offers no pairs that add up to the requested count, for
    // example an odd count with a corner on even coordinates, where no pair is cut.
    EXPECT_EQ(remaining, 0);
    return test::makeFrame(width, height, width, test::lumaRamp, [&](uint32_t px, uint32_t py) -> ChromaPair {
        const uint32_t index = py * pairsX + px;
        if (red[index]) return test::kRed;
        // The values sit in the middle of steps of 16: index 13 gives (88, 24). With no red at
        // all, the 1500 samples of the region average about 94 per cell, well under the 150 that
        // make a tenth.
        return {static_cast<uint8_t>(16 * (index % 8) + 8), static_cast<uint8_t>(16 * ((index / 8) % 2) + 8)};
    });
}

// out holds in's luma, and in's chroma where keep says so, 127 elsewhere.
void expectKeptWhere(const SelectiveColorFrame& in, const SelectiveColorFrame& out,
                     const std::function<bool(ChromaPair)>& keep) {
    // The loop stops at the width, so padding bytes between the width and the stride are not
    // compared. ASSERT leaves just this helper; the calling test carries on with its next
    // statement.
    for (uint32_t y = 0; y < in.height; ++y)
        for (uint32_t x = 0; x < in.width; ++x)
            ASSERT_EQ(out.luma[y * in.stride + x], in.luma[y * in.stride + x]) << x << "," << y;
    // Chroma counts are rounded up so that the last pair of an odd width or height is checked too.
    for (uint32_t py = 0; py < (in.height + 1) / 2; ++py) {
        for (uint32_t px = 0; px < (in.width + 1) / 2; ++px) {
            const ChromaPair source = in.pair(px, py);
            ASSERT_EQ(out.pair(px, py), keep(source) ? source : test::kNeutral) << px << "," << py;
        }
    }
}

// An output frame filled with values that a finished picture would not hold by accident: chroma
// (1, 1) is neither the neutral pair nor red or blue, so a pair the engine skipped shows up. The
// fill is the same on every call, so a second blankLike of the same frame serves as the "nothing
// was written" reference.
SelectiveColorFrame blankLike(const SelectiveColorFrame& in) {
    return test::makeFrame(in.width, in.height, in.stride, [](uint32_t, uint32_t) { return uint8_t{0}; },
                           [](uint32_t, uint32_t) { return ChromaPair{1, 1}; });
}

// Serves preview engines as well as capture engines. The result is that of processImages: the
// tests expect 0 for a processed frame and -1 for a refused one.
int runCapture(QuorinSelectiveColor& engine, SelectiveColorFrame& in, SelectiveColorFrame& out, float threshold,
               const test::Selection& selection) {
    auto inView = in.view();
    auto outView = out.view();
    return engine.processImages(inView, outView, threshold, selection.luma, selection.redDifference,
                                selection.blueDifference);
}

// The two engines are never handed to each other: the preview leaves its histogram in storage
// shared by the class, which copyHistogram reads, and the capture takes its decision from there.
// The preview must therefore run before the capture in each case.
TEST(QuorinSelectiveColorTest, Capture_AfterPreviewRegionWithRedSamples_KeepsRedOnlyWhenDominant) {
    struct Case {
        int redSamples;
        bool keepsRed;
    };
    // The region holds 50 x 30 = 1500 samples and a cell must hold more than a tenth of them: 151
    // is enough, while exactly 150 is not.
    const Case cases[] = {{151, true}, {150, false}, {1500, true}, {0, false}};
    const test::Selection red = test::selectionOf(255, 0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.redSamples);
        // 202 x 122: the region's corner (101, 61) cuts pairs, so any count can be made.
        QuorinSelectiveColor preview(KYV_ALGO_SELECTIVE_COLOR_PREVIEW);
        ASSERT_TRUE(preview.init(202, 122, 202, Kyv_TEvent_t{}));
        // The frame below is built around this corner, so a region placed elsewhere would make the
        // red counts meaningless; hence ASSERT, which ends the test here.
        ASSERT_EQ(preview.regionX(), 101);
        ASSERT_EQ(preview.regionY(), 61);
        SelectiveColorFrame frame = previewWithRedSamples(202, 122, 101, 61, c.redSamples);
        SelectiveColorFrame shown = blankLike(frame);
        ASSERT_EQ(runCapture(preview, frame, shown, test::kRedThreshold, red), 0);
        // The histogram counts luma samples, not chroma pairs, which is why an odd count such as
        // 151 can appear in it.
        EXPECT_EQ(QuorinSelectiveColor::copyHistogram()[test::kRedCell], c.redSamples);

        QuorinSelectiveColor capture(KYV_ALGO_SELECTIVE_COLOR);
        // The capture has a different size from the preview on purpose: what passes between them
        // is the histogram, which does not depend on the geometry.
        SelectiveColorFrame shot = redAndBlue(64, 48, 64);
        SelectiveColorFrame picture = blankLike(shot);
        ASSERT_TRUE(capture.init(64, 48, 64, Kyv_TEvent_t{}));
        ASSERT_EQ(runCapture(capture, shot, picture, test::kRedThreshold, red), 0);
        // Blue must turn neutral in every case, since it is not the selected colour. Without a
        // dominant cell the red half turns neutral as well.
        expectKeptWhere(shot, picture, [&](ChromaPair p) { return c.keepsRed && p == test::kRed; });
    }
}

TEST(QuorinSelectiveColorTest, Capture_WithThresholdZero_IsGreyEverywhere) {
    // Sets a clearly dominant red cell directly, without a preview, so that a grey picture can be
    // put down to the threshold and not to missing dominance.
    QuorinSelectiveColor::setHistogram(test::histogramWith(test::kRedCell, 1500));
    QuorinSelectiveColor capture(KYV_ALGO_SELECTIVE_COLOR);
    SelectiveColorFrame shot = redAndBlue(64, 48, 64);
    SelectiveColorFrame picture = blankLike(shot);
    ASSERT_TRUE(capture.init(64, 48, 64, Kyv_TEvent_t{}));
    ASSERT_EQ(runCapture(capture, shot, picture, 0.0f, test::selectionOf(255, 0, 0)), 0);
    expectKeptWhere(shot, picture, [](ChromaPair) { return false; });
}

TEST(QuorinSelectiveColorTest, PreviewInit_PlacesTheRegionUnderTheTouchInsideTheFrame) {
    // Builds a touch at (x, y) in a view of xSize x ySize; the view may differ in size from the
    // frame. A default-constructed event stands for no touch.
    auto touch = [](int32_t x, int32_t y, int32_t xSize, int32_t ySize) {
        Kyv_TEvent_t event;
        event.timestamp = 1;
        event.region = true;
        event.x = x;
        event.y = y;
        event.xSize = xSize;
        event.ySize = ySize;
        return event;
    };
    // The touch is scaled from view to frame and the corner lies 60 columns and 45 rows before it:
    // (320, 240) in a 1280 x 960 view is (160, 120) in the frame, giving (100, 75). The result is
    // then held within 640 - 50 = 590 and 480 - 30 = 450. In the tiny view, 2000000000 * 640
    // exceeds 32 bits, so that row also covers the width of the arithmetic.
    struct Case {
        const char* name;
        // The region stays put when the new touch shares either its column or its row with the one
        // before, so those rows need an earlier touch to compare with.
        Kyv_TEvent_t before;  // placed first
        Kyv_TEvent_t event;
        int32_t x, y;
    };
    // 640 x 480: the corner stays within (0..590, 0..450).
    const Case cases[] = {
            {"no touch: centre", Kyv_TEvent_t{}, Kyv_TEvent_t{}, 320, 240},
            {"view twice the frame", Kyv_TEvent_t{}, touch(320, 240, 1280, 960), 100, 75},
            {"size 0 (no view size): centre", Kyv_TEvent_t{}, touch(100, 100, 0, 480), 320, 240},
            {"both sizes 0: centre", Kyv_TEvent_t{}, touch(100, 100, 0, 0), 320, 240},
            {"near the top-left corner: clamped", Kyv_TEvent_t{}, touch(10, 10, 640, 480), 0, 0},
            {"past the bottom-right: clamped", Kyv_TEvent_t{}, touch(700, 500, 640, 480), 590, 450},
            {"negative position: clamped", Kyv_TEvent_t{}, touch(-400, -300, 640, 480), 0, 0},
            {"tiny view: clamped", Kyv_TEvent_t{}, touch(2000000000, 2000000000, 1, 1), 590, 450},
            {"same column as before: stays", touch(160, 120, 640, 480), touch(160, 400, 640, 480), 100, 75},
            {"same row as before: stays", touch(160, 120, 640, 480), touch(500, 120, 640, 480), 100, 75},
            {"new column and row: moves", touch(160, 120, 640, 480), touch(300, 200, 640, 480), 240, 155},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuorinSelectiveColor preview(KYV_ALGO_SELECTIVE_COLOR_PREVIEW);
        ASSERT_TRUE(preview.init(640, 480, 640, c.before));
        // A second init with unchanged geometry succeeds and takes over the new event; this is how
        // the region moves on a running engine.
        ASSERT_TRUE(preview.init(640, 480, 640, c.event));
        EXPECT_EQ(preview.regionX(), c.x);
        EXPECT_EQ(preview.regionY(), c.y);
    }
}

// A changed geometry makes init return false once, and the same call succeeds when repeated.
// Callers have to retry after that failure; the engine object itself can be kept.
TEST(QuorinSelectiveColorTest, Init_WhenTheGeometryChanges_FailsOnceThenSetsUpAgain) {
    struct Geometry {
        int width, height, stride;
    };
    struct Case {
        const char* name;
        Geometry first, second;
    };
    const Case cases[] = {
            {"larger size", {64, 48, 64}, {96, 64, 96}},
            {"smaller size", {96, 64, 96}, {64, 48, 64}},
            {"larger stride, same size", {64, 48, 64}, {64, 48, 128}},
    };
    QuorinSelectiveColor::setHistogram(test::histogramWith(test::kRedCell, 1500));
    const test::Selection red = test::selectionOf(255, 0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuorinSelectiveColor capture(KYV_ALGO_SELECTIVE_COLOR);
        ASSERT_TRUE(capture.init(c.first.width, c.first.height, c.first.stride, Kyv_TEvent_t{}));
        SelectiveColorFrame before = redAndBlue(c.first.width, c.first.height, c.first.stride);
        SelectiveColorFrame beforeOut = blankLike(before);
        // A frame goes through the first set-up, so the change of geometry meets an engine that
        // has already worked and not merely one that was initialised.
        ASSERT_EQ(runCapture(capture, before, beforeOut, test::kRedThreshold, red), 0);

        {
            // The inner block ends the collector's life before the retry, so it gathers messages
            // from the failing init alone.
            test::LogCollector log(ANDROID_LOG_ERROR);
            EXPECT_FALSE(capture.init(c.second.width, c.second.height, c.second.stride, Kyv_TEvent_t{}));
            EXPECT_TRUE(log.contains("KYV_QuorinSelectiveColor: init_cl: Error: context already set"));
            EXPECT_TRUE(log.contains("KYV_QuorinSelectiveColor: init Error initializing"));
        }
        ASSERT_TRUE(capture.init(c.second.width, c.second.height, c.second.stride, Kyv_TEvent_t{}));
        SelectiveColorFrame after = redAndBlue(c.second.width, c.second.height, c.second.stride);
        SelectiveColorFrame afterOut = blankLike(after);
        ASSERT_EQ(runCapture(capture, after, afterOut, test::kRedThreshold, red), 0);
        expectKeptWhere(after, afterOut, [](ChromaPair p) { return p == test::kRed; });
        // A frame of the old geometry no longer fits the buffers: refused, not written.
        SelectiveColorFrame untouched = blankLike(before);
        // In the "larger size" case the old frame is smaller than the new buffers and is still
        // refused, so the geometry has to match and not merely fit.
        EXPECT_EQ(runCapture(capture, before, untouched, test::kRedThreshold, red), -1);
        EXPECT_EQ(untouched.chroma, blankLike(before).chroma);
    }
}

// The platform version a set-up logs is read into 32 bytes: a text that fits
// with its terminator is logged whole; a longer one is refused by OpenCL and
// the line carries nothing (never the text read at its full length).
TEST(QuorinSelectiveColorTest, InitCl_LogsThePlatformVersionReadIntoThirtyTwoBytes) {
    KyvOpenClFuncTable_t* cl = KyvOpenClLibContainer::get();
    ASSERT_NE(cl, nullptr);
    // The first call asks for the number of platforms and the second fills a list of that size.
    cl_uint count = 0;
    ASSERT_EQ(cl->clGetPlatformIDs(0, nullptr, &count), CL_SUCCESS);
    std::vector<cl_platform_id> platforms(count);
    ASSERT_EQ(cl->clGetPlatformIDs(count, platforms.data(), nullptr), CL_SUCCESS);
    std::vector<std::string> expected;
    for (cl_platform_id platform : platforms) {
        size_t length = 0;  // with the terminator
        ASSERT_EQ(cl->clGetPlatformInfo(platform, CL_PLATFORM_VERSION, 0, nullptr, &length), CL_SUCCESS);
        std::string text(length, '\0');
        ASSERT_EQ(cl->clGetPlatformInfo(platform, CL_PLATFORM_VERSION, length, text.data(), nullptr), CL_SUCCESS);
        // The reported length includes the terminator, which std::string would keep as a character
        // and which would make the comparison with the logged text fail.
        text.resize(std::strlen(text.c_str()));
        // The limit counts the terminator: 31 characters plus terminator make 32 and are logged,
        // while 32 characters make 33 and leave the line empty after the colon.
        expected.push_back("KYV_QuorinSelectiveColor: init_cl: Platform version found: " +
                           (length <= 32 ? text : std::string()));
    }
    // Created after the test's own queries and before init, so the lines of the set-up fall within
    // its lifetime.
    test::LogCollector log(ANDROID_LOG_DEBUG, "KYV_QuorinSelectiveColor");
    QuorinSelectiveColor capture(KYV_ALGO_SELECTIVE_COLOR);
    ASSERT_TRUE(capture.init(64, 48, 64, Kyv_TEvent_t{}));
    std::vector<std::string> logged;
    for (const std::string& line : log.lines()) {
        if (line.find("Platform version found") != std::string::npos) logged.push_back(line);
    }
    // Comparing whole lists checks the number of lines and their order along with the text: one
    // line per platform, in the order OpenCL lists them.
    EXPECT_EQ(logged, expected);
}

TEST(QuorinSelectiveColorTest, ProcessImages_WhenNotSetUp_IsRefusedAndWritesNothing) {
    QuorinSelectiveColor capture(KYV_ALGO_SELECTIVE_COLOR);
    SelectiveColorFrame shot = redAndBlue(64, 48, 64);
    SelectiveColorFrame picture = blankLike(shot);
    // No init has run, so the call must come back with -1 and leave the fill pattern in place.
    EXPECT_EQ(runCapture(capture, shot, picture, test::kRedThreshold, test::selectionOf(255, 0, 0)), -1);
    EXPECT_EQ(picture.chroma, blankLike(shot).chroma);
}

TEST(QuorinSelectiveColorTest, ProcessImages_EqualsTheCxxFormAwayFromTheThreshold) {
    struct Case {
        uint32_t width, height, stride;
        float threshold;
        int red, green, blue;
    };
    // The first and last rows have odd sizes, whose chroma rounds up: 101 x 67 gives 51 x 34 pairs
    // and 37 x 9 gives 19 x 5. Both also have a stride beyond the width.
    const Case cases[] = {
            {101, 67, 112, 0.02f, 255, 0, 0},
            {128, 96, 128, 0.1f, 0, 128, 255},
            {37, 9, 38, 0.05f, 40, 200, 90},
    };
    // 151 is just above a tenth of the region. The same cell serves three different selected
    // colours, so what counts is that some cell dominates, not that it is the cell of the
    // selection.
    QuorinSelectiveColor::setHistogram(test::histogramWith(0x77, 151));
    // The fixed seed makes the frames repeat from run to run, so a failing pair can be found
    // again.
    std::mt19937 random(12345);
    // Drawn as int and cast down, because the standard does not allow uint8_t as the type of this
    // distribution.
    std::uniform_int_distribution<int> byte(0, 255);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const test::Selection selection = test::selectionOf(c.red, c.green, c.blue);
        SelectiveColorFrame in = test::makeFrame(
                c.width, c.height, c.stride, [&](uint32_t, uint32_t) { return static_cast<uint8_t>(byte(random)); },
                [&](uint32_t, uint32_t) {
                    return ChromaPair{static_cast<uint8_t>(byte(random)), static_cast<uint8_t>(byte(random))};
                });
        SelectiveColorFrame expected = blankLike(in);
        auto inView = in.view();
        ASSERT_TRUE(Reference::processFrame(inView, expected.view(), c.threshold, selection.redDifference,
                                            selection.blueDifference, true));
        QuorinSelectiveColor capture(KYV_ALGO_SELECTIVE_COLOR);
        ASSERT_TRUE(capture.init(static_cast<int>(c.width), static_cast<int>(c.height), static_cast<int>(c.stride),
                                 Kyv_TEvent_t{}));
        SelectiveColorFrame actual = blankLike(in);
        ASSERT_EQ(runCapture(capture, in, actual, c.threshold, selection), 0);
        EXPECT_EQ(actual.luma, expected.luma);
        // Counts the pairs the C++ form keeps, including those skipped below, so that a comparison
        // of two entirely grey pictures cannot pass unnoticed.
        int kept = 0;
        for (uint32_t py = 0; py < (c.height + 1) / 2; ++py) {
            for (uint32_t px = 0; px < (c.width + 1) / 2; ++px) {
                const ChromaPair source = in.pair(px, py);
                const float distance = Reference::chromaDistance(source.first, source.second,
                                                                 selection.redDifference, selection.blueDifference);
                kept += expected.pair(px, py) != test::kNeutral ? 1 : 0;
                // The two forms may round the distance differently, so a pair within 0.00001 of
                // the threshold can rightly be kept by one and greyed by the other.
                if (std::fabs(distance - c.threshold) < 1e-5f) continue;  // rounding may decide either way
                ASSERT_EQ(actual.pair(px, py), expected.pair(px, py)) << px << "," << py;
            }
        }
        EXPECT_GT(kept, 0);
    }
}

// Each thread owns its engine and frames; they share the histogram, set before either starts, and
// the read-only selection. Results are counted in atomics and judged after the joins, so a failed
// init shows as a count that falls short.
TEST(QuorinSelectiveColorTest, TwoCaptureEngines_OnTwoThreads_EachMatchTheCxxForm) {
    QuorinSelectiveColor::setHistogram(test::histogramWith(test::kRedCell, 1500));
    const test::Selection red = test::selectionOf(255, 0, 0);
    auto run = [&](uint32_t width, uint32_t height, int frames, std::atomic<int>* matched) {
        // The engine is destroyed at the end of each round, so one thread may release and set up
        // while the other is still processing.
        for (int round = 0; round < 2; ++round) {  // set up, release, set up again
            QuorinSelectiveColor capture(KYV_ALGO_SELECTIVE_COLOR);
            if (!capture.init(static_cast<int>(width), static_cast<int>(height), static_cast<int>(width),
                              Kyv_TEvent_t{})) {
                return;
            }
            for (int i = 0; i < frames; ++i) {
                SelectiveColorFrame in = redAndBlue(width, height, width);
                SelectiveColorFrame expected = blankLike(in);
                SelectiveColorFrame actual = blankLike(in);
                auto inView = in.view();
                Reference::processFrame(inView, expected.view(), test::kRedThreshold, red.redDifference,
                                        red.blueDifference, true);
                // Whole buffers are compared, with no band around the threshold left out, since
                // the frame holds just two colours. The stride equals the width here, so no
                // padding takes part.
                if (runCapture(capture, in, actual, test::kRedThreshold, red) == 0 && actual.chroma == expected.chroma &&
                    actual.luma == expected.luma) {
                    matched->fetch_add(1);
                }
            }
        }
    };
    std::atomic<int> first{0};
    std::atomic<int> second{0};
    std::thread a(run, 64, 48, 4, &first);
    std::thread b(run, 96, 32, 4, &second);
    a.join();
    b.join();
    // Two rounds of four frames each make 8.
    EXPECT_EQ(first.load(), 8);
    EXPECT_EQ(second.load(), 8);
}

// The CPU driver keeps one cache of compiled kernels for every context of the
// process. An engine that runs a wider frame for the first time while another
// engine's kernels run must leave both engines' frames right (two engines'
// kernels at once made the driver abort the process).
TEST(QuorinSelectiveColorTest, WiderFramesOnOneThread_WhileAnotherEngineRuns_AllMatchTheCxxForm) {
    QuorinSelectiveColor::setHistogram(test::histogramWith(test::kRedCell, 1500));
    const test::Selection red = test::selectionOf(255, 0, 0);
    // 128 columns: each frame's grid is a multiple of the driver's largest
    // work-group, so every frame runs with one local size and the frames
    // differ only in the grid's width.
    constexpr uint32_t kWidth = 128;
    constexpr uint32_t kRowStep = 128;
    constexpr int kWiderFrames = 15;
    // in through engine, compared with the C++ form.
    auto matches = [&](QuorinSelectiveColor& engine, SelectiveColorFrame& in) {
        SelectiveColorFrame expected = blankLike(in);
        SelectiveColorFrame actual = blankLike(in);
        Reference::processFrame(in.view(), expected.view(), test::kRedThreshold, red.redDifference,
                                red.blueDifference, true);
        return runCapture(engine, in, actual, test::kRedThreshold, red) == 0 && actual.chroma == expected.chroma &&
               actual.luma == expected.luma;
    };
    std::atomic<bool> widerDone{false};
    // Plain integers suffice: the narrow thread alone changes them, and they are read after join,
    // which makes its writes visible.
    int narrowRuns = 0;
    int narrowMatched = 0;
    std::thread narrowThread([&] {
        QuorinSelectiveColor narrow(KYV_ALGO_SELECTIVE_COLOR);
        if (!narrow.init(kWidth, kRowStep, kWidth, Kyv_TEvent_t{})) return;
        SelectiveColorFrame in = redAndBlue(kWidth, kRowStep, kWidth);
        // The body runs before the flag is looked at, so at least one narrow frame is processed
        // even if the other engines finish first.
        do {
            ++narrowRuns;
            narrowMatched += matches(narrow, in) ? 1 : 0;
        } while (!widerDone.load());
    });
    int widerMatched = 0;
    for (int i = 0; i < kWiderFrames; ++i) {
        // The row count is what grows, from 256 at i = 0 to 2048 at i = 14, while the columns stay
        // at 128; the narrow engine keeps to 128 rows.
        const uint32_t rows = kRowStep * static_cast<uint32_t>(i + 2);
        // A new engine for each size, because an existing one would fail its first init after a
        // change of geometry.
        QuorinSelectiveColor wider(KYV_ALGO_SELECTIVE_COLOR);
        // Moving on, not returning, keeps the path to the join below; destroying a thread that is
        // still joinable would terminate the process. The missing match fails the count at the
        // end.
        if (!wider.init(kWidth, static_cast<int>(rows), kWidth, Kyv_TEvent_t{})) continue;
        SelectiveColorFrame in = redAndBlue(kWidth, rows, kWidth);
        widerMatched += matches(wider, in) ? 1 : 0;
    }
    // Has to come before the join, as the narrow thread loops until it sees this flag.
    widerDone.store(true);
    narrowThread.join();
    EXPECT_EQ(widerMatched, kWiderFrames);
    // Zero runs mean that the narrow engine could not be set up; without this check, 0 matches of
    // 0 runs would pass.
    EXPECT_GT(narrowRuns, 0);
    EXPECT_EQ(narrowMatched, narrowRuns);
}

TEST(QuorinSelectiveColorTest, Capture_WhilePreviewRefillsTheHistogram_AlwaysSeesOneWholeHistogram) {
    // Each preview frame fills the whole region with one colour: every
    // histogram it leaves has one dominant cell (red or blue in turn). A
    // capture that combined cells of two of them could find none.
    const test::Selection red = test::selectionOf(255, 0, 0);
    std::atomic<bool> stop{false};
    QuorinSelectiveColor preview(KYV_ALGO_SELECTIVE_COLOR_PREVIEW);
    ASSERT_TRUE(preview.init(64, 48, 64, Kyv_TEvent_t{}));
    SelectiveColorFrame allRed = test::makeFrame(64, 48, 64, test::lumaRamp, [](uint32_t, uint32_t) { return test::kRed; });
    SelectiveColorFrame allBlue =
            test::makeFrame(64, 48, 64, test::lumaRamp, [](uint32_t, uint32_t) { return test::kBlue; });
    SelectiveColorFrame shown = blankLike(allRed);
    // One preview frame is finished before the thread starts, so the first capture finds a
    // dominant cell whatever histogram an earlier test left behind.
    ASSERT_EQ(runCapture(preview, allRed, shown, test::kRedThreshold, red), 0);
    std::thread previewThread([&] {
        for (int i = 0; !stop.load(); ++i) runCapture(preview, (i % 2) ? allBlue : allRed, shown, test::kRedThreshold, red);
    });
    QuorinSelectiveColor capture(KYV_ALGO_SELECTIVE_COLOR);
    ASSERT_TRUE(capture.init(64, 48, 64, Kyv_TEvent_t{}));
    int grey = 0;
    for (int i = 0; i < 40; ++i) {
        SelectiveColorFrame shot = redAndBlue(64, 48, 64);
        SelectiveColorFrame picture = blankLike(shot);
        ASSERT_EQ(runCapture(capture, shot, picture, test::kRedThreshold, red), 0);
        // Pair (0, 0) lies in the red half. It stays red whether red or blue dominates the
        // histogram, so neutral here means that the capture found no dominant cell.
        grey += picture.pair(0, 0) == test::kNeutral ? 1 : 0;
    }
    // The preview thread loops until this flag is set, so the join must follow it.
    stop.store(true);
    previewThread.join();
    EXPECT_EQ(grey, 0);
}

}  // namespace
}  // namespace kyv
