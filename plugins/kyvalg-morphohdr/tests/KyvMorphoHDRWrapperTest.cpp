// Tests of the HDR wrapper over the easy-HDR engine: frame checks, the frame records written into the Out parameters (three at most, none without analysis), the maker-note texts, the merge and its statuses, cancel from another thread.
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ImagingTestUtils.h"
#include "KyvDebugGlobals.h"
#include "KyvFrameData.h"
#include "KyvHDRParams.h"
#include "KyvLogCollector.h"
#include "KyvMorphoHDRWrapper.h"
#include "KyvRecordingParent.h"
#include "android/log.h"

namespace kyv {
namespace {

// A textured scene exposed at ev: luma = clip(radiance x 2^ev).
sp<KyvPixelFrameData> exposure(int w, int h, double ev, int32_t colorSpace = KYV_COLOR_SPACE_NV12) {
    // The luma comes from one fixed formula, so frames of the same size made with different ev
    // values show the same scene with nothing moved between them, and only the exposure tells them
    // apart.
    sp<KyvPixelFrameData> f = imaging_test::makeFrame(colorSpace, w, h);
    uint8_t* y = imaging_test::lumaOf(f);
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            // The wave term stays within 20 to 200 (110 plus or minus 60 and 30), so the upper
            // half spans 80 to 800 and the lower about 3 to 33 at ev 0. A term of 110 gives 440 in
            // the upper half, which clips at ev 0 and is 110 at ev -2; in the lower half it gives
            // 18 at ev 0 and 73 at ev 2.
            const double radiance = (r < h / 2 ? 4.0 : 1.0 / 6.0) *
                                    (110.0 + 60.0 * std::sin(0.2 * c) * std::cos(0.15 * r) + 30.0 * std::sin(0.04 * (c + 2 * r)));
            // The clamp has to come before the cast: 440 cast straight to uint8_t would wrap to
            // 184 and fake detail where the frame should be blown out.
            y[r * w + c] = static_cast<uint8_t>(std::clamp(std::lround(radiance * std::pow(2.0, ev)), 0L, 255L));
        }
    }
    // 128 is neutral chroma, so the scene is grey. 4:2:0 chroma takes half as many bytes as luma,
    // 3072 for 96 x 64; a Y8 frame has no chroma plane to fill.
    if (colorSpace != KYV_COLOR_SPACE_Y8) std::memset(imaging_test::chromaOf(f), 128, static_cast<size_t>(w) * h / 2);
    return f;
}

// Without analysis, luma and covariance are ignored and mAnalysisData is left as the constructor
// made it; the frame number is set in both cases.
sp<KyvFrameData_t> record(int64_t frameNumber, bool withAnalysis, float luma, float covariance) {
    auto r = sp<KyvFrameData_t>::make("0");
    r->mFrameId = static_cast<uint64_t>(frameNumber);
    if (withAnalysis) {
        r->mAnalysisData = sp<Kyv_Analysis_t>::make();
        Kyv_frameStats_t stats;
        stats.FrameLuma.mean = luma;
        stats.yhist_covariance = covariance;
        r->mAnalysisData->setFrameStats(stats);
    }
    return r;
}

std::shared_ptr<Kyv_Morpho_HDR_t> tuning() {
    auto c = std::make_shared<Kyv_Morpho_HDR_t>();
    c->enable = true;
    c->ghostDetSenLevel = 5;
    c->ghostRateThres = 90;
    c->contrastLevel = 5;
    c->saturationLevel = 4;
    c->relRectRateThres = 80;
    c->shrinkRatio = 4;
    return c;
}

