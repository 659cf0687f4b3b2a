// Tests of the super-night wrapper over the super-night library: frame and EV counts, the order of the frames handed over, the merge and its Out parameters, the run's time on the wrapper's clock, a lux beyond the library's int, cancel and a missing handle.
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ArcsoftSuperNightLoaders.h"
#include "KyvAlgorithmIds.h"
#include "ImagingTestUtils.h"
#include "KyvArcsoftSuperNightWrapper.h"
#include "KyvClock.h"
#include "KyvLogCollector.h"
#include "KyvRecordingParent.h"
#include "KyvScopedTestDir.h"
#include "KyvTestBurst.h"

namespace kyv {
namespace {

using burst_test::BurstFrame;
using burst_test::renderChart;

constexpr int kNightW = 192;
constexpr int kNightH = 128;

sp<KyvPixelFrameData> frameOf(const BurstFrame& f) {
    sp<KyvPixelFrameData> frame = imaging_test::makeFrame(KYV_COLOR_SPACE_NV12, f.width, f.height);
    std::memcpy(imaging_test::lumaOf(frame), f.luma.data(), f.luma.size());
    std::memcpy(imaging_test::chromaOf(frame), f.chroma.data(), f.chroma.size());
    return frame;
}

struct NightRig {
    explicit NightRig(int frames = 8, size_t evs = 8, int width = kNightW, int height = kNightH) {
        auto in = sp<KyvArcsoftSuperNightInParams>::make();
        in->frameEv.assign(evs, 0.0);
        in->luxAvg = 8.9f;
        in->totalGain = 1.5f;
        interface = sp<KyvSuperNightInterface>::make(KYV_ALGO_SUPER_NIGHT, "SuperNight", "00.00.000", in,
                                                     sp<KyvArcsoftSuperNightOutParams>::make());
        wrapper = sp<KyvArcsoftSuperNightWrapper>::make(&parent, interface);
        for (int i = 0; i < frames; ++i) {
            inputs.push_back(frameOf(renderChart(width, height, i % 3, -(i % 2), 1.0, 6.0, 50 + static_cast<uint32_t>(i))));
        }
        output = imaging_test::makeFrame(KYV_COLOR_SPACE_NV12, width, height);
        wrapper->mInputFrames = inputs;
        wrapper->mOutputFrames = {output};
    }
    KyvArcsoftSuperNightOutParams& out() { return *interface->getOutParams(); }

