// Tests of the super-night library: refused handles and records, noise of an aligned burst, gain matching, clipped samples, curve and sharpening.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvTestBurst.h"
#include "ammem.h"
#include "arcsoft_supernight.h"

namespace {

using kyv::burst_test::BurstFrame;
using kyv::burst_test::chartPatches;
using kyv::burst_test::renderChart;
using kyv::burst_test::statsOf;

// Exercises the library through its C calls on rendered chart bursts whose shift, gain and noise
// are known, so a result can be judged by patch statistics or byte by byte. A Night supplies the
// memory manager and the handle; its run method turns the frames into descriptors, fills a fresh
// input record and calls ARC_SN_Process. CountingCheck plugs into the cancel argument of that call
// to count its queries and to stop it at a chosen one. Descriptors only point at pixel buffers, so
// the frames must stay alive and unresized while a call runs.
constexpr int kW = 240;
constexpr int kH = 160;

// The descriptor borrows f's vectors. Both pitches equal the width, since a chroma row holds one
// V/U byte pair for two pixels: 240 pixels give 120 pairs, again 240 bytes.
ASVLOFFSCREEN describe(BurstFrame& f) {
    ASVLOFFSCREEN d{};
    d.u32PixelArrayFormat = ASVL_PAF_NV21;
    d.i32Width = f.width;
    d.i32Height = f.height;
    d.ppu8Plane[0] = f.luma.data();
    d.ppu8Plane[1] = f.chroma.data();
    d.pi32Pitch[0] = f.width;
    d.pi32Pitch[1] = f.width;
    return d;
}

// A handle over a manager of its own block.
class Night {
public:
    // A constructor has no return value, so the result of ARC_SN_Init is kept in init; a test
    // asserts it before it calls run.
    Night() : block(64 << 20) {
        mgr = MMemMgrCreate(block.data(), static_cast<int64_t>(block.size()));
        init = ARC_SN_Init(ARC_SN_MODE_REAR, &handle, mgr);
    }
    // The handle goes before the manager it was made with. The block under both is freed last,
    // when the members are destroyed after this body.
    ~Night() {
        if (handle != nullptr) ARC_SN_Uninit(&handle);
        MMemMgrDestroy(mgr);
    }
    // Frames must hold no more entries than InputImages has room for. The output needs the same
    // size as the frames.
    MRESULT run(std::vector<BurstFrame>& frames, BurstFrame& out, const ARC_SN_PARAM& param,
                ARC_SN_CANCEL_CHECK* cancelCheck = nullptr) {
        // Resetting the record keeps descriptors of an earlier, longer burst from staying behind
        // the new ones.
        input = ARC_SN_INPUTINFO{};
        input.lType = 2;
        input.lImgNum = static_cast<int32_t>(frames.size());
        // The record states the burst length twice, as a count and as the last index: 8 frames
        // give 8 and 7. A pair that disagrees is refused, as the "count words differ" case
        // expects.
        input.lLastIndex = input.lImgNum - 1;
        for (size_t i = 0; i < frames.size(); ++i) input.InputImages[i] = describe(frames[i]);
        ASVLOFFSCREEN o = describe(out);
        return ARC_SN_Process(handle, &input, &o, &param, cancelCheck);
    }
    std::vector<uint8_t> block;
    MHandle mgr = nullptr;
    MHandle handle = nullptr;
    MRESULT init = -1;
    ARC_SN_INPUTINFO input{};
};

// Provides an output buffer of the test size. Its content does not matter, because a successful
// run writes over it.
BurstFrame blank() { return renderChart(kW, kH, 0, 0, 0.0, 0.0, 1); }

TEST(ArcSuperNight, InitAndProcess_WhenArgumentsOrRecordsAreWrong_AreRefused) {
    std::vector<uint8_t> block(1 << 20);
    MHandle mgr = MMemMgrCreate(block.data(), static_cast<int64_t>(block.size()));
    MHandle h = nullptr;
    EXPECT_EQ(ARC_SN_Init(7, &h, mgr), MERR_INVALID_PARAM);
    EXPECT_EQ(ARC_SN_Init(ARC_SN_MODE_REAR, nullptr, mgr), MERR_INVALID_PARAM);
    EXPECT_EQ(ARC_SN_Init(ARC_SN_MODE_FRONT, &h, nullptr), MERR_INVALID_PARAM);
    // The same manager and handle variable must still work after the refusals above.
    ASSERT_EQ(ARC_SN_Init(ARC_SN_MODE_FRONT, &h, mgr), MOK);
    ASSERT_EQ(ARC_SN_Uninit(&h), MOK);
    EXPECT_EQ(h, nullptr);
    MMemMgrDestroy(mgr);
    const ARC_SN_Version* version = ARC_SN_GetVersion();
    ASSERT_NE(version, nullptr);
    EXPECT_NE(std::string(version->Version).size(), 0u);

    Night night;
    ASSERT_EQ(night.init, MOK);
    std::vector<BurstFrame> frames(3, renderChart(kW, kH, 0, 0, 1.0, 0.0, 1));
    BurstFrame out = blank();
    const ARC_SN_PARAM plain{};
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing; each one
        // changes just the records passed to it.
        void (*spoil)(ARC_SN_INPUTINFO&, ASVLOFFSCREEN&, ARC_SN_PARAM&);
    };
    // Each entry spoils an otherwise valid call. "21 frames" sets both count words, so the refusal
    // does not come from a mismatch between them, while "count words differ" keeps the count of 3
    // and moves the last index from 2 to 7.
    const Case cases[] = {
            {"one frame", [](ARC_SN_INPUTINFO& in, ASVLOFFSCREEN&, ARC_SN_PARAM&) { in.lImgNum = 1; in.lLastIndex = 0; }},
            {"21 frames", [](ARC_SN_INPUTINFO& in, ASVLOFFSCREEN&, ARC_SN_PARAM&) { in.lImgNum = 21; in.lLastIndex = 20; }},
            {"count words differ", [](ARC_SN_INPUTINFO& in, ASVLOFFSCREEN&, ARC_SN_PARAM&) { in.lLastIndex = 7; }},
            {"type", [](ARC_SN_INPUTINFO& in, ASVLOFFSCREEN&, ARC_SN_PARAM&) { in.lType = 1; }},
            {"empty descriptor", [](ARC_SN_INPUTINFO& in, ASVLOFFSCREEN&, ARC_SN_PARAM&) { in.InputImages[2] = ASVLOFFSCREEN{}; }},
            {"size differs", [](ARC_SN_INPUTINFO& in, ASVLOFFSCREEN&, ARC_SN_PARAM&) { in.InputImages[1].i32Width = 100; }},
            {"output is an input", [](ARC_SN_INPUTINFO& in, ASVLOFFSCREEN& o, ARC_SN_PARAM&) { o = in.InputImages[0]; }},
            {"sharpness 101", [](ARC_SN_INPUTINFO&, ASVLOFFSCREEN&, ARC_SN_PARAM& p) { p.i32Sharpness = 101; }},
    };
    // The records are rebuilt for each case, so one case's damage cannot cause the refusal of the
    // next.
    for (const Case& c : cases) {
        ARC_SN_INPUTINFO in{};
        in.lType = 2;
        in.lImgNum = 3;
        in.lLastIndex = 2;
        for (int i = 0; i < 3; ++i) in.InputImages[i] = describe(frames[i]);
        ASVLOFFSCREEN o = describe(out);
        ARC_SN_PARAM p = plain;
        c.spoil(in, o, p);
        EXPECT_EQ(ARC_SN_Process(night.handle, &in, &o, &p, nullptr), MERR_INVALID_PARAM) << c.name;
    }
    MHandle none = nullptr;
    // The output is null here as well, yet the expected answer is MERR_BAD_STATE: a missing handle
    // is reported ahead of bad arguments.
    EXPECT_EQ(ARC_SN_Process(none, &night.input, nullptr, &plain, nullptr), MERR_BAD_STATE);
}

