// Single-camera bokeh adapters: the capture over the engine library, the refine wait and engine-state faults over a fake table, the preview render's face hysteresis.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "KyvMorphoBokehConfigBokehCapture.h"
#include "KyvMorphoBokehConfigPreviewBG.h"
#include "KyvLogCollector.h"
#include "KyvMorphoBokehRenderConfig.h"
#include "KyvScopedManualClock.h"
#include "KyvStatus.h"
#include "KyvTestFrames.h"
#include "KyvTestPgm.h"
#include "KyvTestPortrait.h"

namespace kyv {
namespace {

// Exercises the bokeh adapters over the engine library, where blur is measured on a portrait, and
// over a table of fake entry points, where call order and failures are checked exactly. On the
// fake path prepare asks for the buffer size, process initialises and refines, and a render
// follows once the refine has completed. The fake's answers and its call list live in one global,
// which building a FakeCapture resets, so a test must set its answers after that. The preview
// render borrows a segmentation adapter that has to refine before anything is blurred.
std::shared_ptr<Kyv_MorphoBokeh_config_t> bokehRecord(Kyv_algorithms_e id) {
    auto record = std::make_shared<Kyv_MorphoBokeh_config_t>(id);
    record->enable = true;
    record->activeMode = 1;
    record->blurLevel = 6.0;
    record->coarseBokehLevel = 0;
    record->threadCount = 1;
    // A percentage of the frame's area: on a 100 x 100 frame it stands for 1000 pixels.
    record->faceSizeThreshold = 10.0f;
    return record;
}

// Takes over size, stride and colour space, so that both pictures can be measured with the same
// coordinates and stride. No pixels are copied.
sp<KyvPixelFrameData> frameLike(const sp<KyvPixelFrameData>& source) {
    return KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, 0, source->getColorSpace(), 0, source->getWidth(),
                                             source->getHeight(), source->getStride());
}

// ---- A fake engine: what each entry answers and which entries were called.
struct FakeEngine {
    // A positive size lets the set-up go on; the failure cases use -1 for a refusal.
    int32_t bufferSize = 64;
    int32_t initializeResult = 0;
    int32_t refineResult = 0;
    int32_t refineStatus = 0;
    bool callBack = true;  // the refine calls the callback before returning
    int32_t renderResult = 0;
    // Kept in call order and without a lock, so a test that runs process on another thread must
    // not read it until that thread has been joined.
    std::vector<std::string> calls;
    // What the adapter passed to initialize; the fake refine finds the callback and its user data
    // here.
    morpho_DefocusFaceDnn_InitParam params{};
};
FakeEngine gFake;
// Set by the fake's refine once it has accepted a refine (the test's thread
// reads it while process runs on another).
std::atomic<bool> gRefineAccepted{false};

// Built once, on first use, and kept for the rest of the run, so adapters can hold its address.
// The entries capture nothing, which lets them convert to plain function pointers; all their state
// is in the global fake.
const MorphoBokehFunctionTable& fakeTable() {
    static const MorphoBokehFunctionTable table = [] {
        MorphoBokehFunctionTable t;
        t.getBufferSize = [](const morpho_DefocusFaceDnn_InitParam*) {
            gFake.calls.push_back("getBufferSize");
            return gFake.bufferSize;
        };
        t.initialize = [](morpho_DefocusFaceDnn*, void*, int32_t, const morpho_DefocusFaceDnn_InitParam* p) {
            gFake.calls.push_back("initialize");
            // Copies the struct, because refine needs the callback later, after this call has
            // returned.
            gFake.params = *p;
            return gFake.initializeResult;
        };
        t.finalize = [](morpho_DefocusFaceDnn*) {
            gFake.calls.push_back("finalize");
            return 0;
        };
        t.refine = [](morpho_DefocusFaceDnn*, const morpho_ImageDataEx*, int32_t* status) {
            gFake.calls.push_back("refine");
            *status = gFake.refineStatus;
            // Published before the callback, and false for a refused refine, so a waiting test
            // knows that the adapter has got as far as the engine.
            gRefineAccepted = gFake.refineResult == 0;
            // Calls back on the caller's own thread before refine returns, so completion is
            // already signalled when process comes to wait. A refused refine makes no callback.
            if (gFake.refineResult == 0 && gFake.callBack) {
                gFake.params.refine_callback(gFake.params.p_refine_callback_user_data, gFake.refineStatus);
            }
            return gFake.refineResult;
        };
        t.render = [](morpho_DefocusFaceDnn*, const morpho_ImageDataEx* out, const morpho_ImageDataEx*, double) {
            gFake.calls.push_back("render");
            // Marks just the first luma row, which is enough because the tests look at byte 0. A
            // refused render leaves the output untouched.
            if (gFake.renderResult == 0) std::memset(out->plane[0], 0x5A, static_cast<size_t>(out->pitch[0]));
            return gFake.renderResult;
        };
        t.setRotation = [](morpho_DefocusFaceDnn*, int32_t) {
            gFake.calls.push_back("setRotation");
            return 0;
        };
        t.getRotation = [](morpho_DefocusFaceDnn*, int32_t* r) {
            gFake.calls.push_back("getRotation");
            *r = 0;
            return 0;
        };
        t.setCoarseBokehLevel = [](morpho_DefocusFaceDnn*, int32_t) {
            gFake.calls.push_back("setCoarseBokehLevel");
            return 0;
        };
        // Reports a map of 8 x 8; the matching image entry below succeeds without writing
        // anything.
        t.getDepthMapSize = [](morpho_DefocusFaceDnn*, int32_t* w, int32_t* h) {
            gFake.calls.push_back("getDepthMapSize");
            *w = 8;
            *h = 8;
            return 0;
        };
        t.getDepthMapImage = [](morpho_DefocusFaceDnn*, const morpho_ImageDataEx*, double*, double*, int32_t) {
            gFake.calls.push_back("getDepthMapImage");
            return 0;
        };
        return t;
    }();
    return table;
}

// A bokeh capture over the fake table with one 64x32 input and one output.
struct FakeCapture {
    explicit FakeCapture(bool withTable = true) {
        // Resets answers and recorded calls first, so nothing from an earlier test or loop round
        // carries over. The accepted flag is separate and is not reset here.
        gFake = FakeEngine{};
        adapter = sp<KyvMorphoBokehConfigBokehCapture>::make(nullptr, bokehRecord(KYV_ALGO_MORPHO_BOKEH_CAPTURE));
        // A null table plays the part of an engine library that could not be loaded.
        adapter->setFunctionTableForTesting(withTable ? &fakeTable() : nullptr);
        // Input and output are filled with different values, so the output's first byte tells what
        // happened: 7 is untouched, 100 is a copy of the input, 0x5A was rendered.
        input = test::makeFlatFrame(100, 64, 32);
        output = test::makeFlatFrame(7, 64, 32);
        adapter->addInputFrame(input);
        adapter->addOutputFrame(output);
    }
    sp<KyvMorphoBokehConfigBokehCapture> adapter;
    sp<KyvPixelFrameData> input;
    sp<KyvPixelFrameData> output;
};

// Blur is judged by fine detail: the Laplacian energy of a region in the output is set against the
// same region of the input. The face must keep at least 80 % of it, while the background may keep
// at most half.
TEST(KyvMorphoBokehCaptureTest, Process_OverTheEngineLibrary_BlursBesideTheFaceAndKeepsTheFace) {
    const sp<KyvPixelFrameData> input = test::makePortraitFrame(KYV_PORTRAIT_LUMA, KYV_COLOR_SPACE_NV12, 272);
    // Checked before use, since the output and all measurements are derived from this frame.
    ASSERT_NE(input, nullptr);
    const sp<KyvPixelFrameData> output = frameLike(input);
    auto adapter = sp<KyvMorphoBokehConfigBokehCapture>::make(nullptr, bokehRecord(KYV_ALGO_MORPHO_BOKEH_CAPTURE));
    adapter->addInputFrame(input);
    adapter->addOutputFrame(output);
    ASSERT_EQ(adapter->prepare(), KYV_OK);
    ASSERT_EQ(adapter->process(), KYV_OK);
    // The astronaut's face is left of centre in the upper half; the
    // background right of her head is a flag and the dark sky.
    const uint8_t* in = input->getLumaBuffer()->getData();
    const uint8_t* out = output->getLumaBuffer()->getData();
    // Both pictures share this stride because the output was made with the input's layout.
    const int32_t s = input->getStride();
    EXPECT_GE(test::laplacianEnergy(out, s, 95, 60, 125, 90), 0.8 * test::laplacianEnergy(in, s, 95, 60, 125, 90));
    EXPECT_LE(test::laplacianEnergy(out, s, 200, 20, 250, 60), 0.5 * test::laplacianEnergy(in, s, 200, 20, 250, 60));
    Kyv_AlgStatusMeta_t meta;
    EXPECT_EQ(adapter->getAlgStatusMeta(meta), 1);
    EXPECT_EQ(meta.statusName, "MorphoBokehCapture");
    // Zero shows that the last engine result was a success, in addition to the adapter's own
    // status.
    EXPECT_EQ(meta.lastVendorResult, 0);
}

// The preview's two halves on two threads over the engine library: refines
// on one (the background analysis's), renders through the same adapter on
// the other (the preview's), as the preview runs them.
TEST(KyvMorphoBokehCaptureTest, RefineAndRender_OnTwoThreads_ShareOneEngine) {
    const sp<KyvPixelFrameData> input = test::makePortraitFrame(KYV_PORTRAIT_LUMA, KYV_COLOR_SPACE_NV12, 256);
    ASSERT_NE(input, nullptr);
    auto adapter = sp<KyvMorphoBokehConfigBokehCapture>::make(nullptr, bokehRecord(KYV_ALGO_MORPHO_BOKEH_CAPTURE));
    adapter->addInputFrame(input);
    adapter->addOutputFrame(frameLike(input));
    ASSERT_EQ(adapter->prepare(), KYV_OK);
    // Needed before the threads start: a render before the first completed refine is refused with
    // 11.
    ASSERT_EQ(adapter->process(), KYV_OK);  // the first segmentation
    std::atomic<bool> refining{true};
    std::thread segmentation([&] {
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(adapter->prepare(), KYV_OK);
            // The qualified call skips the capture's own process, which would render as well, and
            // runs the base class's refine alone. Rendering is thus left to the other thread.
            EXPECT_EQ(adapter->KyvMorphoBokehConfig::process(), KYV_OK);
        }
        refining = false;
    });
    // A separate output, so the render loop does not write into the frame attached to the adapter.
    const sp<KyvPixelFrameData> shown = frameLike(input);
    int renders = 0;
    // Goes on for as long as refines are running and makes at least two renders even if they
    // finish at once.
    while (refining.load() || renders < 2) {
        EXPECT_EQ(adapter->render(input, shown), KYV_OK);
        ++renders;
    }
    segmentation.join();
    const int32_t s = input->getStride();
    // Measures the result of the last render, after the other thread has ended.
    EXPECT_LE(test::laplacianEnergy(shown->getLumaBuffer()->getData(), s, 200, 20, 250, 60),
              0.5 * test::laplacianEnergy(input->getLumaBuffer()->getData(), s, 200, 20, 250, 60));
}

