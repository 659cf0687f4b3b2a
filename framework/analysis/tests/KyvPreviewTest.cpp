// Tests of the preview pipeline on a started engine over the simulated host: display decisions, the chain run through the factory's table, the copy back, the refocus point and the channel tear-down.
#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "KyvAlgArcsoftBeautyConfig.h"
#include "KyvAlgConfigBase.h"
#include "KyvAlgFotonationBeautyConfig.h"
#include "KyvAlgRelightingPreviewConfig.h"
#include "KyvAlgSelectiveColorConfig.h"
#include "KyvConfig.h"
#include "KyvEngineTestSupport.h"
#include "KyvFrameData.h"
#include "KyvFrameHist.h"
#include "KyvFrameQueue.h"
#include "KyvLogCollector.h"
#include "KyvPreview.h"
#include "KyvPreviewBufferPool.h"
#include "KyvPreviewHandlerThread.h"
#include "KyvStatus.h"
#include "KyvTouchROIQueue.h"

namespace kyv {
namespace {

constexpr Kyv_algorithms_e kTestRow = KYV_ALGO_SELECTIVE_COLOR_PREVIEW;
constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;
// The product configuration's preview adapters besides the test row: beauty
// (25, 26), relighting (32), the real-time bokeh (29) and the single-frame
// bokeh render (42), which stay out of the chain until the user switches
// them on. The test row always makes one more: the test adapter, or
// the selective-colour one (which stays out of the chain as well).
constexpr size_t kProductAdapters = 5;

// What the test adapter did; reset by each fixture.
struct TestAdapterLog {
    std::atomic<int> runs{0};
    std::function<void()> onInit;  // set before the engine starts, run on the chain's thread
};
TestAdapterLog gAdapterLog;

// Writes the inverted luma of its input (chroma copied) into its output and
// marks the output processed.
class KyvInvertLumaTestAdapter : public KyvAlgConfigBase {
public:
    KyvInvertLumaTestAdapter(KyvPreview* preview, const std::shared_ptr<const KyvAlgParametersBase>& config)
        : KyvAlgConfigBase(KyvPreviewOwner{preview}, config->algorithmId, "InvertLuma", "1.0.0") {}

    static sp<KyvAlgConfigBase> make(KyvPreview* preview, const std::shared_ptr<const KyvAlgParametersBase>& config) {
        return sp<KyvInvertLumaTestAdapter>::make(preview, config);
    }

    int32_t init() override {
        if (gAdapterLog.onInit) gAdapterLog.onInit();
        return KYV_OK;
    }
    int32_t process() override {
        const FrameList inputs = getInputFrames();
        const FrameList outputs = getOutputFrames();
        if (inputs.empty() || outputs.empty() || inputs[0] == nullptr || outputs[0] == nullptr) return KYV_FAILED;
        const sp<KyvPixelFrameData>& in = inputs[0];
        const sp<KyvPixelFrameData>& out = outputs[0];
        if (in->checkAndMapBuffers() != 0 || out->checkAndMapBuffers() != 0) return KYV_FAILED;
        const uint8_t* src = in->getLumaBuffer()->getData();
        uint8_t* dst = out->getLumaBuffer()->getData();
        for (int32_t row = 0; row < in->getHeight(); ++row) {
            for (int32_t col = 0; col < in->getWidth(); ++col) {
                const size_t at = static_cast<size_t>(row) * in->getStride() + col;
                dst[static_cast<size_t>(row) * out->getStride() + col] = static_cast<uint8_t>(255 - src[at]);
            }
        }
        if (in != out) out->getChromaBuffer()->copyBuffer(in->getChromaBuffer());
        out->setProcessedEvents(0x1);
        ++gAdapterLog.runs;
        return KYV_OK;
    }
};

// Fails at one of its steps; at process it first scribbles over its output,
// and with ProcessLosingOutput then puts a frame of another size in its place,
// so that its input can no longer be copied there.
enum class FailingStep { Init, Prepare, Process, ProcessLosingOutput };
class KyvFailingTestAdapter : public KyvAlgConfigBase {
public:
    KyvFailingTestAdapter(KyvPreview* preview, const std::shared_ptr<const KyvAlgParametersBase>& config)
        : KyvAlgConfigBase(KyvPreviewOwner{preview}, config->algorithmId, "Failing", "1.0.0") {}