// Answers non-zero from its cancelAt-th query on (counted from 1; 0: never).
struct CountingCheck {
    int cancelAt = 0;
    int queries = 0;
    // The record carries this as its context pointer, so the CountingCheck must outlive the call
    // and must not be moved meanwhile.
    ARC_SN_CANCEL_CHECK record() {
        return {[](void* self) {
                    auto* me = static_cast<CountingCheck*>(self);
                    ++me->queries;
                    // With cancelAt 12, queries 1 to 11 answer 0 and the 12th answers 1. The
                    // comparison is >= so that any later query would be answered 1 too.
                    return me->cancelAt != 0 && me->queries >= me->cancelAt ? 1 : 0;
                },
                this};
    }
};

TEST(ArcSuperNight, Process_WhenCancelCheckAnswersAtAQuery_StopsThereWithUserCancel) {
    // Eight frames of 1024 x 768: 48 bands of luma rows, 24 of chroma rows.
    constexpr int w = 1024, h = 768;
    // Fills the output before a cancelled run, so that a byte written too far shows up as a
    // changed value.
    constexpr uint8_t kUntouched = 0xA5;
    std::vector<BurstFrame> frames;
    for (int i = 0; i < 8; ++i) frames.push_back(renderChart(w, h, i % 3, -(i % 2), 1.0, 6.0, 70 + static_cast<uint32_t>(i)));
    Night night;
    ASSERT_EQ(night.init, MOK);
    ARC_SN_PARAM param{};
    param.i32Contrast = 20;

    // Never answered: the merge of a run without a check, every band asked.
    BurstFrame plain = renderChart(w, h, 0, 0, 0.0, 0.0, 1);
    BurstFrame checked = plain;
    ASSERT_EQ(night.run(frames, plain, param), MOK);
    CountingCheck all;
    ARC_SN_CANCEL_CHECK allRecord = all.record();
    ASSERT_EQ(night.run(frames, checked, param, &allRecord), MOK);
    // Passing a check that never cancels must leave the result identical to the byte.
    EXPECT_EQ(checked.luma, plain.luma);
    EXPECT_EQ(checked.chroma, plain.chroma);
    // Once per frame for the reference, at least twice per frame for its
    // shift and gain, then once per band of rows.
    const int lumaBands = h / 16, chromaBands = h / 2 / 16;
    // With 768 rows there are 768 / 16 = 48 luma and 384 / 16 = 24 chroma bands, so at least 8 +
    // 16 + 72 = 96 queries are expected.
    EXPECT_GE(all.queries, 8 + 2 * 8 + lumaBands + chromaBands);

    // Answered at the first query, within the frames' measures, at the
    // tenth band of luma rows and at the last band of chroma rows.
    const int firstLumaBand = all.queries - lumaBands - chromaBands + 1;
    struct Case {
        int cancelAt;
        size_t lumaWritten;    // bytes written before the cancel
        size_t chromaWritten;
    };
    // A query precedes its band, so cancelling at the tenth luma band leaves nine written: 9 * 16
    // * 1024 = 147456 bytes. Query 12 falls among the measures, as at least 24 queries come before
    // the bands. The last query leaves all luma and 23 of 24 chroma bands.
    const Case cases[] = {
            {1, 0, 0},
            {12, 0, 0},
            {firstLumaBand + 9, 9 * 16 * static_cast<size_t>(w), 0},
            {all.queries, static_cast<size_t>(w) * h, static_cast<size_t>(chromaBands - 1) * 16 * w},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("cancel at query " + std::to_string(c.cancelAt));
        BurstFrame out = renderChart(w, h, 0, 0, 0.0, 0.0, 1);
        std::fill(out.luma.begin(), out.luma.end(), kUntouched);
        std::fill(out.chroma.begin(), out.chroma.end(), kUntouched);
        CountingCheck check;
        check.cancelAt = c.cancelAt;
        ARC_SN_CANCEL_CHECK record = check.record();
        EXPECT_EQ(night.run(frames, out, param, &record), MERR_USER_CANCEL);
        // No query may follow the one that cancelled. The positions come from the uncancelled run,
        // so this also relies on the same burst being queried alike each time.
        EXPECT_EQ(check.queries, c.cancelAt);
        // Only the tail that must be untouched is compared. ASSERT ends the test at the first
        // wrong byte instead of reporting thousands.
        for (size_t i = c.lumaWritten; i < out.luma.size(); ++i) ASSERT_EQ(out.luma[i], kUntouched) << i;
        for (size_t i = c.chromaWritten; i < out.chroma.size(); ++i) ASSERT_EQ(out.chroma[i], kUntouched) << i;
    }
    // A record without a function is refused.
    ARC_SN_CANCEL_CHECK empty{nullptr, nullptr};
    EXPECT_EQ(night.run(frames, plain, param, &empty), MERR_INVALID_PARAM);
}