// Each case breaks one stage further on and checks the statuses, the exact engine calls and the
// clean-up. A stage that failed must keep all later entries from being called.
TEST(KyvMorphoBokehCaptureTest, Failures_GiveTheirStatusAndReachNoEngineThatWasNotSetUp) {
    struct Case {
        const char* what;
        bool table;
        int32_t bufferSize;
        int32_t initializeResult;
        int32_t refineResult;
        int32_t refineStatus;
        // The statuses expected from prepare and process. Process is called even when prepare has
        // failed, and must then fail without further engine calls.
        int32_t prepare;
        int32_t process;
        std::vector<std::string> calls;
    };
    // A failing initialize still leaves prepare at KYV_OK and shows up as 7 from process. A
    // refused refine comes after the level has been set and the rotation read; the fake reports
    // rotation 0 and no setRotation follows.
    const Case cases[] = {
            {"no library", false, 64, 0, 0, 0, KYV_LIBRARY_MISSING, 11, {}},
            {"buffer size refused", true, -1, 0, 0, 0, KYV_FAILED, 7, {"getBufferSize"}},
            {"initialize fails", true, 64, static_cast<int32_t>(0x80000004u), 0, 0, KYV_OK, 7,
             {"getBufferSize", "initialize"}},
            {"refine refused", true, 64, 0, static_cast<int32_t>(0x80000001u), 0, KYV_OK, 7,
             {"getBufferSize", "initialize", "setCoarseBokehLevel", "getRotation", "refine"}},
    };
    for (const Case& c : cases) {
        FakeCapture capture(c.table);
        // Has to come after the capture is built, because its constructor puts the default answers
        // back.
        gFake.bufferSize = c.bufferSize;
        gFake.initializeResult = c.initializeResult;
        gFake.refineResult = c.refineResult;
        gFake.refineStatus = c.refineStatus;
        EXPECT_EQ(capture.adapter->prepare(), c.prepare) << c.what;
        const int32_t processed = capture.adapter->process();
        EXPECT_EQ(processed, c.process) << c.what;
        // Compares the whole list, so an additional or repeated engine call fails as much as a
        // missing one.
        EXPECT_EQ(gFake.calls, c.calls) << c.what;
        EXPECT_FALSE(capture.adapter->isHealthy()) << c.what;
        // The output is never left as it was: a failed refine stops the
        // capture before the render; here the frame keeps its content.
        EXPECT_EQ(capture.output->getLumaBuffer()->getData()[0], 7) << c.what;
        // Drops the calls recorded so far, leaving what the adapter's destruction adds.
        gFake.calls.clear();
        capture.adapter.clear();  // finalize only for an engine set up
        // What decides is whether initialize succeeded, not whether refine did: the refused refine
        // still owes the engine its finalize.
        const bool setUp = c.table && c.bufferSize > 0 && c.initializeResult == 0;
        EXPECT_EQ(gFake.calls, setUp ? std::vector<std::string>{"finalize"} : std::vector<std::string>{}) << c.what;
    }
}