    static FailingStep sStep;
    static sp<KyvAlgConfigBase> make(KyvPreview* preview, const std::shared_ptr<const KyvAlgParametersBase>& config) {
        return sp<KyvFailingTestAdapter>::make(preview, config);
    }

    int32_t init() override { return sStep == FailingStep::Init ? KYV_FAILED : KYV_OK; }
    int32_t prepare() override { return sStep == FailingStep::Prepare ? KYV_FAILED : KYV_OK; }
    int32_t process() override {
        const FrameList outputs = getOutputFrames();
        if (!outputs.empty() && outputs[0] != nullptr && outputs[0]->checkAndMapBuffers() == 0) {
            const sp<KyvAdvBuffer> luma = outputs[0]->getLumaBuffer();
            std::fill_n(luma->getData(), luma->getSize(), uint8_t{0xEE});
        }
        if (sStep == FailingStep::ProcessLosingOutput) {
            clearOutputFrames();
            addOutputFrame(test::makeFlatFrame(0, 2, 2));
        }
        return KYV_FAILED;
    }
};
FailingStep KyvFailingTestAdapter::sStep = FailingStep::Init;

// A factory row replaced by a test adapter (by default the inverting one in
// the test row), restored afterwards.
class ScopedTestRow {
public:
    explicit ScopedTestRow(Kyv_algorithms_e id = kTestRow,
                           KyvPreview::AdapterMaker maker = &KyvInvertLumaTestAdapter::make)
        : mId(id), mPrevious(KyvPreview::replaceAdapterMaker(id, maker)) {}
    ~ScopedTestRow() { KyvPreview::replaceAdapterMaker(mId, mPrevious); }
    ScopedTestRow(const ScopedTestRow&) = delete;
    ScopedTestRow& operator=(const ScopedTestRow&) = delete;

private:
    Kyv_algorithms_e mId;
    KyvPreview::AdapterMaker mPrevious;
};

uint8_t lumaAt(const sp<Kyv_preview_bufferinfo_t>& buffer, int32_t x = 0, int32_t y = 0) {
    return buffer->luma.data[static_cast<size_t>(y) * buffer->luma.stride + x];
}

void fill(const sp<Kyv_preview_bufferinfo_t>& buffer, uint8_t luma) {
    for (int32_t row = 0; row < buffer->luma.height; ++row) {
        std::fill_n(buffer->luma.data + static_cast<size_t>(row) * buffer->luma.stride, buffer->luma.width, luma);
    }
    for (int32_t row = 0; row < buffer->chroma.height; ++row) {
        std::fill_n(buffer->chroma.data + static_cast<size_t>(row) * buffer->chroma.stride, buffer->chroma.width,
                    uint8_t{128});
    }
}

// Whether the factory made an Adapter with its plug-in wrapper.
template <typename Adapter>
bool isAdapterWithWrapper(const sp<KyvAlgConfigBase>& adapter) {
    const auto* typed = dynamic_cast<const Adapter*>(adapter.get());
    return typed != nullptr && typed->getAlgWrapper() != nullptr;
}

class KyvPreviewTest : public ::testing::Test, public test::EngineFixtureBase {
protected:
    void SetUp() override { gAdapterLog.runs = 0; }
    void TearDown() override {
        if (mEngine->getState() == KYV_ENGINE_STATE_STARTED) {
            mHost->closeSession(mEngine.get());
            mEngine->stop();
        }
        mEngine->deinit();
        gAdapterLog.onInit = nullptr;
    }

    // Starts the engine with the preview queue on or off; opens the camera
    // session. The product configuration has the test row's configuration;
    // adapter says whether the row makes the test adapter, which the user
    // then switches on.
    void startSession(bool queueOn, bool adapter) {
        if (!queueOn) {
            const std::string from = "\"preview-queue\": {\n      \"enable\": true";
            const size_t at = mConfig.find(from);
            ASSERT_NE(at, std::string::npos);
            mConfig.replace(at, from.size(), "\"preview-queue\": {\n      \"enable\": false");
        }
        ASSERT_EQ(init(), 0);
        ASSERT_EQ(start(), 0);
        const auto statuses = mHost->openSession(mEngine.get());
        ASSERT_EQ(statuses.first, 0);
        ASSERT_EQ(statuses.second, 0);
        mPreview = mEngine->getPreviewHandlerThread()->getPreview();
        ASSERT_NE(mPreview, nullptr);
        ASSERT_EQ(mPreview->getAdapterCount(), kProductAdapters + 1u);
        std::shared_ptr<const KyvAlgParametersBase> record;
        mEngine->getConfig()->getParametersByID(record, kTestRow);
        ASSERT_NE(record, nullptr);
        record->userMode.store(adapter ? 1 : 0);
    }