// A wrapper ready for prepare(): tuned In parameters, a bracket of input frames and one output
// frame of the same size. Tests change the frames or the parent's cancelled state before they call
// the wrapper.
struct HdrRig {
    explicit HdrRig(int frames = 3, int w = 96, int h = 64) {
        auto in = sp<KyvHDRInParams>::make();
        in->mConfig = tuning();
        interface = sp<KyvHDRInterface>::make(KYV_ALGO_HDR, "MorphoHDR", "00.00.000", in, sp<KyvHDROutParams>::make());
        wrapper = sp<KyvMorphoHDRWrapper>::make(&parent, interface);
        // The default three frames take -2, 0 and 2, so the dark one keeps the bright half and the
        // bright one lifts the dark half. A fourth frame takes 1.0, and the modulo would start the
        // list again after that.
        const double evs[] = {-2.0, 0.0, 2.0, 1.0};
        for (int i = 0; i < frames; ++i) wrapper->mInputFrames.push_back(exposure(w, h, evs[i % 4]));
        output = imaging_test::makeFrame(KYV_COLOR_SPACE_NV12, w, h);
        // The rig keeps its own reference to the output frame, so a test can read the merged
        // pixels after process() whatever becomes of the wrapper's list.
        wrapper->mOutputFrames = {output};
    }
    KyvHDROutParams& out() { return *interface->getOutParams(); }

    // Declared first and therefore destroyed last: the wrapper is given this object's address, so
    // the parent must outlive it.
    test::RecordingParent parent;
    sp<KyvHDRInterface> interface;
    sp<KyvMorphoHDRWrapper> wrapper;
    sp<KyvPixelFrameData> output;
};