// The refine's outcome is its return value; the status word the engine
// writes before the callback does not decide it.
TEST(KyvMorphoBokehCaptureTest, Process_WhenOnlyTheStatusWordReportsAnError_RefinesAndRenders) {
    FakeCapture capture;
    // The fake hands this code to both the status word and the callback, while refine itself
    // returns 0.
    gFake.refineStatus = static_cast<int32_t>(0x80000020u);
    ASSERT_EQ(capture.adapter->prepare(), KYV_OK);
    EXPECT_EQ(capture.adapter->process(), KYV_OK);
    EXPECT_TRUE(capture.adapter->isHealthy());
    // Exactly one render, so the reported status neither suppresses the picture nor causes a
    // second attempt.
    EXPECT_EQ(std::count(gFake.calls.begin(), gFake.calls.end(), "render"), 1);
    EXPECT_EQ(capture.output->getLumaBuffer()->getData()[0], 0x5A);
}

// Covers two ways a render can fail: too early, which is an error to the caller, and refused by
// the engine during a capture, which is not. In the second case the output still receives the
// unblurred input.
TEST(KyvMorphoBokehCaptureTest, Render_BeforeARefineOrRefusedByTheEngine_LeavesTheFrameUnblurred) {
    FakeCapture capture;
    // Nothing has been prepared yet, so the adapter answers 11 itself.
    EXPECT_EQ(capture.adapter->render(capture.input, capture.output), 11);
    ASSERT_EQ(capture.adapter->prepare(), KYV_OK);
    // A refused render keeps the capture: the picture goes on unblurred.
    gFake.renderResult = static_cast<int32_t>(0x80000002u);
    EXPECT_EQ(capture.adapter->process(), KYV_OK);
    EXPECT_EQ(capture.output->getLumaBuffer()->getData()[0], 100);  // a copy of the input
    Kyv_AlgStatusMeta_t meta;
    EXPECT_EQ(capture.adapter->getAlgStatusMeta(meta), 1);
    // The engine's code stays readable here although process returned KYV_OK; it is how a caller
    // can notice that the blur is missing.
    EXPECT_EQ(meta.lastVendorResult, static_cast<int32_t>(0x80000002u));
    gFake.renderResult = 0;
    // Succeeds without another refine, because the one made by process above is still in force
    // even though its render was refused.
    EXPECT_EQ(capture.adapter->render(capture.input, capture.output), KYV_OK);
    EXPECT_EQ(capture.output->getLumaBuffer()->getData()[0], 0x5A);
    // The engine must be set up for asynchronous refines, since process waits for the callback.
    EXPECT_EQ(gFake.params.use_async, 1);
    // The user data travels as a void pointer, so the callback has to cast it back to the type it
    // was made from. That type is the base class, and passing the derived pointer instead could
    // give another address.
    EXPECT_EQ(gFake.params.p_refine_callback_user_data,
              static_cast<void*>(static_cast<KyvMorphoBokehConfig*>(capture.adapter.get())));
}