    // Hands one buffer of flat luma to the preview entry point.
    sp<Kyv_preview_bufferinfo_t> feed(KyvPreviewBufferPool& pool, uint8_t luma, int64_t timestamp, bool& shown) {
        sp<Kyv_preview_bufferinfo_t> buffer = pool.acquire();
        fill(buffer, luma);
        buffer->timestamp = timestamp;
        shown = false;
        EXPECT_EQ(mEngine->getPreviewHandlerThread()->PreviewFrameAvailable(KYV_PREVIEW_CHANNEL_1, buffer, shown,
                                                                            1.0f),
                  0);
        return buffer;
    }

    sp<KyvPreview> mPreview;
};

// The beauty and relighting rows make their adapters for the pipeline,
// built while the pipeline itself was being built: each reaches the engine
// through it and holds the plug-in wrapper of the record's preview id. A
// record of another type than the row's makes none.
TEST_F(KyvPreviewTest, GetAlgConfig_WhenTheRowIsBuilt_MakesThePipelinesAdapter) {
    startSession(false, false);
    struct Row {
        Kyv_algorithms_e id;
        const char* name;
        bool (*made)(const sp<KyvAlgConfigBase>&);
    };
    const Row rows[] = {
            {KYV_ALGO_BEAUTY_ARCSOFT_PREVIEW, "ArcsoftBeautyConfig", &isAdapterWithWrapper<KyvAlgArcsoftBeautyConfig>},
            {KYV_ALGO_BEAUTY_FOTONATION_PREVIEW, "FotonationBeautyConfig",
             &isAdapterWithWrapper<KyvAlgFotonationBeautyConfig>},
            {KYV_ALGO_RELIGHTING_PREVIEW, "RelightingPreviewConfig",
             &isAdapterWithWrapper<KyvAlgRelightingPreviewConfig>},
            {KYV_ALGO_SELECTIVE_COLOR_PREVIEW, "SelectiveColorConfig",
             &isAdapterWithWrapper<KyvAlgSelectiveColorConfig>},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::shared_ptr<const KyvAlgParametersBase> record;
        mEngine->getConfig()->getParametersByID(record, row.id);
        ASSERT_NE(record, nullptr);
        const sp<KyvAlgConfigBase> adapter = mPreview->getAlgConfig(record);
        ASSERT_TRUE(row.made(adapter));
        EXPECT_EQ(adapter->getName(), row.name);
        EXPECT_EQ(adapter->getAlgorithmId(), row.id);
        EXPECT_EQ(adapter->getPreviewOwner(), mPreview);
        EXPECT_EQ(adapter->getOwner(), nullptr);
        EXPECT_EQ(adapter->getEngine(), mEngine.get());
    }
    auto foreign = std::make_shared<Kyv_FNBeautyShotConfig_t>(KYV_ALGO_BEAUTY_ARCSOFT_PREVIEW);
    test::LogCollector log(ANDROID_LOG_ERROR, "KyvPreview");
    EXPECT_EQ(mPreview->getAlgConfig(foreign), nullptr);
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{"getAlgConfig: configuration of 0x19 is not the adapter's record"}));
}

