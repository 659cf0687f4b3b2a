// KyvDDMWrapperTest: the depth-map plug-in opened by file name and driven as its adapter drives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <map>
#include <memory>
#include <vector>

#include "KyvAdvBuffer.h"
#include "KyvDDMWrapper.h"
#include "KyvDebugGlobals.h"
#include "KyvLibLoader.h"
#include "KyvLogCollector.h"
#include "KyvRecordingParent.h"
#include "KyvStereoPairSource.h"
#include "KyvVendorData.h"

namespace kyv {
namespace {

using Status = KyvAlgorithmWrapperBase::Kyv_algStatus_t;

int32_t ddmLoader(KyvDDMFunctionTable* table) {
    constexpr const char* kTag = "KyvDDMWrapperTest";
    constexpr const char* kName = "ddmLoader";
    constexpr const char* kFile = "libkyvalg-qcddm.so";
    void* handle = KyvLibLoader::openLibrary(kTag, kName, kFile, "load");
    if (handle == nullptr) return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    if (!KyvLibLoader::loadSymbol(kTag, kName, handle, "makeKyvDDMWrapper", table->makeKyvDDMWrapper)) {
        return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    }
    KyvLibLoader::logLoadSuccess(kTag, kName, kFile);
    return KyvLibLoader::KYV_LIB_LOAD_OK;
}
using DDMLib = KyvLibLoader::KyvLibContainer<KyvDDMFunctionTable, &ddmLoader>;

const char* kCalibration =
    "Calibration OTP format version = 3\n"
    "Relative position flag = 0\n";

sp<KyvPixelFrameData> frame(int32_t width, int32_t height, uint8_t fill) {
    sp<KyvPixelFrameData> f = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, 0, KYV_COLOR_SPACE_NV21, 0,
                                                                width, height, (width + 1) & ~1);
    if (f != nullptr) {
        std::memset(f->getLumaBuffer()->getData(), fill, f->getLumaBuffer()->getSize());
        std::memset(f->getChromaBuffer()->getData(), 128, f->getChromaBuffer()->getSize());
    }
    return f;
}

bool samePixels(const sp<KyvPixelFrameData>& a, const sp<KyvPixelFrameData>& b) {
    return a->getLumaBuffer()->getSize() == b->getLumaBuffer()->getSize() &&
           std::memcmp(a->getLumaBuffer()->getData(), b->getLumaBuffer()->getData(), a->getLumaBuffer()->getSize()) == 0;
}

// The adapter's side of one capture: parameters, interface and wrapper, the
// colour and mono frames, and the outputs.
struct Capture {
    test::RecordingParent parent;
    sp<KyvDDMParams> in = sp<KyvDDMParams>::make();
    sp<KyvDDMOutParams> out = sp<KyvDDMOutParams>::make();
    sp<KyvDDMWrapper> wrapper;
    sp<KyvPixelFrameData> colour, mono;
    std::vector<sp<KyvPixelFrameData>> outputs;