TEST(KyvMorphoHDRWrapper, Prepare_WhenFramesDoNotFit_FailsWithTwoAndItsLine) {
    struct Case {
        const char* name;
        int frames;
        bool output;
        int32_t colorSpace;
        const char* line;
    };
    // Each case breaks one condition of a rig that is otherwise valid, so the expected line names
    // the check that stopped it. Both a frame too few and a frame too many are refused, as the
    // merge takes exactly three.
    const Case cases[] = {
            {"two frames", 2, true, KYV_COLOR_SPACE_NV12, "configure Not enough input frames"},
            {"four frames", 4, true, KYV_COLOR_SPACE_NV12, "configure Not enough input frames"},
            {"no output", 3, false, KYV_COLOR_SPACE_NV12, " prepare No output buffer"},
            {"luma only", 3, true, KYV_COLOR_SPACE_Y8, "configure Unsupported colour space"},
            {"planar", 3, true, KYV_COLOR_SPACE_I420, "configure The size of morpho scratch buffer doesn't make sense"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HdrRig rig(c.frames);
        if (c.colorSpace != KYV_COLOR_SPACE_NV12) {
            // The number and size of the frames stay as they were, so the colour space is the only
            // thing that can make prepare() fail here.
            for (auto& f : rig.wrapper->mInputFrames) f = exposure(96, 64, 0.0, c.colorSpace);
        }
        if (!c.output) rig.wrapper->mOutputFrames.clear();
        test::LogCollector logs(ANDROID_LOG_ERROR, "KyvHDRWrapper");
        EXPECT_EQ(rig.wrapper->prepare(), KyvAlgorithmWrapperBase::KYV_ALG_INVALID_INPUT);
        EXPECT_EQ(logs.countContaining(c.line), 1u);
        // A refused prepare() must leave no scratch buffer behind, even when the failure comes
        // from the scratch size itself.
        EXPECT_TRUE(rig.wrapper->mScratchBuffers.empty());
    }
}

TEST(KyvMorphoHDRWrapper, Prepare_WhenFrameRecordsAreGiven_WritesThreeAtMostAndZerosWithoutAnalysis) {
    HdrRig rig;
    // The values that are not zero, such as 95.5, 0.25 and 0.125, are exact in binary floating
    // point, so the arrays and the texts below can be compared without a tolerance.
    rig.wrapper->mInputFramesData.push_back(record(1201, true, 95.5f, 0.25f));
    // A record in the middle without analysis shows that its slot is kept: 1202 is still written
    // with zeros, and 1203 stays in the third place instead of moving up.
    rig.wrapper->mInputFramesData.push_back(record(1202, false, 0.0f, 0.0f));
    rig.wrapper->mInputFramesData.push_back(record(1203, true, 60.0f, 0.125f));
    rig.wrapper->mInputFramesData.push_back(record(1204, true, 99.0f, 0.5f));  // no place for a fourth
    ASSERT_EQ(rig.wrapper->prepare(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    const KyvHDROutParams& out = rig.out();
    EXPECT_EQ(out.frameNumber, (std::array<int64_t, 3>{1201, 1202, 1203}));
    EXPECT_EQ(out.luma, (std::array<float, 3>{95.5f, 0.0f, 60.0f}));
    EXPECT_EQ(out.yHistCovariance, (std::array<float, 3>{0.25f, 0.0f, 0.125f}));
    // Each frame adds its number in spaced brackets, its value and "; ", so the text ends with a
    // space. A zero value is still printed, as "0".
    EXPECT_EQ(rig.wrapper->getLuma(), "( 1201 ) 95.5; ( 1202 ) 0; ( 1203 ) 60; ");
    EXPECT_EQ(rig.wrapper->getYHistCovariance(), "( 1201 ) 0.25; ( 1202 ) 0; ( 1203 ) 0.125; ");
}

TEST(KyvMorphoHDRWrapper, GetLuma_WhenFramesCarryLumas_ReadsAsTheMakerNoteText) {
    HdrRig rig;
    KyvHDROutParams& out = rig.out();
    // Filled by hand without prepare(), which shows that the text is built from the Out parameters
    // alone and needs neither frame records nor an engine.
    out.frameNumber = {1201, 1202, 1203};
    out.luma = {95.5f, 120.25f, 60.0f};
    EXPECT_EQ(rig.wrapper->getLuma(), "( 1201 ) 95.5; ( 1202 ) 120.25; ( 1203 ) 60; ");
}

TEST(KyvMorphoHDRWrapper, Process_WhenBracketMerges_WritesTheOutputAndTheOutParameters) {
    HdrRig rig;
    ASSERT_EQ(rig.wrapper->prepare(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    EXPECT_EQ(rig.wrapper->mScratchBuffers.size(), 1u);
    ASSERT_EQ(rig.wrapper->process(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    EXPECT_EQ(rig.out().status, 0);
    EXPECT_EQ(rig.out().mergeResult, 0);
    // The Out field is a 32-bit integer, so the wrapper's own duration is cut the same way before
    // the two are compared.
    EXPECT_EQ(rig.out().processingTime, static_cast<int32_t>(rig.wrapper->mProcessingTime));
    EXPECT_EQ(rig.wrapper->getAlgorithmResult(), 0);
    EXPECT_TRUE(rig.wrapper->mScratchBuffers.empty());  // released with the engine
    Kyv_AlgStatusMeta_t meta;
    rig.wrapper->getAlgStatusMeta(meta);
    EXPECT_EQ(meta.statusName, "MorphoHDR");
    EXPECT_EQ(meta.inputFramesGiven, 3);
    // The merged upper half shows detail where the middle exposure clipped.
    const auto merged = imaging_test::lumaOf(rig.output);
    // Used as a set of flags: each luma value found sets its entry to 1, and the sum of the
    // entries is the number of different values.
    int levels[256] = {};
    // Rows 4 to 27 and columns 4 to 91 lie inside the bright upper half (rows 0 to 31) and keep 4
    // pixels away from its edges. The 96 in the index is the rig's default width.
    for (int y = 4; y < 28; ++y) {
        for (int x = 4; x < 92; ++x) levels[merged[y * 96 + x]] = 1;
    }
    int distinct = 0;
    for (int v : levels) distinct += v;
    // An area clipped to 255 would count as a single level, so more than 40 levels can only come
    // from detail that the merge brought in or kept.
    EXPECT_GT(distinct, 40);
    // A second process without prepare has no engine.
    EXPECT_EQ(rig.wrapper->process(), KyvAlgorithmWrapperBase::KYV_ALG_INVALID_INPUT);
}

TEST(KyvMorphoHDRWrapper, TranslateTexts_WhenStatusOrErrorCodes_ReadAsTheEngines) {
    HdrRig rig;
    // Codes 3, 5 and 6 combine the bits of 1, 2 and 4 yet read as SUCCESS: the code is matched as
    // a whole, not bit by bit, so a combination finds no entry of its own.
    const std::pair<uint32_t, const char*> statuses[] = {
            {1, "Merge: ALIGNMENT_FAILURE"}, {2, "Merge: EXP_ESTIMATION_FAILURE"}, {4, "Merge: MOSTLY_GHOST"},
            {32, "Merge: POSSIBLE_HALO"},    {0x80000000u, "Merge: ERROR_INTERNAL"}, {0, "Merge: SUCCESS"},
            {3, "Merge: SUCCESS"},           {5, "Merge: SUCCESS"},                 {6, "Merge: SUCCESS"},
    };
    // EXPECT_STREQ compares the characters, not the pointers, and streaming the code names the
    // entry that failed.
    for (const auto& s : statuses) EXPECT_STREQ(rig.wrapper->translateAlgSpecificStatus(s.first), s.second) << s.first;
    const std::pair<uint32_t, const char*> errors[] = {
            {0, "AlgResult: OK"},         {0x80000, "AlgResult: SUSPENDED"},       {0x80000001u, "AlgResult: PARAM"},
            {0x80000020u, "Alg: ERROR_NOTFOUND"}, {0xC0000000u, "AlgResult: UNKNOWN"}, {8, "AlgResult: N/A"},
    };
    for (const auto& e : errors) EXPECT_STREQ(rig.wrapper->translateAlgSpecificError(e.first), e.second) << e.first;
}

TEST(KyvMorphoHDRWrapper, PrepareAndProcess_WhenOwnerCancelled_ReturnThreeAndReleaseTheScratch) {
    HdrRig early;
    early.parent.setCanceled(true);
    EXPECT_EQ(early.wrapper->prepare(), KyvAlgorithmWrapperBase::KYV_ALG_CANCELLED);

    // A new rig is needed because the first one's parent stays cancelled. Here the cancel falls
    // between the two calls, so process() has to notice it and give back the scratch that
    // prepare() took.
    HdrRig late;
    ASSERT_EQ(late.wrapper->prepare(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    late.parent.setCanceled(true);
    EXPECT_EQ(late.wrapper->process(), KyvAlgorithmWrapperBase::KYV_ALG_CANCELLED);
    EXPECT_TRUE(late.wrapper->mScratchBuffers.empty());
    EXPECT_EQ(late.out().status, 0);  // a cancelled run writes no result
}

TEST(KyvMorphoHDRWrapper, Process_WhenCancelAsyncComesFromAnotherThread_EndsWithThree) {
    // As an owner does: its cancelled state, then the cancel. Large enough
    // that the merge usually runs when the cancel comes (the engine is
    // suspended); whenever it comes, the run ends cancelled and the engine
    // is released.
    HdrRig rig(3, 640, 480);
    ASSERT_EQ(rig.wrapper->prepare(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    std::atomic<bool> started{false};
    // The thread starts after the last ASSERT on purpose: a failed ASSERT returns from the test,
    // and destroying a thread that was not joined would terminate the program.
    std::thread canceller([&] {
        while (!started.load()) std::this_thread::yield();
        rig.parent.setCanceled(true);
        rig.wrapper->cancelAsync(true);
    });
    // Raised directly before process(), so that the cancel falls as close to the running merge as
    // the scheduler allows.
    started.store(true);
    const auto status = rig.wrapper->process();
    // The thread uses the rig and the flag by reference, so it must have ended before the buffers
    // are read and before both go out of scope.
    canceller.join();
    EXPECT_EQ(status, KyvAlgorithmWrapperBase::KYV_ALG_CANCELLED);
    EXPECT_TRUE(rig.wrapper->mScratchBuffers.empty());
}

// A cancel request met at the start of the merge ends the run with 3 and
// releases the engine, without the cancellation line of the polls.
TEST(KyvMorphoHDRWrapper, Process_WhenACancelRequestIsPending_ReturnsThreeAndReleasesTheEngine) {
    HdrRig rig;
    ASSERT_EQ(rig.wrapper->prepare(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    // The parent is not marked as cancelled here, so the pending request alone has to end the run.
    rig.wrapper->cancelAsync(false);
    test::LogCollector log(ANDROID_LOG_DEBUG, "KyvHDRWrapper");

    EXPECT_EQ(rig.wrapper->process(), KyvAlgorithmWrapperBase::KYV_ALG_CANCELLED);

    EXPECT_EQ(log.countContaining("algorithm canceled"), 0u);
    EXPECT_TRUE(rig.wrapper->mScratchBuffers.empty());
    EXPECT_EQ(rig.out().status, 0);  // a cancelled run writes no result
}

// With the plug-in's debug flag a merge is framed by its entry and exit lines.
TEST(KyvMorphoHDRWrapper, Process_WithTheDebugFlag_WritesItsEntryAndExitLines) {
    HdrRig rig;
    ASSERT_EQ(rig.wrapper->prepare(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    // The flags are global and shared by the tests of this process. exchange() sets the flag and
    // hands back the old value in one step, so it can be restored below.
    const int32_t saved = gKyvAlgorithmDebugFlags[KyvMorphoHDRWrapper::kDebugIndex].exchange(1);
    test::LogCollector log(ANDROID_LOG_DEBUG, "KyvHDRWrapper");
    const auto status = rig.wrapper->process();
    // Restored before the first expectation, with no ASSERT in between, so the flag is put back
    // whatever status the merge returned.
    gKyvAlgorithmDebugFlags[KyvMorphoHDRWrapper::kDebugIndex].store(saved);
    EXPECT_EQ(status, KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    EXPECT_EQ(log.count("KyvHDRWrapper: process: E"), 1u);
    EXPECT_EQ(log.count("KyvHDRWrapper: process: X"), 1u);
}

TEST(KyvMorphoHDRWrapper, Destructor_WhenPreparedButNotProcessed_EndsTheEngineBeforeItsScratchGoes) {
    // Prepared wrappers dropped without a process: each one's engine ends
    // with it (ASan sees any use of the freed scratch), and a new wrapper
    // merges afterwards.
    for (int i = 0; i < 2; ++i) {
        HdrRig dropped;
        ASSERT_EQ(dropped.wrapper->prepare(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    }
    HdrRig rig;
    ASSERT_EQ(rig.wrapper->prepare(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    EXPECT_EQ(rig.wrapper->process(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
}

TEST(KyvHDROutParamsTest, DebugLogInfo_WritesEachFramesIdAndLuma) {
    sp<KyvHDROutParams> out = sp<KyvHDROutParams>::make();
    out->status = 0;
    out->processingTime = 42;
    out->frameNumber = {120, 121, 122};
    out->luma = {54.2f, 80.15f, 121.7f};
    test::LogCollector log(ANDROID_LOG_DEBUG);
    out->DEBUG_logInfo();
    // The whole list is compared, so one extra line would fail the test. The layout differs from
    // the maker-note text: no space before the closing bracket and none after the semicolon.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"KyvAlgMorphoHDRConfig: DEBUG_logInfo: KyvHDROutParams: status=0, "
                                                    "processingTime=42, luma: ( 120) 54.2;( 121) 80.15;( 122) 121.7;"});
}

}  // namespace
}  // namespace kyv