TEST_F(KyvPreviewTest, StepFrame_WhenTheQueueIsOnWithoutAdapter_ShowsEveryBufferWithItsOwnTimestamp) {
    startSession(true, false);
    for (int cycle = 0; cycle < 2; ++cycle) {
        SCOPED_TRACE(cycle);
        const size_t before = mHost->frameResults().size();
        ASSERT_TRUE(streamUntil([&] { return mHost->frameResults().size() >= before + 8; }));
        for (size_t i = before; i < mHost->frameResults().size(); ++i) {
            const KyvSimulatedHost::FrameResult r = mHost->frameResults()[i];
            EXPECT_EQ(r.previewStatus, 0);
            EXPECT_TRUE(r.previewShown);
            EXPECT_EQ(r.previewShownTimestamp, r.timestamp);
        }
        // Each frame record of the history holds its preview.
        const KyvSimulatedHost::FrameResult last = mHost->frameResults().back();
        sp<KyvFrameData> record;
        ASSERT_TRUE(mEngine->getFrameHist()->getItemWithTimestamp(last.timestamp, record));
        EXPECT_NE(record->getData()->getPreviewFrame(), nullptr);
        // Deinit and init again: the queue starts over at node id 0.
        sp<KyvPreviewHandlerThread> thread = mEngine->getPreviewHandlerThread();
        ASSERT_EQ(thread->PreviewDeinit(KYV_PREVIEW_CHANNEL_1), 0);
        EXPECT_EQ(mPreview->getFrameQueue()->getCurQueueSize(), 0u);
        ASSERT_EQ(thread->PreviewInit(kWidth, kHeight, 0, KYV_PREVIEW_CHANNEL_1, true), 0);
        mHost->stepFrame(mEngine.get());
        sp<KyvFrameQueueNode> node;
        ASSERT_TRUE(mPreview->getFrameQueue()->getFirstFrame(node, true));
        EXPECT_EQ(node->getNodeId(), 0);
    }
}

TEST_F(KyvPreviewTest, PreviewFrameAvailable_WhenTheQueueRunsTheTestAdapter_ShowsTheProcessedFrameOnly) {
    ScopedTestRow row;
    startSession(true, true);
    KyvPreviewBufferPool pool(kWidth, kHeight);
    sp<KyvPreviewHandlerThread> thread = mEngine->getPreviewHandlerThread();
    const int64_t t0 = 1000000000;
    // The first pair's run waits until its buffer's display was decided.
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    gAdapterLog.onInit = [gate] { gate.wait(); };
    bool shown = true;
    sp<Kyv_preview_bufferinfo_t> first = feed(pool, 40, t0, shown);
    // Nothing is processed yet while an adapter runs: not shown, untouched.
    EXPECT_FALSE(shown);
    EXPECT_EQ(lumaAt(first), 40);
    release.set_value();
    thread->waitForIdle();
    ASSERT_EQ(gAdapterLog.runs.load(), 1);
    sp<Kyv_preview_bufferinfo_t> second = feed(pool, 90, t0 + 33000000, shown);
    EXPECT_TRUE(shown);
    EXPECT_EQ(second->displayedTimestamp, t0);
    EXPECT_EQ(lumaAt(second, 0, 0), 255 - 40);
    EXPECT_EQ(lumaAt(second, kWidth - 1, kHeight - 1), 255 - 40);
    thread->waitForIdle();
    // The second pair was processed from the camera's pixels, not from what
    // the display wrote into its buffer.
    sp<Kyv_preview_bufferinfo_t> third = feed(pool, 10, t0 + 66000000, shown);
    EXPECT_EQ(third->displayedTimestamp, t0);  // the oldest processed node stays until trimmed
    sp<KyvPixelFrameData> postView;
    ASSERT_TRUE(mPreview->getPreviewFrame(postView));
    EXPECT_EQ(postView->getTimestamp(), t0);
    EXPECT_TRUE(mPreview->isPreviewQueued());
    EXPECT_TRUE(mPreview->IsPreviewAlgoRunning());
    thread->waitForIdle();
    std::vector<int64_t> processed;
    sp<KyvFrameQueueNode> node;
    for (int32_t i = 0; mPreview->getFrameQueue()->getFrameWithIndex(node, i); ++i) {
        sp<KyvPixelFrameData> render = node->getRenderFrame();
        if (render != nullptr && (render->getProcessedEvents() & 0x1) != 0) {
            render->checkAndMapBuffers();
            processed.push_back(255 - render->getLumaBuffer()->getData()[0]);
        }
    }
    EXPECT_EQ(processed, (std::vector<int64_t>{40, 90, 10}));
}