// An engine that accepts a refine and never calls back: process gives up at
// the bound of the process clock.
TEST(KyvMorphoBokehCaptureTest, Process_WhenTheRefineNeverCompletes_Returns7AtTheBound) {
    // Installed before the worker starts, so that the wait is measured on the clock the test
    // controls and needs no real time.
    test::ScopedManualClock clock;
    FakeCapture capture;
    // The refine is accepted but its completion never arrives, which leaves the time limit as the
    // way out of the wait.
    gFake.callBack = false;
    ASSERT_EQ(capture.adapter->prepare(), KYV_OK);
    std::atomic<bool> done{false};
    std::atomic<int32_t> result{-1};
    std::thread worker([&] {
        result = capture.adapter->process();
        done = true;
    });
    // Well before the bound the wait goes on.
    clock.advance(KyvMorphoBokehConfig::kRefineTimeoutNs / 2);
    // Half the limit has passed at most, so returning already would mean giving up too early.
    EXPECT_FALSE(done.load());
    // The worker may begin its wait after some of the time has been advanced, so a single jump by
    // the limit might not be enough. Small steps go on until it has returned.
    while (!done.load()) {
        clock.advanceMs(100);
        std::this_thread::yield();
    }
    worker.join();
    EXPECT_EQ(result.load(), KYV_FAILED);
    // Giving up counts as a fault of the adapter, not just of this one picture.
    EXPECT_FALSE(capture.adapter->isHealthy());
}

