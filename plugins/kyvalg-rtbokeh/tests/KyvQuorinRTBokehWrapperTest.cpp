// KyvQuorinRTBokehWrapperTest: the real-time bokeh driven frame by frame as its preview adapter drives it, over our depth-of-field library.
#include "KyvQuorinRTBokehWrapper.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "KyvLogCollector.h"
#include "KyvRTBokeh.h"
#include "android/log.h"
#include "KyvRTDepthBokehInitThread.h"
#include "KyvRTDepthThread.h"
#include "KyvRecordingParent.h"
#include "KyvStereoPairSource.h"
#include "KyvTestFrames.h"

namespace kyv {
namespace {

using Status = KyvAlgorithmWrapperBase::Kyv_algStatus_t;
constexpr Status kOk = KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS;
constexpr int32_t kWidth = 320, kHeight = 240;
constexpr int32_t kSceneWidth = 360, kSceneHeight = 270;

std::shared_ptr<Kyv_RtBokeh_Config_t> makeConfig(int32_t everyN, int32_t mask = 0) {
    auto c = std::make_shared<Kyv_RtBokeh_Config_t>();
    c->enable = true;
    c->activeMode = 1;
    c->userMode = 1;
    c->previewWidth = kWidth;
    c->previewHeight = kHeight;
    c->depthDownsampleRate = 1;
    c->depthEveryNFrame = everyN;
    c->performanceMask = mask;
    c->disparityOffset = 2.0f;
    c->lowLightLux = 20.0f;
    c->blurStrength = 100;
    c->bokehBlurLevelMapping = {0.5f, 1.0f, 1.5f};
    c->maxBlurLevel = 3;
    c->currentBlurLevel = 3;
    return c;
}

// The scene's two views, cut to the preview at a moving place.
struct Scene {
    std::unique_ptr<KyvStereoPairSource> source = KyvStereoPairSource::synthetic(kSceneWidth, kSceneHeight, 3);
    sp<KyvPixelFrameData> left = source->renderLeft(kSceneWidth, kSceneHeight);
    sp<KyvPixelFrameData> right = source->renderRight(kSceneWidth, kSceneHeight);

    static sp<KyvPixelFrameData> cut(const sp<KyvPixelFrameData>& from, int32_t ox, int32_t oy, int32_t stride) {
        const uint8_t* y = from->getLumaBuffer()->getData();
        const uint8_t* uv = from->getChromaBuffer()->getData();
        const int32_t s = from->getStride();
        return test::makeNv12Frame(kWidth, kHeight, stride, [&](int32_t x, int32_t r, bool chroma) -> uint8_t {
            if (x >= kWidth) return 0;
            if (chroma) return uv[static_cast<size_t>(r + oy / 2) * s + x + (ox & ~1)];
            return y[static_cast<size_t>(r + oy) * s + x + ox];
        });
    }
    // A pan to and fro, 2 pixels a frame across and 1 down.
    static int32_t panX(int k) { return 2 * (k % 40 < 20 ? k % 40 : 40 - k % 40); }
    static int32_t panY(int k) { return (k % 60 < 30 ? k % 60 : 60 - k % 60) & ~1; }
    sp<KyvPixelFrameData> colour(int k, int32_t stride = kWidth) const { return cut(left, panX(k), panY(k), stride); }
    sp<KyvPixelFrameData> mono(int k) const { return cut(right, panX(k), panY(k), kWidth); }
};

// A wrapper owner that can hold the depth thread at its refocus call, which
// the thread makes before it publishes a depth map. Held while the preview
// thread processes a frame, the map of that same frame is never there yet for
// its render, however the two threads are scheduled (a depth step takes
// longer than a render on a device).
class GatedParent : public test::RecordingParent {
public:
    bool setRefocusPosition(int64_t timestamp, Kyv_Refocus_Pos_t position) override {
        {
            std::unique_lock<std::mutex> lock(mGateLock);
            mGateChanged.wait(lock, [this] { return mOpen; });
        }
        return RecordingParent::setRefocusPosition(timestamp, position);
    }
    void setOpen(bool open) {
        {
            std::lock_guard<std::mutex> lock(mGateLock);
            mOpen = open;
        }
        mGateChanged.notify_all();
    }

private:
    std::mutex mGateLock;
    std::condition_variable mGateChanged;
    bool mOpen = true;
};

// A touch at (x, y) within a touch frame of width x height.
Kyv_TEvent_t touchAt(int32_t x, int32_t y, int32_t width, int32_t height) {
    Kyv_TEvent_t touch;
    touch.touch = KYV_TOUCH_UP;
    touch.timestamp = 1000;
    touch.region = true;
    touch.x = x;
    touch.y = y;
    touch.xSize = width;
    touch.ySize = height;
    return touch;
}

struct Preview {
    GatedParent parent;
    std::shared_ptr<Kyv_RtBokeh_Config_t> config;
    sp<KyvQuorinRTBokehInParams> in = sp<KyvQuorinRTBokehInParams>::make();
    sp<KyvQuorinRTBokehWrapper> wrapper;
    sp<KyvPixelFrameData> render;

