// Tests of the super-resolution wrapper over the engine library: refused bursts, frames added sharpest first, the block of a run, statuses and cancel.
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "ImagingTestUtils.h"
#include "KyvAlgorithmIds.h"
#include "KyvDebugGlobals.h"
#include "KyvLogCollector.h"
#include "KyvMorphoSRFunctionTable.h"
#include "KyvMorphoSRWrapper.h"
#include "KyvRecordingParent.h"
#include "KyvVendorData.h"

namespace kyv {
namespace {

using Status = KyvAlgorithmWrapperBase::Kyv_algStatus_t;

// A textured frame at a timestamp.
sp<KyvPixelFrameData> srFrame(int w, int h, int64_t ts, int32_t colorSpace = KYV_COLOR_SPACE_NV12) {
    sp<KyvPixelFrameData> f = imaging_test::makeFrame(colorSpace, w, h);
    uint8_t* y = imaging_test::lumaOf(f);
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            y[r * w + c] = static_cast<uint8_t>(128 + 60 * std::sin(0.3 * c + ts) * std::cos(0.2 * r));
        }
    }
    std::memset(imaging_test::chromaOf(f), 128, static_cast<size_t>(w) * h / 2);
    f->setTimestamp(ts);
    return f;
}

// Sets a detail-log flag of the algorithm debug table and restores it.
class ScopedAlgorithmFlag {
public:
    explicit ScopedAlgorithmFlag(int index) : mIndex(index), mOld(gKyvAlgorithmDebugFlags[index].load()) {
        gKyvAlgorithmDebugFlags[index].store(1);
    }
    ~ScopedAlgorithmFlag() { gKyvAlgorithmDebugFlags[mIndex].store(mOld); }
    ScopedAlgorithmFlag(const ScopedAlgorithmFlag&) = delete;
    ScopedAlgorithmFlag& operator=(const ScopedAlgorithmFlag&) = delete;

private:
    int mIndex;
    int32_t mOld;
};

struct SRRun {
    explicit SRRun(int frames, int w = 64, int h = 48, int32_t colorSpace = KYV_COLOR_SPACE_NV12) {
        in = sp<KyvSuperResolutionInParams>::make();
        in->mMinMergeFrames = 3;
        in->mWorkingThreads = 4;
        in->mZoomRatio = 2.0f;
        in->mCenterX = w / 2;
        in->mCenterY = h / 2;
        out = sp<KyvSuperResolutionOutParams>::make();
        interface = sp<KyvSuperResolutionInterface>::make(KYV_ALGO_SUPER_RESOLUTION, "KyvSuperResolution",
                                                          "00.00.000", in, out);
        for (int i = 0; i < frames; ++i) inputs.push_back(srFrame(w, h, 1000 + i, colorSpace));
        output = imaging_test::makeFrame(KYV_COLOR_SPACE_NV12, w, h);
    }
    sp<KyvMorphoSRWrapper> make() {
        auto wrapper = sp<KyvMorphoSRWrapper>::make(&parent, interface);
        EXPECT_EQ(wrapper->setupInputOutputFrames(inputs, {}, {output}), Status::KYV_ALG_SUCCESS);
        return wrapper;
    }
    test::RecordingParent parent;
    sp<KyvSuperResolutionInParams> in;
    sp<KyvSuperResolutionOutParams> out;
    sp<KyvSuperResolutionInterface> interface;
    std::vector<sp<KyvPixelFrameData>> inputs;
    sp<KyvPixelFrameData> output;
};