// A refine whose callback comes 30 s later, as the engine's worker at a
// background priority gets it done on a busy machine: process waits for it
// and renders the picture.
TEST(KyvMorphoBokehCaptureTest, Process_WhenTheRefineCompletesAfterThirtySeconds_WaitsAndRenders) {
    test::ScopedManualClock clock;
    FakeCapture capture;
    gFake.callBack = false;
    // Must be cleared by hand, as an earlier test may have left it true and building a capture
    // does not touch it.
    gRefineAccepted = false;
    ASSERT_EQ(capture.adapter->prepare(), KYV_OK);
    std::atomic<bool> done{false};
    std::atomic<int32_t> result{-1};
    std::thread worker([&] {
        result = capture.adapter->process();
        done = true;
    });
    while (!gRefineAccepted.load()) std::this_thread::yield();
    // 300 steps of 100 ms make 30 s. They start after the refine was accepted, and the check that
    // follows shows that the limit has not been reached by then.
    for (int step = 0; step < 300; ++step) clock.advanceMs(100);
    EXPECT_FALSE(done.load());
    // Plays the engine's callback from the test's thread, with 0 as success, and so releases the
    // waiting worker.
    capture.adapter->signalRefineCompleted(0);
    worker.join();
    EXPECT_EQ(result.load(), KYV_OK);
    EXPECT_TRUE(capture.adapter->isHealthy());
    EXPECT_EQ(capture.output->getLumaBuffer()->getData()[0], 0x5A);
}