// The chain is held on its first pair while the camera goes on: the pairs
// waiting for the preview thread, each holding its three frames, stay within
// the bound rather than growing by one a frame. Once the chain is free, the
// held pair and the waiting ones, all trimmed meanwhile, go without a run,
// and the next pair is processed and shown.
TEST_F(KyvPreviewTest, PreviewFrameAvailable_WhenTheChainLagsBehindTheCamera_KeepsTheWaitingPairsBounded) {
    ScopedTestRow row;
    startSession(true, true);
    KyvPreviewBufferPool pool(kWidth, kHeight);
    sp<KyvPreviewHandlerThread> thread = mEngine->getPreviewHandlerThread();
    const int64_t t0 = 1000000000;
    const int64_t frameNs = 33000000;
    std::promise<void> entered;
    std::once_flag enteredOnce;
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    gAdapterLog.onInit = [&entered, &enteredOnce, gate] {
        std::call_once(enteredOnce, [&entered] { entered.set_value(); });
        gate.wait();
    };
    bool shown = true;
    feed(pool, 40, t0, shown);
    entered.get_future().wait();
    constexpr int32_t kFrames = 20;
    for (int32_t i = 1; i <= kFrames; ++i) feed(pool, 50, t0 + i * frameNs, shown);
    // The running message holds one of the places.
    EXPECT_EQ(thread->pendingCount(), static_cast<size_t>(KyvPreviewHandlerThread::kMaxProcessMessages - 1));
    release.set_value();
    thread->waitForIdle();
    EXPECT_EQ(gAdapterLog.runs.load(), 0);
    EXPECT_EQ(thread->pendingCount(), 0u);
    const int64_t next = t0 + (kFrames + 1) * frameNs;
    feed(pool, 60, next, shown);
    thread->waitForIdle();
    EXPECT_EQ(gAdapterLog.runs.load(), 1);
    sp<Kyv_preview_bufferinfo_t> after = feed(pool, 70, next + frameNs, shown);
    EXPECT_TRUE(shown);
    EXPECT_EQ(after->displayedTimestamp, next);
    EXPECT_EQ(lumaAt(after), 255 - 60);
    thread->waitForIdle();
}

TEST_F(KyvPreviewTest, PreviewFrameAvailable_WhenTheQueueIsOff_ProcessesInPlaceAndHidesPausedBuffers) {
    ScopedTestRow row;
    startSession(false, true);
    EXPECT_FALSE(mPreview->isPreviewQueued());
    KyvPreviewBufferPool pool(kWidth, kHeight);
    const int64_t pause = 2000000000;
    mPreview->setPauseDisplayUntilTime(pause);
    struct Case {
        int64_t timestamp;
        bool shown;
    };
    for (const Case& c : {Case{pause - 1, false}, Case{pause, false}, Case{pause + 1, true}}) {
        SCOPED_TRACE(c.timestamp);
        bool shown = !c.shown;
        sp<Kyv_preview_bufferinfo_t> buffer = feed(pool, 30, c.timestamp, shown);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(lumaAt(buffer), 255 - 30);
        EXPECT_EQ(buffer->displayedTimestamp, 0);
    }
    EXPECT_EQ(gAdapterLog.runs.load(), 3);
}

TEST_F(KyvPreviewTest, PreviewFrameAvailable_WhenTheQueueIsOffWithoutAdapter_LeavesTheBufferAsItCame) {
    startSession(false, false);
    KyvPreviewBufferPool pool(kWidth, kHeight);
    bool shown = false;
    sp<Kyv_preview_bufferinfo_t> buffer = feed(pool, 77, 5000000000, shown);
    EXPECT_TRUE(shown);
    EXPECT_EQ(lumaAt(buffer), 77);
}

TEST_F(KyvPreviewTest, DoAlgoProcess_WhenTheNodeIsTrimmedMidRun_StopsWithCanceled) {
    ScopedTestRow row;
    startSession(true, true);
    KyvFrameQueue* queue = mPreview->getFrameQueue();
    sp<KyvPixelFrameData> input = test::makeFlatFrame(20, kWidth, kHeight);
    input->setTimestamp(7000000000);
    queue->enqueueFrame(input, KYV_PREVIEW_CHANNEL_1, 0);
    sp<KyvFrameQueueNode> node;
    ASSERT_TRUE(queue->getLastFrame(node, true));
    node->setRenderFrame(test::makeFlatFrame(0, kWidth, kHeight));
    sp<KyvPixelFrameData> render = node->getRenderFrame();
    node.clear();
    gAdapterLog.onInit = [queue] { queue->flush(); };
    EXPECT_EQ(mPreview->doAlgoProcess(input, nullptr, render), KYV_CANCELED);
    EXPECT_EQ(gAdapterLog.runs.load(), 0);
    EXPECT_EQ(render->getProcessedEvents() & 0x1, 0u);
    // A render frame discarded before the run: nothing runs.
    gAdapterLog.onInit = nullptr;
    EXPECT_EQ(mPreview->doAlgoProcess(input, nullptr, render), KYV_CANCELED);
    EXPECT_EQ(mPreview->doAlgoProcess(nullptr, nullptr, render), KYV_FAILED);
}