    Capture() {
        auto interface = sp<KyvDDMInterface>::make(11, "DDM-Interface", "01.00.000", in, out);
        KyvDDMFunctionTable* table = DDMLib::get();
        if (table != nullptr) wrapper = table->makeKyvDDMWrapper(&parent, interface);
        in->depthParams.focalLengthPrimaryCamera = 4.2f;
        in->depthParams.sensorConfiguration = 1;
        in->depthParams.scaleCropRotationDataPrimaryCamera = "primary crop";
        in->depthParams.scaleCropRotationDataAuxiliaryCamera = "aux crop";
        in->depthParams.calibrationData = kCalibration;
        in->renderParams.intensity = 0.8f;
        in->debugDraw = 1;
        in->debugDemo = 2;
    }
    // The motorcycle pair at width x height, and two outputs of that size.
    bool pair(int32_t width, int32_t height) {
        auto source = KyvStereoPairSource::motorcycle();
        if (!source->isValid()) return false;
        colour = source->renderLeft(width, height);
        mono = source->renderRight(width, height);
        outputs = {frame(width, height, 0), frame(width, height, 0)};
        return colour != nullptr && mono != nullptr;
    }
    // set-up, prepare, process, as the adapter calls them.
    Status run() {
        Status s = wrapper->setupInputOutputFrames({colour}, {mono}, outputs);
        if (s != KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS) return s;
        s = wrapper->prepare();
        if (s != KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS) return s;
        return wrapper->process();
    }
    // The bytes of the depth block.
    std::vector<uint8_t> block() {
        std::shared_ptr<KyvVendorData> data = wrapper->getVendorData();
        std::vector<uint8_t> bytes;
        if (!data) return bytes;
        const std::vector<uint8_t> app6 = data->renderInto(KyvVendorData::KYV_VENDOR_DATA_APP6);
        return app6;
    }
    uint32_t blockStatus() {
        std::vector<uint8_t> b = block();
        if (b.size() < 6) return 0xFFFFFFFFu;
        const uint8_t* p = b.data() + b.size() - 6;
        return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    }
};

TEST(KyvDDMWrapperTest, Process_WhenPairAt1280x960_FillsDepthAndRendersIntoSecondOutput) {
    Capture c;
    ASSERT_TRUE(c.wrapper != nullptr) << "libkyvalg-qcddm.so not found";
    ASSERT_TRUE(c.pair(1280, 960));
    c.in->depthParams.enable = 1;
    c.in->renderParams.enable = 1;
    c.in->renderParams.effectType = 1;
    c.in->renderParams.focusPoint[0] = 640;
    c.in->renderParams.focusPoint[1] = 560;
    ASSERT_EQ(KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS, c.run());
    const auto& depth = c.out->depth;
    EXPECT_EQ(1, depth.valid);
    EXPECT_EQ(0, depth.status);
    EXPECT_EQ(1280, depth.primaryImageSize.width);
    EXPECT_EQ(960, depth.primaryImageSize.height);
    EXPECT_EQ(1280, depth.imageSize.width);
    ASSERT_TRUE(depth.depthMap != nullptr);
    EXPECT_EQ(640, depth.depthMap->getWidth());
    EXPECT_EQ(480, depth.depthMap->getHeight());
    EXPECT_GT(depth.goodROI.width, 640);
    EXPECT_LE(depth.goodROI.x + depth.goodROI.width, 1280);
    EXPECT_LE(depth.goodROI.y + depth.goodROI.height, 960);
    EXPECT_EQ(1, c.out->render.valid);
    EXPECT_EQ(0, c.out->render.status);
    // The render request took the depth result's geometry and map; the focus
    // point is now relative to the good region.
    EXPECT_EQ(depth.goodROI.width, c.in->renderParams.goodROI.width);
    EXPECT_TRUE(c.in->renderParams.depthMap == depth.depthMap);
    EXPECT_EQ(640 - depth.goodROI.x, c.in->renderParams.focusPoint[0]);
    EXPECT_EQ("REFOCUS_CIRCLE", c.in->renderParams.effectName);
    // Output 1 is the colour frame; output 2 the render.
    EXPECT_TRUE(samePixels(c.colour, c.outputs[0]));
    EXPECT_FALSE(samePixels(c.colour, c.outputs[1]));
    EXPECT_EQ(0u, c.blockStatus());
    const std::vector<uint8_t> b = c.block();
    ASSERT_GE(b.size(), 6u);
    EXPECT_EQ(1, b[b.size() - 2]);
    EXPECT_EQ(2, b[b.size() - 1]);
    EXPECT_EQ(KYV_OK, KyvAlgorithmWrapperBase::translateAlgResult(KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS));
}

TEST(KyvDDMWrapperTest, Process_WhenDepthInputRefused_AnswersCodeOneStatusTwoAndMarksTheBlock) {
    struct Case {
        const char* what;
        int32_t width, height;
        const char* primaryCrop;
        const char* otp;
        float focal;
        Status status;
        int32_t vendorCode;
    } cases[] = {
        {"1280x720", 1280, 720, "crop", kCalibration, 4.2f, KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS, 0},
        {"720x1280", 720, 1280, "crop", kCalibration, 4.2f, KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS, 0},
        {"1278x720", 1278, 720, "crop", kCalibration, 4.2f, KyvAlgorithmWrapperBase::KYV_ALG_INVALID_INPUT, 1},
        {"1280x718", 1280, 718, "crop", kCalibration, 4.2f, KyvAlgorithmWrapperBase::KYV_ALG_INVALID_INPUT, 1},
        {"1281x720", 1281, 720, "crop", kCalibration, 4.2f, KyvAlgorithmWrapperBase::KYV_ALG_INVALID_INPUT, 1},
        {"empty crop text", 1280, 720, "", kCalibration, 4.2f, KyvAlgorithmWrapperBase::KYV_ALG_INVALID_INPUT, 1},
        {"empty calibration", 1280, 720, "crop", "", 4.2f, KyvAlgorithmWrapperBase::KYV_ALG_INVALID_INPUT, 1},
        {"focal length 0", 1280, 720, "crop", kCalibration, 0.0f, KyvAlgorithmWrapperBase::KYV_ALG_INVALID_INPUT, 1},
    };
    for (const Case& k : cases) {
        Capture c;
        ASSERT_TRUE(c.wrapper != nullptr);
        auto source = KyvStereoPairSource::motorcycle();
        ASSERT_TRUE(source->isValid());
        // Odd sizes cannot be rendered by the source: take the even size below
        // and a frame of the odd size over it.
        c.colour = frame(k.width, k.height, 0);
        c.mono = frame(k.width, k.height, 0);
        sp<KyvPixelFrameData> l = source->renderLeft(k.width & ~1, k.height & ~1);
        sp<KyvPixelFrameData> r = source->renderRight(k.width & ~1, k.height & ~1);
        for (int32_t y = 0; y < (k.height & ~1); ++y) {
            std::memcpy(c.colour->getLumaBuffer()->getData() + static_cast<size_t>(y) * c.colour->getStride(),
                        l->getLumaBuffer()->getData() + static_cast<size_t>(y) * l->getStride(), k.width & ~1);
            std::memcpy(c.mono->getLumaBuffer()->getData() + static_cast<size_t>(y) * c.mono->getStride(),
                        r->getLumaBuffer()->getData() + static_cast<size_t>(y) * r->getStride(), k.width & ~1);
        }
        c.outputs = {frame(k.width, k.height, 0)};
        c.in->depthParams.enable = 1;
        c.in->depthParams.scaleCropRotationDataPrimaryCamera = k.primaryCrop;
        c.in->depthParams.calibrationData = k.otp;
        c.in->depthParams.focalLengthPrimaryCamera = k.focal;
        EXPECT_EQ(k.status, c.run()) << k.what;
        Kyv_AlgStatusMeta_t meta;
        c.wrapper->getAlgStatusMeta(meta);
        EXPECT_EQ(k.vendorCode, meta.lastVendorResult) << k.what;
        EXPECT_EQ(0u, c.blockStatus()) << k.what;  // a failed step leaves prepare's status
        EXPECT_EQ(k.status == KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS ? 1 : 0, c.out->depth.valid) << k.what;
    }
}

// A render with the driver's depth map and geometry (depth step off).
struct RenderOnly : Capture {
    explicit RenderOnly(int32_t effect) {
        pair(1280, 960);
        in->renderParams.enable = 1;
        in->renderParams.effectType = effect;
        in->renderParams.primaryImageSize = {1280, 960};
        in->renderParams.goodROI = {100, 50, 300, 300};
        in->renderParams.depthMap = frame(640, 480, 90);
    }
};

TEST(KyvDDMWrapperTest, Render_WhenEffectGiven_NamesAndRendersOrRefuses) {
    struct Case {
        int32_t effect;
        Status status;
        const char* name;
    } cases[] = {
        {-1, KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS, "UNDEFINED"},
        {0, KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS, "INPUT"},
        {3, KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS, "REFOCUS_STAR"},
        {9, KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS, "BLACK_WHITE"},
        {4, KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS, "SKETCH"},
        {13, KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS, "NEGATIVE"},
        {14, KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS, "EFFECTYPE_SIZE"},
        {15, KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS, ""},
    };
    std::map<int32_t, sp<KyvPixelFrameData>> rendered;
    for (const Case& k : cases) {
        RenderOnly c(k.effect);
        ASSERT_TRUE(c.wrapper != nullptr);
        EXPECT_EQ(k.status, c.run()) << k.effect;
        EXPECT_EQ(k.name, c.in->renderParams.effectName) << k.effect;
        EXPECT_EQ(static_cast<uint32_t>(k.status), c.blockStatus()) << k.effect;
        rendered[k.effect] = c.outputs[1];
    }
    // The end of the effect list is rendered as itself: the picture as it is,
    // as INPUT renders it into the blank output.
    EXPECT_FALSE(samePixels(rendered[0], frame(1280, 960, 0)));
    EXPECT_TRUE(samePixels(rendered[0], rendered[14]));
}

// The render step logs its inputs, before the focus point is made relative
// to the region, under the wrapper's debug flag.
TEST(KyvDDMWrapperTest, Render_WhenDetailLogged_PrintsItsInputs) {
    for (const bool flag : {true, false}) {
        SCOPED_TRACE(flag ? "flag 9 set" : "flag 9 clear");
        RenderOnly c(3);
        ASSERT_TRUE(c.wrapper != nullptr);
        c.in->renderParams.focusPoint[0] = 500;
        c.in->renderParams.focusPoint[1] = 400;
        gKyvAlgorithmDebugFlags[9] = flag ? 1 : 0;
        test::LogCollector log(ANDROID_LOG_DEBUG, "KyvDDMWrapper");
        const Status status = c.run();
        gKyvAlgorithmDebugFlags[9] = 0;
        EXPECT_EQ(KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS, status);
        EXPECT_EQ(log.countContaining("renderImage: render inputs: effectType=3, focusPoint(500,400), "
                                      "intensity=0.800000, brightness=0.000000, goodROI(100, 50, 300, 300), "
                                      "removeBGinOrg=0"),
                  flag ? 1u : 0u);
    }
}

TEST(KyvDDMWrapperTest, Render_WhenFocusOutsideRoi_ClampsAndWritesBackWithoutOverflow) {
    struct Case {
        int32_t x, y, ex, ey;
    } cases[] = {{500, 400, 299, 299}, {50, 20, 0, 0}, {250, 200, 150, 150},
                 // The app's touch point at the int32 limits: moved in 64 bits.
                 {INT32_MIN, INT32_MIN, 0, 0}, {INT32_MAX, INT32_MAX, 299, 299}};
    for (const Case& k : cases) {
        RenderOnly c(1);
        c.in->renderParams.focusPoint[0] = k.x;
        c.in->renderParams.focusPoint[1] = k.y;
        ASSERT_EQ(KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS, c.run());
        EXPECT_EQ(k.ex, c.in->renderParams.focusPoint[0]) << k.x;
        EXPECT_EQ(k.ey, c.in->renderParams.focusPoint[1]) << k.y;
    }
}

TEST(KyvDDMWrapperTest, Render_WhenExtentsOutsideFrames_Answers5AndWritesNothing) {
    struct Case {
        const char* what;
        Kyv_DDMRoi_t roi;
        int32_t targetWidth;
        uint8_t removeBackground;
    } cases[] = {
        {"ROI past the right edge", {1100, 0, 300, 300}, 1280, 0},
        {"ROI above the top", {0, -2, 300, 300}, 1280, 0},
        {"ROI wider than the target", {0, 0, 1200, 900}, 640, 0},
        {"ROI of negative width", {10, 10, -300, 300}, 1280, 1},
    };
    for (const Case& k : cases) {
        RenderOnly c(1);
        c.in->renderParams.goodROI = k.roi;
        c.in->renderParams.removeBGinOrg = k.removeBackground;
        c.outputs[1] = frame(k.targetWidth, 960, 33);
        EXPECT_EQ(KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH, c.run()) << k.what;
        EXPECT_EQ(0, c.out->render.valid) << k.what;
        EXPECT_EQ(33, c.outputs[1]->getLumaBuffer()->getData()[0]) << k.what;
        EXPECT_EQ(0u, c.blockStatus()) << k.what;  // a failed step leaves prepare's status
    }
}

TEST(KyvDDMWrapperTest, Render_WhenBackgroundRemoved_BlacksOutOutsideTheMatte) {
    RenderOnly c(0);
    // Near subject in the middle of the depth map, far elsewhere.
    uint8_t* d = c.in->renderParams.depthMap->getLumaBuffer()->getData();
    const int32_t ds = c.in->renderParams.depthMap->getStride();
    for (int32_t y = 25; y < 150; ++y) std::memset(d + static_cast<size_t>(y) * ds + 50, 200, 100);
    c.in->renderParams.removeBGinOrg = 1;
    c.in->renderParams.focusPoint[0] = 250;
    c.in->renderParams.focusPoint[1] = 200;
    ASSERT_EQ(KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS, c.run());
    const uint8_t* y = c.outputs[0]->getLumaBuffer()->getData();
    const int32_t s = c.outputs[0]->getStride();
    const uint8_t* original = c.colour->getLumaBuffer()->getData();
    // Inside the subject: the colour frame; in the ROI's background: black;
    // outside the ROI: padded black.
    EXPECT_EQ(original[static_cast<size_t>(200) * s + 250], y[static_cast<size_t>(200) * s + 250]);
    EXPECT_EQ(0, y[static_cast<size_t>(320) * s + 380]);
    EXPECT_EQ(0, y[static_cast<size_t>(900) * s + 1200]);
}

TEST(KyvDDMWrapperTest, Process_WhenRenderedTwice_SecondRenderSucceeds) {
    RenderOnly c(2);
    ASSERT_EQ(KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS, c.run());
    ASSERT_EQ(KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS, c.wrapper->process());
    EXPECT_EQ(1, c.out->render.valid);
}

// With the profiler's flag, the wrapper's end lists a stopwatch for every
// step it timed, the facade's creation and the padding of the render among them.
TEST(KyvDDMWrapperTest, Destroy_WhenStopwatchesLogged_ListsEveryTimedStep) {
    std::vector<std::string> clocks;
    {
        auto c = std::make_unique<Capture>();
        ASSERT_TRUE(c->wrapper != nullptr);
        ASSERT_TRUE(c->pair(1280, 960));
        c->in->depthParams.enable = 1;
        c->in->renderParams.enable = 1;
        c->in->renderParams.removeBGinOrg = 1;
        EXPECT_EQ(KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS, c->run());
        test::LogCollector log(ANDROID_LOG_DEBUG, "KyvMetaHistoryMetablock");
        gKyvAlgorithmDebugFlags[11] = 1;
        c.reset();  // the wrapper logs its stopwatches as it goes
        gKyvAlgorithmDebugFlags[11] = 0;
        for (const std::string& line : log.messages()) clocks.push_back(line.substr(0, line.find(':')));
    }
    std::sort(clocks.begin(), clocks.end());
    EXPECT_EQ(clocks, (std::vector<std::string>{"DualCameraDDMEffects", "KyvDDMWrapperImpl-process",
                                                "dualCameraGenerateDDM", "generateDepthMap",
                                                "mDualCameraDDMEffects->applyAlphaMask",
                                                "mDualCameraDDMEffects->renderEffect", "pixelPadFrame",
                                                "renderImage", "session"}));
}

TEST(KyvDDMWrapperTest, Process_WhenNeitherStepEnabled_CopiesColourAndAnswers2) {
    // The run prints its In parameters with their own debug print, under the
    // wrapper's debug flag.
    for (const bool flag : {true, false}) {
        SCOPED_TRACE(flag ? "flag 9 set" : "flag 9 clear");
        Capture c;
        ASSERT_TRUE(c.wrapper != nullptr);
        ASSERT_TRUE(c.pair(1280, 720));
        gKyvAlgorithmDebugFlags[9] = flag ? 1 : 0;
        test::LogCollector log(ANDROID_LOG_DEBUG, "KyvAlgDDMConfig");
        const Status status = c.run();
        gKyvAlgorithmDebugFlags[9] = 0;
        EXPECT_EQ(KyvAlgorithmWrapperBase::KYV_ALG_INVALID_INPUT, status);
        EXPECT_TRUE(samePixels(c.colour, c.outputs[0]));
        EXPECT_EQ(2u, c.blockStatus());
        EXPECT_EQ(log.count("KyvAlgDDMConfig: DEBUG_logInfo: KyvDDMParams: enable =1, debugDraw=1 debugDemo=2"),
                  flag ? 1u : 0u);
        EXPECT_EQ(log.countContaining("DEBUG_logInfo: KyvDDMParams: "), flag ? 5u : 0u);
    }
}

TEST(KyvDDMWrapperTest, Prepare_WhenFramesMissingOrCancelled_AnswersAndMarks) {
    Capture c;
    ASSERT_TRUE(c.wrapper != nullptr);
    ASSERT_TRUE(c.pair(1280, 720));
    ASSERT_EQ(KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS, c.wrapper->setupInputOutputFrames({c.colour}, {c.mono}, c.outputs));
    ASSERT_EQ(KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS, c.wrapper->prepare());
    // No mono frame: 5, and the block of the earlier prepare says 1.
    ASSERT_EQ(KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS, c.wrapper->setupInputOutputFrames({c.colour}, {}, c.outputs));
    EXPECT_EQ(KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH, c.wrapper->prepare());
    EXPECT_EQ(1u, c.blockStatus());
    c.parent.setCanceled(true);
    EXPECT_EQ(KyvAlgorithmWrapperBase::KYV_ALG_CANCELLED, c.wrapper->prepare());
    EXPECT_EQ(KyvAlgorithmWrapperBase::KYV_ALG_CANCELLED, c.wrapper->process());
}

// The owner's cancel arrives while the library computes the depth map (at
// a query of the owner in the middle of those a whole run makes): the step
// asks at least once per band of 16 of the map's rows, stops at the first
// query that answers yes and the run answers 3 with the cancel line, the
// depth results not written and nothing rendered.
TEST(KyvDDMWrapperTest, Process_WhenCancelledWithinTheDepthComputation_StopsAtItsNextCheckAnswering3) {
    Capture whole;
    ASSERT_TRUE(whole.wrapper != nullptr);
    ASSERT_TRUE(whole.pair(1280, 960));
    whole.in->depthParams.enable = 1;
    ASSERT_EQ(KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS, whole.run());
    const int queries = whole.parent.mCancelQueries;
    // The map is 640x480: two passes go row by row over it.
    EXPECT_GE(queries, 2 * 480 / 16);

    Capture c;
    ASSERT_TRUE(c.pair(1280, 960));
    c.in->depthParams.enable = 1;
    c.in->renderParams.enable = 1;
    c.parent.mCancelAtQuery = queries / 2;
    test::LogCollector log(ANDROID_LOG_DEBUG, "KyvDDMWrapper");
    EXPECT_EQ(KyvAlgorithmWrapperBase::KYV_ALG_CANCELLED, c.run());

    EXPECT_EQ(queries / 2, c.parent.mCancelQueries);
    EXPECT_EQ(log.count("KyvDDMWrapper: generateDepthMap: algorithm canceled"), 1u);
    EXPECT_EQ(log.countContaining("dualCameraGenerateDDM failed"), 0u);
    EXPECT_EQ(0, c.out->depth.valid);
    EXPECT_EQ(0, c.out->render.valid);
}

// The owner's cancel arrives while the refocus render lays the picture over
// its blur (ten queries before the end of a whole run's): the render asks
// once per band of 16 rows, stops at the first query that answers yes, and
// the run answers 3 with the cancel line and no render results.
TEST(KyvDDMWrapperTest, Process_WhenCancelledWithinTheRefocusRender_StopsAtItsNextCheckAnswering3) {
    auto refocus = [](RenderOnly& c) {
        c.in->renderParams.goodROI = {0, 0, 1280, 960};
        // A depth ramp from left to right: most of the picture out of focus.
        uint8_t* depth = c.in->renderParams.depthMap->getLumaBuffer()->getData();
        const int32_t stride = c.in->renderParams.depthMap->getStride();
        for (int32_t y = 0; y < 480; ++y) {
            for (int32_t x = 0; x < 640; ++x) depth[static_cast<size_t>(y) * stride + x] = static_cast<uint8_t>(x * 255 / 639);
        }
    };
    RenderOnly whole(1);  // REFOCUS_CIRCLE
    ASSERT_TRUE(whole.wrapper != nullptr);
    refocus(whole);
    ASSERT_EQ(KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS, whole.run());
    const int queries = whole.parent.mCancelQueries;
    // The picture's 960 rows are laid over the blur in 60 bands.
    EXPECT_GE(queries, 960 / 16);

    RenderOnly c(1);
    refocus(c);
    c.parent.mCancelAtQuery = queries - 10;
    test::LogCollector log(ANDROID_LOG_DEBUG, "KyvDDMWrapper");
    EXPECT_EQ(KyvAlgorithmWrapperBase::KYV_ALG_CANCELLED, c.run());

    EXPECT_EQ(queries - 10, c.parent.mCancelQueries);
    EXPECT_EQ(log.count("KyvDDMWrapper: renderImage: algorithm canceled"), 1u);
    EXPECT_EQ(log.countContaining("dualCameraGenerateDDM failed"), 0u);
    EXPECT_EQ(0, c.out->render.valid);
}

TEST(KyvDDMWrapperTest, TranslateAlgSpecificError_WhenCodesGiven_NamesThem) {
    Capture c;
    ASSERT_TRUE(c.wrapper != nullptr);
    const struct {
        uint32_t code;
        const char* text;
    } cases[] = {{0, "AlgResult: OK"},          {1, "AlgResult: INVALID_ARGUMENT"}, {2, "AlgResult: INIT_FAIL"},
                 {3, "AlgResult: INTERNAL_ERROR"}, {4, "AlgResult: BAD_SEGMENTATION"}, {5, "AlgResult: UNKNOWN"}};
    for (const auto& k : cases) EXPECT_STREQ(k.text, c.wrapper->translateAlgSpecificError(k.code)) << k.code;
    Kyv_AlgStatusMeta_t meta;
    c.wrapper->getAlgStatusMeta(meta);
    EXPECT_EQ("DDMDepth", meta.statusName);
}

}  // namespace
}  // namespace kyv