// The codes are the engine's 32-bit results, passed as unsigned. A code outside the known ones,
// such as 0x12345, gets the "N/A" text and differs from 0xC0000000, which has "UNKNOWN" as its own
// name.
TEST(KyvMorphoBokehCaptureTest, TranslateAlgSpecificError_NamesTheVendorCodes) {
    FakeCapture capture;
    const std::pair<uint32_t, const char*> cases[] = {{0, "AlgResult: OK"},
                                                      {0x80000020u, "Alg: ERROR_NOTFOUND"},
                                                      {0x80000080u, "AlgResult: TIMEDOUT"},
                                                      {0xC0000000u, "AlgResult: UNKNOWN"},
                                                      {0x12345u, "AlgResult: N/A"}};
    // Compares the characters and not the pointers, including the prefix, which is not the same
    // for all codes.
    for (const auto& [code, text] : cases) EXPECT_STREQ(capture.adapter->translateAlgSpecificError(code), text);
}

// The schedule has three answers: -1 while disabled, 0 to run at once when enabled and healthy,
// and a retry delay after a failure.
TEST(KyvMorphoBokehPreviewTest, Schedule_FollowsEnableAndHealth) {
    auto adapter = sp<KyvMorphoBokehConfigPreviewBG>::make(nullptr, nullptr,
                                                           bokehRecord(KYV_ALGO_MORPHO_BOKEH_SEGMENTATION));
    // The fake table keeps the schedule from depending on whether the engine library can be
    // loaded.
    adapter->setFunctionTableForTesting(&fakeTable());
    EXPECT_FALSE(adapter->isEnabled());
    EXPECT_EQ(adapter->getNextScheduledCall(), -1);
    adapter->enable();
    EXPECT_EQ(adapter->getNextScheduledCall(), 0);
    EXPECT_EQ(adapter->prepare(), KYV_FAILED);  // no background analysis, no preview frame
    EXPECT_EQ(adapter->getNextScheduledCall(), KyvMorphoBokehConfigPreviewBG::kRetryMs);
}

// Waiting for the first preview frame can take many runs. Each must fail, but the log must not
// fill up with the same line.
TEST(KyvMorphoBokehPreviewTest, Prepare_WhileNoPreviewFrameCame_FailsEachRunWithOneErrorLine) {
    auto adapter = sp<KyvMorphoBokehConfigPreviewBG>::make(nullptr, nullptr,
                                                           bokehRecord(KYV_ALGO_MORPHO_BOKEH_SEGMENTATION));
    adapter->setFunctionTableForTesting(&fakeTable());
    adapter->enable();
    test::LogCollector log(ANDROID_LOG_INFO, "KyvMorphoBokeh");
    for (int run = 0; run < 3; ++run) EXPECT_EQ(adapter->prepare(), KYV_FAILED) << run;
    // Failing without a frame must not leave the adapter marked as set up, or later runs would
    // skip the set-up.
    EXPECT_FALSE(adapter->isInitDone());
    // One line for three runs, compared as the full list; err=7 is the KYV_FAILED that prepare
    // returned.
    EXPECT_EQ(log.messages(), std::vector<std::string>{"prepare: KyvMorphoBokeh, no input frames, err=7"});
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries().front().priority, ANDROID_LOG_ERROR);
}

// An empty list is treated differently here than in the preview: prepare returns KYV_OK and the
// message carries err=0, yet it is still logged at error priority.
TEST(KyvMorphoBokehCaptureTest, Prepare_WithoutAnInputFrame_IsAnError) {
    FakeCapture capture;
    capture.adapter->clearInputFrames();
    test::LogCollector log(ANDROID_LOG_ERROR);
    EXPECT_EQ(capture.adapter->prepare(), KYV_OK);  // the list is merely empty
    EXPECT_EQ(log.count("KyvMorphoBokeh: prepare: KyvMorphoBokeh, no input frames, err=0"), 1u);
}