// A chain of three in list order: the test row inverts, the first beauty row
// fails at one of its steps, the second beauty row inverts. The last adapter
// still runs, on the frame the first one wrote rather than on one nobody
// wrote or the chain's input, also when that frame cannot be copied into the
// failed adapter's output, and its status is the chain's.
TEST_F(KyvPreviewTest, DoAlgoProcess_WhenAnAdapterFailsMidChain_TheNextTakesTheLastGoodFrame) {
    ScopedTestRow first;
    ScopedTestRow failing(KYV_ALGO_BEAUTY_ARCSOFT_PREVIEW, &KyvFailingTestAdapter::make);
    ScopedTestRow last(KYV_ALGO_BEAUTY_FOTONATION_PREVIEW);
    startSession(false, true);
    for (Kyv_algorithms_e id : {KYV_ALGO_BEAUTY_ARCSOFT_PREVIEW, KYV_ALGO_BEAUTY_FOTONATION_PREVIEW}) {
        std::shared_ptr<const KyvAlgParametersBase> record;
        mEngine->getConfig()->getParametersByID(record, id);
        ASSERT_NE(record, nullptr);
        record->userMode.store(1);
    }
    for (FailingStep step :
         {FailingStep::Init, FailingStep::Prepare, FailingStep::Process, FailingStep::ProcessLosingOutput}) {
        SCOPED_TRACE(static_cast<int>(step));
        KyvFailingTestAdapter::sStep = step;
        gAdapterLog.runs = 0;
        sp<KyvPixelFrameData> input = test::makeFlatFrame(20, kWidth, kHeight);
        sp<KyvPixelFrameData> render = test::makeFlatFrame(0, kWidth, kHeight);
        EXPECT_EQ(mPreview->doAlgoProcess(input, nullptr, render), KYV_OK);
        EXPECT_EQ(gAdapterLog.runs.load(), 2);
        EXPECT_NE(render->getProcessedEvents() & 0x1, 0u);
        ASSERT_EQ(render->checkAndMapBuffers(), 0);
        const uint8_t* luma = render->getLumaBuffer()->getData();
        EXPECT_EQ(luma[0], 20);
        EXPECT_EQ(luma[static_cast<size_t>(kHeight - 1) * render->getStride() + kWidth - 1], 20);
    }
}

TEST_F(KyvPreviewTest, SendFrameToDisplay_WhenTheProcessedFrameIsLargerThanTheBuffer_CopiesWhatFits) {
    ScopedTestRow row;
    startSession(true, true);
    KyvPreviewBufferPool large(kWidth, kHeight);
    KyvPreviewBufferPool small(kWidth / 2, kHeight / 2);
    bool shown = false;
    feed(large, 50, 1000000000, shown);
    mEngine->getPreviewHandlerThread()->waitForIdle();
    // Exactly sized planes: a copy of the larger frame's geometry would run past them.
    sp<Kyv_preview_bufferinfo_t> buffer = feed(small, 60, 1033000000, shown);
    EXPECT_TRUE(shown);
    EXPECT_EQ(lumaAt(buffer, kWidth / 2 - 1, kHeight / 2 - 1), 255 - 50);
    mEngine->getPreviewHandlerThread()->waitForIdle();
}