TEST(KyvMorphoSRWrapper, Prepare_WhenBurstCannotBeMerged_ReturnsTwo) {
    struct Case {
        const char* what;
        int frames;
        int minMerge;
        float zoom;
        int threads;
        int32_t colorSpace;
        const char* line;
    };
    const Case cases[] = {
            {"five frames under six", 5, 6, 2.0f, 4, KYV_COLOR_SPACE_NV12,
             "prepare: Not enough input frames, only got 5 frames, expect 6 frames"},
            {"zoom 0", 3, 3, 0.0f, 4, KYV_COLOR_SPACE_NV12, "invalid zoomRatio"},
            {"zoom not finite", 3, 3, NAN, 4, KYV_COLOR_SPACE_NV12, "invalid zoomRatio"},
            {"negative zoom", 3, 3, -2.0f, 4, KYV_COLOR_SPACE_NV12, "invalid zoomRatio"},
            {"no threads", 3, 3, 2.0f, 0, KYV_COLOR_SPACE_NV12, "invalid zoomRatio"},
            {"planar frames", 3, 3, 2.0f, 4, KYV_COLOR_SPACE_I420, "The size of morpho scratch buffer 0"},
            {"zoom below 1", 3, 3, 0.5f, 4, KYV_COLOR_SPACE_NV12, "The size of morpho scratch buffer 0"},
    };
    for (const Case& c : cases) {
        SRRun run(c.frames, 64, 48, c.colorSpace);
        run.in->mZoomRatio = c.zoom;
        run.in->mWorkingThreads = c.threads;
        auto wrapper = sp<KyvMorphoSRWrapper>::make(&run.parent, run.interface);
        wrapper->setupInputOutputFrames(run.inputs, {}, {run.output});
        run.in->mMinMergeFrames = c.minMerge;
        test::LogCollector logs(0, "Kyv_SR_Wrapper");
        EXPECT_EQ(wrapper->prepare(), Status::KYV_ALG_INVALID_INPUT) << c.what;
        EXPECT_EQ(logs.countContaining(c.line), 1u) << c.what;
        EXPECT_EQ(wrapper->getEngineState(), KyvMorphoSRWrapper::ENGINE_NONE) << c.what;
    }
}

TEST(KyvMorphoSRWrapper, Process_AddsScoredFramesSharpestFirstAndUnscoredLast) {
    SRRun run(5);
    // Timestamps 1000..1004; 1000 and 1003 have no score.
    run.in->mSharpnessScoreMap = std::make_shared<KyvSuperResolutionInParams::ScoreMap>(
            KyvSuperResolutionInParams::ScoreMap{{1001, 0.5}, {1002, 0.9}, {1004, 0.7}});
    auto wrapper = run.make();
    ScopedAlgorithmFlag detail(KyvMorphoSRWrapper::kDebugIndex);
    test::LogCollector logs(0, "Kyv_SR_Wrapper");
    ASSERT_EQ(wrapper->prepare(), Status::KYV_ALG_SUCCESS);
    ASSERT_EQ(wrapper->process(), Status::KYV_ALG_SUCCESS);
    std::vector<std::string> added;
    for (const std::string& line : logs.messages()) {
        const size_t at = line.find("process: add frame ts=");
        if (at != std::string::npos) added.push_back(line.substr(at + 22));
    }
    EXPECT_EQ(added, (std::vector<std::string>{"1002", "1004", "1001", "1000", "1003"}));
    EXPECT_EQ(logs.countContaining("onImageProcessedEx: found and cleared matched frame"), 5u);
    EXPECT_EQ(wrapper->getEngineState(), KyvMorphoSRWrapper::ENGINE_NONE);  // finalised at the end
}

TEST(KyvMorphoSRWrapper, Process_WhenMerged_BuildsTheBlockOfTheRun) {
    SRRun run(4);
    run.in->mDoUnsharpFactor = 0.5f;  // the engine recommends 3 at zoom 2
    run.in->mCenterX = 1000;           // outside the frame: clamped
    auto wrapper = run.make();
    {
        test::LogCollector logs(0, "Kyv_SR_Wrapper");
        EXPECT_EQ(wrapper->getVendorData(), nullptr);
        EXPECT_EQ(logs.countContaining("getVendorData: mMetablock is null"), 1u);
    }
    ASSERT_EQ(wrapper->prepare(), Status::KYV_ALG_SUCCESS);
    ASSERT_EQ(wrapper->process(), Status::KYV_ALG_SUCCESS);
    std::shared_ptr<KyvVendorData> data = wrapper->getVendorData();
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(data->tagExist(KyvVendorData::KYV_VENDOR_DATA_APP6));
    std::shared_ptr<const KyvMorphoSuperResolutionMetaBlock> block = wrapper->getMetablock();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->getId(), 0x08001400u);
    const uint8_t* b = block->getData();
    auto i32 = [&](size_t offset) {
        int32_t v = 0;
        std::memcpy(&v, b + offset, 4);
        return v;
    };
    float scale = 0.0f;
    std::memcpy(&scale, b + 84, 4);
    EXPECT_STREQ(reinterpret_cast<const char*>(b), KyvMorphoSRLib::get()->getVersion());
    EXPECT_EQ(i32(64), 0);
    EXPECT_EQ(i32(68), 4);
    EXPECT_EQ(i32(72), 4);
    EXPECT_EQ(i32(76), 4);   // working threads
    EXPECT_EQ(i32(80), 0);   // run status
    EXPECT_EQ(scale, 0.5f);
    EXPECT_EQ(i32(152), 1);  // do_unsharp: 3 x 0.5 truncated
    // The Out parameters carry the merge's scale, frame count and the
    // engine's own version text.
    EXPECT_EQ(run.out->scale, 0.5f);
    EXPECT_EQ(run.out->frameCount, 4);
    EXPECT_EQ(run.out->vendorVersion, KyvMorphoSRLib::get()->getVersion());
    EXPECT_EQ(wrapper->translateAlgSpecificError(0x20000), std::string("AlgResult: CANCELED"));
    EXPECT_EQ(wrapper->translateAlgSpecificError(0x12345), std::string("AlgResult: N/A"));
}