    test::RecordingParent parent;
    sp<KyvSuperNightInterface> interface;
    sp<KyvArcsoftSuperNightWrapper> wrapper;
    std::vector<sp<KyvPixelFrameData>> inputs;
    sp<KyvPixelFrameData> output;
};

// A process clock that moves 7 ms each time it is read.
class TickingClock final : public KyvClock {
public:
    nsecs_t now(int) const override { return mNow.fetch_add(ms2ns(7)) + ms2ns(7); }
    void waitUntil(std::condition_variable&, std::unique_lock<std::mutex>&, nsecs_t) override {}
    int addTimeListener(std::function<void()>) override { return 0; }
    void removeTimeListener(int) override {}

private:
    mutable std::atomic<nsecs_t> mNow{ms2ns(1000)};
};

struct ScopedTickingClock {
    ScopedTickingClock() { setClockForTesting(std::make_shared<TickingClock>()); }
    ~ScopedTickingClock() { setClockForTesting(nullptr); }
};

TEST(KyvArcsoftSuperNightWrapper, Statics_AreThoseOfSuperNight) {
    EXPECT_EQ(KyvArcsoftSuperNightWrapper::algorithmID, 20u);
    EXPECT_STREQ(KyvArcsoftSuperNightWrapper::algorithmName, "SuperNight");
    EXPECT_STREQ(KyvArcsoftSuperNightWrapper::algorithmVersion, "00.00.000");
    EXPECT_STREQ(KyvArcsoftSuperNightWrapper::interfaceName, "KyvSuperNightInterface");
    EXPECT_STREQ(KyvArcsoftSuperNightWrapper::interfaceVersion, "00.00.000");
    NightRig rig;
    EXPECT_EQ(rig.wrapper->mMinInputFrames, 8);
    EXPECT_EQ(rig.wrapper->mMinOutputFrames, 1);
    EXPECT_EQ(rig.wrapper->getVendorData(), nullptr);
    EXPECT_EQ(rig.wrapper->getMemRequired(), 0);
}

TEST(KyvArcsoftSuperNightWrapper, PrepareAndProcess_WhenFramesOrEvsAreNotEight_RefuseWithFiveAndKeepTheOrder) {
    struct Case {
        const char* name;
        int frames;
        size_t evs;
        const char* line;
    };
    const Case cases[] = {
            {"seven frames", 7, 8, "prepare: Too few input buffers 7"},
            {"nine frames", 9, 8, "prepare: Too few input buffers 9"},
            {"three frames", 3, 8, "prepare: Too few input buffers 3"},
            {"five EVs", 8, 5, "prepare: EV list holds 5 values for 8 frames"},
            {"no EVs", 8, 0, "prepare: EV list holds 0 values for 8 frames"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NightRig rig(c.frames, c.evs);
        ASSERT_EQ(rig.wrapper->init(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
        test::LogCollector logs(ANDROID_LOG_ERROR, "KyvArcsoftSuperNightWrapper");
        EXPECT_EQ(rig.wrapper->prepare(), KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH);
        EXPECT_EQ(logs.countContaining(c.line), 1u);
        EXPECT_EQ(rig.wrapper->process(), KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH);
        EXPECT_EQ(rig.wrapper->mInputFrames, rig.inputs);  // nothing reordered
        EXPECT_EQ(rig.out().valid, 0);
    }
    NightRig noOutput;
    noOutput.wrapper->mOutputFrames.clear();
    ASSERT_EQ(noOutput.wrapper->init(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    EXPECT_EQ(noOutput.wrapper->prepare(), KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH);
}

TEST(KyvArcsoftSuperNightWrapper, Process_WhenEightFramesAndEvs_MergesInTheLibraryOrderAndWritesOutParameters) {
    NightRig rig;
    ASSERT_EQ(rig.wrapper->init(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    ASSERT_EQ(rig.wrapper->prepare(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    ASSERT_EQ(rig.wrapper->process(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    // a, b, c, d, e .. went to the library as b, c, d, a, e ..
    const std::vector<sp<KyvPixelFrameData>> expected = {rig.inputs[1], rig.inputs[2], rig.inputs[3], rig.inputs[0],
                                                        rig.inputs[4], rig.inputs[5], rig.inputs[6], rig.inputs[7]};
    EXPECT_EQ(rig.wrapper->mInputFrames, expected);
    const KyvArcsoftSuperNightOutParams& out = rig.out();
    EXPECT_EQ(out.valid, 1);
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.primaryImageWidth, kNightW);
    EXPECT_EQ(out.primaryImageHeight, kNightH);
    EXPECT_EQ(out.secondImageWidth, kNightW);
    EXPECT_EQ(out.secondImageHeight, kNightH);
    EXPECT_EQ(out.goodRoiLeft, 0);
    EXPECT_EQ(out.goodRoiTop, 0);
    EXPECT_EQ(out.goodRoiWidth, kNightW);
    EXPECT_EQ(out.goodRoiHeight, kNightH);
    // The library's reference is the first frame handed over (b): the
    // merged patches sit where b shows them, with less noise than b.
    const BurstFrame b = renderChart(kNightW, kNightH, 1, -1, 1.0, 6.0, 51);
    for (const auto& patch : burst_test::chartPatches(kNightW, kNightH, 6)) {
        const auto single = burst_test::statsOf(b.luma.data(), kNightW, patch.x0 - 1, patch.y0 + 1, patch.x1 - 1, patch.y1 + 1);
        const auto merged = burst_test::statsOf(imaging_test::lumaOf(rig.output), kNightW, patch.x0 - 1, patch.y0 + 1,
                                                patch.x1 - 1, patch.y1 + 1);
        EXPECT_NEAR(merged.mean, patch.level, 1.5);
        EXPECT_LT(merged.sigma, 0.5 * single.sigma);
    }
}

TEST(KyvArcsoftSuperNightWrapper, Process_WhenTheClockMoves_OutTimeIsTheRunOnTheWrappersClock) {
    NightRig rig;
    ASSERT_EQ(rig.wrapper->init(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    {
        ScopedTickingClock clock;
        ASSERT_EQ(rig.wrapper->process(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    }
    EXPECT_GE(rig.out().time, 7);
    EXPECT_EQ(rig.out().time % 7, 0);
    EXPECT_EQ(static_cast<uint32_t>(rig.out().time), rig.wrapper->mProcessingTime);
}

// A job description gives the lux as any float the reader takes (up to
// FLT_MAX either way); the library's lux is an int. A lux beyond it is held
// at its limit: the merge runs as for any other lux (under UBSan a plain
// conversion stops the process here).
TEST(KyvArcsoftSuperNightWrapper, Process_WhenTheLuxIsBeyondTheLibrarysInt_MergesAsForAnyLux) {
    const float luxes[] = {251.0f, 3e9f, -3e9f, 2147483648.0f, -2147483904.0f, 1e18f, FLT_MAX, -FLT_MAX};
    for (const float lux : luxes) {
        SCOPED_TRACE(lux);
        NightRig rig;
        rig.interface->getInParams()->luxAvg = lux;
        ASSERT_EQ(rig.wrapper->init(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
        ASSERT_EQ(rig.wrapper->prepare(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
        EXPECT_EQ(rig.wrapper->process(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
        EXPECT_EQ(rig.out().valid, 1);
        EXPECT_EQ(rig.out().status, 0);
    }
}

TEST(KyvArcsoftSuperNightWrapper, PrepareAndProcess_WhenCancelledOrWithoutHandle_ReturnThreeOrOne) {
    NightRig noInit;
    EXPECT_EQ(noInit.wrapper->prepare(), KyvAlgorithmWrapperBase::KYV_ALG_OBJECT_MISSING);
    EXPECT_EQ(noInit.wrapper->process(), KyvAlgorithmWrapperBase::KYV_ALG_OBJECT_MISSING);

    NightRig rig;
    ASSERT_EQ(rig.wrapper->init(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    rig.parent.setCanceled(true);
    EXPECT_EQ(rig.wrapper->prepare(), KyvAlgorithmWrapperBase::KYV_ALG_CANCELLED);
    EXPECT_EQ(rig.wrapper->process(), KyvAlgorithmWrapperBase::KYV_ALG_CANCELLED);
    EXPECT_EQ(rig.out().valid, 0);
}

// An output frame whose planes cannot be reached (no chroma plane, or its
// pixels cached away to a file) is refused before the library could write
// through a missing plane; the Out parameters stay invalid.
TEST(KyvArcsoftSuperNightWrapper, Process_WhenTheOutputHasNoUsablePlanes_RefusesWithFive) {
    test::ScopedTestDir dir;
    ASSERT_FALSE(dir.path().empty());
    struct Case {
        const char* name;
        sp<KyvPixelFrameData> output;
    };
    const Case cases[] = {
            {"luma only", imaging_test::makeFrame(KYV_COLOR_SPACE_Y8, kNightW, kNightH)},
            {"cached to a file",
             KyvPixelFrameData::cacheBuffers(imaging_test::makeFrame(KYV_COLOR_SPACE_NV12, kNightW, kNightH),
                                             dir.path(), "night-out")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.output, nullptr);
        NightRig rig;
        rig.wrapper->mOutputFrames = {c.output};
        ASSERT_EQ(rig.wrapper->init(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
        ASSERT_EQ(rig.wrapper->prepare(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
        test::LogCollector log(ANDROID_LOG_ERROR, "KyvArcsoftSuperNightWrapper");
        EXPECT_EQ(rig.wrapper->process(), KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH);
        EXPECT_EQ(log.countContaining("process: Output frame is null"), 1u);
        EXPECT_EQ(rig.out().valid, 0);
    }
}

TEST(KyvArcsoftSuperNightWrapper, Process_WhenOwnerCancelsWithinTheMerge_StopsAtTheNextBandWithThree) {
    // 1024 x 768: the merge asks the owner while it measures the frames,
    // then once per band of 16 rows (48 of luma, 24 of chroma, last). The
    // owner turns cancelled at the query of the thirteenth band of luma rows
    // (the first query is process's own), as when the cancel comes from
    // another thread while the merge runs.
    constexpr int w = 1024, h = 768;
    constexpr uint8_t kUntouched = 0xA5;
    NightRig whole(8, 8, w, h);
    ASSERT_EQ(whole.wrapper->init(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    ASSERT_EQ(whole.wrapper->prepare(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    whole.parent.mCancelQueries = 0;
    ASSERT_EQ(whole.wrapper->process(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    const int firstLumaBand = whole.parent.mCancelQueries - h / 16 - h / 2 / 16 + 1;
    ASSERT_GT(firstLumaBand, 1 + 8 + 8);

    NightRig rig(8, 8, w, h);
    ASSERT_EQ(rig.wrapper->init(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    ASSERT_EQ(rig.wrapper->prepare(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    std::memset(imaging_test::lumaOf(rig.output), kUntouched, static_cast<size_t>(w) * h);
    std::memset(imaging_test::chromaOf(rig.output), kUntouched, static_cast<size_t>(w) * h / 2);
    test::LogCollector log(0, "KyvArcsoftSuperNightWrapper");
    rig.parent.mCancelQueries = 0;
    rig.parent.mCancelAtQuery = firstLumaBand + 12;
    EXPECT_EQ(rig.wrapper->process(), KyvAlgorithmWrapperBase::KYV_ALG_CANCELLED);
    EXPECT_EQ(rig.parent.mCancelQueries, firstLumaBand + 12);
    EXPECT_EQ(log.countContaining("process: algorithm canceled"), 1u);
    EXPECT_EQ(log.countContaining("SuperNight Process error"), 0u);
    EXPECT_EQ(rig.out().valid, 0);
    // Bands 0 .. 11 of luma rows written, none after; no chroma row.
    const uint8_t* luma = imaging_test::lumaOf(rig.output);
    for (size_t i = static_cast<size_t>(12) * 16 * w; i < static_cast<size_t>(w) * h; ++i) {
        ASSERT_EQ(luma[i], kUntouched) << i;
    }
    const uint8_t* chroma = imaging_test::chromaOf(rig.output);
    for (size_t i = 0; i < static_cast<size_t>(w) * h / 2; ++i) ASSERT_EQ(chroma[i], kUntouched) << i;
    EXPECT_NE(luma[0], kUntouched);
}

TEST(KyvArcsoftSuperNightWrapper, Loaders_WhenLibrariesArePresent_LoadOnceForEveryWrapper) {
    NightRig first;
    ASSERT_EQ(first.wrapper->init(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    test::LogCollector logs(0, "KyvArcsoftSuperNightWrapper");
    NightRig second;
    ASSERT_EQ(second.wrapper->init(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    EXPECT_EQ(logs.countContaining("load success"), 0u);
    EXPECT_NE(ArcsoftSuperNightLib::get(), nullptr);
    EXPECT_NE(ArcsoftBaseLib::get(), nullptr);
}

}  // namespace
}  // namespace kyv