TEST_F(KyvPreviewTest, PreviewFrameAvailable_WhenTheRingKeepsTheFrame_KeepsTheBufferOutOfThePool) {
    startSession(false, false);
    KyvPreviewBufferPool pool(kWidth, kHeight);
    bool shown = false;
    sp<Kyv_preview_bufferinfo_t> buffer = feed(pool, 5, 3000000000, shown);
    // The ring holds a frame over the buffer's planes: the buffer is still in use.
    EXPECT_GT(buffer->getStrongCount(), 1);
    Kyv_preview_bufferinfo_t* held = buffer.get();
    buffer.clear();
    sp<Kyv_preview_bufferinfo_t> next = pool.acquire();
    EXPECT_NE(next.get(), held);
    EXPECT_EQ(pool.size(), 2u);
}

TEST_F(KyvPreviewTest, HandleRefFocus_WhenATouchRegionOrNone_StoresThePointInTheNearestRecord) {
    startSession(false, false);
    ASSERT_TRUE(streamUntil([&] { return mHost->frameResults().size() >= 3; }));
    const KyvSimulatedHost::FrameResult last = mHost->frameResults().back();
    const int32_t fullWidth = mHost->getOptions().fullWidth;
    const int32_t fullHeight = mHost->getOptions().fullHeight;
    // Without a touch region the biggest preview face of the newest frame
    // gives the point, else the centre.
    Kyv_Refocus_Pos_t untouched{1, fullWidth / 2, fullHeight / 2, fullWidth, fullHeight};
    camera_face_t face;
    if (mEngine->getFrameHist()->getLatestFrameBiggestPreviewFace(face)) {
        const float x = static_cast<float>(face.rect[0] + (face.rect[2] - face.rect[0]) / 2) / kWidth;
        const float y = static_cast<float>(face.rect[1] + (face.rect[3] - face.rect[1]) / 2) / kHeight;
        untouched.x = static_cast<int32_t>(x * static_cast<float>(fullWidth));
        untouched.y = static_cast<int32_t>(y * static_cast<float>(fullHeight));
    }
    struct Case {
        const char* name;
        bool touch;
        int32_t xSize;
        Kyv_Refocus_Pos_t expected;
    };
    const Case cases[] = {
            {"no touch", false, 0, untouched},
            {"touch without a size: ignored", true, 0, untouched},
            {"touch region", true, 20, {1, 11, 12, 20, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<KyvTouchROIQueue> touches = mEngine->getTouchROIQueue();
        touches->flush();
        if (c.touch) {
            Kyv_TEvent_t event;
            event.touch = KYV_TOUCH_DOWN;
            event.timestamp = last.timestamp;
            event.region = true;
            event.x = 11;
            event.y = 12;
            event.xSize = c.xSize;
            event.ySize = 30;
            touches->insertTouchEvent(event);
        }
        mPreview->handleRefFocus(last.timestamp);
        sp<KyvFrameData> record;
        ASSERT_TRUE(mEngine->getFrameHist()->getItemWithTimestamp(last.timestamp, record));
        const Kyv_Refocus_Pos_t point = record->getData()->getRefocusPos();
        EXPECT_EQ(point.valid, c.expected.valid);
        EXPECT_EQ(point.x, c.expected.x);
        EXPECT_EQ(point.y, c.expected.y);
        EXPECT_EQ(point.width, c.expected.width);
        EXPECT_EQ(point.height, c.expected.height);
    }
}

TEST_F(KyvPreviewTest, HandleRefFocus_WhenAFaceIsSeen_MapsItsCentreUnlessThePreviewSizeIsZero) {
    startSession(false, false);
    ASSERT_TRUE(streamUntil([&] { return mHost->frameResults().size() >= 3; }));
    const int64_t ts = mHost->frameResults().back().timestamp;
    const int32_t fullWidth = mHost->getOptions().fullWidth;
    const int32_t fullHeight = mHost->getOptions().fullHeight;
    sp<KyvFrameData> newest = mEngine->getFrameHist()->findValidRecentFrameData(KYV_FRAME_EVENT_KEY_RESULT);
    ASSERT_NE(newest, nullptr);
    camera_face_t face;
    face.rect[0] = 10;
    face.rect[1] = 10;
    face.rect[2] = 30;
    face.rect[3] = 20;
    newest->getData()->setPreviewFacesInvalid();
    newest->getData()->addPreviewFaces({face});
    struct Case {
        int32_t previewWidth;
        int32_t previewHeight;
        int32_t x;
        int32_t y;
    };
    // Centre (20, 15) of a 64x48 preview; a size of 0 leaves the centre of the frame.
    const Case cases[] = {{kWidth, kHeight, static_cast<int32_t>(20.0f / kWidth * fullWidth),
                           static_cast<int32_t>(15.0f / kHeight * fullHeight)},
                          {0, 0, fullWidth / 2, fullHeight / 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.previewWidth);
        ASSERT_EQ(mPreview->initPreviewChannel(KYV_PREVIEW_CHANNEL_1, 0, c.previewWidth, c.previewHeight, true), 0);
        mPreview->handleRefFocus(ts);
        sp<KyvFrameData> record;
        ASSERT_TRUE(mEngine->getFrameHist()->getItemWithTimestamp(ts, record));
        const Kyv_Refocus_Pos_t point = record->getData()->getRefocusPos();
        EXPECT_EQ(point.x, c.x);
        EXPECT_EQ(point.y, c.y);
        EXPECT_EQ(point.width, fullWidth);
        EXPECT_EQ(point.height, fullHeight);
    }
}

TEST_F(KyvPreviewTest, ChannelSetUp_WhenTypeIsInvalidOrChannelTwoLeaves_KeepsMasksAndPreviews) {
    startSession(true, false);
    test::LogCollector log;
    EXPECT_EQ(mPreview->initPreviewChannel(0, 0, kWidth, kHeight, false), KyvPreview::kChannelError);
    EXPECT_EQ(mPreview->deinitPreviewChannel(5), KyvPreview::kChannelError);
    EXPECT_EQ(log.countContaining("Invalid type"), 2u);
    ASSERT_EQ(mPreview->initPreviewChannel(KYV_PREVIEW_CHANNEL_2, 0, kWidth, kHeight, false), 0);
    EXPECT_EQ(mPreview->getRequiredFrameTypes(), 3u);
    EXPECT_EQ(mPreview->getFrameQueue()->getRequiredFramesBF(), 3u);
    EXPECT_EQ(mPreview->getDisplayFrameType(), KYV_PREVIEW_CHANNEL_1);
    ASSERT_TRUE(streamUntil([&] { return mHost->frameResults().size() >= 2; }));
    const int64_t ts = mHost->frameResults().back().timestamp;
    // Channel 2 leaving keeps the previews of the history; the queue starts over.
    ASSERT_EQ(mPreview->deinitPreviewChannel(KYV_PREVIEW_CHANNEL_2), 0);
    EXPECT_EQ(mPreview->getRequiredFrameTypes(), 1u);
    EXPECT_EQ(mPreview->getFrameQueue()->getRequiredFramesBF(), 0u);
    sp<KyvFrameData> record;
    ASSERT_TRUE(mEngine->getFrameHist()->getItemWithTimestamp(ts, record));
    EXPECT_NE(record->getData()->getPreviewFrame(), nullptr);
}

// Capture threads ask the pipeline while the host sets channels up and down
// and frames arrive; run under ThreadSanitizer with the threaded suites.
TEST_F(KyvPreviewTest, CaptureQueries_WhenChannelsCycleMeanwhile_AnswerWithoutRaces) {
    ScopedTestRow row;
    startSession(true, true);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        sp<KyvPixelFrameData> frame;
        while (!done.load()) {
            mPreview->isPreviewQueued();
            mPreview->IsPreviewAlgoRunning();
            mPreview->getPreviewFrame(frame);
            mPreview->setPauseDisplayUntilTime(0);
            (void)mPreview->getPreviewWidth();
        }
    });
    sp<KyvPreviewHandlerThread> thread = mEngine->getPreviewHandlerThread();
    KyvPreviewBufferPool pool(kWidth, kHeight);
    for (int cycle = 0; cycle < 3; ++cycle) {
        for (int i = 0; i < 4; ++i) {
            bool shown = false;
            feed(pool, static_cast<uint8_t>(i), 100000000LL * (cycle * 10 + i + 1), shown);
        }
        EXPECT_EQ(thread->PreviewDeinit(KYV_PREVIEW_CHANNEL_1), 0);
        EXPECT_EQ(thread->PreviewInit(kWidth, kHeight, 0, KYV_PREVIEW_CHANNEL_1, true), 0);
    }
    done.store(true);
    reader.join();
    thread->waitForIdle();
}

}  // namespace
}  // namespace kyv