// ---- The preview render: a test adapter whose face comes from the case.
class TestRender : public KyvMorphoBokehRenderConfig {
public:
    // Takes the segmentation adapter as an argument instead of looking it up; null stands for one
    // that cannot be found.
    TestRender(std::shared_ptr<const Kyv_MorphoBokeh_config_t> config, sp<KyvMorphoBokehConfig> segmentation)
        : KyvMorphoBokehRenderConfig(KyvPreviewOwner{}, std::move(config)), mSegmentationGiven(std::move(segmentation)) {}
    // Appends and never clears, so a test sees the full sequence of reported states and any
    // needless repeat.
    void postCallbackRTDepth(DEPTH_ERROR_TYPE status) override { posted.push_back(status); }
    bool hasFace = false;
    camera_face_t face;
    std::vector<int32_t> posted;

protected:
    sp<KyvMorphoBokehConfig> findSegmentation() override { return mSegmentationGiven; }
    // Always reports a face history, so the result depends on the current face alone. The return
    // value says whether there is a face; the rectangle is copied in either case.
    bool latestFace(camera_face_t& out, bool& history) override {
        history = true;
        out = face;
        return hasFace;
    }

private:
    sp<KyvMorphoBokehConfig> mSegmentationGiven;
};

// The steps share one adapter and depend on their order. Face area is compared with the threshold
// T of 1000 pixels: from 1.1 T the state becomes 0 and the frame is blurred, down at 0.9 T it
// becomes 3 and the frame is copied, and in between the previous decision stands.
TEST(KyvMorphoBokehRenderTest, Process_DecidesByTheFaceShareWithHysteresis) {
    // A segmentation over the fake engine that has refined once.
    FakeCapture segmentation;
    ASSERT_EQ(segmentation.adapter->prepare(), KYV_OK);
    // Without this refine no step could show 0x5A, since renders would be refused.
    ASSERT_EQ(segmentation.adapter->process(), KYV_OK);

    TestRender render(bokehRecord(KYV_ALGO_MORPHO_BOKEH_PREVIEW), segmentation.adapter);
    ASSERT_EQ(render.init(), KYV_OK);
    const sp<KyvPixelFrameData> in = test::makeFlatFrame(100, 100, 100);
    const sp<KyvPixelFrameData> out = test::makeFlatFrame(7, 100, 100);
    render.addInputFrame(in);
    render.addOutputFrame(out);
    // Face areas on a 100 x 100 frame against a threshold of 10 %.
    struct Step {
        const char* what;
        int32_t faceArea;  // 0: no face
        int32_t result;
        int32_t state;
        // All states reported since the start, not those of this step. An entry is added when the
        // state changes, so steps inside the band add none.
        std::vector<int32_t> posted;
        uint8_t firstByte;  // 0x5A rendered, 100 copied
    };
    // At the start the state is -1, so 1000 in the band decides nothing and the frame is copied.
    // 1100 turns it to 0 and 900 to 3. A frame without a face is rendered but leaves 3 in place,
    // which is why 1050 is then refused.
    const Step steps[] = {
            {"first frame in the band", 1000, KYV_FAILED, -1, {}, 100},
            {"exactly 1.1 T", 1100, KYV_OK, 0, {0}, 0x5A},
            {"in the band keeps 0", 1000, KYV_OK, 0, {0}, 0x5A},
            {"exactly 0.9 T", 900, KYV_FAILED, 3, {0, 3}, 100},
            {"no face renders whatever the state", 0, KYV_OK, 3, {0, 3}, 0x5A},
            {"in the band keeps 3", 1050, KYV_FAILED, 3, {0, 3}, 100},
            {"large again", 2500, KYV_OK, 0, {0, 3, 0}, 0x5A},
    };
    for (const Step& step : steps) {
        // Refilling the output and clearing the bit undo the previous step, so that what is
        // checked below was done by this one.
        out->getLumaBuffer()->fillBuffer(7);
        out->clearProcessedEvents(KyvMorphoBokehRenderConfig::kProcessedBit);
        render.hasFace = step.faceArea > 0;
        render.face = camera_face_t{};
        // With a height of 10 the width is a tenth of the wanted area: 1100 becomes 110 x 10. That
        // is wider than the frame, which does not matter because the area is what counts.
        render.face.rect[2] = step.faceArea / 10;
        render.face.rect[3] = 10;
        EXPECT_EQ(render.process(), step.result) << step.what;
        EXPECT_EQ(render.getDepthState(), step.state) << step.what;
        EXPECT_EQ(render.posted, step.posted) << step.what;
        EXPECT_EQ(out->getLumaBuffer()->getData()[0], step.firstByte) << step.what;
        // The bit must be set on copied frames too, even when process returns KYV_FAILED.
        EXPECT_TRUE(out->getProcessedEvents() & KyvMorphoBokehRenderConfig::kProcessedBit) << step.what;
    }
}