// The unsharp factor comes from the document as any float: the engine's
// recommended strength (3 at zoom 2) times a factor beyond int32 is held at
// the int32 limit, and the merge runs as with any other strength.
TEST(KyvMorphoSRWrapper, Process_WhenTheUnsharpFactorIsBeyondInt32_TheStrengthSaturates) {
    struct Case {
        float factor;
        int32_t strength;
    };
    const Case cases[] = {
            {1e18f, INT32_MAX},
            {2147483648.0f, INT32_MAX},
            {715827883.0f, INT32_MAX},  // 3 x this is just past INT32_MAX
            {3.4e38f, INT32_MAX},
            {-1e18f, INT32_MIN},
            {-2147483648.0f, INT32_MIN},
            {-0.0f, 0},
            {0.5f, 1},
            {100000.0f, 300000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        SRRun run(4);
        run.in->mDoUnsharpFactor = c.factor;
        auto wrapper = run.make();
        ASSERT_EQ(wrapper->prepare(), Status::KYV_ALG_SUCCESS);
        ASSERT_EQ(wrapper->process(), Status::KYV_ALG_SUCCESS);
        std::shared_ptr<const KyvMorphoSuperResolutionMetaBlock> block = wrapper->getMetablock();
        ASSERT_NE(block, nullptr);
        int32_t strength = 0;
        std::memcpy(&strength, block->getData() + 152, 4);
        EXPECT_EQ(strength, c.strength);
    }
}

int32_t failingStart(morpho_SuperResolution2*) { return 0x80000001; }

int32_t runStatusOf(const std::shared_ptr<const KyvMorphoSuperResolutionMetaBlock>& block) {
    int32_t v = -1;
    if (block != nullptr) std::memcpy(&v, block->getData() + 80, 4);
    return v;
}

// A later run of the same wrapper fails: the block of that run carries run
// status 2, while the block handed out with the earlier capture's vendor
// data still says 0 (it is that capture's record, which another thread may
// be writing into its picture).
TEST(KyvMorphoSRWrapper, Process_WhenALaterRunFails_TheEarlierRunsBlockKeepsItsStatus) {
    KyvMorphoSRFunctionTable* table = KyvMorphoSRLib::get();
    ASSERT_NE(table, nullptr);
    struct Restore {
        KyvMorphoSRFunctionTable* table;
        int32_t (*start)(morpho_SuperResolution2*);
        ~Restore() { table->start = start; }
    } restore{table, table->start};
    SRRun run(3);
    auto wrapper = run.make();
    ASSERT_EQ(wrapper->prepare(), Status::KYV_ALG_SUCCESS);
    ASSERT_EQ(wrapper->process(), Status::KYV_ALG_SUCCESS);
    const std::shared_ptr<KyvVendorData> earlier = wrapper->getVendorData();
    const std::shared_ptr<const KyvMorphoSuperResolutionMetaBlock> earlierBlock = wrapper->getMetablock();
    ASSERT_NE(earlier, nullptr);
    const std::vector<uint8_t> earlierBytes = earlier->renderInto(KyvVendorData::KYV_VENDOR_DATA_APP6);
    EXPECT_EQ(runStatusOf(earlierBlock), 0);

    table->start = failingStart;
    SRRun second(3);
    ASSERT_EQ(wrapper->setupInputOutputFrames(second.inputs, {}, {second.output}), Status::KYV_ALG_SUCCESS);
    ASSERT_EQ(wrapper->prepare(), Status::KYV_ALG_SUCCESS);
    EXPECT_EQ(wrapper->process(), Status::KYV_ALG_INVALID_INPUT);
    EXPECT_EQ(runStatusOf(wrapper->getMetablock()), 2);
    EXPECT_EQ(runStatusOf(earlierBlock), 0);
    EXPECT_EQ(earlier->renderInto(KyvVendorData::KYV_VENDOR_DATA_APP6), earlierBytes);
}

// Engine versions of 63 and 64 characters: the block's 64-byte field keeps
// the first whole with its terminator and leaves the second out rather than
// cutting it.
const char* version63() {
    static const std::string v(63, '7');
    return v.c_str();
}
const char* version64() {
    static const std::string v(64, '8');
    return v.c_str();
}

TEST(KyvMorphoSRWrapper, Process_WhenTheEngineVersionIsLong_KeepsItInTheBlockOnlyWhenItFits) {
    struct Case {
        const char* what;
        const char* (*version)();
        std::string inBlock;
    };
    const Case cases[] = {
            {"63 characters", version63, std::string(63, '7')},
            {"64 characters", version64, std::string()},
    };
    KyvMorphoSRFunctionTable* table = KyvMorphoSRLib::get();
    ASSERT_NE(table, nullptr);
    // The table is the process's own: the engine's entry point goes back
    // whatever the cases do.
    struct Restore {
        KyvMorphoSRFunctionTable* table;
        const char* (*version)();
        ~Restore() { table->getVersion = version; }
    } restore{table, table->getVersion};
    for (const Case& c : cases) {
        table->getVersion = c.version;
        SRRun run(3);
        auto wrapper = run.make();
        ASSERT_EQ(wrapper->prepare(), Status::KYV_ALG_SUCCESS) << c.what;
        ASSERT_EQ(wrapper->process(), Status::KYV_ALG_SUCCESS) << c.what;
        std::shared_ptr<const KyvMorphoSuperResolutionMetaBlock> block = wrapper->getMetablock();
        ASSERT_NE(block, nullptr) << c.what;
        const char* field = reinterpret_cast<const char*>(block->getData());
        EXPECT_EQ(std::string(field, strnlen(field, 64)), c.inBlock) << c.what;
    }
}

TEST(KyvMorphoSRWrapper, Process_WhenCancelRequestedBeforeTheEngineRuns_ReturnsThree) {
    SRRun run(3);
    auto wrapper = run.make();
    ASSERT_EQ(wrapper->prepare(), Status::KYV_ALG_SUCCESS);
    wrapper->cancelAsync(false);
    test::LogCollector logs(0, "Kyv_SR_Wrapper");
    EXPECT_EQ(wrapper->process(), Status::KYV_ALG_CANCELLED);
    // The handshake before the engine's first call ends the run: no line of its own.
    EXPECT_EQ(logs.countContaining("algorithm canceled"), 0u);
    EXPECT_EQ(logs.countContaining("cancel request completed"), 0u);
    EXPECT_EQ(wrapper->getEngineState(), KyvMorphoSRWrapper::ENGINE_NONE);
    EXPECT_EQ(wrapper->getVendorData(), nullptr);
}

// Holds the engine at one step of a merge until the engine's cancel has
// been called, so that the cancel from another thread meets exactly that
// step. The test swaps the process's table entries for the gated ones below
// and puts the engine's own back afterwards.
struct EngineStepGate {
    enum Hold {
        BEFORE_SECOND_FRAME,  // addImageEx of the second frame, before the engine adds it
        AFTER_SECOND_FRAME,   // the same call, after the engine has added it
        BEFORE_MERGE,         // getOutputImageEx, before the engine merges
    };
    Hold hold = BEFORE_MERGE;
    KyvMorphoSRFunctionTable engine;  // the engine's own entry points
    int adds = 0;                     // the processing thread's alone
    std::mutex lock;
    std::condition_variable cv;
    bool held = false;       // the processing thread waits at the step
    bool cancelled = false;  // the engine's cancel has been called

    void waitForCancel() {
        std::unique_lock<std::mutex> g(lock);
        held = true;
        cv.notify_all();
        cv.wait(g, [this] { return cancelled; });
    }
    void waitHeld() {
        std::unique_lock<std::mutex> g(lock);
        cv.wait(g, [this] { return held; });
    }
};
EngineStepGate* gStepGate = nullptr;

int32_t gatedCancel(morpho_SuperResolution2* context) {
    const int32_t ret = gStepGate->engine.cancel(context);
    std::lock_guard<std::mutex> g(gStepGate->lock);
    gStepGate->cancelled = true;
    gStepGate->cv.notify_all();
    return ret;
}

int32_t gatedAddImageEx(morpho_SuperResolution2* context, morpho_ImageDataEx* image) {
    const bool second = ++gStepGate->adds == 2;
    if (second && gStepGate->hold == EngineStepGate::BEFORE_SECOND_FRAME) gStepGate->waitForCancel();
    const int32_t ret = gStepGate->engine.addImageEx(context, image);
    if (second && gStepGate->hold == EngineStepGate::AFTER_SECOND_FRAME) gStepGate->waitForCancel();
    return ret;
}

int32_t gatedGetOutputImageEx(morpho_SuperResolution2* context, morpho_ImageDataEx* output) {
    if (gStepGate->hold == EngineStepGate::BEFORE_MERGE) gStepGate->waitForCancel();
    return gStepGate->engine.getOutputImageEx(context, output);
}

// A cancel from another thread while the burst merges: whichever engine call
// it meets (or the end of one), process ends with 3 and the engine is
// finalised; when it met a running call, the engine stopped it with its
// cancelled code and the wrapper logged how long that took; when the call
// had done its work, the handshake before the next call ends the run
// without a line.
TEST(KyvMorphoSRWrapper, Process_WhenCancelledFromAnotherThread_ReturnsThree) {
    struct Case {
        const char* what;
        EngineStepGate::Hold hold;
        size_t engineCancelLines;
    };
    const Case cases[] = {
            {"while the second frame is added", EngineStepGate::BEFORE_SECOND_FRAME, 1},
            {"as the second frame's call ends", EngineStepGate::AFTER_SECOND_FRAME, 0},
            {"while the frames merge", EngineStepGate::BEFORE_MERGE, 1},
    };
    KyvMorphoSRFunctionTable* table = KyvMorphoSRLib::get();
    ASSERT_NE(table, nullptr);
    struct Restore {
        KyvMorphoSRFunctionTable* table;
        KyvMorphoSRFunctionTable engine;
        ~Restore() {
            *table = engine;
            gStepGate = nullptr;
        }
    } restore{table, *table};
    for (const Case& c : cases) {
        EngineStepGate gate;
        gate.hold = c.hold;
        gate.engine = restore.engine;
        gStepGate = &gate;
        table->cancel = gatedCancel;
        table->addImageEx = gatedAddImageEx;
        table->getOutputImageEx = gatedGetOutputImageEx;

        SRRun run(6);
        auto wrapper = run.make();
        ASSERT_EQ(wrapper->prepare(), Status::KYV_ALG_SUCCESS) << c.what;
        test::LogCollector logs(0, "Kyv_SR_Wrapper");
        Status status = Status::KYV_ALG_SUCCESS;
        std::thread worker([&] { status = wrapper->process(); });
        gate.waitHeld();
        wrapper->cancelAsync(true);
        worker.join();
        *table = restore.engine;

        EXPECT_TRUE(gate.cancelled) << c.what;
        EXPECT_EQ(status, Status::KYV_ALG_CANCELLED) << c.what;
        EXPECT_EQ(wrapper->getEngineState(), KyvMorphoSRWrapper::ENGINE_NONE) << c.what;
        EXPECT_EQ(wrapper->getMetablock(), nullptr) << c.what;
        EXPECT_EQ(logs.countContaining("cancel request completed"), c.engineCancelLines) << c.what;
        EXPECT_EQ(logs.countContaining("algorithm canceled"), 0u) << c.what;
    }
}

}  // namespace
}  // namespace kyv