TEST(ArcSuperNight, Process_WhenEightShiftedNoisyExposuresAreEqual_NoiseFallsBySqrtEight) {
    // Shifts up to 6 pixels each way, deviation 8 levels.
    const int shifts[8][2] = {{0, 0}, {3, -2}, {-6, 5}, {6, 6}, {-4, -6}, {1, 4}, {-2, -1}, {5, -5}};
    std::vector<BurstFrame> frames;
    for (int i = 0; i < 8; ++i) {
        // A different seed for each frame makes the noise independent, without which averaging
        // would not reduce it as expected.
        frames.push_back(renderChart(kW, kH, shifts[i][0], shifts[i][1], 1.0, 8.0, 100 + static_cast<uint32_t>(i)));
    }
    Night night;
    ASSERT_EQ(night.init, MOK);
    BurstFrame out = blank();
    ASSERT_EQ(night.run(frames, out, ARC_SN_PARAM{}), MOK);
    // The patches of the merged frame sit where the reference frame has them.
    const int ref = 0;
    for (const auto& patch : chartPatches(kW, kH, 8)) {
        // Patches are given in chart coordinates and move by the frame's shift. The ref index must
        // name the frame the merge aligns to; for frame 0 the shift is zero.
        const int x0 = patch.x0 - shifts[ref][0], y0 = patch.y0 - shifts[ref][1];
        const int x1 = patch.x1 - shifts[ref][0], y1 = patch.y1 - shifts[ref][1];
        const auto single = statsOf(frames[ref].luma.data(), kW, x0, y0, x1, y1);
        const auto merged = statsOf(out.luma.data(), kW, x0, y0, x1, y1);
        SCOPED_TRACE("patch " + std::to_string(patch.level));
        EXPECT_NEAR(merged.mean, patch.level, 1.0);
        // Averaging n independent frames divides the deviation by the root of n, here about 2.83,
        // so 8 levels fall to about 2.8. The 10% margin accepts ratios from about 2.55 to 3.11.
        EXPECT_NEAR(single.sigma / merged.sigma, std::sqrt(8.0), 0.1 * std::sqrt(8.0));
    }
}