    explicit Preview(int32_t everyN, int32_t mask = 0) : config(makeConfig(everyN, mask)) {
        in->mConfig = config;
        in->mOtpCalibrationStr = "Relative position flag = 0\n";
        in->mAveragedLux = 100.0f;
        in->mSnapshotWidth = 4000;
        in->mSnapshotHeight = 3000;
        wrapper = sp<KyvQuorinRTBokehWrapper>::make(
                &parent, sp<KyvQuorinRTBokehInterface>::make(29, "KyvRtBokehInterface", "00.00.000", in,
                                                             sp<KyvQuorinRTBokehOutParams>::make()));
    }
    // One preview frame; the depth thread publishes no map until it returns.
    Status frame(const sp<KyvPixelFrameData>& colour, const sp<KyvPixelFrameData>& mono, int64_t timestamp) {
        colour->setTimestamp(timestamp);
        render = test::makeFlatFrame(0, kWidth, kHeight);
        parent.setOpen(false);
        Status s = wrapper->setupInputOutputFrames({colour}, {mono}, {render});
        if (s == kOk) s = wrapper->prepare();
        if (s == kOk) s = wrapper->process();
        parent.setOpen(true);
        return s;
    }
    // Lets the kernel start-up finish (the first frame posts it).
    void waitForKernels() {
        const sp<KyvRTBokeh>& e = wrapper->engine();
        if (e->bokehInitThread() != nullptr) e->bokehInitThread()->waitForIdle();
    }
    // Lets both threads finish what they were posted.
    void settle() {
        waitForKernels();
        const sp<KyvRTBokeh>& e = wrapper->engine();
        if (e->depthThread() != nullptr) e->depthThread()->waitForIdle();
    }
    bool rendered() { return wrapper->isActiveFrameProcessing() && (render->getProcessedEvents() & 1) != 0; }
    int depthRuns() { return wrapper->engine()->depthThread()->depthRuns(); }
    std::vector<DEPTH_ERROR_TYPE> statuses() {
        std::lock_guard<std::mutex> lock(parent.mLock);
        return parent.mDepthStatuses;
    }
};

double localContrast(const sp<KyvPixelFrameData>& f, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const uint8_t* y = f->getLumaBuffer()->getData();
    const int32_t s = f->getStride();
    double sum = 0.0;
    size_t n = 0;
    for (int32_t r = y0; r < y1; ++r) {
        for (int32_t c = x0; c < x1; ++c) {
            const int v = y[static_cast<size_t>(r) * s + c];
            sum += std::abs(v - y[static_cast<size_t>(r) * s + c + 1]) + std::abs(v - y[static_cast<size_t>(r + 1) * s + c]);
            n += 2;
        }
    }
    return sum / static_cast<double>(n);
}

TEST(KyvQuorinRTBokehWrapperTest, Process_WhenSixtyPairsOfAMovingPreview_StartsUpThenBlursTheBackground) {
    Scene scene;
    Preview p(3);
    std::vector<int> depthFrames;
    double subjectKept = 1e9, backgroundKept = 0.0;
    int renderedFrames = 0;
    for (int k = 0; k < 60; ++k) {
        const sp<KyvPixelFrameData> colour = scene.colour(k);
        const int runsBefore = k < 2 ? 0 : p.depthRuns();
        const Status s = p.frame(colour, scene.mono(k), 1000 + k);
        p.settle();
        if (k >= 2 && p.depthRuns() > runsBefore) depthFrames.push_back(p.wrapper->engine()->frameCount());
        if (k < 2) {
            // Kernel start-up, then rectification: nothing rendered.
            EXPECT_EQ(kOk, s) << k;
            EXPECT_FALSE(p.rendered()) << k;
            continue;
        }
        if (!p.rendered()) continue;
        ++renderedFrames;
        const int32_t sx0 = kSceneWidth / 3 - Scene::panX(k), sx1 = 2 * kSceneWidth / 3 - Scene::panX(k);
        const int32_t sy0 = kSceneHeight / 3 - Scene::panY(k), sy1 = 2 * kSceneHeight / 3 - Scene::panY(k);
        subjectKept = std::min(subjectKept, localContrast(p.render, sx0 + 12, sy0 + 12, sx1 - 12, sy1 - 12) /
                                                localContrast(colour, sx0 + 12, sy0 + 12, sx1 - 12, sy1 - 12));
        backgroundKept = std::max(backgroundKept, localContrast(p.render, 40, 8, kWidth - 40, sy0 - 16) /
                                                      localContrast(colour, 40, 8, kWidth - 40, sy0 - 16));
    }
    std::printf("rt bokeh: %d of 58 frames rendered, subject contrast kept >= %.2f, background <= %.2f\n",
                renderedFrames, subjectKept, backgroundKept);
    // Depth frames by the cadence of 3 (counter values 1, 4, 7, ...); the
    // first render waits for the first map.
    ASSERT_GE(depthFrames.size(), 3u);
    EXPECT_EQ(1, depthFrames[0]);
    EXPECT_EQ(4, depthFrames[1]);
    EXPECT_EQ(7, depthFrames[2]);
    EXPECT_EQ(57, renderedFrames);
    EXPECT_GE(subjectKept, 0.9);
    EXPECT_LE(backgroundKept, 0.5);
    EXPECT_TRUE(p.statuses().empty());  // the depth status stayed valid
}

TEST(KyvQuorinRTBokehWrapperTest, Process_WhenCadenceGiven_PicksTheDepthFrames) {
    Scene scene;
    struct Case {
        int32_t everyN;
        std::vector<int> depthCounts;  // counter values of the first depth frames
        int firstRendered;             // counter value of the first rendered frame
    } cases[] = {
        {3, {1, 4, 7}, 2},
        {2, {1, 3, 5}, 2},
        {1, {1, 2, 3}, 2},    // every frame
        {-3, {1, 2, 3}, 2},   // every frame
        {0, {1, 2, 3}, 3},    // every frame, the first two not rendered
    };
    for (const Case& k : cases) {
        Preview p(k.everyN);
        ASSERT_EQ(kOk, p.frame(scene.colour(0), scene.mono(0), 1));
        p.settle();
        ASSERT_EQ(kOk, p.frame(scene.colour(0), scene.mono(0), 2));
        std::vector<int> depth;
        int firstRendered = 0;
        for (int f = 0; f < 7; ++f) {
            const int before = p.depthRuns();
            p.frame(scene.colour(0), scene.mono(0), 3 + f);
            p.settle();
            if (p.depthRuns() > before && depth.size() < 3) depth.push_back(p.wrapper->engine()->frameCount());
            if (firstRendered == 0 && p.rendered()) firstRendered = p.wrapper->engine()->frameCount();
        }
        EXPECT_EQ(k.depthCounts, depth) << k.everyN;
        EXPECT_EQ(k.firstRendered, firstRendered) << k.everyN;
    }
}

// A preview warmed up to rendering.
struct Running : Preview {
    Scene scene;
    int64_t t = 0;
    explicit Running(int32_t everyN = 1, int32_t mask = 0) : Preview(everyN, mask) {
        for (int f = 0; f < 4; ++f) {
            frame(scene.colour(0), scene.mono(0), ++t);
            settle();
        }
    }
    Status next() {
        const Status s = frame(scene.colour(0), scene.mono(0), ++t);
        settle();
        return s;
    }
};

TEST(KyvQuorinRTBokehWrapperTest, Process_WhenCapturing_FollowsThePerformanceMask) {
    struct Case {
        int32_t mask;
        std::vector<bool> rendered;  // the next four frames in capture
        size_t noBlurLines;          // "no blur on purpose ..." lines
        size_t skipLines;            // "process: in capture mode, skip on purpose N" lines
    } cases[] = {
        {0, {true, true, true, true}, 0, 0},
        {2, {false, false, false, false}, 4, 0},
        {4, {true, false, true, false}, 0, 2},
    };
    for (const Case& k : cases) {
        Running p(1, k.mask);
        ASSERT_TRUE(p.rendered()) << k.mask;
        // The capture frames get counter values 3 to 6: mask 4 skips the even ones.
        ASSERT_EQ(2, p.wrapper->engine()->frameCount()) << k.mask;
        p.in->mCaptureActive = true;
        test::LogCollector logs(ANDROID_LOG_DEBUG, "KyvRTBokeh");
        std::vector<bool> rendered;
        for (int f = 0; f < 4; ++f) {
            EXPECT_EQ(kOk, p.next()) << k.mask;
            rendered.push_back((p.render->getProcessedEvents() & 1) != 0);
        }
        EXPECT_EQ(k.rendered, rendered) << k.mask;
        EXPECT_EQ(logs.count("KyvRTBokeh: no blur on purpose by config in capture mode"), k.noBlurLines) << k.mask;
        EXPECT_EQ(logs.countContaining("KyvRTBokeh: process: in capture mode, skip on purpose "), k.skipLines)
                << k.mask;
    }
}

TEST(KyvQuorinRTBokehWrapperTest, Process_WhenFramesOfAnotherSizeOrStride_RendersAtTheBufferPitchOrRefuses) {
    Running p;
    ASSERT_EQ(kOk, p.next());
    std::vector<uint8_t> reference(p.render->getLumaBuffer()->getData(),
                                   p.render->getLumaBuffer()->getData() + kWidth * kHeight);
    // The same frame with rows 384 bytes apart renders the same.
    ASSERT_EQ(kOk, p.frame(p.scene.colour(0, 384), p.scene.mono(0), ++p.t));
    p.settle();
    ASSERT_TRUE(p.rendered());
    EXPECT_EQ(0, std::memcmp(reference.data(), p.render->getLumaBuffer()->getData(), reference.size()));
    // Frames larger than the buffers are refused and nothing is written.
    const sp<KyvPixelFrameData> big = test::makeFlatFrame(90, kWidth + 64, kHeight);
    p.render = test::makeFlatFrame(7, kWidth + 64, kHeight);
    ASSERT_EQ(kOk, p.wrapper->setupInputOutputFrames({big}, {p.scene.mono(0)}, {p.render}));
    EXPECT_EQ(KyvAlgorithmWrapperBase::KYV_ALG_INVALID_INPUT, p.wrapper->process());
    EXPECT_EQ(7, p.render->getLumaBuffer()->getData()[0]);
    EXPECT_FALSE(p.wrapper->isActiveFrameProcessing());
}

TEST(KyvQuorinRTBokehWrapperTest, Process_WhenTooDark_PostsTwoOnceThenTheNextStatus) {
    Running p;
    p.in->mAveragedLux = 5.0f;
    p.next();
    p.next();
    p.in->mAveragedLux = 100.0f;
    p.next();
    p.next();
    const std::vector<DEPTH_ERROR_TYPE> expected{KYV_DEPTH_TOO_DARK, KYV_DEPTH_SCENE_VALID};
    EXPECT_EQ(expected, p.statuses());
}

TEST(KyvQuorinRTBokehWrapperTest, BlurLevel_WhenTableEmpty_NoBokeh) {
    Kyv_RtBokeh_Config_t c;
    EXPECT_EQ(0.0f, KyvQuorinRTBokehWrapper::blurLevel(&c));
    c.bokehBlurLevelMapping = {0.5f, 1.0f};
    const struct {
        int32_t level;
        float value;
    } cases[] = {{0, 0.5f}, {1, 0.5f}, {2, 1.0f}, {5, 1.0f}};
    for (const auto& k : cases) {
        c.currentBlurLevel = k.level;
        EXPECT_EQ(k.value, KyvQuorinRTBokehWrapper::blurLevel(&c)) << k.level;
    }
    Running p;
    p.config->bokehBlurLevelMapping.clear();
    EXPECT_EQ(kOk, p.next());
    EXPECT_FALSE(p.rendered());
}

TEST(KyvQuorinRTBokehWrapperTest, Process_WhenInParamsRewrittenEveryFrame_DepthThreadReadsItsOwnCopy) {
    Scene scene;
    Preview p(1);
    camera_face_t face;
    face.rect[0] = 120, face.rect[1] = 90, face.rect[2] = 240, face.rect[3] = 180;
    for (int k = 0; k < 20; ++k) {
        // The adapter's refresh, while the depth thread works on earlier frames.
        p.in->mAveragedLux = 50.0f + k;
        face.id = k % 3 == 0 ? 0 : 1;
        p.in->mLargestFace = face;
        p.in->mTouchEvent = k % 5 == 0 ? touchAt(k, k, 320, 240) : Kyv_TEvent_t{};
        p.in->mSnapshotWidth = 4000 + static_cast<uint64_t>(k);
        p.frame(scene.colour(k), scene.mono(k), 100 + k);
        if (k == 0) p.waitForKernels();  // depth frames from the third frame on
    }
    p.settle();
    EXPECT_GT(p.depthRuns(), 0);
}

TEST(KyvQuorinRTBokehWrapperTest, DepthFrame_WhenInParamsChangeWhileQueued_UsesThemAsTheyAreWhenHandled) {
    Running p;
    // Three preview frames while the depth thread is held inside the first
    // one's depth step: the touch changes between them.
    p.parent.setOpen(false);
    const int64_t first = p.t + 1;
    for (int32_t touchX : {10, 20, 30}) {
        p.in->mTouchEvent = touchAt(touchX, 100, kWidth, kHeight);
        const sp<KyvPixelFrameData> colour = p.scene.colour(0);
        colour->setTimestamp(++p.t);
        p.render = test::makeFlatFrame(0, kWidth, kHeight);
        ASSERT_EQ(kOk, p.wrapper->setupInputOutputFrames({colour}, {p.scene.mono(0)}, {p.render}));
        ASSERT_EQ(kOk, p.wrapper->prepare());
        ASSERT_EQ(kOk, p.wrapper->process());
    }
    p.parent.setOpen(true);
    p.settle();
    // The second and third depth frames were handled after the third preview
    // frame: both focus on the touch as it was then.
    std::vector<int32_t> later;
    {
        std::lock_guard<std::mutex> lock(p.parent.mLock);
        for (const auto& r : p.parent.mRefocus) {
            if (r.timestamp > first) later.push_back(r.x);
        }
    }
    EXPECT_EQ((std::vector<int32_t>{30, 30}), later);
    int32_t width = 0, height = 0;
    p.wrapper->engine()->getSnapshotDimension(width, height);
    EXPECT_EQ(4000, width);
    EXPECT_EQ(3000, height);
}

TEST(KyvQuorinRTBokehWrapperTest, Destroy_WhenADepthFrameIsQueued_LeavesNothingRunning) {
    Scene scene;
    sp<KyvRTDepthThread> depth;
    sp<KyvRTDepthBokehInitThread> kernels;
    {
        Preview p(1);
        for (int k = 0; k < 6; ++k) {
            p.frame(scene.colour(k), scene.mono(k), 1 + k);
            if (k == 0) p.waitForKernels();  // depth frames from the third frame on
        }
        depth = p.wrapper->engine()->depthThread();
        kernels = p.wrapper->engine()->bokehInitThread();
        ASSERT_TRUE(depth != nullptr);
        ASSERT_TRUE(depth->isRunning());
    }
    EXPECT_FALSE(depth->isRunning());
    EXPECT_EQ(0u, depth->pendingCount());
    EXPECT_FALSE(kernels->isRunning());
}

}  // namespace
}  // namespace kyv