// Not being ready is a normal state at the start of a session, so process reports success and
// passes the picture through.
TEST(KyvMorphoBokehRenderTest, Process_BeforeTheFirstRefine_ShowsTheFrameUnblurredWithOneRefusal) {
    // The segmentation not yet set up, then set up but its first refine
    // not yet completed: the first preview frames of every session.
    FakeCapture segmentation;
    TestRender render(bokehRecord(KYV_ALGO_MORPHO_BOKEH_PREVIEW), segmentation.adapter);
    ASSERT_EQ(render.init(), KYV_OK);
    const sp<KyvPixelFrameData> in = test::makeFlatFrame(100, 100, 100);
    const sp<KyvPixelFrameData> out = test::makeFlatFrame(7, 100, 100);
    render.addInputFrame(in);
    render.addOutputFrame(out);
    test::LogCollector log(ANDROID_LOG_WARN);
    // The first round has no set-up at all; the second has prepared but not refined. Both must
    // look the same from outside.
    for (const bool prepared : {false, true}) {
        if (prepared) {
            ASSERT_EQ(segmentation.adapter->prepare(), KYV_OK);
        }
        out->getLumaBuffer()->fillBuffer(7);
        out->clearProcessedEvents(KyvMorphoBokehRenderConfig::kProcessedBit);
        EXPECT_EQ(render.process(), KYV_OK) << prepared;
        EXPECT_EQ(out->getLumaBuffer()->getData()[0], 100) << prepared;
        EXPECT_TRUE(out->getProcessedEvents() & KyvMorphoBokehRenderConfig::kProcessedBit) << prepared;
    }
    // The refusal happens in the adapter, before the engine is reached.
    EXPECT_EQ(std::count(gFake.calls.begin(), gFake.calls.end(), "render"), 0);
    // The refused render and its failure, once for the whole run of frames.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                                   "KyvMorphoBokeh: render, not ready to render, mInitDone=0, mReadyToRender=0",
                                   "KyvMorphoBokehRenderConfig: process, preview rendering failed, ret=b"}));
    // From the first refine on, the preview is blurred.
    ASSERT_EQ(segmentation.adapter->process(), KYV_OK);
    EXPECT_EQ(render.process(), KYV_OK);
    // The output was not refilled and still held 100 from the last round, so 0x5A must come from
    // this render.
    EXPECT_EQ(out->getLumaBuffer()->getData()[0], 0x5A);
}

// The render borrows its engine from the segmentation adapter, so init has to refuse when none is
// found, with the same 11 that a render gives before it is ready.
TEST(KyvMorphoBokehRenderTest, Init_WithoutTheSegmentationAdapter_Returns11) {
    TestRender render(bokehRecord(KYV_ALGO_MORPHO_BOKEH_PREVIEW), nullptr);
    EXPECT_EQ(render.init(), 11);
}

}  // namespace
}  // namespace kyv