TEST(ArcSuperNight, Process_WhenExposuresDifferAndSomeClip_MatchesTheReferenceBrightness) {
    // Gains 0.5 .. 2 of the chart; the 2x frames clip the brightest patch.
    const double gains[5] = {0.5, 1.0, 1.0, 2.0, 2.0};
    std::vector<BurstFrame> frames;
    for (int i = 0; i < 5; ++i) frames.push_back(renderChart(kW, kH, 0, 0, gains[i], 2.0, 7 + static_cast<uint32_t>(i)));
    Night night;
    ASSERT_EQ(night.init, MOK);
    BurstFrame out = blank();
    ASSERT_EQ(night.run(frames, out, ARC_SN_PARAM{}), MOK);
    // Reference: the median-brightness frame, a gain-1 one.
    for (const auto& patch : chartPatches(kW, kH, 4)) {
        SCOPED_TRACE("patch " + std::to_string(patch.level));
        // The margin is relative: 3% of level 40 allows 1.2 levels.
        EXPECT_NEAR(statsOf(out.luma.data(), kW, patch.x0, patch.y0, patch.x1, patch.y1).mean, patch.level,
                    0.03 * patch.level);
    }
}

TEST(ArcSuperNight, Process_WhenCurveAndSharpeningAreSet_BrightensAndSteepensEdges) {
    // Equal frames without noise merge to themselves, so any difference between the two runs below
    // comes from the parameters.
    std::vector<BurstFrame> frames(2, renderChart(kW, kH, 0, 0, 1.0, 0.0, 1));
    Night night;
    ASSERT_EQ(night.init, MOK);
    BurstFrame plain = blank(), shaped = blank();
    ASSERT_EQ(night.run(frames, plain, ARC_SN_PARAM{}), MOK);
    EXPECT_EQ(plain.luma, frames[0].luma);  // curve and sharpening off: the mean of equal frames
    ARC_SN_PARAM param{};
    param.i32Brightness = 50;
    param.i32Sharpness = 100;
    ASSERT_EQ(night.run(frames, shaped, param), MOK);
    const auto patch = chartPatches(kW, kH, 4)[0];  // level 40
    EXPECT_GT(statsOf(shaped.luma.data(), kW, patch.x0, patch.y0, patch.x1, patch.y1).mean, 55.0);
    // The checkered border gains contrast.
    const auto border = statsOf(shaped.luma.data(), kW, 0, 0, kW, 8);
    const auto borderPlain = statsOf(plain.luma.data(), kW, 0, 0, kW, 8);
    EXPECT_GT(border.sigma, borderPlain.sigma * 1.05);
}

}  // namespace
